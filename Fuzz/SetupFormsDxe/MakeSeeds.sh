#!/usr/bin/env bash
# Seed corpora of the setup driver's fuzz targets, written from the layouts
# their inputs have (see the head of each target's source).
#   MakeSeeds.sh CORPUS ConfigAccessFuzz|DialogsFuzz|IfrFormsFuzz|DevicePathFuzz|
#                       VarStoreCollectionFuzz|SetupBrowserFuzz|SetupEntryFuzz
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../SeedBytes.sh"
Corpus=$1
Target=$2
rm -rf "$Corpus"
mkdir -p "$Corpus"

utf16() { ascii "$1" | sed 's/../&00/g'; }
# A device-path node: type, subtype, length, then the body.
node() {  # node TYPE SUBTYPE BODYHEX
  local Body=${3:-}
  Body=${Body//[[:space:]]/}
  printf '%s%s%s%s' "$1" "$2" "$(le16 $((4 + ${#Body} / 2)))" "$Body"
}
End=7fff0400
VolumeGuid=1d1e0c8b523a7e4f9b612d4c751a903e
FileGuid=307a1c5e248d9f4bb06e31a7c45d82f9

case $Target in
ConfigAccessFuzz)
  # Byte 0: bit 0 RouteConfig, bit 1 through the routing, bit 2 one byte per
  # character, bit 3 a pending password, bits 4-6 the store whose header
  # comes first (1 KV_BootOptions, 2 FactoryConfig, 3 BuildId, 4 TpmOptions,
  # 5 FactoryConfigFlags, 6 KV_SecurityOptions, 7 a store that is not there).
  Sizes=(0 6 500 112 4 24 15 4)
  for Store in 1 2 3 4 5 6 7; do
    for Routing in 0 2; do
      Base=$((Store << 4 | 4 | Routing))
      seed "$Corpus" "extract-all-$Store-$Routing" "$(printf %02x $Base)"
      seed "$Corpus" "extract-block-$Store-$Routing" "$(printf %02x $Base)" \
        "$(ascii "&OFFSET=0&WIDTH=$(printf %x "${Sizes[Store]}")")"
      seed "$Corpus" "route-$Store-$Routing" "$(printf %02x $((Base | 1)))" \
        "$(ascii "&OFFSET=0&WIDTH=2&VALUE=0101&OFFSET=3&WIDTH=1&VALUE=ff")"
    done
  done
  seed "$Corpus" route-pending-password 6d "$(ascii "&OFFSET=0&WIDTH=1&VALUE=01")"
  seed "$Corpus" extract-utf16 10 "$(utf16 "&OFFSET=0&WIDTH=6")"
  ;;
DialogsFuzz)
  # Byte 0 the dialog (0-8 the editors, 9 password create, 10 password
  # change), byte 1 the kinds of four answers (two bits each: text, empty,
  # cancel, option 0), bytes 2-3 the text's length; the text in UTF-16; the
  # store's bytes.
  for Dialog in 0 1 2 3 4 5 6 7 8 9 10; do
    for Kinds in 00 55 aa ff 0c; do
      seed "$Corpus" "dialog-$Dialog-$Kinds" "$(printf %02x $Dialog)" "$Kinds" "$(le16 8)" "$(utf16 "Tag-0042")"
    done
  done
  seed "$Corpus" password-long 09 00 "$(le16 40)" "$(utf16 "$(printf 'x%.0s' {1..40})")"
  seed "$Corpus" store-filled 00 00 "$(le16 4)" "$(utf16 "ABCD")" "$(repeat 324 41)"
  ;;
IfrFormsFuzz)
  # Byte 0: 0 the rest as a package, 1-4 one of the generated packages,
  # changed by (offset low, offset high, byte) triples.
  for Package in 01 02 03 04; do
    seed "$Corpus" "package-$Package" "$Package"
    seed "$Corpus" "package-$Package-damaged" "$Package" 10 00 ff 20 00 00 02 00 80
  done
  # A form package of a form set with one form and one checkbox.
  FormSet="0ea7 $(repeat 16 11) 0100 0200 01 $(repeat 16 22)"
  Form="01 86 0100 0300"
  CheckBox="06 8e 0400 0500 0600 0100 0000 00 00"
  Opcodes="$FormSet $Form $CheckBox 2902 2902 2902"
  Opcodes=${Opcodes//[[:space:]]/}
  Length=$((4 + ${#Opcodes} / 2))
  seed "$Corpus" raw-form 00 "$(printf '%02x%02x%02x02' $((Length & 255)) $((Length >> 8 & 255)) $((Length >> 16 & 255)))" "$Opcodes"
  ;;
DevicePathFuzz)
  # Byte 0 the call (0 the checks on the whole input, 1 two paths joined,
  # 2 a path and one node joined, 3 a path joined with none), byte 1 the
  # length of the first part.
  Volume=$(node 04 07 "$VolumeGuid")
  File=$(node 04 06 "$FileGuid")
  Vendor=$(node 01 04 "$(repeat 16 ab)")
  Pci=$(node 01 01 "0002")
  seed "$Corpus" whole 00 00 "$Volume$File$End"
  seed "$Corpus" end-only 00 00 "$End"
  seed "$Corpus" end-instance 00 00 "$Pci 7f01 0400 $Vendor $End"
  seed "$Corpus" join 01 $(printf %02x $((${#Volume} / 2 + 4))) "$Volume$End$File$End"
  seed "$Corpus" join-node 02 $(printf %02x $((${#Volume} / 2 + 4))) "$Volume$End$File"
  seed "$Corpus" join-none 03 $(printf %02x $((${#Pci} / 2 + ${#Vendor} / 2 + 4))) "$Pci$Vendor$End"
  seed "$Corpus" join-empty-first 01 04 "$End$Vendor$End"
  ;;
VarStoreCollectionFuzz)
  # A package list with one form package (a form set with a buffer store,
  # an EFI variable store and a name/value store) and the end package.
  FormSet="0ea7 $(repeat 16 11) 0100 0200 01 $(repeat 16 22)"
  Buffer="24 $(printf %02x $((2 + 16 + 2 + 2 + 6))) $(repeat 16 33) 0100 0600 $(ascii "Store")00"
  Efi="26 $(printf %02x $((2 + 2 + 16 + 4 + 2 + 7))) 0200 $(repeat 16 44) 07000000 0f00 $(ascii "KVSecu")00"
  NameValue="25 14 0300 $(repeat 16 55)"
  Opcodes="$FormSet $Buffer $Efi $NameValue 2902"
  Opcodes=${Opcodes//[[:space:]]/}
  FormLength=$((4 + ${#Opcodes} / 2))
  Form="$(printf '%02x%02x%02x02' $((FormLength & 255)) $((FormLength >> 8 & 255)) $((FormLength >> 16 & 255)))$Opcodes"
  Packages="${Form}040000df"
  seed "$Corpus" package-list "$(repeat 16 66)" "$(le32 $((20 + ${#Packages} / 2)))" "$Packages"
  seed "$Corpus" two-form-sets "$(repeat 16 66)" "$(le32 $((20 + (${#Packages} + ${#Form}) / 2)))" "$Form$Packages"
  ;;
SetupBrowserFuzz)
  # Byte 0 the number of store edits (none here), then one byte per key:
  # 0 up, 1 down, 3 left, 4 right, 5 enter, 7 esc, 8 F9, 9 backspace,
  # 10 space, 11-15 digits, 16 /, 17 :, 18 x, 19 F10.
  for Page in 0 1 2 3; do
    Right=$(repeat "$Page" 04)
    for Down in 0 1 2 3 4 5 6 7 8 10 12 14; do
      Keys="00 $Right $(repeat "$Down" 01)"
      # Open the item, answer a dialog or popup with text, confirm, leave.
      seed "$Corpus" "page-$Page-item-$Down" "$Keys 05 12 12 12 12 0c 0d 05 12 12 12 12 0c 0d 05 05 07 07"
      seed "$Corpus" "page-$Page-item-$Down-choice" "$Keys 05 01 05 07 00 05 00 05 07"
    done
  done
  seed "$Corpus" defaults-save 00 08 05 13 05
  seed "$Corpus" edits-then-save 02 00 00 01 01 01 ff 04 01 05 01 05 13 05
  ;;
SetupEntryFuzz)
  # Byte 0 the capability and factory-access behaviour, byte 1 the query's
  # answer, 32 capability bytes; then records (variable, attributes, size,
  # fill) planting variables (0-6 the flag variables, 7 HddOptions).
  Capabilities=$(repeat 32 00)
  Counting=""
  for I in $(seq 1 32); do Counting+=$(printf %02x "$I"); done
  for Behaviour in 00 01 02 04 08 0c 10 41; do
    seed "$Corpus" "behaviour-$Behaviour" "$Behaviour" 01 "$Counting"
  done
  seed "$Corpus" all-set 00 ff "$(repeat 32 ff)"
  seed "$Corpus" planted-flags 00 00 "$Capabilities" 00 07 26 00 02 03 03 00 06 01 01 00
  seed "$Corpus" planted-hdd 00 00 "$Capabilities" 07 07 00 02
  seed "$Corpus" planted-authenticated 00 00 "$Capabilities" 01 27 04 00 03 17 08 00
  seed "$Corpus" planted-large 00 00 "$Capabilities" 00 06 ff 01 05 02 40 00
  ;;
*)
  echo "MakeSeeds.sh: no seeds for $Target" >&2
  exit 2
  ;;
esac
