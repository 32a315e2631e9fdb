#!/usr/bin/env bash
# The main job: build everything, describe the three firmware images, and run
# each module on the emulated platform on its built-in defaults.
#
# The build's output is kept in build/run-main-build.log; what shows is its
# steps and ninja's progress as one status line (updated in place on a
# terminal, a line at most every 10 s otherwise), repeated with the time
# spent whenever a step runs for 10 s without a word. A failed build shows
# the end of the log.
set -euo pipefail
Root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BuildDir=${FW_BUILD_DIR:-$Root/build}
mkdir -p "$BuildDir"
Log=$BuildDir/run-main-build.log

say() { echo "run-main: $*"; }

# Reads the build's output: step lines are shown, ninja's [n/m] lines become
# the status line, everything goes to the log.
show_progress() {
  local Line Status="" Step="starting" Shown=$SECONDS Started=$SECONDS Terminal=0
  [ -t 1 ] && Terminal=1
  : >"$Log"
  while :; do
    if IFS= read -r -t 1 Line; then
      printf '%s\n' "$Line" >>"$Log"
      case "$Line" in
        build:* | install-deps:*)
          [ "$Terminal" = 1 ] && [ -n "$Status" ] && printf '\r\033[K'
          Step=${Line#*: }
          Status=""
          Started=$SECONDS
          Shown=$SECONDS
          say "$Step"
          continue
          ;;
        \[[0-9]*/[0-9]*\]*) Status=${Line%% *} ;;
        *) continue ;;
      esac
      if [ "$Terminal" = 1 ]; then
        local Columns=${COLUMNS:-80}
        printf '\r\033[K%s' "${Line:0:$((Columns - 1))}"
        Shown=$SECONDS
      elif [ $((SECONDS - Shown)) -ge 10 ]; then
        printf '%s\n' "$Line"
        Shown=$SECONDS
      fi
    else
      [ $? -gt 128 ] || break  # end of the output (a timeout is above 128)
      if [ $((SECONDS - Shown)) -ge 10 ]; then
        [ "$Terminal" = 1 ] && printf '\r\033[K'
        say "still ${Step%% *}${Status:+ at $Status}: $((SECONDS - Started)) s in this step"
        Shown=$SECONDS
      fi
    fi
  done
  [ "$Terminal" = 1 ] && [ -n "$Status" ] && printf '\r\033[K'
  return 0
}

if ! bash "$Root/Tools/build.sh" 2>&1 | show_progress; then
  say "the build failed; the end of $Log:"
  tail -n 40 "$Log"
  exit 1
fi
say "built; binaries in $BuildDir/Tools/fwemu (fwemu) and images in $BuildDir/firmware"
Fwemu=$BuildDir/Tools/fwemu/fwemu
say "describing the three firmware images"
"$Fwemu" image "$BuildDir"/firmware/SetupFormsDxe.efi "$BuildDir"/firmware/FatRecoveryPei.efi \
  "$BuildDir"/firmware/TcgMeasurePei.efi
bash "$Root/Tests/Budgets/ImageSizes.sh" "$BuildDir/firmware"  # each image's size beside its budget
say "the recovery image locator on a sample USB stick (sfdisk, mkfs.fat, mtools)"
"$Fwemu" recovery --demo
say "the TPM module on the built-in TPM 1.2"
"$Fwemu" measure
say "the setup driver's entry"
"$Fwemu" setup --no-browser --dump-hii
"$Fwemu" --help
