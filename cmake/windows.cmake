# The product for 64-bit Windows, its test variants and stand-ins, the two test layers that run
# under Wine, the bench's programs and the release tests.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00)
set(small -Os -ffunction-sections -fdata-sections)
target_compile_options(core PRIVATE ${small} -Wall -Wextra)

# The window-system layer, the flows and the client handling: everything but the entry.
add_library(assistant OBJECT
  src/ui/calls.cpp
  src/ui/window.cpp
  src/ui/taskbar.cpp
  src/setup/guided.cpp
  src/setup/manual.cpp
  src/client/process.cpp
  src/client/recognize.cpp
  src/client/discover.cpp
  src/client/scratch.cpp
  src/client/download.cpp
  src/client/launch.cpp)
target_include_directories(assistant PUBLIC src)
target_compile_options(assistant PRIVATE ${small} -Wall -Wextra)

# One static GUI executable (no console window, no resources) that imports only KERNEL32.dll and
# the C runtime; every other system library is loaded by name at run time.
function(tavrelon_product name contract_library)
  add_executable(${name} WIN32 src/setup_windows.cpp $<TARGET_OBJECTS:core> $<TARGET_OBJECTS:assistant>)
  target_include_directories(${name} PRIVATE src)
  target_compile_options(${name} PRIVATE ${small})
  target_link_libraries(${name} PRIVATE ${contract_library})
  target_link_options(${name} PRIVATE -static -s -Wl,--gc-sections -Wl,--no-insert-timestamp)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()
tavrelon_product(tavrelon-ts3 contract)

# The hosts of the test variants and the bench's: names under `.invalid`, a top-level name
# reserved never to exist, so that no test reaches the community's voice server or the vendor.
set(TAVRELON_TEST_SERVER_HOST ts.tavrelon.invalid)
set(TAVRELON_TEST_VENDOR_HOST files.tavrelon.invalid)

# Test variants, for the tests only: the test voice server and, as the expected installer
# digest and size, the SHA-256 and the size of the stand-in installer (tests/fixtures), computed
# once that program is built; the vendor host as given.
function(tavrelon_stand_in_contract name vendor)
  set(dir ${CMAKE_BINARY_DIR}/settings/${name})
  add_custom_command(OUTPUT ${dir}/settings.h
    COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:fixture_installer> -DSERVER=${TAVRELON_TEST_SERVER_HOST}
      -DVENDOR=${vendor} -DTEMPLATE=${PROJECT_SOURCE_DIR}/cmake/settings.h.in
      -DOUT=${dir}/settings.h -P ${PROJECT_SOURCE_DIR}/cmake/digest-settings.cmake
    DEPENDS fixture_installer ${PROJECT_SOURCE_DIR}/cmake/settings.h.in
      ${PROJECT_SOURCE_DIR}/cmake/digest-settings.cmake)
  tavrelon_contract(${name} ${dir})
  target_sources(${name} PRIVATE ${dir}/settings.h)
endfunction()
# contract_test serves the download tests and tavrelon-ts3-test, the assistant that the guided
# setup's end-to-end tests drive.
tavrelon_stand_in_contract(contract_test ${TAVRELON_TEST_VENDOR_HOST})
tavrelon_product(tavrelon-ts3-test contract_test)
# The same with `localhost` as the vendor host: tavrelon-ts3-local downloads from the loopback
# HTTPS server (tests/https) through the machine's own curl (the bridge in tests/fixtures).
tavrelon_stand_in_contract(contract_local localhost)
tavrelon_product(tavrelon-ts3-local contract_local)
# The same with a vendor host whose first label is longer than the 63 characters a DNS name may
# have: the resolver refuses it before it asks any name server, so the real tool ends with "could
# not resolve host" at once, on every machine, and no query leaves the loopback interface.
tavrelon_stand_in_contract(contract_unresolved
  the-resolver-refuses-this-label-before-asking-any-name-server-as-it-is-too-long.tavrelon.invalid)
tavrelon_product(tavrelon-ts3-unresolved contract_unresolved)
# contract_unstartable expects the digest of a file that is no program, so that a download passes
# every check and the shell then fails to start it (unstartable_test).
set(TAVRELON_UNSTARTABLE ${CMAKE_BINARY_DIR}/fixtures/unstartable.exe)
file(WRITE ${TAVRELON_UNSTARTABLE} "This file is no program.\n")
file(SHA256 ${TAVRELON_UNSTARTABLE} unstartable_sha256)
file(SIZE ${TAVRELON_UNSTARTABLE} unstartable_size)
tavrelon_settings(${CMAKE_BINARY_DIR}/settings/unstartable
  ${TAVRELON_TEST_SERVER_HOST} ${TAVRELON_TEST_VENDOR_HOST} ${unstartable_sha256} ${unstartable_size})
tavrelon_contract(contract_unstartable ${CMAKE_BINARY_DIR}/settings/unstartable)

# Wine for the tests: one prefix in the build folder, no Mono or Gecko prompts, no debug noise,
# and the German locale of a member's Windows: Wine takes language, country and code pages
# (ANSI 1252, OEM 850) from the Unix locale, which scripts/deps.sh generates.
set(TAVRELON_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(TAVRELON_WINE_ENV "WINEPREFIX=${TAVRELON_PREFIX}" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml="
  "LC_ALL=de_DE.UTF-8")
add_test(NAME wine.prefix COMMAND bash ${PROJECT_SOURCE_DIR}/tests/wine-prefix.sh ${TAVRELON_PREFIX} server)
set_tests_properties(wine.prefix PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${TAVRELON_WINE_ENV}")
add_test(NAME wine.stop COMMAND sh -c "wineserver -k 2>/dev/null; true")
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "${TAVRELON_WINE_ENV}")

# The vendor's file server for the download through the real tool: HTTPS on 127.0.0.1:443 with a
# throw-away certificate authority, started before the tests that need it and ended after them.
# It serves the stand-in installer at the installer's path (src/client/contract.cpp).
set(TAVRELON_HTTPS ${CMAKE_BINARY_DIR}/https)
add_test(NAME https.start COMMAND bash ${PROJECT_SOURCE_DIR}/tests/https/start.sh ${TAVRELON_HTTPS}
  $<TARGET_FILE:fixture_installer> ${TAVRELON_INSTALLER_PATH})
set_tests_properties(https.start PROPERTIES FIXTURES_SETUP https)
add_test(NAME https.stop COMMAND bash ${PROJECT_SOURCE_DIR}/tests/https/stop.sh ${TAVRELON_HTTPS})
set_tests_properties(https.stop PROPERTIES FIXTURES_CLEANUP https)

# GoogleTest cross-built from Debian's sources.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# Registers every TEST of a Windows test program as its own test, run through Wine.
# locks: the resources the tests hold (a list), so that tests sharing one never run together;
# any further arguments name fixtures the tests need besides Wine.
function(tavrelon_wine_tests target label locks)
  # Only real files are scanned for TESTs, not the $<TARGET_OBJECTS:...> entries.
  get_target_property(scanned ${target} SOURCES)
  list(FILTER scanned EXCLUDE REGEX "^\\$<")
  gtest_add_tests(TARGET ${target} SOURCES ${scanned} TEST_PREFIX "${label}." TEST_LIST tests)
  set(fixtures wine ${ARGN})
  set_tests_properties(${tests} PROPERTIES LABELS ${label} FIXTURES_REQUIRED "${fixtures}"
    ENVIRONMENT "${TAVRELON_WINE_ENV}" RESOURCE_LOCK "${locks}"
    # A test that hangs (a box nobody answers) fails after five minutes instead of blocking the run.
    TIMEOUT 300)
  # The launcher names a test it had to start again by this name.
  foreach(test ${tests})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "TAVRELON_TEST=${test}")
  endforeach()
endfunction()

# The launcher's own rule, with a program that is silent or prints start by start.
add_test(NAME windows.Launcher.OnlyAStartThatNeverStartedIsMadeAgain COMMAND bash
  ${PROJECT_SOURCE_DIR}/tests/launch_test.sh ${TAVRELON_LAUNCHER} ${WINE_PROGRAM}
  $<TARGET_FILE:fixture_starts> ${CMAKE_BINARY_DIR}/work/launcher)
set_tests_properties(windows.Launcher.OnlyAStartThatNeverStartedIsMadeAgain PROPERTIES
  LABELS windows FIXTURES_REQUIRED wine ENVIRONMENT "${TAVRELON_WINE_ENV}" TIMEOUT 300)

# Where the tests find what the build made, as Windows paths (Wine maps / to Z:).
string(REPLACE "/" "\\\\" TAVRELON_BUILD_WINDOWS "Z:${CMAKE_BINARY_DIR}")
string(REPLACE "/" "\\\\" TAVRELON_SOURCE_WINDOWS "Z:${PROJECT_SOURCE_DIR}")

add_subdirectory(tests/fixtures)
# The benchmark programs, built only when bench/run.sh asks for target `bench`.
add_subdirectory(bench EXCLUDE_FROM_ALL)

# Every tests/windows/*_test.cpp is one test program against the real Windows calls.
file(GLOB windows_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/windows/*_test.cpp)
# The entry test runs the product's own main, built here under another name (the_entry), whose
# file also defines the process-wide values that every other test program takes from values.cpp.
add_library(entry_as_function OBJECT src/setup_windows.cpp)
target_include_directories(entry_as_function PRIVATE src)
target_compile_definitions(entry_as_function PRIVATE main=the_entry)
foreach(source ${windows_tests})
  get_filename_component(name ${source} NAME_WE)
  set(values ${PROJECT_SOURCE_DIR}/tests/windows/values.cpp)
  if(name STREQUAL "entry_test")
    set(values $<TARGET_OBJECTS:entry_as_function>)
  endif()
  add_executable(win_${name} ${source} ${values} $<TARGET_OBJECTS:core> $<TARGET_OBJECTS:assistant>)
  target_include_directories(win_${name} PRIVATE src tests/windows)
  # The download tests link a test variant of the fixed values (see above); all others the product's.
  set(contract_library contract)
  if(name STREQUAL "install_test")
    set(contract_library contract_test)
  elseif(name STREQUAL "unstartable_test")
    set(contract_library contract_unstartable)
  endif()
  # ole32 for the tests that watch what the code under test asks of COM; the code itself never
  # links it.
  target_link_libraries(win_${name} PRIVATE ${contract_library} GTest::gtest_main ole32)
  target_link_options(win_${name} PRIVATE -static)
  target_compile_definitions(win_${name} PRIVATE
    TAVRELON_BUILD="${TAVRELON_BUILD_WINDOWS}" TAVRELON_SOURCE="${TAVRELON_SOURCE_WINDOWS}")
  # The launch tests act between launch's check and its start: the check is wrapped there.
  if(name STREQUAL "launch_test")
    target_link_options(win_${name} PRIVATE
      -Wl,--wrap=_Z6major3RKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE)
  endif()
  # The install tests act between the download's check and the shell start: the lookup of the
  # shell's start function by name is wrapped there. The scratch and entry tests refuse or hold
  # the removal's calls through the same lookup.
  if(name STREQUAL "install_test" OR name STREQUAL "scratch_test" OR name STREQUAL "entry_test")
    target_link_options(win_${name} PRIVATE -Wl,--wrap=_Z4needPKcS0_)
  endif()
  # The start, install, job and scratch tests answer four kernel32 calls themselves where the
  # system cannot be made to (tests/windows/answered_calls.h): the import pointers are wrapped there.
  if(name STREQUAL "launch_test" OR name STREQUAL "install_test" OR name STREQUAL "job_test" OR
     name STREQUAL "scratch_test")
    target_link_options(win_${name} PRIVATE -Wl,--wrap=__imp_CreateFileW
      -Wl,--wrap=__imp_CreateProcessW -Wl,--wrap=__imp_AssignProcessToJobObject
      -Wl,--wrap=__imp_CreateJobObjectW)
  endif()
  # The scratch tests also answer whether the system has GetTempPath2W.
  if(name STREQUAL "scratch_test")
    target_link_options(win_${name} PRIVATE -Wl,--wrap=_Z7addressPKcS0_)
  endif()
  add_dependencies(win_${name} fixtures)
  set(locks wine_registry)
  if(name STREQUAL "entry_test")
    set(locks "desktop;wine_registry")  # it opens the assistant's window
  endif()
  tavrelon_wine_tests(win_${name} windows "${locks}")
endforeach()

# Every tests/e2e/*_test.cpp drives the real assistant on the (virtual) display.
file(GLOB e2e_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/e2e/*_test.cpp)
foreach(source ${e2e_tests})
  get_filename_component(name ${source} NAME_WE)
  add_executable(e2e_${name} ${source} ${PROJECT_SOURCE_DIR}/tests/e2e/drive.cpp)
  target_include_directories(e2e_${name} PRIVATE src tests/e2e)
  # The product's fixed values (client/contract.h), which the driver takes its names from.
  target_link_libraries(e2e_${name} PRIVATE contract GTest::gtest_main)
  target_link_options(e2e_${name} PRIVATE -static)
  target_compile_definitions(e2e_${name} PRIVATE
    TAVRELON_BUILD="${TAVRELON_BUILD_WINDOWS}" TAVRELON_SOURCE="${TAVRELON_SOURCE_WINDOWS}"
    TAVRELON_E2E_HOST="${TAVRELON_SERVER_HOST}" TAVRELON_WINE="${WINE_PROGRAM}")
  add_dependencies(e2e_${name} tavrelon-ts3 tavrelon-ts3-test tavrelon-ts3-local
    tavrelon-ts3-unresolved fixtures)
  # The downloads through the real tool need the loopback HTTPS server.
  set(servers "")
  if(name STREQUAL "real_download_test" OR name STREQUAL "profile_test" OR name STREQUAL "progress_test")
    set(servers https)
  endif()
  tavrelon_wine_tests(e2e_${name} e2e "desktop;wine_registry" ${servers})
endforeach()

# The release script, signed and unsigned, and the signed executable on the display.
add_subdirectory(tests/release)

# The vendor watch's download tool arguments against the assistant's (tests/watch).
add_subdirectory(tests/watch)
