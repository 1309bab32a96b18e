#!/usr/bin/env bash
# Installs every Debian 12 package Kivo needs to build, run and test.
# Safe to run again: it only asks apt for what is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang-format libgtest-dev libbenchmark-dev
    qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
    qt6-svg-dev qt6-tools-dev qt6-qpa-plugins
    qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
    qml6-module-qtquick qml6-module-qtquick-templates qml6-module-qtquick-controls
    qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-dialogs
    qml6-module-qtquick-shapes qml6-module-qt-labs-platform qml6-module-qttest
    qcoro-qt6-dev libzxing-dev libicu-dev libsecret-1-dev libsecret-tools gnome-keyring
    dbus-daemon dbus-bin libglib2.0-bin libssl-dev libpam0g-dev zlib1g-dev libsqlite3-dev
    libcpp-httplib-dev nlohmann-json3-dev xvfb xauth libgl-dev libgl1-mesa-dri
    libvulkan-dev libxkbcommon-dev libfontconfig-dev fonts-dejavu-core maim oathtool
    bootstrap-icons xclip qt6-wayland
    trayer clang-tidy
    xdotool openbox x11-utils weston
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
