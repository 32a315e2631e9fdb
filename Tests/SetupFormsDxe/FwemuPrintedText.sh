#!/usr/bin/env bash
# Text from outside (SMBIOS strings, variable names, typed answers, tags) is
# printed by fwemu setup with its control characters escaped, so that no
# such text can forge a line of the output or drive the terminal.
#   FwemuPrintedText.sh FWEMU
set -uo pipefail
Fwemu=$1
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT
Failures=0
fail() { echo "FAIL: $*"; Failures=$((Failures + 1)); }

# An SMBIOS dump whose product name breaks a line and clears the screen, and
# a variable store whose one variable's name does the same.
python3 - "$Work" <<'PY'
import struct, sys, zlib
work = sys.argv[1]
def record(kind, handle, formatted, strings):
    head = bytes([kind, 4 + len(formatted)]) + struct.pack('<H', handle) + formatted
    return head + (b''.join(s + b'\0' for s in strings) + b'\0' if strings else b'\0\0')
table = record(1, 1, bytes([1, 2, 3, 4]) + bytes(16) + bytes([6, 0, 0]),
               [b'Maker', b'Board\nitem 4 forged\x1b[2J', b'1.0', b'SN1']) + record(127, 0xFEFF, b'', [])
entry = bytearray(0x18)
entry[0:5] = b'_SM3_'; entry[6] = 0x18; entry[7] = 3; entry[8] = 2; entry[10] = 1
struct.pack_into('<I', entry, 12, len(table)); struct.pack_into('<Q', entry, 16, 0x20)
entry[5] = (-sum(entry)) & 0xFF
open(work + '/forged.smbios', 'wb').write(bytes(entry) + bytes(8) + table)
name = 'Evil\nvar forged\x1b]0;title\x07'.encode('utf-16-le') + b'\0\0'
payload = bytes(range(16)) + struct.pack('<III', 7, len(name), 1) + name + b'\x01'
open(work + '/forged.vars', 'wb').write(b'FWEMUVAR' + struct.pack('<IIII', 1, 1, len(payload), zlib.crc32(payload)) + payload)
PY

# Every printed line must be free of control characters; the expected line
# (a fixed string) must be there as one line.
check() {
  local What=$1 Expected=$2 Out=$3
  if LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' <<<"$Out"; then
    fail "$What: control characters printed: $(cat -v <<<"$Out" | head -3)"
  fi
  grep -qxF -- "$Expected" <<<"$Out" || fail "$What: no line '$Expected' in: $(cat -v <<<"$Out" | head -5)"
  grep -q 'forged' <<<"$(grep -vxF -- "$Expected" <<<"$Out")" && fail "$What: a forged line was printed"
}

Out=$("$Fwemu" setup --no-browser --smbios "$Work/forged.smbios" --system-info-ready --dump-items 2>&1)
check "SMBIOS string" 'item 3 Board\x0Aitem 4 forged\x1B[2J' "$Out"

Out=$("$Fwemu" setup --no-browser --vars "$Work/forged.vars" --dump-vars 2>&1 | grep 'Evil')
check "variable name" \
  'var 03020100-0504-0706-0809-0A0B0C0D0E0F Evil\x0Avar forged\x1B]0;title\x07 attr 0x7 size 1 data 01' "$Out"

# A typed asset tag: the answer, then the tag shown as the current setting
# by the next edit (which has no answer queued and says so on stderr).
Out=$("$Fwemu" setup --no-browser --callback 0x2000 --popup-input $'tag\e[2J\nforged' --callback 0x2000 2>&1)
Tag='tag\x1B[2J\x0Aforged'
Answer=$(grep '^dialog .*| answer ' <<<"$Out")
check "typed answer" "dialog  | Asset Tracking Number |  | Current Setting:  |  | Press the space key followed by the enter key to clear current setting | answer $Tag" "$Answer"
Shown=$(grep -v '| answer ' <<<"$Out" | grep '^dialog ' | head -1)
check "tag text" "dialog  | Asset Tracking Number |  | Current Setting: $Tag |  | Press the space key followed by the enter key to clear current setting" "$Shown"
Fault=$(grep '^fwemu: setup: dialog without a fitting answer' <<<"$Out")
[[ $Fault == *"Current Setting: $Tag"* ]] || fail "the unanswered dialog's line does not show the tag escaped: $Fault"
LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' <<<"$Out" && fail "control characters printed: $(cat -v <<<"$Out")"

[ "$Failures" -eq 0 ] || { echo "$Failures check(s) failed"; exit 1; }
echo "all printed-text checks passed"
