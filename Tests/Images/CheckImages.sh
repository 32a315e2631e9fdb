#!/usr/bin/env bash
# Checks the three firmware images with objdump and llvm-readobj
# (independent readers of PE/COFF) and with fwemu's own reader: machine,
# optional-header format, subsystem (EFI boot-service driver), a base
# relocation directory with fixups, no imports, and readiness for memory
# protection: no section both writable and executable in any image, and the
# setup driver NX-compatible (4 KiB section alignment, NX_COMPAT set).
#   CheckImages.sh IMAGE_DIR FWEMU
set -uo pipefail

ImageDir=$1
Fwemu=$2
Failures=0
Passed=0

fail() { echo "FAIL $1: $2"; Failures=$((Failures + 1)); }

command -v objdump >/dev/null || { echo "objdump is not installed (binutils): run Tools/install-deps.sh"; exit 1; }
command -v llvm-readobj >/dev/null || { echo "llvm-readobj is not installed (llvm): run Tools/install-deps.sh"; exit 1; }

# The sections that are both writable and executable, as llvm-readobj reads
# the section table (one name per line; nothing when there are none).
wx_sections() {
  llvm-readobj --sections "$1" | awk '
    /^ *Name: / { Name = $2; Write = 0; Execute = 0 }
    /IMAGE_SCN_MEM_WRITE/ { Write = 1 }
    /IMAGE_SCN_MEM_EXECUTE/ { Execute = 1 }
    /^ *}/ { if (Name != "" && Write && Execute) print Name; Name = "" }'
}

# Patches the 4- or 2-byte little-endian value at Offset of File.
patch_le() {
  local File=$1 Offset=$2 Value=$3 Width=$4 Bytes="" Index
  for ((Index = 0; Index < Width; Index++)); do
    Bytes+=$(printf '\\x%02x' $(((Value >> (8 * Index)) & 0xFF)))
  done
  printf "$Bytes" | dd of="$File" bs=1 seek="$Offset" conv=notrunc status=none
}
read_le() { od -An -tu"$3" -j"$2" -N"$3" "$1" | tr -d ' '; }

check() {
  local Name=$1 Format=$2 Magic=$3 Machine=$4 Nx=${5:-}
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

  local Wx
  Wx=$(wx_sections "$Image")
  [ -z "$Wx" ] || fail "$Name" "sections both writable and executable: $Wx"
  if [ "$Nx" = nx ]; then
    grep -Eq "^SectionAlignment[[:space:]]+00001000$" <<<"$Private" ||
      fail "$Name" "section alignment is not 4 KiB: $(grep SectionAlignment <<<"$Private")"
    sed -n '/^DllCharacteristics/,/^SizeOfStackReserve/p' <<<"$Private" | grep -q 'NX_COMPAT' ||
      fail "$Name" "NX_COMPAT is not set"
  fi

  # fwemu's reader must agree.
  local Out Line
  Out=$("$Fwemu" image "$Image") || { fail "$Name" "fwemu image failed"; return; }
  Line=$(head -n 1 <<<"$Out")
  [[ "$Line" == *" machine $Machine "* ]] || fail "$Name" "fwemu reports: $Line"
  [[ "$Line" == *" subsystem 11 "* ]] || fail "$Name" "fwemu reports: $Line"
  [[ "$Line" =~ relocations\ [1-9][0-9]*\ imports\ 0$ ]] || fail "$Name" "fwemu reports: $Line"
  [ "$(grep -c '^  section ' <<<"$Out")" = "$(objdump -h "$Image" | grep -Ec '^ +[0-9]+ ')" ] ||
    fail "$Name" "fwemu's section table differs from objdump's: $Out"
  grep -q 'writable and executable' <<<"$Out" && fail "$Name" "fwemu finds a writable and executable section: $Out"
  if [ "$Nx" = nx ]; then
    grep -Eq '^  header .* alignment 0x1000 dllcharacteristics 0x[0-9A-F]{4} [a-z,-]*nx-compat' <<<"$Out" &&
      grep -qx '  nx compatible' <<<"$Out" || fail "$Name" "fwemu does not find it NX-compatible: $Out"
  fi
  Passed=$((Passed + 1))
  echo "$Out"
}

check SetupFormsDxe pei-x86-64 020b 0x8664 nx
check FatRecoveryPei pei-i386 010b 0x014C
check TcgMeasurePei pei-i386 010b 0x014C

# fwemu refuses what is not an image, with one line and a non-zero exit.
Tmp=$(mktemp -d)
trap 'rm -rf "$Tmp"' EXIT
printf 'not an image' >"$Tmp/bad.efi"
if Out=$("$Fwemu" image "$Tmp/bad.efi" 2>&1); then fail fwemu "accepted a file that is not an image"; fi
[ "$(wc -l <<<"$Out")" -eq 1 ] || fail fwemu "more than one error line: $Out"
if "$Fwemu" image "$Tmp/missing.efi" 2>/dev/null; then fail fwemu "accepted a missing file"; fi
# One bad file among good ones: its error line, the others still shown.
Good=$ImageDir/TcgMeasurePei.efi
if Out=$("$Fwemu" image "$Tmp/bad.efi" "$Good" 2>"$Tmp/err"); then fail fwemu "a bad file among good ones gave exit 0"; fi
[ "$(wc -l <"$Tmp/err")" -eq 1 ] || fail fwemu "not one error line for one bad file: $(cat "$Tmp/err")"
grep -q "^image $Good " <<<"$Out" || fail fwemu "stopped at the bad file: $Out"

# A section made writable and executable and NX_COMPAT cleared, in a copy:
# both readers must see it, so the checks above cannot pass by accident.
if [ -f "$Good" ]; then
  cp "$Good" "$Tmp/wx.efi"
  Pe=$(read_le "$Tmp/wx.efi" 60 4)
  Optional=$((Pe + 24))
  Sections=$((Optional + $(read_le "$Tmp/wx.efi" $((Pe + 20)) 2)))
  for ((Index = 0; Index < $(read_le "$Tmp/wx.efi" $((Pe + 6)) 2); Index++)); do
    Entry=$((Sections + 40 * Index))
    if [ "$(dd if="$Tmp/wx.efi" bs=1 skip=$Entry count=5 status=none)" = .data ]; then
      patch_le "$Tmp/wx.efi" $((Entry + 36)) $(($(read_le "$Tmp/wx.efi" $((Entry + 36)) 4) | 0x20000000)) 4
    fi
  done
  patch_le "$Tmp/wx.efi" $((Optional + 70)) $(($(read_le "$Tmp/wx.efi" $((Optional + 70)) 2) & ~0x100)) 2
  [ "$(wx_sections "$Tmp/wx.efi")" = .data ] || fail fixture "llvm-readobj does not see the writable and executable .data"
  Out=$("$Fwemu" image "$Tmp/wx.efi") || fail fixture "fwemu cannot read the patched copy"
  grep -qx '  nx not-compatible: NX_COMPAT is not set; section .data is writable and executable' <<<"$Out" ||
    fail fixture "fwemu's verdict on a writable and executable .data without NX_COMPAT: $Out"
fi

[ "$Failures" -eq 0 ] || { echo "$Failures image check(s) failed"; exit 1; }
echo "all $Passed images pass"
