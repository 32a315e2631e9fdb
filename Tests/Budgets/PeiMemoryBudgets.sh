#!/usr/bin/env bash
# What each PEI module takes from PEI memory (pool and pages, the largest
# single allocation) and, on QEMU's PC machine, the deepest its stack goes,
# each held to today's figure plus 10 %. The runs are fixed: recovery loads
# the capsule of the sample USB stick (--demo), measure is a normal boot
# with the built-in record and regions.
#   PeiMemoryBudgets.sh FWEMU inprocess|machine
# On the machine the measure run's allocations must also equal the
# in-process run's: the module makes the same calls on both platforms.
set -uo pipefail
Fwemu=$(realpath "$1")
Where=$2
source "$(dirname "${BASH_SOURCE[0]}")/Budget.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../Tools/TestSupport.sh"
export PATH="$PATH:/usr/sbin:/sbin" MTOOLS_SKIP_CHECK=1 FWEMU_QEMU_ACCEL=${FWEMU_QEMU_ACCEL:-tcg}

Tools=(sfdisk mkfs.fat mmd mcopy)
Machine=()
if [ "$Where" = machine ]; then
  Tools+=(qemu-system-i386 swtpm)
  Machine=(--machine qemu)
fi
require_tools "these runs need it" "${Tools[@]}"
enter_scratch

# Module, where, figure, today's value. The recovery loader of the machine's
# ROM asks for the capsule's information once more before the load than
# fwemu does in process, and every such call takes a page: one page more.
Baselines=(
  FatRecoveryPei inprocess pool-bytes 0
  FatRecoveryPei inprocess pages 29
  FatRecoveryPei inprocess largest 77824
  TcgMeasurePei inprocess pool-bytes 568
  TcgMeasurePei inprocess pages 0
  TcgMeasurePei inprocess largest 280
  FatRecoveryPei machine stack 2836
  FatRecoveryPei machine pool-bytes 0
  FatRecoveryPei machine pages 30
  FatRecoveryPei machine largest 77824
  TcgMeasurePei machine stack 1228
  TcgMeasurePei machine pool-bytes 568
  TcgMeasurePei machine pages 0
  TcgMeasurePei machine largest 280
)

# The value after Key in the stats pei line of Module in File.
figure() {
  local File=$1 Module=$2 Key=$3
  awk -v Module="$Module" -v Key="$Key" '$1 == "stats" && $2 == "pei" && $3 == Module {
      for (Field = 4; Field < NF; Field++) if ($Field == Key) { print $(Field + 1); exit } }' "$File"
}

"$Fwemu" recovery "${Machine[@]}" --demo --load 0 --out capsule.bin --stats >recovery.txt 2>&1 ||
  { echo "FAIL: the recovery run failed:"; cat recovery.txt; exit 1; }
"$Fwemu" measure "${Machine[@]}" --stats >measure.txt 2>&1 ||
  { echo "FAIL: the measure run failed:"; cat measure.txt; exit 1; }
grep -h '^stats pei ' recovery.txt measure.txt

for ((Index = 0; Index < ${#Baselines[@]}; Index += 4)); do
  Module=${Baselines[Index]}
  [ "${Baselines[Index + 1]}" = "$Where" ] || continue
  Key=${Baselines[Index + 2]}
  Unit=bytes
  [ "$Key" = pages ] && Unit=pages
  File=measure.txt
  [ "$Module" = FatRecoveryPei ] && File=recovery.txt
  hold "$Module $Key" "$(figure "$File" "$Module" "$Key")" "${Baselines[Index + 3]}" 10 "$Unit"
done

if [ "$Where" = machine ]; then
  "$Fwemu" measure --stats >inprocess.txt 2>&1 || { echo "FAIL: the in-process measure run failed"; exit 1; }
  Machine=$(grep '^stats pei TcgMeasurePei ' measure.txt | sed 's/ stack [0-9]*//')
  InProcess=$(grep '^stats pei TcgMeasurePei ' inprocess.txt)
  if [ "$Machine" != "$InProcess" ]; then
    echo "FAIL: the machine's allocation figures differ from the in-process run's:"
    echo "  machine:    $Machine"
    echo "  in process: $InProcess"
    BudgetFailures=$((BudgetFailures + 1))
  fi
fi
[ "$BudgetFailures" -eq 0 ] || { echo "$BudgetFailures figure(s) over budget or missing"; exit 1; }
