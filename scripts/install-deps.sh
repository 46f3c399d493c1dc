#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running the program need, skipping those
# already present: as root with apt-get, otherwise through sudo. Where neither is possible it names
# the missing packages and the command an administrator runs, and exits with status 1.
#   scripts/install-deps.sh [--bench] [--package] [--screenshots]
#     --bench        the peer libraries the benchmarks compare against, and the X server and
#                    window manager of the start-up benchmark's desktop run
#     --package      what building and checking the .deb needs (scripts/package.sh)
#     --screenshots  an X server, a window manager and the tools to drive and photograph a window
set -euo pipefail
# fonts-wine: the window's layout is made for Tahoma, which the program loads from there.
# python3-scipy: the timing lab's statistics are checked against scipy's on the same timings.
# valgrind: memcheck, and its header for marking secrets undefined, check that AES-256 neither
# branches on nor looks up the key and the data.
packages=(build-essential cmake ninja-build pkg-config libssl-dev libxcb1-dev qt6-base-dev
          libgl-dev libgtest-dev libgmock-dev fonts-dejavu-core fonts-wine clang libclang-rt-14-dev
          valgrind libdivsufsort-dev rng-tools5 ent python3-scipy)
for option in "$@"; do
  case "$option" in
    --bench) packages+=(libbenchmark-dev libmhash-dev libmbedtls-dev libtomcrypt-dev xvfb openbox) ;;
    # CPack's DEB generator finds the binaries with file(1) and their dependencies with
    # dpkg-shlibdeps (dpkg-dev); the next two validate the desktop entry and the metainfo, and
    # lintian checks the package as Debian checks its own.
    --package) packages+=(dpkg-dev file desktop-file-utils appstream lintian) ;;
    --screenshots) packages+=(xvfb openbox xdotool imagemagick x11-utils) ;;
    *)
      echo "install-deps.sh: unknown option $option (known: --bench --package --screenshots)" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  # sudo is usable when it runs without a password, or when someone is at the terminal to type one
  # and the account may use it; otherwise an administrator has to install the packages.
  if command -v sudo >/dev/null 2>&1 &&
    { sudo -n true 2>/dev/null || { [ -t 0 ] && sudo -v; }; }; then
    sudo=(sudo)
  else
    if command -v sudo >/dev/null 2>&1; then
      why="this account may not use sudo"
      command="sudo apt-get install ${missing[*]}"
      who="An administrator runs"
    else
      why="this account is not root and sudo is not installed"
      command="apt-get install ${missing[*]}"
      who="An administrator runs, as root"
    fi
    {
      echo "install-deps.sh: these Debian packages are missing: ${missing[*]}"
      echo "They cannot be installed from here: $why. $who:"
      echo
      echo "    $command"
      echo
      echo "Then run this again."
    } >&2
    exit 1
  fi
fi

export DEBIAN_FRONTEND=noninteractive
# The lock timeout waits for another apt run that holds dpkg's lock, rather than failing at once.
apt=("${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300)
if ! "${apt[@]}" update || ! "${apt[@]}" install -y --no-install-recommends "${missing[@]}"; then
  echo "install-deps.sh: could not install: ${missing[*]}" >&2
  exit 1
fi
