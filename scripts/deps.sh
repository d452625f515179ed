#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Mirn needs.
# Idempotent and quick when everything is present: apt-get runs only for missing packages.
set -euo pipefail

PACKAGES=(
    # toolchain
    build-essential cmake ninja-build ccache git pkg-config python3
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev
    # logging and settings
    libspdlog-dev libfmt-dev libconfig-dev
    # window, OpenGL (Mesa's llvmpipe under Xvfb when there is no display)
    libglfw3-dev libgl-dev libegl-dev libgl1-mesa-dri xvfb xauth mesa-utils python3-glad
    # real keyboard and mouse input for the window tests under Xvfb
    xdotool
    # images, fonts, compression
    libstb-dev liblz4-dev fonts-dejavu-core
    # the editing interface (Dear ImGui 1.86 with its GLFW and OpenGL 3 back-ends)
    libimgui-dev
    # clang's libFuzzer: the bounded fuzz runs of the file readers (fuzz/)
    clang-14 libclang-rt-14-dev
    # FFmpeg: ffmpeg capture, frame scaling for plug-ins
    libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q || true
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
