#!/usr/bin/env bash
# fwemu setup with the forms browser: scripted keys and the written screen,
# the option refusals, the refusal of input that is not a terminal, and the
# interactive path in a real terminal (tmux): drawn, driven by keys, saved,
# and refused when the terminal is smaller than 80x25.
#   FwemuBrowser.sh FWEMU
set -uo pipefail
export LC_ALL=C.UTF-8
Fwemu=$1
Work=$(mktemp -d)
Socket="fwemu-browser-$$"
cleanup() {
  if command -v tmux >/dev/null; then tmux -L "$Socket" kill-server 2>/dev/null; fi
  rm -rf "$Work"
}
trap cleanup EXIT
Failures=0
fail() { echo "FAIL: $1"; Failures=$((Failures + 1)); }

# Scripted: the Main page, 80x25, the selected line marked, the key line last.
Out=$("$Fwemu" setup --keys "down" --screen "$Work/main.txt" </dev/null) || fail "scripted run exited non-zero"
grep -qx "browser running status Not started" <<<"$Out" || fail "no browser line: $Out"
[ "$(tail -n 1 <<<"$Out")" = "entry status Success" ] || fail "last line is not the entry status"
[ "$(wc -l <"$Work/main.txt")" = 25 ] || fail "the screen has not 25 lines"
while IFS= read -r Line; do
  [ "${#Line}" = 80 ] || { fail "a line is not 80 characters: '$Line'"; break; }
done < "$Work/main.txt"
grep -q '^>System Diagnostics' "$Work/main.txt" || fail "the second item is not selected: $(cat "$Work/main.txt")"
tail -n 1 "$Work/main.txt" | grep -q 'F9 Defaults  F10 Save and Exit' || fail "no key line at the bottom"
head -n 1 "$Work/main.txt" | grep -q ' Main   Security ' || fail "no page titles on the first line"

# A larger screen, another language, a sub-form and back.
"$Fwemu" setup --keys "down down enter" --size 100x30 --lang de-DE --screen "$Work/date.txt" >/dev/null ||
  fail "sized run exited non-zero"
[ "$(wc -l <"$Work/date.txt")" = 30 ] || fail "the sized screen has not 30 lines"
grep -q 'Set Date (MM/DD/YYYY): *\[01/01/2026\]' "$Work/date.txt" || fail "no date of the clock: $(cat "$Work/date.txt")"

# F10 saves (every loaded store through RouteConfig) and ends the session;
# Esc at the top asks, Enter discards.
Out=$("$Fwemu" setup --vars "$Work/vars.bin" --keys "f10") || fail "save run exited non-zero"
grep -qx "browser saved status Success" <<<"$Out" || fail "F10 did not save: $Out"
Out=$("$Fwemu" setup --keys "esc enter")
grep -qx "browser discarded status Not started" <<<"$Out" || fail "Esc Enter did not discard: $Out"

# The driver's callbacks through keys. A fresh store has no KV_BootOptions
# and the pages stay grayed until SetupMiscMemFlags byte 0 is 1: plant the
# variable in the file and route the flag after the entry.
plant_boot_options() {
  python3 - "$1" <<'PY'
import struct, sys, zlib
guid = bytes.fromhex("ce9e3bfbba4a3349b49db4d67d892351")
name = "KV_BootOptions".encode("utf-16-le") + b"\0\0"
data = bytes(6)
payload = guid + struct.pack("<III", 7, len(name), len(data)) + name + data
header = b"FWEMUVAR" + struct.pack("<IIII", 1, 1, len(payload), zlib.crc32(payload))
open(sys.argv[1], "wb").write(header + payload)
PY
}
Guid=ce9e3bfbba4a3349b49db4d67d892351
hexname() { local Out="" C; for ((I = 0; I < ${#1}; I++)); do C=${1:I:1}; Out+=$(printf '%04x' "'$C"); done; echo "$Out"; }
Unlock="GUID=$Guid&NAME=$(hexname SetupMiscMemFlags)&PATH=00&OFFSET=0&WIDTH=1&VALUE=01"
boot_options() {
  "$Fwemu" setup --no-browser --vars "$1" --dump-vars | sed -n 's/.* KV_BootOptions attr 0x7 size 6 data //p'
}
# Advanced > Boot Options > Fast Boot toggled (CHANGING, CHANGED: the handler
# copies it into CMOS 0x6B bit 0), then each way out of the session.
FastBoot="right right down down enter down enter"
ToMain="esc left left"
# Down past the end stays on the last item, "Save Changes and Exit"; the
# reference before it is "Ignore Changes and Exit", whose "Yes" is an action.
ToLast="down down down down down down down down down down down down down down down down"
for Case in "f10|browser saved status Success|000001000000" \
            "$ToMain $ToLast enter|reset cold|000001000000" \
            "$ToMain $ToLast up enter enter|reset cold|000000000000"; do
  IFS='|' read -r Keys Want Stored <<<"$Case"
  plant_boot_options "$Work/fast.bin"
  Out=$("$Fwemu" setup --vars "$Work/fast.bin" --route "$Unlock" --keys "$FastBoot $Keys" \
    --screen "$Work/fast.txt") || fail "Fast Boot, then '$Keys': exit status"
  [ "$(grep -c '^callback 0x3002 status Success$' <<<"$Out")" = 2 ] ||
    fail "Fast Boot, then '$Keys': not CHANGING and CHANGED: $Out"
  grep -qx "cmos 0x6B 0x00 -> 0x01" <<<"$Out" || fail "Fast Boot, then '$Keys': no CMOS line: $Out"
  grep -qx "$Want" <<<"$Out" || fail "Fast Boot, then '$Keys': no '$Want': $Out"
  [ "$(boot_options "$Work/fast.bin")" = "$Stored" ] ||
    fail "Fast Boot, then '$Keys': next boot has KV_BootOptions $(boot_options "$Work/fast.bin"), not $Stored"
  if [ "$Want" = "reset cold" ]; then
    grep -qx "browser reset status Not started" <<<"$Out" || fail "'$Keys': the reset did not end the session: $Out"
    [ "$(tail -n 1 "$Work/fast.txt" | sed 's/ *$//')" = " reset cold" ] ||
      fail "'$Keys': the last screen line is not the reset: $(tail -n 1 "$Work/fast.txt")"
  fi
done

for Bad in "--keys f10 --callback 0x3002" "--keys f10 --save" "--popup-empty" "--keys" "--keys jump" "--screen x" "--size 79x25" "--size 80x24" "--size 80" "--size 2000x30" \
           "--lang xx-XX --keys f10" "--no-browser --keys f10" "--keys f10 --screen $Work" \
           "--keys f10 --screen $Work/missing/dir/file"; do
  # shellcheck disable=SC2086
  Err=$("$Fwemu" setup $Bad 2>&1 >/dev/null </dev/null)
  Status=$?
  [ "$Status" = 2 ] || fail "'setup $Bad' exited $Status, not 2"
  [ "$(wc -l <<<"$Err")" = 1 ] && [[ $Err == "fwemu: setup: "* ]] || fail "'setup $Bad' error is not one line: $Err"
done

# Input that is not a terminal.
Err=$("$Fwemu" setup 2>&1 >/dev/null </dev/null)
[ $? = 2 ] || fail "a browser without a terminal did not exit 2"
grep -q "needs a terminal" <<<"$Err" || fail "no terminal message: $Err"

# A real terminal.
if ! command -v tmux >/dev/null; then
  if [ -n "${CI:-}" ]; then fail "tmux is not installed (Tools/install-deps.sh installs it)"; else echo "SKIP: no tmux"; fi
  [ "$Failures" = 0 ] && echo "PASS" && exit 0
  exit 1
fi
# Waits up to 10 s for a text in the pane (or a file to exist).
wait_for() {
  for _ in $(seq 1 100); do
    if [ "$1" = "--file" ]; then [ -s "$2" ] && return 0
    else tmux -L "$Socket" capture-pane -p -t browser 2>/dev/null | grep -q -- "$1" && return 0; fi
    sleep 0.1
  done
  return 1
}
export TERM=xterm-256color
tmux -L "$Socket" -f /dev/null new-session -d -s browser -x 100 -y 30 \
  "'$Fwemu' setup --vars '$Work/tty.bin' >'$Work/tty.out' 2>&1; echo \$? >'$Work/tty.rc'; sleep 30"
wait_for "F10 Save and Exit" || fail "the interactive screen was not drawn: $(tmux -L "$Socket" capture-pane -p -t browser)"
tmux -L "$Socket" send-keys -t browser Right
wait_for "Password Settings" || fail "Right did not open the Security page"
tmux -L "$Socket" send-keys -t browser Down Down Enter
sleep 0.3
tmux -L "$Socket" capture-pane -p -t browser >"$Work/pane.txt"
grep -q "^>" "$Work/pane.txt" || fail "no selected line on the Security page: $(cat "$Work/pane.txt")"
tmux -L "$Socket" send-keys -t browser F10
wait_for --file "$Work/tty.rc" || fail "F10 did not end the session"
[ "$(cat "$Work/tty.rc" 2>/dev/null)" = 0 ] || fail "the interactive run exited $(cat "$Work/tty.rc" 2>/dev/null)"
grep -q "browser saved status Success" "$Work/tty.out" || fail "the interactive run did not save: $(cat "$Work/tty.out")"
tmux -L "$Socket" kill-session -t browser 2>/dev/null

tmux -L "$Socket" -f /dev/null new-session -d -s small -x 70 -y 20 \
  "'$Fwemu' setup >'$Work/small.out' 2>&1; echo \$? >'$Work/small.rc'; sleep 30"
wait_for --file "$Work/small.rc" || fail "a small terminal did not end the run"
[ "$(cat "$Work/small.rc" 2>/dev/null)" = 2 ] || fail "a small terminal exited $(cat "$Work/small.rc" 2>/dev/null), not 2"
grep -q "needs at least 80x25" "$Work/small.out" || fail "no size message: $(cat "$Work/small.out")"

[ "$Failures" = 0 ] && echo "PASS" && exit 0
exit 1
