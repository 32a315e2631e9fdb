#!/usr/bin/env bash
# The differential suite: one case of `fwemu recovery` or `fwemu measure`
# run in process and on QEMU's PC machine (the IA-32 images as built, under
# the test platform ROM) on the same inputs. The record lines, the exit
# status and a loaded capsule must be the same; any difference fails and
# shows both runs. Measure cases also check PCR 0 of the machine run against
# the SHA-1 replay this script computes from the bytes placed in the ROM.
#   MachineDiffTest.sh FWEMU CASE ACCELERATOR
# ACCELERATOR is tcg or kvm. TCG serves everywhere; KVM is used only where
# fwemu's own choice (FWEMU_QEMU_ACCEL unset) takes it, that is where it runs
# the ROM's 32-bit code natively, and the case is skipped, with fwemu's
# reason, elsewhere.
set -uo pipefail
shopt -s extglob

Fwemu=$(realpath "$1")
Case=$2
Accel=${3:-tcg}

source "$(dirname "${BASH_SOURCE[0]}")/../Tools/TestSupport.sh"
require_tools "the machine runs need it" qemu-system-i386 swtpm mkfs.fat mcopy mmd sfdisk sgdisk openssl pgrep script

Tmp=$(mktemp -d)
trap 'rm -rf "$Tmp"' EXIT
cd "$Tmp" || exit 1

# The line on stderr that tells a machine run's accelerator and why.
AccelLine='^fwemu: [a-z]*: machine: accelerator '
if [ "$Accel" = kvm ]; then
  truncate -s 1M probe.img
  Choice=$(env -u FWEMU_QEMU_ACCEL "$Fwemu" recovery --machine qemu probe.img 2>&1 >/dev/null | grep "$AccelLine")
  if [[ "$Choice" != *"accelerator kvm:"* ]]; then
    echo "kvm skipped: ${Choice#*machine: }"
    exit 77
  fi
fi
export FWEMU_QEMU_ACCEL=$Accel

# Runs both sides; Command is recovery or measure. The in-process measure
# run uses swtpm, the TPM behind the machine's TIS device; its TIS counts
# cannot be seen on the machine and are left out. Stdout, stderr (the
# summary of a failed run) and the exit status must all be the same.
compare() {
  local Command=$1
  shift
  local InArgs=("$@") MachineArgs=("$@")
  [ "$Command" = measure ] && InArgs=(--tpm swtpm "$@")
  "$Fwemu" "$Command" "${InArgs[@]/%@OUT/in.out}" >in.txt 2>in.err
  local InStatus=$?
  "$Fwemu" "$Command" --machine qemu "${MachineArgs[@]/%@OUT/machine.out}" >machine.txt 2>machine.all
  local MachineStatus=$?
  grep -q "${AccelLine}$Accel: " machine.all || {
    echo "FAIL: $Command ${MachineArgs[*]}: no line on stderr names the accelerator $Accel"
    cat machine.all
    exit 1
  }
  grep -v "$AccelLine" machine.all >machine.err
  # The output file a load names differs by design.
  grep -v '^tis ' in.txt | sed 's/^\(loaded .* to \)in\.out$/\1@OUT/' >in.lines
  sed -i 's/^\(loaded .* to \)machine\.out$/\1@OUT/' machine.txt
  if ! cmp -s in.lines machine.txt || ! cmp -s in.err machine.err || [ "$InStatus" != "$MachineStatus" ]; then
    echo "FAIL: $Command ${MachineArgs[*]}: the machine run differs from the in-process run"
    echo "---- in process (exit $InStatus)"
    cat in.lines in.err
    echo "---- on the machine (exit $MachineStatus)"
    cat machine.txt machine.err
    exit 1
  fi
  if [ -e in.out ] && ! cmp -s in.out machine.out; then
    echo "FAIL: $Command ${MachineArgs[*]}: the capsule written from the machine differs"
    exit 1
  fi
  echo "same: $Command ${MachineArgs[*]} (exit $MachineStatus)"
  sed 's/^/  /' machine.txt machine.err
}

capsule() { head -c "$2" /dev/urandom >"$1"; }

# A FAT volume of Type (12, 16, 32) at sector Start of Image, Sectors long,
# with Capsule copied to Path.
fat_volume() {
  local Image="$1" Type="$2" Start="$3" Sectors="$4" Capsule="$5" Path="$6" Sector="${7:-512}"
  local Cluster=()
  [ "$Type" = 12 ] || Cluster=(-s 1)  # enough clusters for FAT16/32 on small volumes
  mkfs.fat -F "$Type" "${Cluster[@]}" -S "$Sector" --offset "$Start" "$Image" $((Sectors * Sector / 1024)) >/dev/null 2>&1 || {
    echo "mkfs.fat failed for $Image"
    exit 1
  }
  local Volume="$Image@@$((Start * Sector))"
  local Dir="" Part
  IFS='/' read -ra Parts <<<"${Path%/*}"
  for Part in "${Parts[@]}"; do
    [ -n "$Part" ] || continue
    Dir="$Dir/$Part"
    mmd -i "$Volume" "::$Dir" 2>/dev/null
  done
  mcopy -i "$Volume" "$Capsule" "::$Path"
}

# The replay of the three measurements, from the record and region files.
replay() {
  local Record=$1 RegionA=$2 RegionB=$3
  head -c 20 /dev/zero >pcr
  { dd if="$Record" bs=1 skip=$((0x240)) count=16 status=none
    dd if="$Record" bs=1 skip=$((0x258)) count=8 status=none
    dd if="$Record" bs=1 skip=$((0x30)) count=256 status=none; } >version.bin
  local Data
  for Data in version.bin "$RegionA" "$RegionB"; do
    [ -s "$Data" ] || continue
    openssl dgst -sha1 -binary "$Data" >digest
    cat pcr digest | openssl dgst -sha1 -binary >pcr.next
    mv pcr.next pcr
  done
  od -An -tx1 -v pcr | tr -d ' \n'
}

case "$Case" in
  fat12-floppy)
    capsule old.bin 40000
    truncate -s 1440K floppy.img
    fat_volume floppy.img 12 0 2880 old.bin /KAVORIN-DELTECH/BIOS/CURRENT/R07_0100.BIN
    compare recovery --version 3.11 floppy:512:floppy.img --load 0 --out @OUT
    ;;
  fat16-mbr)
    capsule new.bin 300000
    truncate -s 20M stick.img
    sfdisk --no-reread --no-tell-kernel stick.img <<<'start=2048, type=e' >/dev/null
    fat_volume stick.img 16 2048 38912 new.bin /EFI/KV/BIOS/CURRENT/r07_0311.bin
    compare recovery --version 3.11 stick.img --load 0 --out @OUT
    # The same run with the disks read by PIO, as a disk without DMA is.
    FWEMU_MACHINE_DISK_READS=pio compare recovery --version 3.11 stick.img --load 0 --out @OUT
    ;;
  fat32-gpt)
    capsule image.bin 700000
    truncate -s 48M disk.img
    sgdisk -n 1:2048:+40M -t 1:0700 disk.img >/dev/null
    fat_volume disk.img 32 2048 81920 image.bin /EFI/KV/BIOS/CURRENT/R07_0245.bin
    compare recovery ls120:disk.img --load 0 --out @OUT
    ;;
  ebr-long-names)
    # An extended partition with two logical drives; the second holds the
    # capsule under long names found by the family pattern.
    capsule a.bin 5000
    truncate -s 40M ext.img
    sfdisk --no-reread --no-tell-kernel ext.img >/dev/null <<'TABLE'
label: dos
start=2048, size=8192, type=6
start=12288, type=5
start=14336, size=16384, type=6
start=32768, size=40960, type=6
TABLE
    fat_volume ext.img 12 2048 8192 a.bin /README.TXT
    fat_volume ext.img 16 14336 16384 a.bin "/Notes/Some long folder name/a.bin"
    capsule b.bin 123457
    fat_volume ext.img 16 32768 40960 b.bin "/KAVORIN-DELTECH/BIOS/CURRENT/R07 recovery image (latest).bin"
    compare recovery --family R07 --version 9.99 ext.img --load 0 --out @OUT
    ;;
  several-devices)
    # Four IDE positions: a floppy, a GPT disk, an MBR stick and an ATAPI
    # CD-ROM with 2048-byte blocks; capsules on three of them.
    capsule one.bin 1500
    truncate -s 1440K floppy.img
    fat_volume floppy.img 12 0 2880 one.bin /KAVORIN-DELTECH/BIOS/CURRENT/R07_0001.BIN
    capsule two.bin 64000
    truncate -s 40M gpt.img
    sgdisk -n 1:2048:+16M -t 1:0700 -n 2:36864:+16M -t 2:0700 gpt.img >/dev/null
    fat_volume gpt.img 16 36864 32768 two.bin /EFI/KV/BIOS/CURRENT/R07_0245.bin
    truncate -s 8M plain.img
    sfdisk --no-reread --no-tell-kernel plain.img <<<'start=2048, type=c' >/dev/null
    capsule three.bin 9000
    truncate -s 8M cd.img
    fat_volume cd.img 12 0 4096 three.bin /EFI/KV/BIOS/CURRENT/R07_0245.bin 2048
    # Capsule 1 is the CD-ROM's, capsule 2 the GPT disk's: each loaded with
    # the data moved by DMA and by PIO.
    for Reads in dma pio; do
      for Load in 1 2; do
        FWEMU_MACHINE_DISK_READS=$Reads compare recovery floppy:512:floppy.img usb:gpt.img ./plain.img \
          cdrom:2048:cd.img --load $Load --out @OUT
      done
    done
    ;;
  comma-paths)
    # QEMU's and swtpm's options separate their fields with commas: a comma
    # in a disk's path or in TMPDIR must reach them as part of the name. The
    # TMPDIR is also longer than a socket address holds.
    export TMPDIR=$PWD/tmp,dir/$(printf 'long%.0s' {1..30})
    mkdir -p "$TMPDIR"
    capsule c.bin 70000
    truncate -s 8M "stick,one.img"
    fat_volume "stick,one.img" 16 0 16384 c.bin /EFI/KV/BIOS/CURRENT/R07_0245.bin
    compare recovery "usb:stick,one.img" --load 0 --out @OUT
    head -c 608 /dev/urandom >record.bin
    compare measure --deactivated --firmware-id record.bin
    [ -z "$(ls -A "$TMPDIR")" ] || {
      echo "FAIL: the runs left files in TMPDIR: $(ls -A "$TMPDIR")"
      exit 1
    }
    ;;
  terminal-progress)
    # On a terminal, a run past 2 s shows one line that it rewrites (what
    # the ROM reported last, the bytes read so far) and erases before the
    # record lines' end; a run whose stderr is no terminal shows none. The
    # disks are read by PIO here, so the load lasts long enough.
    capsule big.bin $((24 << 20))
    truncate -s 64M big.img
    fat_volume big.img 32 0 131072 big.bin /EFI/KV/BIOS/CURRENT/R07_0245.bin
    Run=(env FWEMU_MACHINE_DISK_READS=pio "$Fwemu" recovery --machine qemu big.img --load 0 --out big.out)
    script -qfec "$(printf '%q ' "${Run[@]}") >/dev/null" tty.log >/dev/null
    Log=$(cat tty.log)
    Erase=$'\r\e[K'
    Rest=${Log##*machine running}
    if ! grep -q "machine running [0-9]* s, [1-9][0-9]* bytes read from its disks, last: " tty.log ||
      [[ "$Rest" != *"$Erase"* ]] || ! cmp -s big.out big.bin; then
      echo "FAIL: no progress line on the terminal, it was left standing, or the capsule differs"
      od -c tty.log | tail -20
      exit 1
    fi
    echo "progress on the terminal: $(tr '\r' '\n' <tty.log | grep -c 'machine running') updates"
    "${Run[@]}" >/dev/null 2>plain.err
    if grep -q "machine running" plain.err; then
      echo "FAIL: progress shown on a stderr that is no terminal"
      exit 1
    fi
    ;;
  signals)
    # A signalled run stops QEMU and swtpm and removes its temporary folder,
    # and ends by the signal. The machine's ROM never powers off (its reset
    # vector jumps to itself); the in-process run's swtpm is a program that
    # waits before it becomes swtpm, so the run is caught while it waits.
    mkdir firmware tmp
    Built=$(dirname "$Fwemu")/../../firmware
    cp "$Built"/FatRecoveryPei.efi "$Built"/TcgMeasurePei.efi firmware/
    head -c 65520 /dev/zero >firmware/MachineRom.bin
    printf '\xeb\xfe' >>firmware/MachineRom.bin
    truncate -s 1M a.img
    mkfifo never
    printf '#!/bin/bash\nexec 3<>%q\nread -t 3 -u 3\nexec %q "$@"\n' "$PWD/never" "$(command -v swtpm)" >slow-swtpm
    chmod +x slow-swtpm
    export TMPDIR=$PWD/tmp
    # signalled SIGNAL CHILDREN WHAT ARGS...: runs fwemu with ARGS, waits
    # until it has CHILDREN programs running (QEMU, swtpm), sends SIGNAL.
    signalled() {
      local Signal=$1 Children=$2 What=$3
      shift 3
      # With job control a background run keeps SIGINT, which a script's
      # background jobs otherwise start with ignored.
      set -m
      "$Fwemu" "$@" >run.out 2>run.err &
      local Pid=$! Pids="" Tries
      set +m
      for Tries in $(seq 1 1000); do
        Pids=$(pgrep -P "$Pid" 'qemu-system|swtpm' | tr '\n' ' ')
        [ "$(wc -w <<<"$Pids")" -ge "$Children" ] && break
        sleep 0.01
      done
      if [ "$(wc -w <<<"$Pids")" -lt "$Children" ]; then
        echo "FAIL: $What: fwemu did not start its $Children programs"
        cat run.err
        kill -9 "$Pid"
        exit 1
      fi
      kill -s "$Signal" "$Pid"
      wait "$Pid"
      local Status=$? Number
      Number=$(kill -l "$Signal")
      local Left=""
      for Child in $Pids; do
        kill -0 "$Child" 2>/dev/null && Left="$Left $Child"
      done
      if [ "$Status" -ne $((128 + Number)) ] || [ -n "$Left" ] || [ -n "$(ls -A "$TMPDIR")" ] ||
        ! grep -q "stopped by SIG$Signal" run.err; then
        echo "FAIL: $What, SIG$Signal: exit $Status, programs left:${Left:- none}, in TMPDIR: $(ls -A "$TMPDIR")"
        cat run.err
        exit 1
      fi
      echo "stopped: $What by SIG$Signal (exit $Status; programs $Pids gone, TMPDIR empty)"
    }
    for Signal in INT TERM HUP; do
      FWEMU_FIRMWARE_DIR=$PWD/firmware signalled "$Signal" 1 "a recovery run on the machine" recovery --machine qemu a.img
      FWEMU_FIRMWARE_DIR=$PWD/firmware signalled "$Signal" 2 "a measure run on the machine" measure --machine qemu
      SWTPM=$PWD/slow-swtpm signalled "$Signal" 1 "measure on a private swtpm" measure --tpm swtpm
    done
    FWEMU_FIRMWARE_DIR=$PWD/firmware signalled INT 1 "a recovery run of the sample stick on the machine" \
      recovery --machine qemu --demo
    ;;
  no-capsule)
    truncate -s 8M empty.img
    mkfs.fat -F 12 empty.img >/dev/null
    compare recovery empty.img
    compare recovery empty.img --load 0 --out @OUT
    ;;
  capsule-too-large)
    # A capsule whose directory entry claims more than the machine's memory
    # holds: refused with the same line in process and on the machine.
    capsule old.bin 40000
    truncate -s 1440K floppy.img
    fat_volume floppy.img 12 0 2880 old.bin /KAVORIN-DELTECH/BIOS/CURRENT/R07_0100.BIN
    Entry=$(grep -obUa 'R07_0100BIN' floppy.img | head -n 1 | cut -d: -f1)
    for Claim in '\x00\x00\xf0\x0f' '\x00\x00\xc0\x12'; do  # 255 and 300 MiB
      printf '%b' "$Claim" | dd of=floppy.img bs=1 seek=$((Entry + 28)) conv=notrunc status=none
      compare recovery floppy:512:floppy.img --load 0 --out @OUT
    done
    ;;
  measure-normal | measure-s3 | measure-policy-off | measure-deactivated | measure-no-lock | measure-kinds)
    head -c 608 /dev/urandom >record.bin
    head -c 5000 /dev/urandom >regiona.bin
    head -c 70000 /dev/urandom >regionb.bin
    Files=(--firmware-id record.bin --region-a regiona.bin --region-b regionb.bin)
    case "$Case" in
      measure-normal) compare measure "${Files[@]}" ;;
      measure-s3) compare measure --boot s3 "${Files[@]}" ;;
      measure-policy-off) compare measure --policy 0 "${Files[@]}" ;;
      measure-deactivated) compare measure --deactivated "${Files[@]}" ;;
      measure-no-lock) compare measure --lock-pp no "${Files[@]}" ;;
      measure-kinds)
        : >empty.bin
        compare measure --kind-a 102 --kind-b 102 "${Files[@]}"
        compare measure --kind-a 100 --kind-b 102 "${Files[@]}"
        compare measure --kind-a 102 --kind-b 100 "${Files[@]}"
        compare measure --firmware-id record.bin --region-a empty.bin --region-b regionb.bin
        ;;
    esac
    if [ "$Case" = measure-normal ] || [ "$Case" = measure-no-lock ]; then
      Expected=$(replay record.bin regiona.bin regionb.bin)
      Pcr=$(sed -n 's/^pcr0 //p' machine.txt)
      [ "$Pcr" = "$Expected" ] || {
        echo "FAIL: PCR 0 of the machine run is $Pcr; the replay of the ROM's record and regions is $Expected"
        exit 1
      }
      echo "pcr0 equals the replay of the record and region bytes: $Expected"
    fi
    ;;
  machine-errors)
    # What only the machine run can get wrong: one line on stderr, exit 2.
    truncate -s 1M a.img
    bad() {
      local What=$1 Expect=$2
      shift 2
      local Err Status
      Err=$("$Fwemu" "$@" 2>&1 >/dev/null | grep -v "$AccelLine")
      Status=$?
      if [ "$Status" -ne 2 ] || [ "$(wc -l <<<"$Err")" -ne 1 ] || [[ "$Err" != *"$Expect"* ]]; then
        echo "FAIL: $What: exit $Status, stderr: $Err"
        exit 1
      fi
      echo "refused: $What: $Err"
    }
    bad "another machine" "--machine wants qemu" recovery --machine q35 a.img
    bad "another machine (measure)" "--machine wants qemu" measure --machine q35
    bad "five devices" "4 IDE positions" recovery --machine qemu a.img a.img a.img a.img a.img
    bad "odd block size" "512-byte disks and 2048-byte CD-ROMs" recovery --machine qemu usb:4096:a.img
    bad "the built-in TPM" "--tpm builtin cannot be used" measure --machine qemu --tpm builtin
    # A ROM that never powers off: its reset vector jumps to itself.
    mkdir firmware
    Built=$(dirname "$Fwemu")/../../firmware
    cp "$Built"/FatRecoveryPei.efi "$Built"/TcgMeasurePei.efi firmware/
    head -c 65520 /dev/zero >firmware/MachineRom.bin
    printf '\xeb\xfe' >>firmware/MachineRom.bin
    FWEMU_FIRMWARE_DIR=$PWD/firmware FWEMU_MACHINE_TIMEOUT=2 \
      bad "a machine that does not power off" \
      "did not power off within 2 s (FWEMU_MACHINE_TIMEOUT=SECONDS raises the limit); its ROM wrote nothing; last serial line: (nothing)" \
      recovery --machine qemu a.img
    # fwemu's own choice: one line with its reason; on a host whose KVM is
    # kvm_pvm (32-bit guest code emulated) or whose /dev/kvm cannot be
    # opened, TCG.
    Choice=$(env -u FWEMU_QEMU_ACCEL "$Fwemu" recovery --machine qemu a.img 2>&1 >/dev/null | grep "$AccelLine")
    Want="accelerator @(kvm|tcg): ?*"
    if [ -e /sys/module/kvm_pvm ] || ! [ -r /dev/kvm ] || ! [ -w /dev/kvm ]; then
      Want="accelerator tcg: ?*"
    fi
    if [ "$(wc -l <<<"$Choice")" -ne 1 ] || [[ "$Choice" != *$Want ]]; then
      echo "FAIL: fwemu's own choice of accelerator: $Choice"
      exit 1
    fi
    echo "chosen: ${Choice#*machine: }"
    FWEMU_QEMU_ACCEL=hvf bad "an unknown accelerator" "FWEMU_QEMU_ACCEL wants kvm or tcg" recovery --machine qemu a.img
    FWEMU_MACHINE_DISK_READS=udma bad "an unknown way to read the disks" "FWEMU_MACHINE_DISK_READS wants dma or pio" \
      recovery --machine qemu a.img
    ;;
  *)
    echo "unknown case $Case"
    exit 2
    ;;
esac
exit 0
