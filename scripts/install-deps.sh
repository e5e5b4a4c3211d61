#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running Rivulet need.
# Does nothing when they are all present. Works as root or through sudo.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config make
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl1-mesa-dev nlohmann-json3-dev
  libudev-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth imagemagick
  # Fuzzing: clang with libFuzzer and the sanitizers' runtimes.
  clang libclang-rt-14-dev
  # The kernel case: a small virtual machine booting Debian's kernel from a busybox initramfs.
  qemu-system-x86 busybox-static cpio xz-utils zstd
  # The Debian package and its checks (man-db renders the manual pages, bash-completion loads the
  # command-line tool's completion as a user's shell does, python3 stands in for udev's socket).
  dpkg-dev fakeroot file lintian desktop-file-utils appstream man-db bash-completion python3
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
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "install-deps: need root or sudo to install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
