#!/usr/bin/env bash
# fwemu setup end to end on a fresh platform whose setup variables the
# platform creates with their defaults: an administrator password created,
# saved, kept across a reboot with --vars (the board asks for it at setup
# entry from then on), changed with the old one, then the security defaults
# restored after the administrator is verified; "Ignore
# Changes and Exit" drops a created password; "Fast Boot" reaches CMOS 0x6B
# bit 0 with a valid checksum and is stored; an identification text edited
# in its dialog is saved and shown as the current setting at the next boot.
# The passwords never appear in the output or in the variable file.
#   FwemuSettingsEndToEnd.sh FWEMU [IMAGE]
set -uo pipefail
Fwemu=$1
Image=${2:-}
Failures=0
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT
fail() { echo "FAIL: $1"; Failures=$((Failures + 1)); }
expect_line() {  # LABEL OUTPUT LINE
  grep -qxF -- "$3" <<<"$2" || fail "$1: no line '$3' in:
$2"
}
expect_match() {  # LABEL OUTPUT REGEX
  grep -qE -- "$3" <<<"$2" || fail "$1: no line matching '$3' in:
$2"
}
First=Adm1nFirst9
Second=Adm1nSecond7
no_secret() {  # LABEL TEXT-OR-FILE...
  local Label=$1 Where
  shift
  for Where in "$@"; do
    for Secret in "$First" "$Second"; do
      if [ -f "$Where" ]; then
        # The variable file may hold the text as ASCII or UTF-16.
        grep -qaF -- "$Secret" "$Where" && fail "$Label: a password in the variable file"
        # shellcheck disable=SC2001 # (sed: the same on every bash version)
        LC_ALL=C grep -qaP -- "$(sed 's/./&\\x00/g' <<<"$Secret")" "$Where" &&
          fail "$Label: a password in UTF-16 in the variable file"
      else
        grep -qF -- "$Secret" <<<"$Where" && fail "$Label: a password in the output"
      fi
    done
  done
}

run() {  # VARSFILE ARGS... (stdout and stderr together)
  local Vars=$1
  shift
  "$Fwemu" setup --no-browser --vars "$Vars" "$@" 2>&1
}

check_passwords() {
  local Label=$1 Vars Out
  shift
  Vars=$Work/$Label.vars
  rm -f "$Vars"

  # A fresh platform: the stores exist with their defaults.
  Out=$(run "$Vars" "$@" --dump-vars) || fail "$Label: fresh boot: exit status"
  expect_line "$Label: fresh boot" "$Out" \
    "var FB3B9ECE-4ABA-4933-B49D-B4D67D892351 KV_SecurityOptions attr 0x7 size 15 data 080000000000000000000000000000"
  expect_line "$Label: fresh boot" "$Out" \
    "var FB3B9ECE-4ABA-4933-B49D-B4D67D892351 KV_BootOptions attr 0x7 size 6 data 010000000101"

  # Create the administrator password: new text, then its confirmation.
  Out=$(run "$Vars" "$@" --callback 0x2027 --popup-input "$First" --popup-input "$First" --save) ||
    fail "$Label: create: exit status"
  expect_line "$Label: create" "$Out" "dialog BIOS Administrator Password | Enter BIOS Administrator Password | answer ***"
  expect_line "$Label: create" "$Out" "callback 0x2027 changed status Success"
  [ "$(grep -c '^dialog ' <<<"$Out")" = 2 ] || fail "$Label: create: not one entry and one confirmation:
$Out"
  expect_line "$Label: create" "$Out" "save status Success"
  no_secret "$Label: create" "$Out" "$Vars"

  # Next boot: the board asks for it at setup entry; then change it, the old
  # one first, then the new one twice.
  Out=$(run "$Vars" "$@" --popup-input "$First" --callback 0x2015 --popup-input "$First" --popup-input "$Second" \
    --popup-input "$Second" --save) || fail "$Label: change: exit status"
  expect_line "$Label: change" "$Out" "dialog BIOS Administrator Password | Enter BIOS Administrator Password | answer ***"
  expect_line "$Label: change" "$Out" "board setup-entry password accepted pages editable"
  expect_line "$Label: change" "$Out" \
    "dialog Change BIOS Administrator Password | Please type in your old password | answer ***"
  expect_line "$Label: change" "$Out" \
    "dialog Change BIOS Administrator Password | Please re-enter your password to confirm | answer ***"
  expect_line "$Label: change" "$Out" "callback 0x2015 changed status Success"
  expect_line "$Label: change" "$Out" "save status Success"
  no_secret "$Label: change" "$Out" "$Vars"

  # Next boot: the old password no longer opens the pages; three wrong
  # answers leave them view-only.
  Out=$(run "$Vars" "$@" --popup-input "$First" --popup-empty --popup-input "$First" --dump-vars) ||
    fail "$Label: entry with the old password: exit status"
  expect_line "$Label: entry with the old password" "$Out" "board setup-entry password refused pages view-only"
  expect_match "$Label: entry with the old password" "$Out" " SetupMiscMemFlags attr 0x6 size 5 data 0001000000$"
  expect_match "$Label: entry with the old password" "$Out" " PwDisplay attr 0x6 size 2 data 0101$"
  no_secret "$Label: entry with the old password" "$Out" "$Vars"
  # The administrator is verified again before the restore. The old
  # password is refused (nothing restored, no reset) ...
  Out=$(run "$Vars" "$@" --popup-input "$Second" --callback 0x201C --popup-input "$First" --popup-option 0) ||
    fail "$Label: restore with the old password: exit status"
  expect_line "$Label: restore with the old password" "$Out" "dialog BIOS Administrator Password | Invalid Password | options OK"
  grep -qx 'reset cold' <<<"$Out" && fail "$Label: restore with the old password: the system was reset:
$Out"
  no_secret "$Label: restore with the old password" "$Out" "$Vars"
  # ... the new one restores the security defaults, and the system resets.
  Out=$(run "$Vars" "$@" --popup-input "$Second" --callback 0x201C --popup-input "$Second") ||
    fail "$Label: restore: exit status"
  [ "$(grep -cxF "dialog BIOS Administrator Password | Enter BIOS Administrator Password | answer ***" <<<"$Out")" = 2 ] ||
    fail "$Label: restore: not asked at setup entry and once by the restore:
$Out"
  expect_line "$Label: restore" "$Out" "reset cold"
  grep -q 'Invalid Password' <<<"$Out" && fail "$Label: restore: the new password was refused:
$Out"
  no_secret "$Label: restore" "$Out" "$Vars"

  # Ignore Changes and Exit drops a password created before it and resets:
  # the save asked for after it never runs, and at the next boot the restore
  # asks for no administrator password.
  rm -f "$Vars"
  Out=$(run "$Vars" "$@" --callback 0x2027 --popup-input "$First" --popup-input "$First" --callback 0x1006 --save) ||
    fail "$Label: ignore changes: exit status"
  expect_line "$Label: ignore changes" "$Out" "callback 0x2027 changed status Success"
  expect_line "$Label: ignore changes" "$Out" "reset cold"
  grep -q '^save ' <<<"$Out" && fail "$Label: ignore changes: a save ran after the reset:
$Out"
  no_secret "$Label: ignore changes" "$Out" "$Vars"
  Out=$(run "$Vars" "$@" --callback 0x201C) || fail "$Label: after ignore changes: exit status"
  grep -q '^dialog ' <<<"$Out" && fail "$Label: after ignore changes: a password was kept:
$Out"
  expect_line "$Label: after ignore changes" "$Out" "reset cold"

  # Fast Boot: CMOS 0x6B bit 0 with a valid checksum, and the setting saved
  # for the next boot (byte 2 of KV_BootOptions).
  rm -f "$Vars"
  Out=$(run "$Vars" "$@" --set 0x3002=1 --callback 0x3002 --save) || fail "$Label: fast boot: exit status"
  expect_line "$Label: fast boot" "$Out" "callback 0x3002 changed status Success"
  expect_line "$Label: fast boot" "$Out" "cmos 0x6B 0x00 -> 0x01"
  check_checksum "$Label: fast boot" "$Out"
  Out=$(run "$Vars" "$@" --dump-vars) || fail "$Label: fast boot, next boot: exit status"
  expect_line "$Label: fast boot, next boot" "$Out" \
    "var FB3B9ECE-4ABA-4933-B49D-B4D67D892351 KV_BootOptions attr 0x7 size 6 data 010001000101"
  # Turned off again: the bit clears, the checksum stays valid.
  Out=$(run "$Vars" "$@" --set 0x3002=0 --callback 0x3002 --save) || fail "$Label: fast boot off: exit status"
  check_checksum "$Label: fast boot off" "$Out"

  # Identification texts: the text entered in the one dialog of the change
  # is saved with the store and is the current setting of the next boot's
  # dialog.
  local Case Qid Title Store Text Hex
  for Case in "0x2000|Asset Tracking Number|FB3B9ECE-4ABA-4933-B49D-B4D67D892351 KV_TAGS|ASSET-42" \
    "0x100A|Serial Number|20AB3EB1-3C8F-4A4C-B87E-372426066D97 KV_MUD|SN-7"; do
    IFS='|' read -r Qid Title Store Text <<<"$Case"
    rm -f "$Vars"
    Out=$(run "$Vars" "$@" --callback "$Qid" --popup-input "$Text" --save) ||
      fail "$Label: $Title: exit status"
    expect_line "$Label: $Title" "$Out" "save status Success"
    Out=$(run "$Vars" "$@" --callback "$Qid" --popup-cancel --dump-vars) || fail "$Label: $Title, next boot: exit status"
    expect_match "$Label: $Title, next boot" "$Out" "^dialog  \| $Title \|  \| Current Setting: $Text \| "
    Hex=$(printf '%s' "$Text" | od -An -tx1 -v | tr -d ' \n' | sed 's/../&00/g' | tr a-f A-F)
    expect_match "$Label: $Title, next boot" "$Out" "^var $Store attr 0x7 size [0-9]+ data ${Hex}0000"
  done
}

# The CMOS of a fresh platform is all zero; the bytes the run changed come
# from its cmos lines. The word at 0x5E (high) and 0x5F (low) must be the sum
# of the bytes 0x10 to 0x5D.
check_checksum() {  # LABEL OUTPUT
  local -a Cmos
  local Index Sum=0 Line
  for Index in $(seq 0 127); do Cmos[Index]=0; done
  while read -r Line; do
    [[ $Line =~ ^cmos\ 0x([0-9A-F]{2})\ 0x[0-9A-F]{2}\ -\>\ 0x([0-9A-F]{2})$ ]] &&
      Cmos[0x${BASH_REMATCH[1]}]=$((0x${BASH_REMATCH[2]}))
  done <<<"$2"
  for Index in $(seq $((0x10)) $((0x5D))); do Sum=$(((Sum + Cmos[Index]) & 0xFFFF)); done
  [ "$Sum" = $(((Cmos[0x5E] << 8) | Cmos[0x5F])) ] || fail "$1: CMOS checksum $(((Cmos[0x5E] << 8) | Cmos[0x5F])) is not the sum $Sum"
}

check_passwords built-in
if [ -n "$Image" ]; then
  if [ -f "$Image" ]; then
    check_passwords image --image "$Image"
  else
    fail "the firmware image $Image has not been built"
  fi
fi

[ "$Failures" = 0 ] && echo "all fwemu end-to-end settings checks passed"
exit $((Failures > 0))
