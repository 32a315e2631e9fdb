#!/usr/bin/env bash
# fwemu setup and the information pages: --smbios, --microcode,
# --system-info-ready, --dump-items, their option checks, and BiosInstallDate
# kept in the variable file.
#   FwemuSystemInfo.sh FWEMU SHARED_DIR [IMAGE]   (IMAGE: SetupFormsDxe.efi, compared with the built-in driver)
set -uo pipefail
Fwemu=$1
Dumps=$2/fixtures/smbios
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT
Failures=0
fail() { echo "FAIL: $1"; Failures=$((Failures + 1)); }

if [ ! -d "$Dumps" ]; then
  echo "SKIP: the shared SMBIOS dumps are not there ($Dumps)"
  exit 0
fi
Asus=$Dumps/asus-zenbook-ux305la.bin

Out=$("$Fwemu" setup --no-browser --smbios "$Asus" --system-info-ready --dump-items) || fail "a run on a dump exited non-zero"
[ "$(grep -n '^entry status Success$' <<<"$Out" | cut -d: -f1)" = 1 ] || fail "the entry line is not first: $Out"
grep -qx 'item 3 UX305LA' <<<"$Out" || fail "product name"
grep -qx 'item 4 FCN0CJ03468352B     ' <<<"$Out" || fail "serial number with its trailing blanks"
grep -qx 'item 1 UX305LA.206  08/03/2015' <<<"$Out" || fail "System BIOS"
grep -qx 'item 49 F000000000' <<<"$Out" || fail "default microcode register"
Numbers=$(grep '^item ' <<<"$Out" | cut -d' ' -f2)
[ "$Numbers" = "$(sort -n <<<"$Numbers")" ] || fail "items not in item order"

# Without the ready signal the page is not filled; only the fixed texts are items.
Out=$("$Fwemu" setup --no-browser --smbios "$Asus" --dump-items)
grep -q '^item 3 ' <<<"$Out" && fail "items filled without --system-info-ready"

# PlatformSupport byte 7 (capability byte 8) set: the revision alone.
Caps=0000000000000000010000000000000000000000000000000000000000000000
Out=$("$Fwemu" setup --no-browser --smbios "$Asus" --capabilities $Caps --microcode 2a --system-info-ready --dump-items)
grep -qx 'item 49 2A' <<<"$Out" || fail "microcode revision: $(grep '^item 49' <<<"$Out")"

# BiosInstallDate is made at the first fill and kept in the variable file.
Vars=$Work/vars.bin
"$Fwemu" setup --no-browser --vars "$Vars" --smbios "$Asus" --system-info-ready >/dev/null || fail "run with a variable file"
First=$("$Fwemu" setup --no-browser --vars "$Vars" --dump-vars | grep ' BiosInstallDate ')
[[ $First == *" attr 0x7 size 16 "* ]] || fail "BiosInstallDate not kept: $First"
Out=$("$Fwemu" setup --no-browser --vars "$Vars" --smbios "$Asus" --system-info-ready --dump-vars --dump-items)
[ "$(grep ' BiosInstallDate ' <<<"$Out")" = "$First" ] || fail "BiosInstallDate changed at the second fill"
grep -qx 'item 38 01/01/2026' <<<"$Out" || fail "installation date item"

# A dump cut short is served as far as it goes, and says so.
head -c 200 "$Asus" >"$Work/cut.bin"
Out=$("$Fwemu" setup --no-browser --smbios "$Work/cut.bin" --system-info-ready --dump-items) || fail "a cut dump was refused"
grep -q '^smbios note the table is .* bytes but the file holds 168 of them$' <<<"$Out" || fail "no note on the cut: $Out"
grep -qx 'item 39 UX305LA.206' <<<"$Out" || fail "the records before the cut were not served"

# The firmware image itself gives the same lines as the driver built into fwemu.
Image=${3:-}
if [ -n "$Image" ] && [ -f "$Image" ]; then
  for Dump in "$Dumps"/*.bin; do
    Host=$("$Fwemu" setup --no-browser --smbios "$Dump" --system-info-ready --dump-vars --dump-items 2>&1)
    FromImage=$("$Fwemu" setup --no-browser --image "$Image" --smbios "$Dump" --system-info-ready --dump-vars \
      --dump-items 2>/dev/null)
    [ "$Host" = "$FromImage" ] || fail "--image differs on $(basename "$Dump"): $(diff <(echo "$Host") <(echo "$FromImage") | head -5)"
  done
elif [ -n "$Image" ]; then
  [ "${CI:-}" = true ] && fail "the firmware image $Image was not built"
  echo "SKIP: the firmware image $Image was not built"
fi

printf 'not a table' >"$Work/text.bin"
head -c 20 "$Asus" >"$Work/entry.bin"
for Bad in "--smbios" "--smbios $Work/text.bin" "--smbios $Work/missing.bin" "--smbios $Work" "--smbios $Work/entry.bin" \
           "--microcode" "--microcode xyz" "--microcode 123456789" "--microcode -1"; do
  # shellcheck disable=SC2086
  Err=$("$Fwemu" setup --no-browser $Bad 2>&1 >/dev/null)
  Status=$?
  [ $Status -eq 2 ] || fail "'$Bad' exited $Status"
  [ "$(wc -l <<<"$Err")" = 1 ] && [[ $Err == fwemu:* ]] || fail "'$Bad' did not give one error line: $Err"
done

if [ $Failures -ne 0 ]; then
  echo "$Failures check(s) failed"
  exit 1
fi
echo "all fwemu setup information-page checks passed"
