# Cross build for 64-bit Windows with Debian's mingw-w64 posix toolchain (std::thread, std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Windows test programs run here through Wine, started by tests/launch.sh, which starts a program
# once more only when it never started.
find_program(WINE_PROGRAM NAMES wine wine64 REQUIRED)
get_filename_component(TAVRELON_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/../tests/launch.sh ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR bash ${TAVRELON_LAUNCHER} ${WINE_PROGRAM})
