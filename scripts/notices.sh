#!/usr/bin/env bash
# The notices of a release: what of the toolchain the static link puts into the executable, and
# under which licences. scripts/release.sh and scripts/verify.sh run this file from the commit
# they build (its unpacked source), so a release's notices are always made by the rules of the
# commit that made it.
#
#   bash notices.sh link COMMAND...
#       The linker launcher of the build (CMAKE_CXX_LINKER_LAUNCHER): links once more with a
#       linker map into a file of its own beside the output (OUTPUT.map), runs COMMAND, the
#       link as CMake gave it, unchanged, and fails when the two executables differ: the map
#       must not change a byte of the product, and the product is never linked with it.
#   bash notices.sh write MAP BUILD LICENSE
#       Writes the notices to standard output: the project's LICENSE, then every library the
#       link took members from (the map's archive members and the object files it loaded; the
#       build's own, inside the folder BUILD, are the project's) by the Debian package that
#       ships it, then each of those packages' copyright files as the package installed them.
#       Refuses (exit 1, one problem a line on standard error) a library that the notices
#       cannot name: one that no Debian package ships, or one from a package that is not among
#       the toolchain's packages of scripts/toolchain.sh (whose versions the build record
#       names and the verifier checks), or a package without a copyright file.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

link() {
  local out="" previous="" argument mapped=() status
  for argument in "$@"; do
    if [ "$previous" = -o ]; then
      out=$argument
      mapped+=("$out.map-link")
    else
      mapped+=("$argument")
    fi
    previous=$argument
  done
  if [ -z "$out" ]; then
    echo "notices: the link command names no output (-o FILE): $*" >&2
    return 1
  fi
  rm -f "$out.map" "$out.map-link"
  # The mapped link goes first, so that whatever else both write (an import library) is the
  # real link's.
  "${mapped[@]}" "-Wl,-Map=$out.map" || return
  "$@" || return
  status=0
  cmp -s "$out" "$out.map-link" || status=1
  rm -f "$out.map-link"
  if [ "$status" -ne 0 ]; then
    rm -f "$out.map"
    echo "notices: linked with its map, $out is not the same bytes as without it" >&2
    return 1
  fi
}

# The libraries of a linker map: the archives that supplied members, then the object files the
# link loaded, each once, as the map spells them.
libraries() {
  {
    sed -n '/^Archive member included to satisfy reference by file (symbol)$/,/^[A-Z][a-z]* [a-z]* sections$/p' "$1" |
      sed -n -e '1d' -e 's/^\([^ ]\{1,\}\)([^() ]*)\( .*\)\{0,1\}$/\1/p'
    sed -n 's/^LOAD \(.*\.o\(bj\)\{0,1\}\)$/\1/p' "$1"
  } | awk '!seen[$0]++'
}

write() {
  local map=$1 build=$2 license=$3
  # shellcheck source=toolchain.sh
  . "$here/toolchain.sh"
  [ -f "$map" ] || { echo "notices: the link left no map ($map)" >&2; return 1; }
  [ -f "$license" ] || { echo "the commit has no licence file ($license)" >&2; return 1; }
  build=$(realpath "$build")
  local problems=() files=() file path line owners owner package known
  declare -A owner_of=() members=() version_of=()
  while IFS= read -r file; do
    path=$(cd "$build" && realpath -e -- "$file" 2>/dev/null) || {
      problems+=("$file: the map names it, but it cannot be found")
      continue
    }
    case $path in "$build"/*) continue ;; esac  # made by this build from the commit
    files+=("$path")
  done < <(libraries "$map")
  # One query for all: "PACKAGE[, PACKAGE]: PATH" for each file a package ships.
  if [ ${#files[@]} -gt 0 ]; then
    while IFS= read -r line; do
      case $line in diversion*) continue ;; esac
      owner_of["/${line#*: /}"]=${line%%: /*}
    done < <(LC_ALL=C dpkg -S "${files[@]}" 2>/dev/null || true)
  fi
  for path in "${files[@]}"; do
    owners=${owner_of[$path]:-}
    if [ -z "$owners" ]; then
      problems+=("$path: no Debian package ships it, so no copyright file names its licence")
      continue
    fi
    for owner in ${owners//,/ }; do
      package=${owner%%:*}  # a package name without its architecture
      known=false
      for line in "${toolchain_packages[@]}"; do
        [ "$line" != "$package" ] || known=true
      done
      if ! $known; then
        problems+=("$path: from the package $package, which is not among the toolchain's packages (scripts/toolchain.sh), so the build record does not name its version")
        continue
      fi
      if [ ! -f "/usr/share/doc/$package/copyright" ]; then
        problems+=("$path: its package $package has no copyright file /usr/share/doc/$package/copyright")
        continue
      fi
      version_of[$package]=$(installed_version "$package")
      members[$package]+="$path"$'\n'
    done
  done
  if [ ${#problems[@]} -gt 0 ]; then
    printf '%s\n' "${problems[@]}" >&2
    return 1
  fi

  local packages digest first
  mapfile -t packages < <(printf '%s\n' "${!members[@]}" | LC_ALL=C sort)
  echo "Notices for the Tavrelon setup assistant"
  echo
  echo "The assistant is the Tavrelon community's work under the licence that follows (LICENSE)."
  echo "Its executable is linked statically: it also holds parts of the runtime libraries of the"
  echo "toolchain that built it. Below the licence, every library the link took parts from, by the"
  echo "Debian package that ships it, and then each of those packages' copyright file, word for"
  echo "word as the package installs it (/usr/share/doc/PACKAGE/copyright); a copyright file that"
  echo "refers to /usr/share/common-licenses/ means the texts of Debian's base-files package."
  echo
  echo "==> LICENSE <=="
  cat "$license"
  echo
  echo "==> Libraries linked into the executable <=="
  for package in "${packages[@]}"; do
    echo "$package ${version_of[$package]}:"
    printf '%s' "${members[$package]}" | LC_ALL=C sort -u | sed 's/^/  /'
  done
  # Packages of one source often ship the same copyright file: its text is given once.
  declare -A shown=()
  for package in "${packages[@]}"; do
    file=/usr/share/doc/$package/copyright
    digest=$(sha256sum < "$file" | cut -d' ' -f1)
    echo
    first=${shown[$digest]:-}
    if [ -n "$first" ]; then
      echo "==> $file <=="
      echo "The same text as /usr/share/doc/$first/copyright above."
      continue
    fi
    shown[$digest]=$package
    echo "==> $file <=="
    cat "$file"
  done
}

case ${1:-} in
link) shift; link "$@" ;;
write) shift; [ $# -eq 3 ] || { echo "usage: bash notices.sh write MAP BUILD LICENSE" >&2; exit 2; }; write "$@" ;;
*) echo "usage: bash notices.sh link COMMAND... | bash notices.sh write MAP BUILD LICENSE" >&2; exit 2 ;;
esac
