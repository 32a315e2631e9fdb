#!/usr/bin/env bash
# --trace: the platform's records on stderr as they happen, one "trace" line
# each, without changing what the command prints on stdout or its exit
# status; a password only by its length; nothing at all without --trace.
#   Trace.sh FWEMU
set -uo pipefail
Fwemu=$(realpath "$1")
source "$(dirname "${BASH_SOURCE[0]}")/TestSupport.sh"
require_tools "this test needs it for the sample image" mkfs.fat mcopy mmd sfdisk
enter_scratch

# Runs fwemu ARGS twice, without and with --trace; both must print the same
# on stdout and exit alike, and the traced run's stderr is the plain run's
# with trace lines added. Leaves the trace in trace.txt and stdout in out.txt.
traced() {
  "$Fwemu" "$@" >plain.txt 2>plain.err
  local Plain=$?
  "$Fwemu" "$@" --trace >out.txt 2>trace.txt
  local Traced=$?
  [ "$Plain" = "$Traced" ] || fail "$*: exit $Plain, with --trace $Traced"
  cmp -s plain.txt out.txt || fail "$*: --trace changed stdout"
  ! grep -q '^trace ' plain.err || fail "$*: trace lines without --trace"
  [ "$(grep -v '^trace ' trace.txt)" = "$(cat plain.err)" ] || fail "$*: --trace changed the error lines"
}

# A recovery load: its block reads, each naming device, LBA, blocks and status.
traced recovery --demo --load 0 --out capsule.bin
grep -qE '^trace readblocks device 0 lba [0-9]+ blocks [0-9]+ bytes [0-9]+ status Success$' trace.txt ||
  fail "recovery: no block reads traced: $(head -n 3 trace.txt)"
# The load's own reads are among them: at least as many as it counts.
"$Fwemu" recovery --demo --load 0 --out capsule.bin --stats --trace >out.txt 2>trace.txt
Calls=$(awk '$1 == "stats" && $2 == "readblocks" { print $3 }' out.txt)
[ "$(grep -c '^trace readblocks ' trace.txt)" -gt "${Calls:-0}" ] || fail "recovery: fewer traced reads than the load's $Calls"
grep -q '^trace ppi install ' trace.txt || fail "recovery: no PPI installs traced"

# A measure run: every TPM command the TIS executed, with its response.
traced measure
Commands=$(awk '$1 == "tis" { print $3 }' out.txt)
[ "$(grep -c '^trace tpm command ordinal 0x[0-9A-F]\{8\} bytes [0-9]*$' trace.txt)" = "$Commands" ] ||
  fail "measure: $(grep -c '^trace tpm command' trace.txt) commands traced, the TIS executed $Commands"
[ "$(grep -c '^trace tpm response returncode 0x[0-9A-F]\{8\} bytes [0-9]*$' trace.txt)" = "$Commands" ] ||
  fail "measure: responses traced: $(grep -c '^trace tpm response' trace.txt)"
grep -q '^trace notification .* status Success$' trace.txt || fail "measure: no notification traced"

# A TPM error the module reports: its status code appears as it happens.
traced measure --policy 0
grep -qE '^trace statuscode type 0x[0-9A-F]{8} value 0x[0-9A-F]{8} instance [0-9]+$' trace.txt ||
  fail "measure --policy 0: no status code traced"

# The setup driver: variable accesses and, for a new administrator password,
# its dialogs with the password's length only, and the callbacks.
Secret='Tr4ce-Secret#9'
traced setup --no-browser --callback 0x2027 --popup-input "$Secret" --popup-input "$Secret" --save
grep -qE '^trace variable (get|set) [A-Za-z]+ [0-9A-F-]{36} size [0-9]+ status ' trace.txt ||
  fail "setup: no variable access traced"
[ "$(grep -c '^trace dialog password .*answer text (14 characters)' trace.txt)" = 2 ] ||
  fail "setup: the password dialogs traced: $(grep '^trace dialog' trace.txt)"
grep -q '^trace callback qid 0x2027 action changed ' trace.txt || fail "setup: the CHANGED callback not traced"
! grep -qF "$Secret" trace.txt out.txt || fail "setup: the password appears in the output"

# The board's entry prompt once an administrator password is stored: traced
# like the driver's dialogs, the typed password by its length only.
"$Fwemu" setup --no-browser --vars entry.vars --callback 0x2027 --popup-input "$Secret" --popup-input "$Secret" \
  --save >/dev/null 2>&1 || fail "setup: the administrator password for the entry prompt was not saved"
"$Fwemu" setup --no-browser --vars entry.vars --popup-input "$Secret" --trace >out.txt 2>trace.txt
grep -q '^trace dialog password title "BIOS Administrator Password" .*answer text (14 characters)' trace.txt ||
  fail "setup: the board's entry prompt not traced: $(grep '^trace dialog' trace.txt)"
! grep -qF "$Secret" trace.txt out.txt || fail "setup: the entry prompt's password appears in the output"

# --version names the project version and a commit.
"$Fwemu" --version | grep -qE '^fwemu [0-9]+\.[0-9]+\.[0-9]+ commit ([0-9a-f]{12}(\+changes)?|unknown)$' ||
  fail "--version printed: $("$Fwemu" --version)"

finish "--trace shows the platform's records"
