# Helpers of the seed scripts (sourced): write seed files from hexadecimal
# text, so that every seed is readable in the script that makes it.
#   hex_bytes "00 c4 0a"   prints those bytes
#   le16 N, le32 N         N as 2 or 4 little-endian bytes, in hex
#   be16 N, be32 N         the same, big-endian
#   ascii TEXT             TEXT's bytes in hex (no terminator)
#   seed CORPUS NAME HEX...  writes the bytes of all HEX arguments to CORPUS/NAME

hex_bytes() {
  local Hex=${*//[[:space:]]/}
  local Escaped=""
  local I
  for ((I = 0; I < ${#Hex}; I += 2)); do
    Escaped+="\\x${Hex:I:2}"
  done
  printf '%b' "$Escaped"
}

le16() { printf '%02x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { printf '%02x%02x%02x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
be16() { printf '%02x%02x' $(($1 >> 8 & 255)) $(($1 & 255)); }
be32() { printf '%02x%02x%02x%02x' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)); }
ascii() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
# N copies of the byte in hex.
repeat() {
  local I Out=""
  for ((I = 0; I < $1; I++)); do Out+=$2; done
  printf '%s' "$Out"
}

seed() {
  local Corpus=$1 Name=$2
  shift 2
  hex_bytes "$*" >"$Corpus/$Name"
}
