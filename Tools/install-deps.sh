#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the real peers need.
# Idempotent: does nothing when every package is already present.
set -euo pipefail

PACKAGES=(
  cmake ninja-build clang lld llvm binutils g++ g++-multilib
  libclang-rt-14-dev googletest
  libssl-dev libssl-dev:i386 openssl
  dosfstools mtools gdisk fdisk
  swtpm swtpm-tools
  qemu-system-x86 procps
  dmidecode
  libncurses-dev tmux
  gdb
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
