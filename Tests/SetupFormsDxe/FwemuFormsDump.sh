#!/usr/bin/env bash
# fwemu setup --dump-forms and --export-hii over the Advanced and UEFI Drivers
# formsets: the forms as text in package order, and the exported package
# lists holding both form packages with their lengths.
#   FwemuFormsDump.sh FWEMU
set -uo pipefail
Fwemu=$1
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT
Failures=0
fail() { echo "FAIL: $1"; Failures=$((Failures + 1)); }

Out=$("$Fwemu" setup --no-browser --dump-forms) || fail "--dump-forms exited non-zero"
Forms=$(grep '^form "Advanced" ' <<<"$Out" | cut -d' ' -f3 | tr '\n' ' ')
[ "$Forms" = "0x0001 0x000D 0x000B 0x0002 0x0005 0x0006 0x0007 0x0008 0x0009 0x8005 0x8004 0x8006 0x8801 0x8012 0x000C " ] ||
  fail "Advanced forms out of order: $Forms"
grep -qx 'form "UEFI Drivers" 0x0001 "UEFI Drivers"' <<<"$Out" || fail "no UEFI Drivers form"
grep -qx '  ref qid 0xF001 prompt "3rd Party Option ROM Management" form 0x0001 callback' <<<"$Out" ||
  fail "UEFI Drivers reference: $(grep 0xF001 <<<"$Out")"
[ "$(grep -c 'prompt "I/O Address A" ' <<<"$Out")" = 73 ] || fail "not 73 variants of I/O Address A"
grep -q '^  oneof qid 0x0092 store LockLegacyResources offset 0x00 width 1 prompt "I/O Address A" options 0 "Auto", 1 "3F8", 2 "2F8", 3 "3E8", 4 "2E8" hidden if ' <<<"$Out" ||
  fail "first serial resource variant: $(grep 'qid 0x0092 ' <<<"$Out")"
grep -q '^  checkbox qid 0x8707 store ExpansionSlotConfig offset 0x05 width 1 prompt "PCI Express x16 Slot 1" default 0 callback grayed if ' <<<"$Out" ||
  fail "type-6 checkbox of slot position 6: $(grep 'qid 0x8707 ' <<<"$Out")"
grep -q '^  subtitle prompt "PCIE Root Port 23"$' <<<"$Out" || fail "no heading of root port 23"

"$Fwemu" setup --no-browser --export-hii "$Work/hii.bin" >/dev/null || fail "--export-hii exited non-zero"
Hex=$(od -An -tx1 -v "$Work/hii.bin" | tr -d ' \n')
# Form package headers: 24-bit length, type 2.
[ "$(grep -o '1c250102' <<<"$Hex" | wc -l)" -ge 1 ] || fail "no form package of 0x1251C bytes exported"
[ "$(grep -o '95000002' <<<"$Hex" | wc -l)" -ge 1 ] || fail "no form package of 0x95 bytes exported"

if [ $Failures -ne 0 ]; then
  echo "$Failures check(s) failed"
  exit 1
fi
echo "all form dump checks passed"
