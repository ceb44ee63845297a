# Values that the product defines once in src/ and that the build, the test scripts and the bench
# need as well, read here from their one definition: the installer's path on the vendor's server
# and the size limit of a download. A definition that is no longer found, or found twice, ends
# the configure.
function(tavrelon_value var file pattern)
  file(STRINGS ${PROJECT_SOURCE_DIR}/${file} lines REGEX "${pattern}")
  list(LENGTH lines count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${file}: expected one line matching '${pattern}', found ${count}")
  endif()
  string(REGEX MATCH "${pattern}" matched "${lines}")
  set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# The text of a definition that src/ writes on one line as a chain of string literals without
# escapes and macro names (`#define NAME "a" OTHER "b"` or `... NAME = "a" OTHER;`), each macro
# resolved from its own #define line in the same file.
function(tavrelon_chain var file name)
  file(STRINGS ${PROJECT_SOURCE_DIR}/${file} macro REGEX "^#define ${name} ")
  if(macro)
    tavrelon_value(definition ${file} "^#define ${name} (.+)$")
  else()
    tavrelon_value(definition ${file} " ${name} = ([^;]+);")
  endif()
  string(REGEX MATCHALL "\"[^\"]*\"|[A-Za-z_][A-Za-z_0-9]*" parts "${definition}")
  set(text "")
  foreach(part IN LISTS parts)
    if(part MATCHES "^\"(.*)\"$")
      string(APPEND text "${CMAKE_MATCH_1}")
    else()
      tavrelon_chain(inner ${file} ${part})
      string(APPEND text "${inner}")
    endif()
  endforeach()
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

tavrelon_chain(TAVRELON_INSTALLER_PATH src/client/contract.cpp installer_path)
tavrelon_value(TAVRELON_INSTALLER_LIMIT src/client/download.h "installer_limit = ([0-9]+)")
