#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any of them is missing, and
# generates the German locale (de_DE.UTF-8) in which the tests run Wine, as a member's Windows is.
set -eu
packages=(cmake make g++ googletest libgtest-dev
          g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
          wine wine64 fonts-wine xvfb xauth imagemagick time
          openbox curl openssl python3 osslsigncode socat locales shellcheck)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
# The linters of the forge's workflows run on Node.js (tests/forge/tools.sh installs them from
# npm). A machine that has npm from elsewhere keeps it; one without gets Debian's.
if ! command -v npm > /dev/null; then
  echo "Installing: nodejs npm"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends nodejs npm
fi

# Wine takes its language, country and code pages from the Unix locale, and only from one that
# the C library has generated; the line in /etc/locale.gen keeps it through later locale-gen runs.
if ! locale -a 2>/dev/null | grep -qx 'de_DE\.utf8'; then
  echo "Generating the locale de_DE.UTF-8"
  if grep -Eq '^[# ]*de_DE\.UTF-8 UTF-8' /etc/locale.gen; then
    $sudo sed -i -E 's/^[# ]*(de_DE\.UTF-8 UTF-8)/\1/' /etc/locale.gen
  else
    echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  fi
  $sudo locale-gen >/dev/null
  locale -a | grep -qx 'de_DE\.utf8'
fi
