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
  # Byte 0 picks the command; then one input byte answers each register read
  # of the transport: the access register (not "no TPM"), the locality
  # grant, commandReady, a burst count, Expect cleared, dataAvail, a burst
  # count and the response bytes.
  exchange() {  # exchange BURST RESPONSEHEX: one exchange answered in full
    printf '%s' "a1 a0 40 $(le16 "$1") 80 90 $(le16 "$1") $2"
  }
  Flags="$(be32 22) 001f $(repeat 20 00)"
  seed "$Corpus" flags 00 "$(exchange 64 "$(response 0 "$Flags")")"
  seed "$Corpus" flags-locked 00 "$(exchange 64 "$(response 0 "$(be32 22) 001f 00 00 00 00 01 00 00 00 $(repeat 12 00)")")"
  seed "$Corpus" extend 01 "$(exchange 64 "$(response 0 "$(repeat 20 5a)")")"
  seed "$Corpus" startup 02 "$(exchange 64 "$(response 0)")"
  seed "$Corpus" startup-postinit 02 "$(exchange 64 "$(response 0x26)")"
  seed "$Corpus" presence 03 "$(exchange 64 "$(response 0)")"
  # The raw exchange with a 10-byte response buffer (byte 0 40: command 4,
  # limit 10), and one byte per burst.
  seed "$Corpus" raw 28 "$(exchange 64 "$(response 0)")"
  Bytewise=""
  for Byte in $(response 0 | sed 's/../& /g'); do
    Bytewise+="0100$Byte"
  done
  seed "$Corpus" raw-burst-1 28 "a1 a0 40 $(le16 64) 80 90 $Bytewise"
  # A TPM that is slow to grant the locality and to answer.
  seed "$Corpus" slow 02 "a1 00 00 00 a0 00 40 0000 0000 $(le16 64) 08 80 00 00 90 $(le16 64) $(response 0)"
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
