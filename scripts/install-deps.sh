#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing Zelvo needs.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  libssl-dev
  libdb5.3++-dev db5.3-util
  libleveldb-dev libsnappy-dev
  libboost1.81-dev libboost-thread1.81-dev libboost-filesystem1.81-dev libboost-program-options1.81-dev
  libboost-system1.81-dev libboost-chrono1.81-dev libboost-json1.81-dev
  libminiupnpc-dev libqrencode-dev
  qt6-base-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools libgl-dev
  qt6-image-formats-plugins fonts-dejavu-core
  qt6-translations-l10n
  imagemagick desktop-file-utils python3
  xvfb xauth trayer xdotool zbar-tools x11-utils openbox
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  openssl curl python3 locales
  coreutils iproute2 dnsmasq-base microsocks dante-server tshark miniupnpd-nftables miniupnpc
  python3-cryptography
  wrk nginx-light
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
