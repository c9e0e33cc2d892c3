#!/usr/bin/env bash
# Installs the Debian packages Mudline needs to build, test and play.
# Safe to run again: packages already present are skipped, and when
# everything is there it does nothing at all.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ninja-build
  libsdl2-dev libepoxy-dev libglm-dev libbullet-dev libsqlite3-dev
  libcurl4-openssl-dev nlohmann-json3-dev libstb-dev libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core libgl1-mesa-dri xvfb xauth python3 sqlite3 desktop-file-utils
  clang clang-format clang-tidy libfuzzer-14-dev libclang-rt-14-dev util-linux mount e2fsprogs
  time libfontconfig-dev appstream
)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

echo "mudline setup: installing ${#missing[@]} Debian package(s): ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "mudline setup: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
echo "mudline setup: done"
