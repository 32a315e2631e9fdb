#!/usr/bin/env bash
# fwemu setup end to end: the seven variables, the five package lists, the
# formset lookups, the board's flags, the exit statuses, the option checks
# and the variable file.
#   FwemuSetup.sh FWEMU [FOREIGN-IMAGE]
set -uo pipefail
Fwemu=$1
Foreign=${2:-}
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT
Failures=0
fail() { echo "FAIL: $1"; Failures=$((Failures + 1)); }

Out=$("$Fwemu" setup --no-browser --dump-vars --dump-hii) || fail "plain run exited non-zero"
[ "$(grep -c '^var FB3B9ECE-4ABA-4933-B49D-B4D67D892351 .* attr 0x6 ' <<<"$Out")" = 7 ] || fail "not seven flag variables: $Out"
[ "$(grep -c '^packagelist ' <<<"$Out")" = 5 ] || fail "not five package lists"
grep -q '^packagelist A0A3FEC9-FE9D-4CE7-8DB4-9C54F3F19E5A handle 5 packages 0x04:[0-9]*,.*,0xDF:4$' <<<"$Out" ||
  fail "string-only list missing or malformed"
for Row in "23D6D0FE-1F6F-4260-8AE2-5E97BF09B0C9 hii 1" "61F90F18-922D-4F5A-BA21-5D11ED8DD1D5 hii 2" \
           "D6E5D4DD-1537-4680-B804-676FB7E36DB5 hii 3" "4D2B0B66-3C1E-4115-B810-30EF8669EB08 hii 4"; do
  grep -qx "formset $Row" <<<"$Out" || fail "no line 'formset $Row'"
done
[ "$(tail -n 1 <<<"$Out")" = "entry status Success" ] || fail "last line is not the entry status"

Caps=000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F
Out=$("$Fwemu" setup --no-browser --capabilities $Caps --platform-query 1 --factory-access 1 --hdd-options 02 \
  --end-of-dxe --dump-vars)
grep -q ' PlatformSupport attr 0x6 size 39 data 06070000000000080001000203000405090A0B0C0D0E0F10111213011415161718191A1B1D1E1F$' <<<"$Out" ||
  fail "PlatformSupport after End of DXE: $(grep PlatformSupport <<<"$Out")"
grep -q ' SetupMemFlags attr 0x6 size 4 data 00000001$' <<<"$Out" || fail "SetupMemFlags with RAID"
grep -q ' SecurtiyMemFlags attr 0x6 size 9 data 000000000000000100$' <<<"$Out" || fail "SecurtiyMemFlags with factory access"

Out=$("$Fwemu" setup --no-browser --fail-formset 1 --dump-hii)
[ $? = 1 ] || fail "a failed entry did not exit 1"
grep -qx 'formset 23D6D0FE-1F6F-4260-8AE2-5E97BF09B0C9 hii 1' <<<"$Out" || fail "row 0 not published before the failure"
[ "$(grep -c ' hii null$' <<<"$Out")" = 3 ] || fail "rows 1 to 3 published after the failure"
[ "$(tail -n 1 <<<"$Out")" = "entry status Out of Resources" ] || fail "failure status: $(tail -n 1 <<<"$Out")"
# A driver whose entry fails is unloaded: no browser (none is asked for a
# terminal here), no steps, exit 1.
Out=$("$Fwemu" setup --fail-formset 0 </dev/null 2>&1)
[ $? = 1 ] && [ "$Out" = "entry status Out of Resources" ] || fail "a failed entry before the browser: $Out"
Out=$("$Fwemu" setup --no-browser --fail-formset 0 --callback 0x1001 2>&1)
[ $? = 1 ] && ! grep -q '^callback\|^launch' <<<"$Out" || fail "a step ran after a failed entry: $Out"
# A foreign image (another module's) fails its entry here too.
if [ -n "$Foreign" ]; then
  if [ -f "$Foreign" ]; then
    Out=$("$Fwemu" setup --no-browser --image "$Foreign" 2>/dev/null)
    [ $? = 1 ] && [[ $(tail -n 1 <<<"$Out") == "entry status "* ]] ||
      fail "a foreign image: not exit 1 with its entry status: $Out"
  else
    fail "the image $Foreign has not been built"
  fi
fi

# The board's setup entry: with no administrator password the pages are
# editable (SetupMiscMemFlags byte 0); --board-flags locked keeps the
# driver's zeros; --board-flag sets the flag bytes the board owns.
flags() { sed -n "s/.* $1 attr 0x6 size [0-9]* data //p" <<<"$2"; }
Out=$("$Fwemu" setup --no-browser --dump-vars)
[ "$(flags SetupMiscMemFlags "$Out")" = 0100000000 ] || fail "board: not editable: $(flags SetupMiscMemFlags "$Out")"
Out=$("$Fwemu" setup --no-browser --board-flags locked --board-flag SetupMiscMemFlags:3=1 --board-flag PwDisplay:0x1=255 \
  --dump-vars)
[ "$(flags SetupMiscMemFlags "$Out")" = 0000000100 ] && [ "$(flags PwDisplay "$Out")" = 00FF ] ||
  fail "board: locked with declared flags: $(flags SetupMiscMemFlags "$Out") $(flags PwDisplay "$Out")"
for Bad in "--board-flags open" "--board-flags" "--board-flag" "--board-flag SetupMiscMemFlags:0=1" \
           "--board-flag SetupMiscMemFlags:3=256" "--board-flag SetupMiscMemFlags:5=1" "--board-flag KV_BootOptions:0=1" \
           "--board-flag SetupMiscMemFlags=1" "--board-flag :3=1" "--board-flag SecurtiyMemFlags:2=1"; do
  # shellcheck disable=SC2086
  Err=$("$Fwemu" setup --no-browser $Bad 2>&1 >/dev/null)
  Status=$?
  [ "$Status" = 2 ] || fail "'$Bad' exited $Status, not 2"
  [ "$(wc -l <<<"$Err")" = 1 ] && [[ $Err == "fwemu: setup: --board-flag"* ]] || fail "'$Bad': $Err"
done

for Bad in "" "--no-browser --capabilities 0011" "--no-browser --platform-query 256" "--no-browser --factory-access yes" \
           "--no-browser --hdd-options 0" "--no-browser --fail-formset -1" "--no-browser --vars" "--no-browser --what" \
           "--no-browser --image /nonexistent/SetupFormsDxe.efi" "--no-browser --image $0" \
           "--no-browser --image $Work" "--no-browser --vars $Work"; do
  # shellcheck disable=SC2086
  Err=$("$Fwemu" setup $Bad 2>&1 >/dev/null)
  Status=$?
  [ $Status -ne 0 ] || fail "'$Bad' was accepted"
  [ "$(wc -l <<<"$Err")" = 1 ] && [[ $Err == fwemu:* ]] || fail "'$Bad' did not give one error line: $Err"
done

# Variables persist in the file between runs; a damaged file is refused and left as it is.
Vars=$Work/vars.bin
"$Fwemu" setup --no-browser --vars "$Vars" --hdd-options 02 >/dev/null || fail "run with a new variable file"
Out=$("$Fwemu" setup --no-browser --vars "$Vars" --dump-vars)
grep -q ' HddOptions attr 0x7 size 1 data 02$' <<<"$Out" || fail "HddOptions did not persist"
grep -q ' SetupMemFlags attr 0x6 size 4 data 00000001$' <<<"$Out" || fail "the persisted HddOptions was not read"
[ "$(grep -c ' attr 0x6 ' <<<"$Out")" = 7 ] || fail "volatile variables persisted or missing"
printf 'X' | dd of="$Vars" bs=1 seek=30 conv=notrunc status=none
Before=$(cksum <"$Vars")
Err=$("$Fwemu" setup --no-browser --vars "$Vars" 2>&1 >/dev/null) && fail "a damaged variable file was accepted"
[[ $Err == *corrupt* ]] || fail "damaged file error: $Err"
[ "$(cksum <"$Vars")" = "$Before" ] || fail "the damaged file was rewritten"

# A flag variable that another writer left non-volatile in the store (here
# SetupMiscMemFlags = 01 01 01 01 01, which would unlock the pages) is remade
# volatile and zero at the next start, and is gone from the file (the
# driver's own start: the board's setup entry is kept out).
Planted=$Work/planted.bin
python3 - "$Planted" <<'PY'
import struct, sys, zlib
guid = bytes.fromhex("ce9e3bfbba4a3349b49db4d67d892351")
name = "SetupMiscMemFlags".encode("utf-16-le") + b"\0\0"
data = bytes([1] * 5)
payload = guid + struct.pack("<III", 7, len(name), len(data)) + name + data
header = b"FWEMUVAR" + struct.pack("<IIII", 1, 1, len(payload), zlib.crc32(payload))
open(sys.argv[1], "wb").write(header + payload)
PY
Out=$("$Fwemu" setup --no-browser --board-flags locked --vars "$Planted" --dump-vars) ||
  fail "run with a planted flag variable"
grep -q ' SetupMiscMemFlags attr 0x6 size 5 data 0000000000$' <<<"$Out" ||
  fail "planted SetupMiscMemFlags: $(grep SetupMiscMemFlags <<<"$Out")"
! grep -q 'SetupMiscMemFlags' < <(python3 -c 'import sys; print(open(sys.argv[1],"rb").read().decode("latin-1").replace("\0",""))' "$Planted") ||
  fail "the planted flag variable is still in the store file"

# "Select Language" saved in one run is the platform language of the next:
# PlatformLang "de-DE" (with its terminator, non-volatile) once Deutsch (1) is
# saved; --no-board-language leaves a store without one as it is.
Lang="$Work/lang.vars"
"$Fwemu" setup --no-browser --vars "$Lang" --set 0x3003=1 --save >/dev/null || fail "saving Deutsch"
cp "$Lang" "$Work/lang-off.vars"
Out=$("$Fwemu" setup --no-browser --vars "$Work/lang-off.vars" --no-board-language --dump-vars)
! grep -q ' PlatformLang ' <<<"$Out" || fail "--no-board-language set a platform language"
Out=$("$Fwemu" setup --no-browser --vars "$Lang" --dump-vars)
grep -q '^var 8BE4DF61-93CA-11D2-AA0D-00E098032B8C PlatformLang attr 0x7 size 6 data 64652D444500$' <<<"$Out" ||
  fail "the saved language is not the next run's platform language: $(grep PlatformLang <<<"$Out")"
"$Fwemu" setup --vars "$Lang" --lang en-US --keys "" >/dev/null || fail "--lang does not override the platform language"

if [ $Failures -ne 0 ]; then
  echo "$Failures check(s) failed"
  exit 1
fi
echo "all fwemu setup checks passed"
