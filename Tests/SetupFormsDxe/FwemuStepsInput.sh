#!/usr/bin/env bash
# fwemu setup's browser steps held to what a user at the browser could do:
# a password save that fails is reported (its status, exit 1) and nothing is
# lost; answers can come from a file descriptor instead of the command line;
# entered text must be strict UTF-8; FORMSET:QID reaches a question that
# several formsets declare, and a bare id that is ambiguous is refused; --set
# takes only the values of the question's options and range.
#   FwemuStepsInput.sh FWEMU
set -uo pipefail
Fwemu=$1
source "$(dirname "${BASH_SOURCE[0]}")/../Tools/TestSupport.sh"
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT
expect_line() {  # LABEL OUTPUT LINE
  grep -qxF -- "$3" <<<"$2" || fail "$1: no line '$3' in:
$2"
}
Secret=Adm1nFirst9
setup() { "$Fwemu" setup --no-browser "$@"; }

# Adds a non-volatile variable record to a variable file (its header's
# count, size and CRC-32 updated): what another writer could have planted.
plant() {  # FILE GUID-BYTES-HEX ATTRIBUTES NAME DATA-HEX
  python3 - "$@" <<'EOF'
import struct, sys, zlib
path, guid, attributes, name, data = sys.argv[1:]
raw = open(path, 'rb').read()
magic, version, count, size, crc = struct.unpack('<8sIIII', raw[:24])
payload = raw[24:24 + size]
text = (name + '\0').encode('utf-16-le')
value = bytes.fromhex(data)
payload += bytes.fromhex(guid) + struct.pack('<III', int(attributes, 0), len(text), len(value)) + text + value
open(path, 'wb').write(struct.pack('<8sIIII', magic, version, count + 1, len(payload), zlib.crc32(payload)) + payload)
EOF
}

# --- A password save that cannot be written ----------------------------------
# A "PasswordHashes" of the right form but other attributes: the service's
# write of the new password is refused.
Vars=$Work/planted.vars
setup --vars "$Vars" >/dev/null || fail "a first run makes the variable file"
ServiceGuid=3B5C2A4E618F274D9B0E53C1A7D9E402
Record=0100000002000000$(printf '0%.0s' $(seq 1 224))
plant "$Vars" "$ServiceGuid" 7 PasswordHashes "$Record"
Out=$(setup --vars "$Vars" --callback 0x2027 --popup-input-fd 3 --popup-input-fd 3 --save 3<<<"$Secret
$Secret" 2>"$Work/err")
Status=$?
[ "$Status" = 1 ] || fail "a failed password save exits 1, not $Status"
expect_line "failed password save" "$Out" "save status Invalid Parameter"
grep -qF "the passwords were not saved (Invalid Parameter); they stay pending" "$Work/err" ||
  fail "failed password save: no error line in: $(cat "$Work/err")"
Out=$(setup --vars "$Vars" --dump-vars)
expect_line "failed password save" "$Out" \
  "var 4E2A5C3B-8F61-4D27-9B0E-53C1A7D9E402 PasswordHashes attr 0x7 size 120 data ${Record^^}"

# The same through the forms browser's keys (F10 saves): exit 1, the line.
Typed=$(for ((I = 0; I < ${#Secret}; I++)); do printf '%s ' "${Secret:I:1}"; done)
Keys="right enter ${Typed}enter ${Typed}enter f10"
"$Fwemu" setup --vars "$Vars" --keys "$Keys" >/dev/null 2>"$Work/err"
Status=$?
[ "$Status" = 1 ] || fail "a failed password save from the browser exits 1, not $Status"
grep -qF "the passwords were not saved (Invalid Parameter); they stay pending" "$Work/err" ||
  fail "failed password save from the browser: no error line in: $(cat "$Work/err")"

# --- A routed minimum length outside the form's range 4 to 32 -------------
# The service then holds to the default minimum of 8: a 1-character password
# is refused by the policy and nothing is pending.
hexname() { local Out="" C; for ((I = 0; I < ${#1}; I++)); do C=${1:I:1}; Out+=$(printf '%04x' "'$C"); done; echo "$Out"; }
for Minimum in 0000 0001 0021; do
  Route="GUID=ce9e3bfbba4a3349b49db4d67d892351&NAME=$(hexname KV_SecurityOptions)&PATH=00&OFFSET=0&WIDTH=2&VALUE=$Minimum"
  Out=$(setup --route "$Route" --callback 0x2027 --popup-input a --popup-input a --popup-option 0 --save 2>&1)
  expect_line "routed minimum $Minimum" "$Out" "callback 0x2027 changed status Security Violation"
  Out=$(setup --route "$Route" --callback 0x2027 --popup-input Eight888 --popup-input Eight888 --save 2>/dev/null)
  expect_line "routed minimum $Minimum, eight characters" "$Out" "callback 0x2027 changed status Success"
done

# --- Answers from a file descriptor -------------------------------------------
# The secret never stands in the command line; standard input serves as well.
Vars=$Work/fd.vars
Out=$(setup --vars "$Vars" --callback 0x2027 --popup-input-fd 0 --popup-input-fd 0 --save <<<"$Secret
$Secret") || fail "create through standard input: exit status"
expect_line "create through standard input" "$Out" "save status Success"
grep -qF -- "$Secret" <<<"$Out" && fail "create through standard input: the password in the output"
# The saved password is the one given: a change with it as the old one
# gets to the new-password prompt (the board's entry prompt takes it first).
Out=$(setup --vars "$Vars" --callback 0x2015 --popup-input-fd 3 --popup-input-fd 3 --popup-cancel 3<<<"$Secret
$Secret")
expect_line "the password from standard input was stored" "$Out" \
  "dialog Change BIOS Administrator Password | Please type in your new password"

for Case in "9|not an open file descriptor" "x|--popup-input-fd takes an open file descriptor number" \
  "EMPTY|no answer line left" "LONG|an answer line longer than 1024 bytes"; do
  Fd=${Case%%|*} Why=${Case#*|}
  case $Fd in
    EMPTY) Err=$(setup --popup-input-fd 0 </dev/null 2>&1 >/dev/null) ;;
    LONG) Err=$(setup --popup-input-fd 0 2>&1 >/dev/null < <(head -c 1025 /dev/zero | tr '\0' a)) ;;
    *) Err=$(setup --popup-input-fd "$Fd" 2>&1 >/dev/null) ;;
  esac
  Status=$?
  [ "$Status" = 2 ] || fail "--popup-input-fd $Fd: exit $Status, not 2"
  grep -qF -- "$Why" <<<"$Err" || fail "--popup-input-fd $Fd: no '$Why' in '$Err'"
done
# Each option takes one line, in turn, whatever else is queued between.
Out=$(setup --callback 0x2027 --popup-input-fd 3 --popup-empty 2>/dev/null 3<<<"$Secret
unused")
expect_line "one line per option" "$Out" \
  "dialog BIOS Administrator Password | Passwords must contain characters.  Please try again. | options OK"

# --- Strict UTF-8 in answers --------------------------------------------------
for Bad in $'C0 80|a\xC0\x80b' $'FF|ab\xFF' $'cut short|ab\xE2\x82' $'surrogate|\xED\xA0\x80' \
  $'above U+10FFFF|\xF4\x90\x80\x80' $'lone continuation|\x80'; do
  Label=${Bad%%|*} Text=${Bad#*|}
  Err=$(setup --callback 0x2027 --popup-input "$Text" --popup-empty 2>&1 >/dev/null)
  Status=$?
  [ "$Status" = 2 ] || fail "answer with $Label: exit $Status, not 2"
  grep -qF "is not valid UTF-8" <<<"$Err" || fail "answer with $Label: no UTF-8 line in '$Err'"
  Err=$(setup --callback 0x2027 --popup-input-fd 3 --popup-empty 2>&1 >/dev/null 3<<<"$Text")
  grep -qF "is not valid UTF-8" <<<"$Err" || fail "answer with $Label from a descriptor: '$Err'"
done
Err=$(setup --callback 0x2027 --popup-input-fd 3 --popup-empty 2>&1 >/dev/null 3< <(printf 'ab\0cd\n'))
grep -qF "is not valid UTF-8" <<<"$Err" || fail "an answer holding a NUL byte: '$Err'"
setup --callback 0x2027 --popup-input "Grüße€😀" --popup-empty >/dev/null 2>&1 || fail "valid UTF-8 is taken"
Err=$(setup --keys $'\xC0\x80' 2>&1 >/dev/null)
grep -qF "unknown key" <<<"$Err" || fail "an invalid key byte is refused: '$Err'"

# --- FORMSET:QID and ambiguous ids ------------------------------------------
Err=$(setup --set 0x0009=12 2>&1 >/dev/null)
[ $? = 2 ] || fail "an ambiguous bare id exits 2"
grep -qF -- "--set 0x0009: the question is declared in several formsets (Advanced, Security, Main); name one as FORMSET:0x0009" \
  <<<"$Err" || fail "ambiguous --set: '$Err'"
Err=$(setup --callback 0x0009 2>&1 >/dev/null)
grep -qF "declared in several formsets (Advanced, Security, Main)" <<<"$Err" || fail "ambiguous --callback: '$Err'"
Out=$(setup --set Security:0x0009=12 --save --dump-vars) || fail "Security:0x0009: exit status"
expect_line "Security:0x0009" "$Out" "save status Success"
grep -qE "^var FB3B9ECE-4ABA-4933-B49D-B4D67D892351 KV_SecurityOptions attr 0x7 size 15 data 0C00" <<<"$Out" ||
  fail "Security:0x0009=12 is the password minimum length: $Out"
for Case in "--set Main:0x2027=1|the Main formset declares no such question" \
  "--callback Main:0x2027|the Main formset declares no such question" \
  "--set Bios:0x0009=1|--set takes [FORMSET:]QID=VALUE" "--callback security:0x0009|--callback takes [FORMSET:]QID"; do
  Args=${Case%%|*} Why=${Case#*|}
  # shellcheck disable=SC2086 # (the option and its value)
  Err=$(setup $Args 2>&1 >/dev/null)
  grep -qF -- "$Why" <<<"$Err" || fail "$Args: no '$Why' in '$Err'"
done
Out=$(setup --callback Security:0x2027 --popup-cancel) || fail "--callback Security:0x2027: exit status"
expect_line "--callback Security:0x2027" "$Out" "callback 0x2027 changed status Aborted"

# --- --set held to the question's options and range -------------------------
for Case in "Security:0x0009=3|outside the question's range 4 to 32" "Security:0x0009=4|" "Security:0x0009=32|" \
  "Security:0x0009=33|outside the question's range 4 to 32" "0x03F3=23|" "0x03F3=24|outside the question's range 0 to 23" \
  "0x03F3=99|outside the question's range 0 to 23" "0x301A=2|" "0x301A=3|not one of the question's options (0, 1, 2)" \
  "Security:0x000E=1|" "Security:0x000E=2|a checkbox is 0 or 1" "Security:0x000E=255|a checkbox is 0 or 1" \
  "0x03F3=65536|wider than the question's 2 bytes" "Security:0x000E=256|wider than the question's 1 byte"; do
  Set=${Case%%|*} Why=${Case#*|}
  Out=$(setup --set "$Set" --save 2>"$Work/err")
  Status=$?
  if [ -z "$Why" ]; then
    [ "$Status" = 0 ] || fail "--set $Set is taken: exit $Status, $(cat "$Work/err")"
    expect_line "--set $Set" "$Out" "save status Success"
  else
    [ "$Status" = 2 ] || fail "--set $Set: exit $Status, not 2"
    grep -qxF -- "fwemu: setup: --set $Set: $Why" "$Work/err" || fail "--set $Set: no '$Why' in '$(cat "$Work/err")'"
    grep -q "save status" <<<"$Out" && fail "--set $Set: saved after a refused value"
  fi
done

[ "$Failures" = 0 ] && echo "all passed"
exit $((Failures > 0))
