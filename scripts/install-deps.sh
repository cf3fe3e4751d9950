#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: packages already present are skipped, and apt is only touched
# when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  clang libclang-rt-14-dev lld clang-tidy
  qtbase5-dev qtbase5-dev-tools qtbase5-private-dev libqt5opengl5-dev libqt5svg5-dev
  qt5-image-formats-plugins
  qtdeclarative5-dev qtmultimedia5-dev libqt5multimedia5-plugins gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  qml-module-qtquick2 qml-module-qtquick-window2
  libvlc-dev vlc-plugin-base
  vlc-plugin-access-extra
  libusb-1.0-0-dev libftdi1-dev
  libfreenect-dev libfreenect0.5
  libassimp-dev assimp-testmodels libexpat1-dev
  libgl-dev libglu1-mesa-dev libgl1-mesa-dri libglx-mesa0
  liblo-dev liblo-tools
  tshark librsvg2-bin
  libbenchmark-dev
  ffmpeg
  xvfb xauth x11-utils imagemagick xdotool libx11-dev openbox
  xserver-xephyr
  fonts-dejavu-core fontconfig
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
