# The four build-time settings of the assistant. Nothing is read at run time: these values are
# checked here and written into one generated header.
set(TAVRELON_SERVER_HOST "ts.tavrelon.de" CACHE STRING
    "Host name of the community's voice server (no scheme, port or path)")
set(TAVRELON_VENDOR_HOST "files.teamspeak-services.com" CACHE STRING
    "Host name of the client vendor's release file server (no scheme, port or path)")
set(TAVRELON_INSTALLER_SHA256 "eab9e0c1a7134643e5f7116b7e0e58faffb20d6db528f8b333d2c2b5d1ab68ae" CACHE STRING
    "SHA-256 of the official installer (src/client/contract.cpp) as 64 lower-case hexadecimal characters")
set(TAVRELON_INSTALLER_SIZE "113041880" CACHE STRING
    "Size in bytes of the official installer; it scales the download's progress only")

# A host is letters, digits, hyphens and dots: a scheme (://), a port (:), a path (/), a blank or
# any other character would change what the link or the download address says.
function(tavrelon_check_host name value)
  if(value STREQUAL "")
    message(FATAL_ERROR "${name} is empty: give a host name such as ts.example.org")
  endif()
  if(value MATCHES "://")
    message(FATAL_ERROR "${name}='${value}' has a scheme: give the host name alone, without http:// or https://")
  endif()
  if(value MATCHES ":")
    message(FATAL_ERROR "${name}='${value}' has a port: give the host name alone, without :port")
  endif()
  if(value MATCHES "[/\\\\?#]")
    message(FATAL_ERROR "${name}='${value}' has a path: give the host name alone, without /path")
  endif()
  if(value MATCHES "[ \t\r\n]")
    message(FATAL_ERROR "${name}='${value}' contains a blank")
  endif()
  if(NOT value MATCHES "^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$" OR value MATCHES "\\.\\.")
    message(FATAL_ERROR "${name}='${value}' is not a host name: use letters, digits, hyphens and dots")
  endif()
endfunction()

function(tavrelon_check_digest value)
  string(LENGTH "${value}" length)
  if(NOT length EQUAL 64 OR NOT value MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "TAVRELON_INSTALLER_SHA256='${value}' is not a SHA-256 digest: it must be exactly 64 lower-case hexadecimal characters (0-9, a-f)")
  endif()
endfunction()

# The expected size only drives the progress on the taskbar button, but a value the assistant
# would refuse as an installer (none, zero, or the size limit and beyond) is a mistake.
function(tavrelon_check_size value)
  if(NOT value MATCHES "^[1-9][0-9]*$" OR value GREATER_EQUAL "${TAVRELON_INSTALLER_LIMIT}")
    message(FATAL_ERROR "TAVRELON_INSTALLER_SIZE='${value}' is not an installer size: it must be a positive decimal number of bytes below ${TAVRELON_INSTALLER_LIMIT}")
  endif()
endfunction()

tavrelon_check_host(TAVRELON_SERVER_HOST "${TAVRELON_SERVER_HOST}")
tavrelon_check_host(TAVRELON_VENDOR_HOST "${TAVRELON_VENDOR_HOST}")
tavrelon_check_digest("${TAVRELON_INSTALLER_SHA256}")
tavrelon_check_size("${TAVRELON_INSTALLER_SIZE}")

# Writes settings.h with the given values into DIR: the product's, and the test variant whose
# values are all known at configure time (the others are written by digest-settings.cmake).
function(tavrelon_settings dir server vendor digest size)
  tavrelon_check_host(server "${server}")
  tavrelon_check_host(vendor "${vendor}")
  tavrelon_check_digest("${digest}")
  tavrelon_check_size("${size}")
  set(SERVER_HOST "${server}")
  set(VENDOR_HOST "${vendor}")
  set(INSTALLER_SHA256 "${digest}")
  set(INSTALLER_SIZE "${size}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/settings.h.in ${dir}/settings.h @ONLY)
endfunction()
