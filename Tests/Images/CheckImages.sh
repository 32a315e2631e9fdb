#!/usr/bin/env bash
# Checks the three firmware images with objdump (an independent reader of
# PE/COFF) and with fwemu's own reader: machine, optional-header format,
# subsystem (EFI boot-service driver), a base relocation directory with
# fixups, and no imports.
#   CheckImages.sh IMAGE_DIR FWEMU
set -uo pipefail

ImageDir=$1
Fwemu=$2
Failures=0
Passed=0

fail() { echo "FAIL $1: $2"; Failures=$((Failures + 1)); }

command -v objdump >/dev/null || { echo "objdump is not installed (binutils): run Tools/install-deps.sh"; exit 1; }

check() {
  local Name=$1 Format=$2 Magic=$3 Machine=$4
  local Image=$ImageDir/$Name.efi
  if [ ! -f "$Image" ]; then fail "$Name" "image $Image was not built"; return; fi
  local Header Private
  Header=$(objdump -f "$Image") || { fail "$Name" "objdump cannot read it"; return; }
  Private=$(objdump -p "$Image")
  grep -q "file format $Format\$" <<<"$Header" || fail "$Name" "not $Format: $(grep -o 'file format.*' <<<"$Header")"
  grep -Eq "^Magic[[:space:]]+$Magic" <<<"$Private" || fail "$Name" "optional header magic is not $Magic"
  grep -Eq "^Subsystem[[:space:]]+0000000b" <<<"$Private" || fail "$Name" "subsystem is not 11 (EFI boot-service driver)"
  local Reloc Import
  Reloc=$(grep -E "^Entry 5 " <<<"$Private")
  Import=$(grep -E "^Entry 1 " <<<"$Private")
  [[ "$Reloc" =~ ^Entry\ 5\ [0-9a-f]+\ ([0-9a-f]+) ]] && [ "$((16#${BASH_REMATCH[1]}))" -gt 0 ] \
    || fail "$Name" "no base relocation directory: $Reloc"
  [[ "$Import" =~ ^Entry\ 1\ 0+\ 0+\  ]] || fail "$Name" "has an import directory: $Import"
  grep -q "DLL Name:" <<<"$Private" && fail "$Name" "imports from a DLL"

  # fwemu's reader must agree.
  local Line
  Line=$("$Fwemu" image "$Image") || { fail "$Name" "fwemu image failed"; return; }
  [[ "$Line" == *" machine $Machine "* ]] || fail "$Name" "fwemu reports: $Line"
  [[ "$Line" == *" subsystem 11 "* ]] || fail "$Name" "fwemu reports: $Line"
  [[ "$Line" =~ relocations\ [1-9][0-9]*\ imports\ 0$ ]] || fail "$Name" "fwemu reports: $Line"
  Passed=$((Passed + 1))
  echo "$Line"
}

check SetupFormsDxe pei-x86-64 020b 0x8664
check FatRecoveryPei pei-i386 010b 0x014C
check TcgMeasurePei pei-i386 010b 0x014C

# fwemu refuses what is not an image, with one line and a non-zero exit.
Tmp=$(mktemp -d)
trap 'rm -rf "$Tmp"' EXIT
printf 'not an image' >"$Tmp/bad.efi"
if Out=$("$Fwemu" image "$Tmp/bad.efi" 2>&1); then fail fwemu "accepted a file that is not an image"; fi
[ "$(wc -l <<<"$Out")" -eq 1 ] || fail fwemu "more than one error line: $Out"
if "$Fwemu" image "$Tmp/missing.efi" 2>/dev/null; then fail fwemu "accepted a missing file"; fi

[ "$Failures" -eq 0 ] || { echo "$Failures image check(s) failed"; exit 1; }
echo "all $Passed images pass"
