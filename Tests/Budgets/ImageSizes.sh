#!/usr/bin/env bash
# The firmware images' file sizes (what they take in the flash part), each
# held to today's size plus 5 %.
#   ImageSizes.sh IMAGE_DIR
set -uo pipefail
ImageDir=$1
source "$(dirname "${BASH_SOURCE[0]}")/Budget.sh"

# Image, today's size in bytes.
Baselines=(
  SetupFormsDxe.efi 759808  # the English help texts of every question, then the translations
  FatRecoveryPei.efi 18944
  TcgMeasurePei.efi 13312
)
for ((Index = 0; Index < ${#Baselines[@]}; Index += 2)); do
  Image=${Baselines[Index]}
  hold "size $Image" "$(stat -c %s "$ImageDir/$Image" 2>/dev/null)" "${Baselines[Index + 1]}" 5 bytes
done
[ "$BudgetFailures" -eq 0 ] || { echo "$BudgetFailures image size(s) over budget or missing"; exit 1; }
