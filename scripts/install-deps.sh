#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Vorla need, and the packages
# named as arguments (scripts/fuzz.sh adds clang and libFuzzer's runtime this way).
# Quick no-op when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-webengine-dev qt6-svg-dev libqt6svg6
  qt6-l10n-tools qt6-tools-dev
  nlohmann-json3-dev nettle-dev libinih-dev
  libbenchmark-dev
  xvfb xauth openbox
  tango-icon-theme
  iproute2 util-linux procps
  fonts-wqy-microhei
  freerdp2-dev freerdp2-shadow-x11 freerdp2-x11 winpr-utils
  x11-utils x11-xserver-utils openssl time libx11-dev
  libcurl4-openssl-dev python3-aiosmtpd
  libsodium-dev
  postgresql-15 libpq-dev
  desktop-file-utils appstream dpkg-dev file
  "$@"
)

# One dpkg query for all packages; a package that is unknown or not fully installed is missing.
# dpkg-query fails for packages it has never heard of; those are simply missing.
installed=$( (dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null || true) | awk '$1 == "ii" {print $2}' | sed 's/:.*//')
missing=()
for p in "${packages[@]}"; do
  if ! grep -qxF "$p" <<<"$installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
else
  sudo_cmd=()
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
