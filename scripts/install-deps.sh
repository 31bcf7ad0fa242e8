#!/usr/bin/env bash
# Installs from Debian's packages whatever the build, the program and the
# tests need and is not there yet. Quiet and quick when all is present.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config git
  libimgui-dev libglfw3-dev libgl-dev libayatana-appindicator3-dev
  libpcap-dev libsodium-dev libjemalloc-dev nlohmann-json3-dev libudev-dev libcurl4-openssl-dev libglib2.0-dev
  libnl-genl-3-dev libasound2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  # running: fonts, capture rights, desktop notifications
  fonts-dejavu-core libcap2-bin libnotify-bin xdg-utils
  # tests: a display, real peers and reference tools, network namespaces
  xvfb xauth xdotool x11-apps x11-utils twm imagemagick libx11-dev dbus-x11 xclip
  tshark sip-tester mtr-tiny traceroute nftables iproute2 iputils-ping coturn
  libglib2.0-bin gsettings-desktop-schemas dbus-daemon
  pulseaudio pulseaudio-utils libasound2-plugins sox
  zenity
  python3
  # the HTML reports: Debian's browser and Java for the checkers from npm (scripts/install-npm-test-tools.sh)
  chromium default-jre-headless nodejs
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f '${Status}' "$p" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
