#!/usr/bin/env bash
# Makes the seed corpus of the recovery image fuzz target with the real
# tools: small FAT12, FAT16 and FAT32 volumes filled by mtools (long names,
# a capsule in each recovery folder), unpartitioned and inside MBR and GPT
# partitions. Images are cut after the last byte the module needs, so the
# fuzzer mutates what matters.
#   MakeSeeds.sh CORPUS_DIR
set -euo pipefail

Corpus=$1
for Tool in mkfs.fat mcopy mmd sfdisk; do
  if ! command -v "$Tool" >/dev/null && [ ! -x "/usr/sbin/$Tool" ] && [ ! -x "/sbin/$Tool" ]; then
    echo "$Tool is not installed (run Tools/install-deps.sh); the seed corpus is made with it"
    [ "${CI:-}" = "true" ] && exit 1
    exit 77
  fi
done
export PATH="$PATH:/usr/sbin:/sbin" MTOOLS_SKIP_CHECK=1
rm -rf "$Corpus"
mkdir -p "$Corpus"
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT

head -c 1500 /dev/zero | tr '\0' 'C' >"$Work/capsule"
head -c 300 /dev/zero | tr '\0' 'n' >"$Work/notes"

fill() {  # fill IMAGE[@@OFFSET]
  mmd -i "$1" ::/EFI ::/EFI/KV ::/EFI/KV/BIOS ::/EFI/KV/BIOS/CURRENT
  mmd -i "$1" ::/KAVORIN-DELTECH ::/KAVORIN-DELTECH/BIOS ::/KAVORIN-DELTECH/BIOS/CURRENT
  mcopy -i "$1" "$Work/notes" "::/EFI/KV/BIOS/CURRENT/Release notes for the update.txt"
  mcopy -i "$1" "$Work/capsule" ::/EFI/KV/BIOS/CURRENT/R07_0245.bin
  mcopy -i "$1" "$Work/capsule" ::/KAVORIN-DELTECH/BIOS/CURRENT/R07_0100.BIN
}

# volume NAME FATBITS KIB [mkfs options...]: a whole-disk volume.
volume() {
  local Name=$1 Bits=$2 KiB=$3
  shift 3
  truncate -s "${KiB}K" "$Work/$Name"
  mkfs.fat -F "$Bits" "$@" "$Work/$Name" >/dev/null 2>&1
  fill "$Work/$Name"
}

volume fat12.img 12 160 -s 1
volume fat16.img 16 2200 -s 1
volume fat32.img 32 34000 -s 1 -f 1 -R 2

# The same FAT12 volume inside an MBR and a GPT partition that start at
# sector 64.
for Label in dos gpt; do
  Disk="$Work/$Label.img"
  truncate -s 256K "$Disk"
  printf 'label: %s\nstart=64, size=320\n' "$Label" | sfdisk --no-reread --no-tell-kernel "$Disk" >/dev/null
  mkfs.fat -F 12 -s 1 --offset 64 "$Disk" 160 >/dev/null 2>&1
  fill "$Disk@@32768"
done

# Each image up to the end of its last used data: the seeds stay small.
cut_after_data() {  # cut_after_data IMAGE BYTES
  truncate -s "$2" "$1"
}
cut_after_data "$Work/fat16.img" $((96 * 1024))
cut_after_data "$Work/fat32.img" $((300 * 1024))
for Image in fat12 fat16 fat32 dos gpt; do
  cp "$Work/$Image.img" "$Corpus/$Image"
done
ls -l "$Corpus"
