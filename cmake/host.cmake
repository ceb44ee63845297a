# Native build of the core with its unit tests under AddressSanitizer and UBSan.
find_package(GTest REQUIRED)
include(GoogleTest)

set(sanitize -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
target_compile_options(core PRIVATE ${sanitize} -Wall -Wextra)
target_compile_options(contract PRIVATE ${sanitize})

# Every tests/host/*_test.cpp is one test program.
file(GLOB host_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/host/*_test.cpp)
foreach(source ${host_tests})
  get_filename_component(name ${source} NAME_WE)
  add_executable(host_${name} ${source})
  target_link_libraries(host_${name} PRIVATE core contract GTest::gtest_main)
  target_compile_options(host_${name} PRIVATE ${sanitize})
  target_link_options(host_${name} PRIVATE ${sanitize})
  target_compile_definitions(host_${name} PRIVATE
    TAVRELON_SERVER_HOST_TEST="${TAVRELON_SERVER_HOST}")
  gtest_discover_tests(host_${name} TEST_PREFIX "host." PROPERTIES LABELS host)
endforeach()

# The core's fuzz target: a short seeded run among the host tests.
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/fuzz ${CMAKE_BINARY_DIR}/fuzz)
