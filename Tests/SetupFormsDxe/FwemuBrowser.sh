#!/usr/bin/env bash
# fwemu setup with the forms browser: scripted keys and the written screen,
# the option refusals, the refusal of input that is not a terminal, and the
# interactive path in a real terminal (tmux): drawn, driven by keys, saved,
# and refused when the terminal is smaller than 80x25.
#   FwemuBrowser.sh FWEMU IMAGE
set -uo pipefail
export LC_ALL=C.UTF-8
Fwemu=$1
Image=${2:-}
Work=$(mktemp -d)
Socket="fwemu-browser-$$"
# Each terminal session runs on a tmux server of its own: a server exits when
# its last session closes, and a new session started on that socket while it
# is still going down fails with "server exited unexpectedly".
Sessions=(browser fast diagnostics password entry small)
cleanup() {
  if command -v tmux >/dev/null; then
    for S in "${Sessions[@]}"; do tmux -L "$Socket-$S" kill-server 2>/dev/null; done
  fi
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
"$Fwemu" setup --keys "down down down enter" --size 100x30 --lang de-DE --screen "$Work/date.txt" >/dev/null ||
  fail "sized run exited non-zero"
[ "$(wc -l <"$Work/date.txt")" = 30 ] || fail "the sized screen has not 30 lines"
grep -q 'Datum festlegen (MM/TT/JJJJ): *\[01/01/2026\]' "$Work/date.txt" || fail "no date of the clock: $(cat "$Work/date.txt")"

# F10 saves (every loaded store through RouteConfig) and ends the session;
# Esc at the top asks, Enter discards.
Out=$("$Fwemu" setup --vars "$Work/vars.bin" --keys "f10") || fail "save run exited non-zero"
grep -qx "browser saved status Success" <<<"$Out" || fail "F10 did not save: $Out"
Out=$("$Fwemu" setup --keys "esc enter")
grep -qx "browser discarded status Not started" <<<"$Out" || fail "Esc Enter did not discard: $Out"

# The driver's callbacks through keys. The board's setup entry makes the
# pages editable (no administrator password is set). Some runs start from
# planted zero stores instead of the defaults (KV_SecurityOptions too: the
# password handlers read it).
plant_boot_options() {
  python3 - "$1" <<'PY'
import struct, sys, zlib
guid = bytes.fromhex("ce9e3bfbba4a3349b49db4d67d892351")
payload = b""
for store, size in (("KV_BootOptions", 6), ("KV_SecurityOptions", 15)):
    name = store.encode("utf-16-le") + b"\0\0"
    payload += guid + struct.pack("<III", 7, len(name), size) + name + bytes(size)
header = b"FWEMUVAR" + struct.pack("<IIII", 1, 2, len(payload), zlib.crc32(payload))
open(sys.argv[1], "wb").write(header + payload)
PY
}
Guid=ce9e3bfbba4a3349b49db4d67d892351
hexname() { local Out="" C; for ((I = 0; I < ${#1}; I++)); do C=${1:I:1}; Out+=$(printf '%04x' "'$C"); done; echo "$Out"; }
boot_options() {
  "$Fwemu" setup --no-browser --vars "$1" --dump-vars | sed -n 's/.* KV_BootOptions attr 0x7 size 6 data //p'
}
# Advanced > Boot Options > Fast Boot toggled (CHANGING, then CHANGED: the
# handler copies it into CMOS 0x6B bit 0, once), then each way out of the
# session.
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
  Out=$("$Fwemu" setup --vars "$Work/fast.bin" --keys "$FastBoot $Keys" \
    --screen "$Work/fast.txt") || fail "Fast Boot, then '$Keys': exit status"
  [ "$(grep '^callback 0x3002 chang' <<<"$Out")" = "callback 0x3002 changing status Unsupported
callback 0x3002 changed status Success" ] || fail "Fast Boot, then '$Keys': not CHANGING and CHANGED once: $Out"
  [ "$(grep -c '^cmos ' <<<"$Out")" = 1 ] || fail "Fast Boot, then '$Keys': CMOS written more than once: $Out"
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

# Fast Boot saved in another language: the next boot sees the variable and,
# through --cmos, CMOS 0x6B bit 0.
plant_boot_options "$Work/lang.bin"
rm -f "$Work/lang.cmos"
Out=$("$Fwemu" setup --vars "$Work/lang.bin" --cmos "$Work/lang.cmos" --lang fr-FR \
  --keys "$FastBoot f10") || fail "Fast Boot in fr-FR: exit status"
grep -qx "browser saved status Success" <<<"$Out" || fail "Fast Boot in fr-FR: not saved: $Out"
[ "$(boot_options "$Work/lang.bin")" = 000001000000 ] || fail "Fast Boot in fr-FR: KV_BootOptions not saved"
Out=$("$Fwemu" setup --no-browser --vars "$Work/lang.bin" --cmos "$Work/lang.cmos" --dump-cmos)
grep -qx "cmos 0x6B 0x01" <<<"$Out" || fail "the next boot has not CMOS 0x6B bit 0: $Out"

# The driver's dialogs are drawn over the page and take the keys that follow;
# a password shows as stars and is never printed. Keys that run out in a
# dialog leave it unanswered (reported) and the screen shows it waiting.
Password="S e c r e t 1 2"
plant_boot_options "$Work/password.bin"
Out=$("$Fwemu" setup --vars "$Work/password.bin" --keys "right enter $Password enter $Password" \
  --screen "$Work/password.txt" 2>"$Work/password.err") || fail "a waiting password dialog: exit status"
grep -q '| Please re-enter your password to confirm |' "$Work/password.txt" &&
  grep -q '| \[\*\*\*\*\*\*\*\*_\] ' "$Work/password.txt" || fail "no dialog over the page: $(cat "$Work/password.txt")"
grep -q "^fwemu: setup: dialog without a fitting answer: no answer given" "$Work/password.err" ||
  fail "an unanswered dialog is not reported: $(cat "$Work/password.err")"
# Created (each dialog once) and saved.
Out=$("$Fwemu" setup --vars "$Work/password.bin" --keys "right enter $Password enter $Password enter f10" 2>&1)
[ "$(grep '^dialog ' <<<"$Out")" = "dialog BIOS Administrator Password | Enter BIOS Administrator Password | answer ***
dialog BIOS Administrator Password | Please re-enter your password to confirm | answer ***" ] ||
  fail "creating a password did not open each of its dialogs once: $Out"
grep -qx "callback 0x2027 changed status Success" <<<"$Out" || fail "no CHANGED callback of the create item: $Out"
grep -qx "browser saved status Success" <<<"$Out" || fail "the password was not saved: $Out"
# The next boot asks for it before the first page. Three wrong answers (one
# empty) leave the pages view-only: every password item and "Fast Boot"
# grayed (marked ~ on the screen).
Wrong="W r o n g enter enter W r o n g 2 enter"
Out=$("$Fwemu" setup --vars "$Work/password.bin" --keys "$Wrong right" --screen "$Work/locked.txt" 2>&1)
grep -qx "board setup-entry password refused pages view-only" <<<"$Out" || fail "three wrong answers: $Out"
[ "$(grep -c '^dialog BIOS Administrator Password |' <<<"$Out")" = 3 ] || fail "not three entry prompts: $Out"
grep -qx "~Change BIOS Administrator Password *|.*" "$Work/locked.txt" &&
  grep -qx "~Create POST Power-On Password *|.*" "$Work/locked.txt" ||
  fail "view-only: the password items are not grayed: $(cat "$Work/locked.txt")"
"$Fwemu" setup --vars "$Work/password.bin" --keys "$Wrong right right down down enter" --screen "$Work/locked.txt" \
  >/dev/null 2>&1
grep -q "^~Fast Boot  " "$Work/locked.txt" || fail "view-only: Fast Boot is not grayed: $(cat "$Work/locked.txt")"
# The right one makes the pages editable and offers the change.
Out=$("$Fwemu" setup --vars "$Work/password.bin" --keys "$Password enter right" --screen "$Work/open.txt" 2>&1)
grep -qx "board setup-entry password accepted pages editable" <<<"$Out" || fail "the right password: $Out"
grep -qx ">Change BIOS Administrator Password *|.*" "$Work/open.txt" ||
  fail "the right password: no changeable 'Change BIOS Administrator Password': $(cat "$Work/open.txt")"
# "Restore Security Settings to Factory Defaults" asks for it once more: a
# wrong one is refused ("Invalid Password", OK), the right one restores the
# defaults and resets.
Restore="$Password enter right $(printf 'down %.0s' $(seq 30)) enter"
Out=$("$Fwemu" setup --vars "$Work/password.bin" --keys "$Restore W r o n g 1 2 3 enter enter esc" 2>&1)
grep -qx "dialog BIOS Administrator Password | Invalid Password | options OK" <<<"$Out" ||
  fail "a wrong password is not refused: $Out"
grep -qx "browser running status Not started" <<<"$Out" || fail "a wrong password ended the session: $Out"
Out=$("$Fwemu" setup --vars "$Work/password.bin" --keys "$Restore $Password enter" 2>&1)
[ "$(grep -cx "dialog BIOS Administrator Password | Enter BIOS Administrator Password | answer \*\*\*" <<<"$Out")" = 2 ] ||
  fail "Restore did not ask for the password once (after the entry prompt): $Out"
grep -qx "browser reset status Not started" <<<"$Out" || fail "the right password did not restore and reset: $Out"
grep -q "Secret\|Wrong" <<<"$Out" "$Work/password.txt" "$Work/password.err" && fail "a password is shown"

# "System Diagnostics" launches its application once.
Out=$("$Fwemu" setup --keys "down enter" 2>&1)
[ "$(grep -c '^launch ' <<<"$Out")" = 1 ] || fail "System Diagnostics did not launch once: $Out"

# Fresh platform, built in and as the firmware image: Fast Boot saved with
# F10 is on at the next boot with CMOS 0x6B bit 0; F9 then F10 saves the
# default (off) and clears the bit with it.
for Driver in built-in image; do
  Run=("$Fwemu" setup)
  if [ "$Driver" = image ]; then
    [ -f "$Image" ] || { fail "the firmware image $Image has not been built"; continue; }
    Run+=(--image "$Image")
  fi
  rm -f "$Work/fresh.bin" "$Work/fresh.cmos"
  Fresh=(--vars "$Work/fresh.bin" --cmos "$Work/fresh.cmos")
  Out=$("${Run[@]}" "${Fresh[@]}" --keys "$FastBoot f10" 2>&1) || fail "$Driver: fresh Fast Boot: exit status"
  grep -qx "browser saved status Success" <<<"$Out" || fail "$Driver: fresh Fast Boot not saved: $Out"
  "${Run[@]}" "${Fresh[@]}" --keys "right right down down enter" --screen "$Work/fresh.txt" >/dev/null 2>&1
  grep -q "^.Fast Boot  *\[X\]" "$Work/fresh.txt" || fail "$Driver: the next boot does not show Fast Boot on: $(cat "$Work/fresh.txt")"
  Out=$("${Run[@]}" --no-browser "${Fresh[@]}" --dump-cmos --dump-vars)
  grep -qx "cmos 0x6B 0x01" <<<"$Out" && grep -q " KV_BootOptions attr 0x7 size 6 data 010001000101$" <<<"$Out" ||
    fail "$Driver: Fast Boot saved: $Out"
  Out=$("${Run[@]}" "${Fresh[@]}" --keys "f9 f10" 2>&1)
  grep -qx "cmos 0x6B 0x01 -> 0x00" <<<"$Out" || fail "$Driver: F9 F10 did not clear CMOS 0x6B bit 0: $Out"
  Out=$("${Run[@]}" --no-browser "${Fresh[@]}" --dump-cmos --dump-vars)
  ! grep -q "^cmos 0x6B" <<<"$Out" && grep -q " KV_BootOptions attr 0x7 size 6 data 010000000101$" <<<"$Out" ||
    fail "$Driver: after F9 F10, CMOS 0x6B bit 0 is not the saved Fast Boot: $Out"
done

for Bad in "--keys f10 --callback 0x3002" "--keys f10 --save" "--popup-empty" "--keys" "--keys jump" "--screen x" "--size 79x25" "--size 80x24" "--size 80" "--size 2000x30" \
           "--lang xx-XX --keys f10" "--no-browser --keys f10" "--keys f10 --screen $Work" \
           "--keys f10 --screen $Work/missing/dir/file" "--keys f10 --cmos" "--keys f10 --cmos $Work/missing/dir/file" \
           "--keys f10 --cmos $Work/password.bin"; do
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
# Waits up to 30 s (a loaded machine) for a text in the pane of session
# $Pane, for it to leave the pane (--gone), or for a file to exist (--file).
Pane=browser
term() { tmux -L "$Socket-$Pane" "$@"; }
wait_for() {
  for _ in $(seq 1 300); do
    if [ "$1" = "--file" ]; then [ -s "$2" ] && return 0
    elif [ "$1" = "--gone" ]; then
      term capture-pane -p -t "$Pane" 2>/dev/null | grep -q -- "$2" || return 0
    else term capture-pane -p -t "$Pane" 2>/dev/null | grep -q -- "$1" && return 0; fi
    sleep 0.1
  done
  return 1
}
export TERM=xterm-256color
term -f /dev/null new-session -d -s browser -x 100 -y 30 \
  "'$Fwemu' setup --vars '$Work/tty.bin' >'$Work/tty.out' 2>&1; echo \$? >'$Work/tty.rc'; sleep 30"
wait_for "F10 Save and Exit" || fail "the interactive screen was not drawn: $(term capture-pane -p -t browser)"
term send-keys -t browser Right
wait_for "Password Settings" || fail "Right did not open the Security page"
term send-keys -t browser Down Down Enter
wait_for "^>" || fail "no selected line after Down Down Enter"
term capture-pane -p -t browser >"$Work/pane.txt"
grep -q "^>" "$Work/pane.txt" || fail "no selected line on the Security page: $(cat "$Work/pane.txt")"
term send-keys -t browser F10
wait_for --file "$Work/tty.rc" || fail "F10 did not end the session"
[ "$(cat "$Work/tty.rc" 2>/dev/null)" = 0 ] || fail "the interactive run exited $(cat "$Work/tty.rc" 2>/dev/null)"
grep -q "browser saved status Success" "$Work/tty.out" || fail "the interactive run did not save: $(cat "$Work/tty.out")"
term kill-session -t browser 2>/dev/null

# A fresh platform at the terminal: Advanced > Boot Options > "Fast Boot" is
# selectable, F10 saves it, and the next boot has it on with CMOS 0x6B bit 0.
Pane=fast
term -f /dev/null new-session -d -s fast -x 80 -y 25 \
  "'$Fwemu' setup --vars '$Work/ttyfast.bin' --cmos '$Work/ttyfast.cmos' >'$Work/fast.out' 2>&1; echo \$? >'$Work/fast.rc'; sleep 30"
wait_for "F10 Save and Exit" || fail "the fresh session was not drawn"
term send-keys -t fast Right Right
wait_for "Boot Options" || fail "Right Right did not open the Advanced page"
term send-keys -t fast Down Down Enter
wait_for "Startup Delay" || fail "no Boot Options form: $(term capture-pane -p -t fast)"
term send-keys -t fast Down
wait_for ">Fast Boot" || fail "Fast Boot is not selectable: $(term capture-pane -p -t fast)"
term send-keys -t fast Enter
wait_for ">Fast Boot *\[X\]" || fail "Fast Boot did not change: $(term capture-pane -p -t fast)"
# Off and on again before the save: each change has its own lines, in the
# order they happened, as with --keys.
term send-keys -t fast Enter
wait_for ">Fast Boot *\[ \]" || fail "Fast Boot did not change back: $(term capture-pane -p -t fast)"
term send-keys -t fast Enter
wait_for ">Fast Boot *\[X\]" || fail "Fast Boot did not change again: $(term capture-pane -p -t fast)"
term send-keys -t fast F10
wait_for --file "$Work/fast.rc" || fail "F10 did not end the fresh session"
grep -q "browser saved status Success" "$Work/fast.out" || fail "the fresh session did not save: $(cat "$Work/fast.out")"
Change="callback 0x3002 changing status Unsupported
callback 0x3002 changed status Success"
[ "$(grep '^callback\|^cmos' "$Work/fast.out")" = "$Change
cmos 0x6B 0x00 -> 0x01
$Change
cmos 0x6B 0x01 -> 0x00
$Change
cmos 0x6B 0x00 -> 0x01
callback 0x3002 submitted status Success" ] || fail "the terminal session's lines are not those of each change: $(cat "$Work/fast.out")"
Out=$("$Fwemu" setup --no-browser --vars "$Work/ttyfast.bin" --cmos "$Work/ttyfast.cmos" --dump-cmos --dump-vars)
grep -qx "cmos 0x6B 0x01" <<<"$Out" && grep -q " KV_BootOptions attr 0x7 size 6 data 010001000101$" <<<"$Out" ||
  fail "the next boot after the terminal session: $Out"
term kill-session -t fast 2>/dev/null

# "System Diagnostics" at a terminal that is also standard output: its
# launch line waits for the end of the session with the other lines, and
# never lands on the page.
Pane=diagnostics
term -f /dev/null new-session -d -s diagnostics -x 100 -y 30 \
  "'$Fwemu' setup 2>'$Work/diagnostics.err'; echo \$? >'$Work/diagnostics.rc'; sleep 30"
wait_for "F10 Save and Exit" || fail "the diagnostics session was not drawn"
term send-keys -t diagnostics Down Enter Right
wait_for "Password Settings" || fail "Right did not open the Security page after the diagnostics"
term capture-pane -p -t diagnostics | grep -q "launch " &&
  fail "the launch line was written over the page: $(term capture-pane -p -t diagnostics)"
term send-keys -t diagnostics Escape
wait_for "Exit without saving" || fail "Esc at the top did not ask: $(term capture-pane -p -t diagnostics)"
term send-keys -t diagnostics Enter
wait_for --file "$Work/diagnostics.rc" || fail "the diagnostics session did not end"
term capture-pane -p -J -t diagnostics | grep -q "^launch Fv(.*) options none$" ||
  fail "no launch line after the session: $(term capture-pane -p -t diagnostics)"
term kill-session -t diagnostics 2>/dev/null

# A password typed into the driver's dialog at the terminal: stars only,
# then saved with F10.
plant_boot_options "$Work/ttypw.bin"
Pane=password
term -f /dev/null new-session -d -s password -x 80 -y 25 \
  "'$Fwemu' setup --vars '$Work/ttypw.bin' >'$Work/ttypw.out' 2>&1; echo \$? >'$Work/ttypw.rc'; sleep 30"
wait_for "F10 Save and Exit" || fail "the password session was not drawn"
term send-keys -t password Right
wait_for "Password Settings" || fail "Right did not open the Security page"
term send-keys -t password Enter
wait_for "Enter BIOS Administrator Password" || fail "no password dialog at the terminal"
term send-keys -t password -l "Secret12"
wait_for '\[\*\*\*\*\*\*\*\*_\]' || fail "the typed password is not shown as stars: $(term capture-pane -p -t password)"
term capture-pane -p -t password | grep -q Secret && fail "the typed password is on the screen"
term send-keys -t password Enter
wait_for "Please re-enter your password" || fail "no confirmation dialog at the terminal"
term send-keys -t password -l "Secret12"
term send-keys -t password Enter
wait_for --gone "Please re-enter your password" || fail "the confirmation dialog stayed open"
term send-keys -t password F10
wait_for --file "$Work/ttypw.rc" || fail "F10 did not end the password session"
grep -q "browser saved status Success" "$Work/ttypw.out" || fail "the password session did not save: $(cat "$Work/ttypw.out")"
grep -q "callback 0x2027 changed status Success" "$Work/ttypw.out" || fail "no password callback: $(cat "$Work/ttypw.out")"
grep -q Secret "$Work/ttypw.out" && fail "the password is in the output"
term kill-session -t password 2>/dev/null

# The next boot at the terminal: the board's prompt before the first page;
# the right password opens the pages with the change item.
Pane=entry
term -f /dev/null new-session -d -s entry -x 80 -y 25 \
  "'$Fwemu' setup --vars '$Work/ttypw.bin' >'$Work/entry.out' 2>&1; echo \$? >'$Work/entry.rc'; sleep 30"
wait_for "Enter BIOS Administrator Password" || fail "no entry prompt at the terminal: $(term capture-pane -p -t entry)"
term capture-pane -p -t entry | grep -q "Password Settings" && fail "a page was shown before the entry prompt"
term send-keys -t entry -l "Secret12"
term send-keys -t entry Enter
wait_for "F10 Save and Exit" || fail "the pages did not open after the entry prompt"
term send-keys -t entry Right
wait_for ">Change BIOS Administrator Password" || fail "the change item is not selectable: $(term capture-pane -p -t entry)"
term send-keys -t entry F10
wait_for --file "$Work/entry.rc" || fail "F10 did not end the entry session"
grep -q "board setup-entry password accepted pages editable" "$Work/entry.out" ||
  fail "the entry prompt was not answered: $(cat "$Work/entry.out")"
term kill-session -t entry 2>/dev/null

Pane=small
term -f /dev/null new-session -d -s small -x 70 -y 20 \
  "'$Fwemu' setup >'$Work/small.out' 2>&1; echo \$? >'$Work/small.rc'; sleep 30"
wait_for --file "$Work/small.rc" || fail "a small terminal did not end the run"
[ "$(cat "$Work/small.rc" 2>/dev/null)" = 2 ] || fail "a small terminal exited $(cat "$Work/small.rc" 2>/dev/null), not 2"
grep -q "needs at least 80x25" "$Work/small.out" || fail "no size message: $(cat "$Work/small.out")"

[ "$Failures" = 0 ] && echo "PASS" && exit 0
exit 1
