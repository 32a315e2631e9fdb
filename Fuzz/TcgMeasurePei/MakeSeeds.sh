#!/usr/bin/env bash
# Seed corpora of the TPM module's fuzz targets, written from the layouts
# their inputs have (see the head of each target's source).
#   MakeSeeds.sh CORPUS TisTransportFuzz|PeiPhaseFuzz
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../SeedBytes.sh"
Corpus=$1
Target=$2
rm -rf "$Corpus"
mkdir -p "$Corpus"

# A TPM response: tag, paramSize, return code, then the given body.
response() {  # response CODE BODYHEX
  local Body=${2:-}
  Body=${Body//[[:space:]]/}
  printf '%s%s%s%s' "00c4" "$(be32 $((10 + ${#Body} / 2)))" "$(be32 "$1")" "$Body"
}

case $Target in
TisTransportFuzz)
  # Byte 0 how the registers answer after the input (01: a TPM that is ready
  # at once), byte 1 the number of commands less one, one byte per command
  # (0 permanent flags, 1 Extend, 2 start-up, 0a start-up after S3,
  # 3 physical presence, 4 self-test, 5 locality, 2e a raw exchange into 10
  # bytes); then one input byte answers each register read of the
  # transport: the access register (not "no TPM"), the locality grant,
  # commandReady, a burst count, Expect cleared, dataAvail, a burst count
  # and the response bytes.
  exchange() {  # exchange BURST RESPONSEHEX: one exchange answered in full
    printf '%s' "a0 40 $(le16 "$1") 80 90 $(le16 "$1") $2"
  }
  Flags="$(be32 22) 001f $(repeat 20 00)"
  FlagsAnswer=$(exchange 64 "$(response 0 "$Flags")")
  seed "$Corpus" flags 01 00 00 a1 "$FlagsAnswer"
  seed "$Corpus" flags-locked 01 00 00 a1 "$(exchange 64 "$(response 0 "$(be32 22) 001f 00 00 00 00 01 00 00 00 $(repeat 12 00)")")"
  seed "$Corpus" extend 01 00 01 a1 "$(exchange 64 "$(response 0 "$(repeat 20 5a)")")"
  seed "$Corpus" extend-pcr-17 01 00 89 a1 "$(exchange 64 "$(response 0 "$(repeat 20 5a)")")"
  # A start-up on a TPM that does not report its flags: refused, then the
  # start-up itself.
  seed "$Corpus" startup 01 00 02 a1 "$(exchange 64 "$(response 0x26)")" "$(exchange 64 "$(response 0)")"
  seed "$Corpus" startup-postinit 01 00 02 a1 "$(exchange 64 "$(response 0x26)")" "$(exchange 64 "$(response 0x26)")"
  seed "$Corpus" startup-s3 01 00 0a a1 "$(exchange 64 "$(response 0)")"
  seed "$Corpus" presence 01 00 03 a1 "$(exchange 64 "$(response 0)")"
  seed "$Corpus" self-test 01 00 04 a1 "$(exchange 64 "$(response 0)")"
  seed "$Corpus" raw 01 00 2e a1 "$(exchange 64 "$(response 0)")"
  Bytewise=""
  for Byte in $(response 0 | sed 's/../& /g'); do
    Bytewise+="0100$Byte"
  done
  seed "$Corpus" raw-burst-1 01 00 2e a1 "a0 40 $(le16 64) 80 90 $Bytewise"
  # Four commands in a row: flags, Extend, self-test, physical presence.
  seed "$Corpus" sequence 01 03 00 01 04 03 a1 "$FlagsAnswer" "$(exchange 64 "$(response 0 "$(repeat 20 5a)")")" \
    "$(exchange 64 "$(response 0)")" "$(exchange 64 "$(response 0)")"
  # A TPM that is slow to grant the locality and to answer.
  seed "$Corpus" slow 01 00 04 a1 "00 00 00 a0 00 40 0000 0000 $(le16 64) 08 80 00 00 90 $(le16 64) $(response 0)"
  # A TPM that goes away after granting the locality.
  seed "$Corpus" gone 00 00 04 a1 a0
  ;;
PeiPhaseFuzz)
  # Bytes 0-7: boot mode, policy, permanent flags, status-bit timing; then
  # one byte per command (0: answered by the TPM as it is).
  seed "$Corpus" normal-boot 00 04 00 00 00 00 00 00
  seed "$Corpus" no-lock 00 00 00 00 00 00 00 00
  seed "$Corpus" s3-resume 03 04 00 00 00 00 00 00
  seed "$Corpus" recovery 04 04 00 00 00 00 00 00
  seed "$Corpus" flash-update 05 04 00 00 00 00 00 00
  seed "$Corpus" lifetime-locked 00 04 01 00 00 00 00 00
  seed "$Corpus" command-enable 00 04 03 00 00 00 00 00
  seed "$Corpus" deactivated 00 04 04 00 00 00 00 00
  seed "$Corpus" skip-lock 00 1c 00 00 00 00 00 00
  seed "$Corpus" keep-lock 00 0c 00 00 00 00 00 00
  seed "$Corpus" other-init-policy 01 07 00 00 00 00 00 00
  seed "$Corpus" slow-tpm 00 04 00 02 02 02 00 00
  seed "$Corpus" one-byte-bursts 00 04 00 00 00 00 01 00
  seed "$Corpus" no-tpm 00 04 00 00 00 00 00 07
  # The start-up refused as already done (TPM_INVALID_POSTINIT), then the
  # rest answered.
  seed "$Corpus" startup-postinit 00 04 00 00 00 00 00 00 01 04
  # The first answer with another tag; the first never answered.
  seed "$Corpus" damaged-tag 00 04 00 00 00 00 00 00 02 00 c1
  seed "$Corpus" no-answer 00 04 00 00 00 00 00 00 f8
  ;;
*)
  echo "MakeSeeds.sh: no seeds for $Target" >&2
  exit 2
  ;;
esac
