# Values that the product defines once in src/ and that the build, the test scripts and the bench
# need as well, read here from their one definition: the installer's path on the vendor's server
# and the size limit of a download. A definition that is no longer found ends the configure.
function(tavrelon_value var file pattern)
  file(STRINGS ${PROJECT_SOURCE_DIR}/${file} lines REGEX "${pattern}")
  list(LENGTH lines count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${file}: expected one line matching '${pattern}', found ${count}")
  endif()
  string(REGEX MATCH "${pattern}" matched "${lines}")
  set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

tavrelon_value(installer_file src/client/contract.cpp "^#define INSTALLER \"([^\"]+)\"$")
tavrelon_value(installer_folder src/client/contract.cpp "installer_path = \"([^\"]+)\" INSTALLER")
set(TAVRELON_INSTALLER_PATH "${installer_folder}${installer_file}")
tavrelon_value(TAVRELON_INSTALLER_LIMIT src/client/download.h "installer_limit = ([0-9]+)")
