#!/usr/bin/env bash
# The exit-status rule of every fwemu command, one case of each status a
# command can give: 0 the run did what was asked; 1 the module reported an
# error, found nothing, or an expected event is missing; 2 bad use,
# unreadable input or an unreachable peer; 70 a firmware image crashed.
#   ExitStatus.sh FWEMU FIRMWARE_DIR
set -uo pipefail
Fwemu=$(realpath "$1")
Firmware=$(realpath "$2")
source "$(dirname "${BASH_SOURCE[0]}")/TestSupport.sh"
require_tools "this test needs it to make disk images" mkfs.fat mcopy mmd
enter_scratch

# A floppy with the capsule where the module looks, and one without.
head -c 5000 /dev/urandom >capsule.bin
for Image in found empty; do
  truncate -s 1440K $Image.img
  mkfs.fat -F 12 $Image.img >/dev/null
  mmd -i $Image.img ::/EFI ::/EFI/KV ::/EFI/KV/BIOS ::/EFI/KV/BIOS/CURRENT
done
mcopy -i found.img capsule.bin ::/EFI/KV/BIOS/CURRENT/R07_0245.BIN
head -c 4096 /dev/urandom >not-an-image.bin

# The setup driver image with its entry replaced by a write to address 0:
# a fault of the image itself.
crashing_image() {
  local Source=$1 Out=$2
  u32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
  u16() { od -An -tu2 -j "$2" -N2 "$1" | tr -d ' '; }
  local Pe Entry Sections OptionalSize Table Index At Va Size Raw
  Pe=$(u32 "$Source" 60)
  Entry=$(u32 "$Source" $((Pe + 40)))
  Sections=$(u16 "$Source" $((Pe + 6)))
  OptionalSize=$(u16 "$Source" $((Pe + 20)))
  Table=$((Pe + 24 + OptionalSize))
  for ((Index = 0; Index < Sections; Index++)); do
    At=$((Table + 40 * Index))
    Va=$(u32 "$Source" $((At + 12)))
    Size=$(u32 "$Source" $((At + 16)))
    Raw=$(u32 "$Source" $((At + 20)))
    if [ "$Entry" -ge "$Va" ] && [ "$Entry" -lt $((Va + Size)) ]; then
      cp "$Source" "$Out"
      # xor eax, eax; mov [rax], eax
      printf '\x31\xc0\x89\x00' | dd of="$Out" bs=1 seek=$((Raw + Entry - Va)) conv=notrunc status=none
      return 0
    fi
  done
  return 1
}
crashing_image "$Firmware/SetupFormsDxe.efi" crashing.efi || fail "the entry point of SetupFormsDxe.efi is in no section"

# command | expected status | what the case is | arguments
Cases=(
  "image|0|a firmware image|$Firmware/FatRecoveryPei.efi"
  "image|2|a file that is no PE image|not-an-image.bin"
  "image|2|an unknown option|--frobnicate $Firmware/FatRecoveryPei.efi"
  "recovery|0|a capsule found|floppy:found.img"
  "recovery|0|a capsule found and loaded|floppy:found.img --load 0 --out loaded.bin"
  "recovery|1|no capsule on the disk|floppy:empty.img"
  "recovery|1|a load where no capsule was found|floppy:empty.img --load 0 --out nothing.bin"
  "recovery|2|an unknown device type|bogus:found.img"
  "recovery|2|a missing image|floppy:missing.img"
  "recovery|2|a capsule that does not exist|floppy:found.img --load 1 --out loaded.bin"
  "measure|0|a normal boot on the built-in TPM|"
  "measure|0|a deactivated TPM|--deactivated"
  "measure|1|a TPM left unstarted by policy|--policy 0"
  "measure|2|a TPM that cannot be reached|--tpm swtpm:1:2"
  "measure|2|an unknown option|--frobnicate"
  "setup|0|the driver's entry|--no-browser"
  "setup|1|the driver's entry fails|--no-browser --fail-formset 0"
  "setup|2|an unknown option|--no-browser --frobnicate"
  "setup|2|the browser without a terminal|"
  "setup|70|the driver image crashes|--no-browser --image crashing.efi"
)
for Case in "${Cases[@]}"; do
  IFS='|' read -r Command Expected What Arguments <<<"$Case"
  # shellcheck disable=SC2086 # the arguments are words
  timeout 60 "$Fwemu" "$Command" $Arguments </dev/null >out.txt 2>err.txt
  Status=$?
  if [ "$Status" != "$Expected" ]; then
    fail "$Command, $What: exit status $Status, not $Expected ($(head -n 1 err.txt))"
  fi
  # Bad use and a crash say why on stderr, in a line of fwemu's own.
  if { [ "$Expected" = 2 ] || [ "$Expected" = 70 ]; } && ! grep -q '^fwemu: ' err.txt; then
    fail "$Command, $What: no error line on stderr"
  fi
done
cmp -s loaded.bin capsule.bin || fail "the loaded capsule is not the file copied in"

# Each command's --help states the rule for it once (a second statement
# would be one that has gone stale).
for Command in image recovery measure setup; do
  Statements=$("$Fwemu" "$Command" --help | grep -c '^  Exit ')
  [ "$Statements" = 1 ] || fail "$Command --help states its exit statuses $Statements times"
done

# A file name or argument with control characters is echoed escaped, in an
# error line of any command as in the image's own line: it can neither
# forge a line nor drive the terminal.
Odd=$'odd\e[2J\nforged'
cp "$Firmware/FatRecoveryPei.efi" "$Odd.efi"
Escaped='odd\x1B[2J\x0Aforged'
escaped() {
  local Expected=$1 What
  shift
  What=$(printf '%q ' "$@")
  timeout 60 "$Fwemu" "$@" </dev/null >out.txt 2>err.txt
  if LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' out.txt err.txt || grep -q '^forged' out.txt err.txt; then
    fail "$What: a control character printed as it is: $(cat -v out.txt err.txt | head -n 3)"
  fi
  grep -qF -- "$Expected" out.txt err.txt || fail "$What: no '$Expected' in: $(head -n 2 out.txt err.txt)"
}
escaped "image $Escaped.efi machine " image "$Odd.efi"
escaped "fwemu: image: cannot read image $Escaped.missing" image "$Odd.missing"
escaped "fwemu: recovery: cannot read image $Escaped" recovery "floppy:$Odd"
escaped "fwemu: measure: cannot read region A $Escaped" measure --region-a "$Odd"
escaped "fwemu: setup: unknown option --$Escaped" setup --no-browser "--$Odd"
escaped "fwemu: setup: --lang $Escaped is not a language" setup --keys "" --lang "$Odd"

finish "every command keeps the exit-status rule"
