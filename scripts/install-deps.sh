#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and benchmarks with.
# Idempotent: packages already present are left as they are. As a user
# other than root it uses sudo, and says what to run instead when it cannot.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libfast-float-dev
  libwxgtk3.2-dev libmatio-dev zlib1g-dev fonts-dejavu-core
  xvfb xauth xdotool libx11-dev x11-apps netpbm
  desktop-file-utils
  python3 python3-numpy python3-scipy python3-pandas python3-h5py
  hyperfine time
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

install=(apt-get install -y -qq --no-install-recommends "${missing[@]}")
# What to run by hand when this script cannot install the packages itself.
explain() {
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "$1 Install them as root, for example with:" >&2
  echo "  su -c 'apt-get update && apt-get install -y --no-install-recommends ${missing[*]}'" >&2
  echo "then run this script again." >&2
  exit 1
}

if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${install[@]}"
elif command -v sudo >/dev/null 2>&1; then
  if ! sudo apt-get update -qq || ! sudo DEBIAN_FRONTEND=noninteractive "${install[@]}"; then
    explain "Installing them with sudo failed."
  fi
else
  explain "This script is not running as root and sudo is not installed."
fi
