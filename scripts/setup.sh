#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Kamexa.
# Runs as root, or through sudo when it is available.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qtkeychain-qt6-dev
    zlib1g-dev libsqlite3-dev libcurl4-openssl-dev libsimpleini-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    fonts-noto-cjk
    tinyproxy dante-server microsocks python3-pyftpdlib
    gnome-keyring dbus libsecret-tools
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "setup: run as root or install sudo" >&2; exit 1; }
    SUDO=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# Service packages (tinyproxy, dante) must not try to start system daemons here.
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
