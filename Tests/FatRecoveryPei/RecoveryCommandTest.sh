#!/usr/bin/env bash
# fwemu recovery against disk images made by mkfs.fat, mtools and sfdisk:
# the lines it prints, the loaded capsule (byte-identical to the file copied
# in), the load statistics, the sample image of --demo, and one-line errors
# with a non-zero exit for bad input.
#   RecoveryCommandTest.sh FWEMU
set -uo pipefail

Fwemu=$(realpath "$1")
Failures=0
fail() { echo "FAIL: $1"; Failures=$((Failures + 1)); }

for Tool in mkfs.fat mcopy mmd sfdisk; do
  if ! command -v "$Tool" >/dev/null && [ ! -x "/usr/sbin/$Tool" ] && [ ! -x "/sbin/$Tool" ]; then
    echo "$Tool is not installed (run Tools/install-deps.sh); this test needs it as a real peer"
    [ "${CI:-}" = "true" ] && exit 1
    exit 77
  fi
done
export PATH="$PATH:/usr/sbin:/sbin" MTOOLS_SKIP_CHECK=1

Tmp=$(mktemp -d)
trap 'rm -rf "$Tmp"' EXIT
cd "$Tmp" || exit 1

# ---- the sample image --------------------------------------------------------------
# The sample's folder is made in a TMPDIR of this test's own, so that runs of
# other tests at the same time cannot be taken for one left behind.
mkdir "$Tmp/tmp"
Out=$(TMPDIR=$Tmp/tmp "$Fwemu" recovery --demo --load 0 --out demo.bin --stats) || fail "--demo failed: $Out"
Expected='device 0 physical blocksize 512 lastblock [0-9]+ type usb
device 1 partition blocksize 512 lastblock [0-9]+ parent 0 start 1048576
volume 0 device 1 fat32 clusters [0-9]+
capsule 0 volume 0 size 1048576 type 0FFBCE19-324C-4690-A009-98C6AE2EB186 short R07_0245\.BIN path \\EFI\\KV\\BIOS\\CURRENT\\R07_0245\.BIN
capsules 1
stats readblocks [0-9]+ blocks [0-9]+ bytes [0-9]+
stats pei FatRecoveryPei pool-bytes 0 pool-calls 0 pages [1-9][0-9]* page-calls [1-9][0-9]* largest [1-9][0-9]*
loaded 1048576 bytes sha1 [0-9a-f]{40} to demo\.bin'
[[ "$Out" =~ ^$Expected$ ]] || fail "--demo printed: $Out"
[ "$(stat -c %s demo.bin 2>/dev/null)" = 1048576 ] || fail "--demo loaded no 1 MiB capsule"
[[ "$Out" == *"sha1 $(sha1sum demo.bin | cut -d' ' -f1) to"* ]] || fail "the loaded line's SHA-1 is not the file's: $Out"
[ "$(TMPDIR=$Tmp/tmp "$Fwemu" recovery)" = "$(head -n 5 <<<"$Out")" ] || fail "no arguments is not the demo"
[ -z "$(ls -A "$Tmp/tmp")" ] || fail "--demo left its temporary folder behind: $(ls -A "$Tmp/tmp")"

# ---- two devices of other kinds -------------------------------------------------
# A floppy without partitions (an older capsule by pattern) and a USB stick
# with an MBR partition (the exact name).
head -c 40000 /dev/urandom >old.bin
head -c 300000 /dev/urandom >new.bin
truncate -s 1440K floppy.img
mkfs.fat -F 12 floppy.img >/dev/null
mmd -i floppy.img ::/KAVORIN-DELTECH ::/KAVORIN-DELTECH/BIOS ::/KAVORIN-DELTECH/BIOS/CURRENT
mcopy -i floppy.img old.bin ::/KAVORIN-DELTECH/BIOS/CURRENT/R07_0100.BIN
truncate -s 20M stick.img
sfdisk --no-reread --no-tell-kernel stick.img <<<'start=2048, type=e' >/dev/null
mkfs.fat -F 16 --offset 2048 stick.img $(((20 * 1024 * 1024 - 2048 * 512) / 1024)) >/dev/null 2>&1
mmd -i stick.img@@1M ::/EFI ::/EFI/KV ::/EFI/KV/BIOS ::/EFI/KV/BIOS/CURRENT
mcopy -i stick.img@@1M new.bin ::/EFI/KV/BIOS/CURRENT/r07_0311.bin

Out=$("$Fwemu" recovery --version 3.11 floppy:512:floppy.img ./stick.img --load 1 --out loaded.bin --stats) ||
  fail "two devices failed: $Out"
Expected='device 0 physical blocksize 512 lastblock 2879 type floppy
device 1 physical blocksize 512 lastblock 40959 type usb
device 2 partition blocksize 512 lastblock 38911 parent 1 start 1048576
volume 0 device 0 fat12 clusters [0-9]+
volume 1 device 2 fat16 clusters [0-9]+
capsule 0 volume 0 size 40000 type 2E3D2E75-9B2E-412D-B4B1-70416B8700FF short R07_0100\.BIN path \\KAVORIN-DELTECH\\BIOS\\CURRENT\\R07_0100\.BIN
capsule 1 volume 1 size 300000 type 0FFBCE19-324C-4690-A009-98C6AE2EB186 short R07_0311\.BIN path \\EFI\\KV\\BIOS\\CURRENT\\R07_0311\.BIN
capsules 2
stats readblocks [0-9]+ blocks [0-9]+ bytes [0-9]+
stats pei FatRecoveryPei pool-bytes 0 pool-calls 0 pages [1-9][0-9]* page-calls [1-9][0-9]* largest [1-9][0-9]*
loaded 300000 bytes sha1 [0-9a-f]{40} to loaded\.bin'
[[ "$Out" =~ ^$Expected$ ]] || fail "two devices printed: $Out"
cmp -s loaded.bin new.bin || fail "capsule 1 is not the file mcopy wrote"
Out=$("$Fwemu" recovery --family Q01 7:512:floppy.img) || fail "device type 7 failed"
[[ "$Out" == *"capsule 0 volume 0 size 40000 type none short"* ]] || fail "type 7 has a capsule type: $Out"

# ---- a device the module skips is named, with the reason ----------------------------------
Out=$("$Fwemu" recovery usb:16384:floppy.img floppy:512:floppy.img) || fail "a skipped device failed the run: $Out"
Expected='skipped usb:16384:floppy.img: blocks of 16384 bytes; the module reads blocks of 1 to 8192 bytes
device 0 physical blocksize 512 lastblock 2879 type floppy
volume 0 device 0 fat12 clusters [0-9]+
capsule 0 volume 0 size 40000 type .*
capsules 1'
[[ "$Out" =~ ^$Expected$ ]] || fail "a skipped device printed: $Out"

# ---- a capsule whose entry claims more than PEI memory holds -------------------------------
# The size field of the directory entry is patched; --load refuses it with
# one line before allocating anything. PEI memory is the machine's (256 MiB
# of RAM, pages above 2 MiB): 255 and 300 MiB are refused as on the machine.
for Claim in 'ff ff ff ff:4294967295' 'ff ff ff 7f:2147483647' '00 00 c0 12:314572800' '00 00 f0 0f:267386880'; do
  cp floppy.img claims.img
  Entry=$(grep -obUa 'R07_0100BIN' claims.img | head -n 1 | cut -d: -f1)
  printf "$(sed 's/\([0-9a-f][0-9a-f]\) */\\x\1/g' <<<"${Claim%%:*}")" |
    dd of=claims.img bs=1 seek=$((Entry + 28)) conv=notrunc status=none
  Out=$("$Fwemu" recovery floppy:512:claims.img) || fail "listing a capsule of ${Claim#*:} bytes failed"
  [[ "$Out" == *"capsule 0 volume 0 size ${Claim#*:} "* ]] || fail "claimed size not listed: $Out"
  Err=$("$Fwemu" recovery floppy:512:claims.img --load 0 --out claims.bin 2>&1 >/dev/null)
  Status=$?
  [ "$Status" -ne 0 ] || fail "a load of ${Claim#*:} bytes succeeded"
  [ "$(wc -l <<<"$Err")" -eq 1 ] && [ "$Err" = "fwemu: recovery: no memory for capsule 0 of ${Claim#*:} bytes" ] ||
    fail "a load of ${Claim#*:} bytes said: $Err"
  [ ! -e claims.bin ] || fail "a refused load wrote its output"
done

# ---- nothing found: exit 1 and where the module looked ----------------------------------
# The capsule at the root, in a folder of its own, or under a name that only
# starts like it: the run says so, naming the folders and names searched.
Searched='searched \KAVORIN-DELTECH\BIOS\CURRENT\ for R07_0245.bin, \EFI\KV\BIOS\CURRENT\ for R07_0245.bin, \KAVORIN-DELTECH\BIOS\CURRENT\ for R07*.BIN, \EFI\KV\BIOS\CURRENT\ for R07*.BIN'
for Case in root:/R07_0245.bin other:/EFI/KV/BIOS/R07_0245.bin old:/EFI/KV/BIOS/CURRENT/R07_0245.bin.old; do
  Name=${Case%%:*}
  truncate -s 1440K "$Name.img"
  mkfs.fat -F 12 "$Name.img" >/dev/null
  mmd -i "$Name.img" ::/EFI ::/EFI/KV ::/EFI/KV/BIOS ::/EFI/KV/BIOS/CURRENT
  mcopy -i "$Name.img" old.bin "::${Case#*:}"
  Out=$("$Fwemu" recovery "floppy:$Name.img" 2>"$Name.err")
  Status=$?
  [ "$Status" = 1 ] || fail "capsule in $Name: exit status $Status"
  [ ! -s "$Name.err" ] || fail "capsule in $Name: stderr $(cat "$Name.err")"
  [ "$(tail -n 2 <<<"$Out")" = "capsules 0
no recovery capsule on floppy:$Name.img: $Searched" ] || fail "capsule in $Name printed: $Out"
done
# Several devices: only the one without a capsule gets the line, and the run
# found something, so it succeeds.
Out=$("$Fwemu" recovery floppy:floppy.img floppy:root.img) || fail "one device without a capsule failed the run"
[ "$(grep -c '^no recovery capsule on ' <<<"$Out")" = 1 ] && grep -q '^no recovery capsule on floppy:root\.img: ' <<<"$Out" ||
  fail "one device without a capsule printed: $Out"
# Another family and version change the name searched for, not the pattern.
Out=$("$Fwemu" recovery --family Q01 --version 10.2 floppy:root.img)
[[ "$Out" == *": searched \KAVORIN-DELTECH\BIOS\CURRENT\ for Q01_1002.bin, \EFI\KV\BIOS\CURRENT\ for Q01_1002.bin, "*"R07*.BIN" ]] ||
  fail "family Q01 printed: $Out"
# A device without a FAT volume was not searched: its line says so instead of
# listing paths, beside a device that was searched.
head -c 4096 /dev/zero >blank.img
Out=$("$Fwemu" recovery blank.img floppy:root.img)
Status=$?
[ "$Status" = 1 ] || fail "a device without a FAT volume: exit status $Status"
[ "$(grep '^no recovery capsule on ' <<<"$Out")" = "no recovery capsule on blank.img: no FAT volume found
no recovery capsule on floppy:root.img: $Searched" ] || fail "a device without a FAT volume printed: $Out"

# ---- a file found through the pattern by a long name ----------------------------------------
# The line names the file (its long name and its 8.3 name), never the pattern.
truncate -s 1440K long.img
mkfs.fat -F 12 long.img >/dev/null
mmd -i long.img ::/EFI ::/EFI/KV ::/EFI/KV/BIOS ::/EFI/KV/BIOS/CURRENT
mcopy -i long.img old.bin "::/EFI/KV/BIOS/CURRENT/R07 recovery image.BIN"
Out=$("$Fwemu" recovery floppy:long.img) || fail "a long name failed the run: $Out"
[[ "$Out" == *" short R07REC~1.BIN path \EFI\KV\BIOS\CURRENT\R07 recovery image.BIN"* ]] ||
  fail "a long name printed: $Out"

# ---- an unknown device type is named as such ---------------------------------------------------
Err=$("$Fwemu" recovery bogus:floppy.img 2>&1 >/dev/null)
Status=$?
[ "$Status" = 2 ] && [[ "$Err" == "fwemu: recovery: device 'bogus:floppy.img': unknown device type 'bogus' "* ]] ||
  fail "an unknown device type: exit $Status, $Err"
# A file whose name merely starts like TYPE: is still a file.
cp floppy.img "odd:name.img"
"$Fwemu" recovery "odd:name.img" >/dev/null || fail "an existing file named odd:name.img was refused"

# ---- bad input: one line on stderr, non-zero exit ----------------------------------------
bad() {
  local What=$1
  shift
  local Err Status
  Err=$("$Fwemu" recovery "$@" 2>&1 >/dev/null)
  Status=$?
  [ "$Status" -ne 0 ] || fail "$What: exit status 0"
  [ "$(wc -l <<<"$Err")" -eq 1 ] && [[ "$Err" == fwemu:* ]] || fail "$What: stderr was: $Err"
}
bad "missing image" missing.img
bad "unreadable device" usb:512:"$Tmp"
bad "block size 0" usb:0:floppy.img
bad "no image file" usb:512:
bad "capsule out of range" floppy.img --load 1 --out x.bin
bad "--load without --out" floppy.img --load 0
bad "--stats without --load" floppy.img --stats
bad "unknown option" floppy.img --frobnicate
bad "short family" --family R7 floppy.img
bad "malformed version" --version 2 floppy.img
bad "version out of range" --version 2.65536 floppy.img
bad "--demo with a device" --demo floppy.img
bad "unwritable output" floppy.img --load 0 --out "$Tmp/no/such/folder/x.bin"
[ ! -e x.bin ] || fail "a failed load wrote its output"

[ "$Failures" -eq 0 ] || { echo "$Failures check(s) failed"; exit 1; }
echo "fwemu recovery: all checks pass"
