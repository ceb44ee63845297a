# shellcheck shell=bash
# How a release executable is built, shared by scripts/release.sh, which makes a release, and
# scripts/verify.sh, which rebuilds one from its build record. Sourced, not run.

# The Debian packages whose files go into the executable's bytes: the cross compiler (with the C++
# and GCC runtime libraries it links in statically), binutils (assembler, linker), the mingw-w64
# runtime headers and libraries (C runtime start-up code, import libraries, winpthread), and CMake
# with its modules (which choose the compiler flags of the build type).
# shellcheck disable=SC2034 # read by the scripts that source this one
toolchain_packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
                    mingw-w64-x86-64-dev mingw-w64-common cmake cmake-data)

# The installed version of a package, empty when it is not installed (dpkg-query then fails,
# which must not end a caller running with set -e and pipefail).
installed_version() {
  { dpkg-query -W -f='${db:Status-Status} ${Version}' "$1" 2>/dev/null || true; } | sed -n 's/^installed //p'
}

# The product's name in COMMIT (its CMake target; the executable is NAME.exe), from the one line
# of the commit's cmake/windows.cmake that makes it: a release of a commit that gave the product
# an earlier name is rebuilt and found under that name. Empty when COMMIT is not here.
product_of() {
  { git show "$1:cmake/windows.cmake" 2>/dev/null || true; } | sed -n 's/^tavrelon_product(\([A-Za-z0-9._-]*\) contract)$/\1/p'
}

# build COMMIT SOURCE OUT ARGUMENT...: unpacks COMMIT (not the work tree) into the empty folder
# SOURCE and builds the executable OUT/NAME.exe (NAME from product_of) from a fresh configure with
# the given CMake arguments. The caller exports SOURCE_DATE_EPOCH; time zone and locale are fixed
# here.
build() {
  local commit=$1 source=$2 out=$3 name
  shift 3
  name=$(product_of "$commit") && [ -n "$name" ] &&
    mkdir -p "$source" &&
    git archive --format=tar "$commit" | tar -x -C "$source" &&
    TZ=UTC LC_ALL=C cmake -S "$source" -B "$out" --toolchain "$source/cmake/mingw-w64.cmake" "$@" >/dev/null &&
    TZ=UTC LC_ALL=C cmake --build "$out" -j2 --target "$name" >/dev/null
}
