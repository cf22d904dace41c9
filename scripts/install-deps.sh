#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need. It only
# touches apt when a package is missing, so a second run is quick.
set -euo pipefail

packages=(
  cmake
  g++
  make
  libboost-dev
  libboost-filesystem-dev
  libboost-regex-dev
  libpugixml-dev
  libmuparser-dev
  libgtest-dev
  # Further packages a caller needs (CI's sanitized build asks for clang).
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
