#!/usr/bin/env bash
# Installs what is missing, then configures and builds every configuration
# (host x86-64, host i686, sanitizers, firmware images) into build/.
# Each step is named on a line of its own ("build: ..."), so a caller that
# shows the progress can say what is happening between ninja's lines.
set -euo pipefail
Root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
echo "build: checking the Debian packages (Tools/install-deps.sh)"
bash "$Root/Tools/install-deps.sh"
BuildDir=${FW_BUILD_DIR:-$Root/build}
if [ ! -f "$BuildDir/build.ninja" ]; then
  echo "build: configuring $BuildDir"
  cmake -G Ninja -S "$Root" -B "$BuildDir" -DCMAKE_TOOLCHAIN_FILE="$Root/cmake/HostToolchain.cmake" >/dev/null
fi
echo "build: building every configuration into $BuildDir"
cmake --build "$BuildDir" -- -j"$(nproc)"
