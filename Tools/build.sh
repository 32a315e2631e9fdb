#!/usr/bin/env bash
# Installs what is missing, then configures and builds every configuration
# (host x86-64, host i686, sanitizers, firmware images) into build/.
set -euo pipefail
Root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$Root/Tools/install-deps.sh"
BuildDir=${FW_BUILD_DIR:-$Root/build}
if [ ! -f "$BuildDir/build.ninja" ]; then
  cmake -G Ninja -S "$Root" -B "$BuildDir" -DCMAKE_TOOLCHAIN_FILE="$Root/cmake/HostToolchain.cmake" >/dev/null
fi
cmake --build "$BuildDir" -- -j"$(nproc)"
