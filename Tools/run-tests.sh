#!/usr/bin/env bash
# Builds every configuration and runs all tests: the 64-bit and 32-bit host
# suites, the same suites under AddressSanitizer and UndefinedBehaviorSanitizer,
# and the checks of the firmware images.
set -euo pipefail
Root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BuildDir=${FW_BUILD_DIR:-$Root/build}
bash "$Root/Tools/build.sh"
if [ ! -d "$Root/../shared" ]; then
  echo "note: ../shared (the shared fixtures folder) is not beside the clone; tests that read it will say so" >&2
fi
ctest --test-dir "$BuildDir" -j"$(nproc)" --output-on-failure
