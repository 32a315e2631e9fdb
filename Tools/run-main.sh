#!/usr/bin/env bash
# The main job: build everything, describe the three firmware images, and run
# each module on the emulated platform on its built-in defaults.
set -euo pipefail
Root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BuildDir=${FW_BUILD_DIR:-$Root/build}
bash "$Root/Tools/build.sh" >/dev/null
Fwemu=$BuildDir/Tools/fwemu/fwemu
"$Fwemu" image "$BuildDir"/firmware/SetupFormsDxe.efi "$BuildDir"/firmware/FatRecoveryPei.efi \
  "$BuildDir"/firmware/TcgMeasurePei.efi
bash "$Root/Tests/Budgets/ImageSizes.sh" "$BuildDir/firmware"  # each image's size beside its budget
"$Fwemu" recovery --demo
"$Fwemu" measure
"$Fwemu" setup --no-browser --dump-hii
"$Fwemu" --help
