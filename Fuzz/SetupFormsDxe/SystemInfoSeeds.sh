#!/usr/bin/env bash
# Seeds of SystemInfoFuzz: the shared SMBIOS dumps, copied into the corpus
# folder (the fuzzer adds its finds there; the shared folder stays as it is).
#   SystemInfoSeeds.sh CORPUS SHARED_DIR
set -euo pipefail
mkdir -p "$1"
if [ -d "$2/fixtures/smbios" ]; then
  cp "$2"/fixtures/smbios/*.bin "$1"/
else
  echo "the shared SMBIOS dumps are not there ($2/fixtures/smbios); the fuzzer starts from nothing"
fi
