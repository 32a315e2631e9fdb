#!/usr/bin/env bash
# fwemu setup --export-hii and --dump-forms: the package lists as the HII
# database exports them, back to back, and the forms as text; the firmware
# image, when built, exports the same bytes and prints the same forms as the
# driver built into fwemu.
#   FwemuForms.sh FWEMU [IMAGE]
set -uo pipefail
Fwemu=$1
Image=${2:-}
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT
Failures=0
fail() { echo "FAIL: $1"; Failures=$((Failures + 1)); }

u32() { od -An -tu4 -j "$2" -N 4 "$1" | tr -d ' '; }
hex() { od -An -tx1 -j "$2" -N "$3" "$1" | tr -d ' \n'; }

"$Fwemu" setup --no-browser --export-hii "$Work/host.hii" >/dev/null || fail "export exited non-zero"
Size=$(stat -c %s "$Work/host.hii")
# Package-list headers back to back: a GUID, then the list's length.
Lists=0 At=0
while [ "$At" -lt "$Size" ] && [ $Lists -lt 16 ]; do
  Length=$(u32 "$Work/host.hii" $((At + 16)))
  [ "$Length" -ge 24 ] || { fail "list $Lists at $At has length $Length"; break; }
  At=$((At + Length))
  Lists=$((Lists + 1))
done
[ "$At" = "$Size" ] || fail "the lists do not end where the file does ($At of $Size)"
[ $Lists = 5 ] || fail "$Lists package lists exported, not 5"
# The first list is the UEFI Drivers formset's (GUID 23D6D0FE-1F6F-4260-8AE2-5E97BF09B0C9).
[ "$(hex "$Work/host.hii" 0 16)" = fed0d6236f1f60428ae25e97bf09b0c9 ] || fail "first list GUID $(hex "$Work/host.hii" 0 16)"

"$Fwemu" setup --no-browser --dump-forms >"$Work/host.forms" || fail "dump exited non-zero"
grep -qx 'form "Main" 0x0001 "Main"' "$Work/host.forms" || fail "no Main form line"
grep -qx '  checkbox qid 0x0011 store KV_VigilorSetup offset 0x02 width 1 prompt "Lock BIOS Version" default 0' \
  "$Work/host.forms" || fail "no Lock BIOS Version line"
grep -qx '  label 0xFFFF' "$Work/host.forms" || fail "no label line"
[ "$(grep -c '^form "Security" ' "$Work/host.forms")" = 10 ] || fail "not ten Security forms"
[ "$(tail -n 1 "$Work/host.forms")" = "entry status Success" ] || fail "dump does not end with the entry status"
Forms=$(grep '^form "Advanced" ' "$Work/host.forms" | cut -d' ' -f3 | tr '\n' ' ')
[ "$Forms" = "0x0001 0x000D 0x000B 0x0002 0x0005 0x0006 0x0007 0x0008 0x0009 0x8005 0x8004 0x8006 0x8801 0x8012 0x000C " ] ||
  fail "Advanced forms out of order: $Forms"
grep -qx 'form "UEFI Drivers" 0x0001 "UEFI Drivers"' "$Work/host.forms" || fail "no UEFI Drivers form"
grep -qx '  ref qid 0xF001 prompt "3rd Party Option ROM Management" form 0x0001 callback' "$Work/host.forms" ||
  fail "no UEFI Drivers reference line"
[ "$(grep -c 'prompt "I/O Address A" ' "$Work/host.forms")" = 73 ] || fail "not 73 variants of I/O Address A"
grep -q '^  oneof qid 0x0092 store LockLegacyResources offset 0x00 width 1 prompt "I/O Address A" options 0 "Auto", 1 "3F8", 2 "2F8", 3 "3E8", 4 "2E8" hidden if ' \
  "$Work/host.forms" || fail "no first serial resource variant"
grep -q '^  checkbox qid 0x8707 store ExpansionSlotConfig offset 0x05 width 1 prompt "PCI Express x16 Slot 1" default 0 callback grayed if ' \
  "$Work/host.forms" || fail "no type-6 checkbox of slot position 6"
grep -qx '  subtitle prompt "PCIE Root Port 23"' "$Work/host.forms" || fail "no heading of root port 23"
# The form packages of Advanced (0x1251C bytes) and UEFI Drivers (0x95): 24-bit length, type 2.
Hex=$(od -An -tx1 -v "$Work/host.hii" | tr -d ' \n')
grep -q '1c250102' <<<"$Hex" || fail "no form package of 0x1251C bytes exported"
grep -q '95000002' <<<"$Hex" || fail "no form package of 0x95 bytes exported"

if [ -n "$Image" ] && [ -f "$Image" ]; then
  "$Fwemu" setup --no-browser --image "$Image" --export-hii "$Work/image.hii" >/dev/null || fail "image export exited non-zero"
  cmp -s "$Work/host.hii" "$Work/image.hii" || fail "the firmware image exports other bytes than the host build"
  "$Fwemu" setup --no-browser --image "$Image" --dump-forms >"$Work/image.forms" || fail "image dump exited non-zero"
  cmp -s "$Work/host.forms" "$Work/image.forms" || fail "the firmware image prints other forms"
elif [ "${CI:-}" = "true" ]; then
  fail "the firmware image $Image is missing: run the full build first"
else
  echo "skipped the firmware image: $Image not built"
fi

mkdir "$Work/folder"
for Bad in "--no-browser --export-hii" "--no-browser --export-hii $Work/folder" \
           "--no-browser --export-hii $Work/missing/dir/file"; do
  # shellcheck disable=SC2086
  Err=$("$Fwemu" setup $Bad 2>&1 >/dev/null)
  Status=$?
  [ $Status -ne 0 ] || fail "'$Bad' was accepted"
  [ "$(wc -l <<<"$Err")" = 1 ] && [[ $Err == fwemu:* ]] || fail "'$Bad' did not give one error line: $Err"
done

[ $Failures -eq 0 ] || exit 1
echo "fwemu setup --export-hii/--dump-forms: all checks passed"
