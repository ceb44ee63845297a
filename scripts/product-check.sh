#!/usr/bin/env bash
# Whether Windows starts the product as the plain program it is; asked by scripts/release.sh.
# Windows 11 takes a program without a manifest for an installer when its file name contains one
# of the installer words below, and then starts it only through a permission prompt (README, "The
# product's file name"). The product carries no manifest, so its name must contain none of them;
# and it carries no resource at all, since a version resource naming it so is taken the same way.
#   bash scripts/product-check.sh name FILE_NAME   the file name alone (before anything is built)
#   bash scripts/product-check.sh file EXECUTABLE  its file name and its resources
# Exits with 1 and prints the reason when Windows would take the file for an installer or it
# carries resources; exits with 0 and prints nothing otherwise.
set -uo pipefail

words=(install setup update upgrade patch)

# Only ASCII is allowed, because Windows folds the case of letters such as U+017F (long s) or
# U+0130 (capital I with dot above) onto ASCII ones, which would spell these words again.
check_name() {
  local name=${1##*/} word
  if [[ $name == *[!A-Za-z0-9._-]* ]]; then
    echo "the file name $name has characters other than ASCII letters, digits, '.', '_' and '-'"
    return 1
  fi
  for word in "${words[@]}"; do
    if [[ ${name,,} == *"$word"* ]]; then
      echo "the file name $name contains \"$word\": Windows takes a program without a manifest whose name contains install, setup, update, upgrade or patch (in any case) for an installer and asks for administrator rights to start it"
      return 1
    fi
  done
}

# The loader finds resources through entry 2 of the optional header's data directories; linkers
# put them into a section named .rsrc. Either one counts.
check_resources() {
  local headers entry section=no
  if ! headers=$(x86_64-w64-mingw32-objdump -p -h "$1" 2>&1); then
    echo "$1 cannot be read as a Windows executable: $headers"
    return 1
  fi
  entry=$(sed -n 's/^Entry 2 \([0-9a-f]*\) \([0-9a-f]*\) Resource Directory.*/\1 \2/p' <<<"$headers")
  if [ -z "$entry" ]; then
    echo "$1 shows no resource directory entry (objdump -p): no Windows executable with an optional header"
    return 1
  fi
  grep -q -E '^ *[0-9]+ \.rsrc ' <<<"$headers" && section=yes
  if [[ $entry == *[!0\ ]* ]] || [ "$section" = yes ]; then
    echo "the executable carries resources (resource directory at 0x${entry% *}, 0x${entry#* } bytes; section .rsrc: $section): the product must carry none, no manifest, no version information, no icon"
    return 1
  fi
}

case ${1:-}:$# in
name:2) check_name "$2" ;;
file:2) check_name "$2" && check_resources "$2" ;;
*) echo "usage: bash scripts/product-check.sh name FILE_NAME | file EXECUTABLE" >&2; exit 2 ;;
esac
