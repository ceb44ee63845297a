# Native build of the core with its unit tests and its fuzz target under AddressSanitizer and
# UBSan, and the checks that need no Windows: the help against the sources, the bench's
# statistics and the maintainer's installer script.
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

# The members' help page quotes the assistant's failure texts exactly as the sources have them,
# and gives the manual setup the address of the voice server this build connects to;
# help.drift shows that the check notices a change on either side.
set(settings_header ${CMAKE_BINARY_DIR}/settings/product/settings.h)
add_test(NAME help.texts COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/help/texts.py
  ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/docs/hilfe.md --settings ${settings_header})
add_test(NAME help.drift COMMAND python3 -m unittest -v texts_test
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/help)
set_tests_properties(help.texts help.drift PROPERTIES LABELS host
  ENVIRONMENT "SOURCE=${PROJECT_SOURCE_DIR}/src;HELP=${PROJECT_SOURCE_DIR}/docs/hilfe.md;PYTHONDONTWRITEBYTECODE=1")

# The bench's paired ratios and their interval (bench/paired.py): the ranks against the table of
# the order-statistic interval, the pairing within a round, the verdict at the goal, and whether
# several runs' intervals overlap (bench/overlap.py).
add_test(NAME bench.paired COMMAND python3 -m unittest -v paired_test
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/bench)
set_tests_properties(bench.paired PROPERTIES LABELS host ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")

# The maintainer's script for a new installer (scripts/installer-digest.sh) on stand-in files.
add_test(NAME maintaining.installer_digest COMMAND bash
  ${PROJECT_SOURCE_DIR}/tests/maintaining/installer_digest_test.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(maintaining.installer_digest PROPERTIES LABELS host)

# The forge's workflows, the shell files and the release from a tag (tests/forge/).
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/forge ${CMAKE_BINARY_DIR}/forge)

# The vendor watch's verdicts (tests/watch).
add_subdirectory(tests/watch)
