#!/usr/bin/env bash
# Installs the Debian packages the program and its tests need. Safe to run again.
set -euo pipefail
pkgs=(
  g++ cmake ninja-build pkg-config ccache
  # the LLVM linker: the test binaries link several times faster than with the GNU linker
  lld
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-serialport-dev
  libqt6sql6 libgl-dev
  libfbclient2 firebird-dev firebird3.0-server-core firebird3.0-utils firebird3.0-common firebird3.0-server
  zlib1g-dev libgtest-dev libgmock-dev
  xvfb xauth dbus dbus-x11 fonts-dejavu-core poppler-utils
  # the tests ask the X server where its keyboard focus is
  libxcb1-dev
  qt6-image-formats-plugins unzip
  # xmllint: the tests check that every file and packet written is well-formed XML
  libxml2-utils
  # the fuzz targets: clang with libFuzzer and the address/undefined sanitizer runtimes
  clang libclang-rt-14-dev
  # the faces data/fonts.conf maps the windows' fonts onto, and Qt's own Russian texts
  libfontconfig-dev fonts-liberation2 fonts-wine qt6-translations-l10n
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
