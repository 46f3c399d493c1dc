#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, skipping those already present.
# Pass --bench to add the peer libraries the benchmarks compare against.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config libssl-dev libxcb1-dev qt6-base-dev
          libgl-dev libgtest-dev libgmock-dev fonts-dejavu-core clang libclang-rt-14-dev)
if [ "${1:-}" = "--bench" ]; then
  packages+=(libbenchmark-dev libmhash-dev libmbedtls-dev libtomcrypt-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
