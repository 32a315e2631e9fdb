#!/usr/bin/env bash
# Every fwemu command that reads a file takes only regular files: a fifo, a
# device, a folder or a socket gets one error line at once (never a wait or
# an endless read), and a file larger than the command's limit is refused
# before it is read.
#   FwemuInputs.sh FWEMU
set -uo pipefail
Fwemu=$1
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT
Failures=0
fail() { echo "FAIL: $*"; Failures=$((Failures + 1)); }

mkfifo "$Work/fifo"
python3 -c 'import socket,sys; s=socket.socket(socket.AF_UNIX); s.bind(sys.argv[1])' "$Work/socket" 2>/dev/null
Kinds=("$Work/fifo" /dev/zero "$Work")
[ -S "$Work/socket" ] && Kinds+=("$Work/socket")
truncate -s 3G "$Work/huge"
# A 3 GiB store file whose header claims the whole file as its payload.
{ printf 'FWEMUVAR\001\000\000\000\000\000\000\000'; printf '\350\377\377\277'; printf '\000\000\000\000'; } |
  dd of="$Work/huge-store" conv=notrunc status=none
truncate -s 3G "$Work/huge-store"

# Runs fwemu with ARGS (bounded in time, so a command that blocks fails the
# check instead of the suite); it must fail with one line naming Expected.
refused() {
  local What=$1 Expected=$2
  shift 2
  local Err Status
  Err=$(timeout 20 "$Fwemu" "$@" 2>&1 >/dev/null)
  Status=$?
  if [ $Status = 124 ]; then
    fail "$What: still running after 20 s"
  elif [ $Status = 0 ]; then
    fail "$What: accepted"
  elif [ "$(wc -l <<<"$Err")" != 1 ] || [[ $Err != fwemu:* ]] || [[ $Err != *"$Expected"* ]]; then
    fail "$What: expected one line with '$Expected', got: $Err"
  fi
}

for Input in "${Kinds[@]}"; do
  refused "image $Input" "not a regular file" image "$Input"
  refused "setup --image $Input" "not a regular file" setup --no-browser --image "$Input"
  refused "setup --vars $Input" "not a regular file" setup --no-browser --vars "$Input"
  refused "setup --cmos $Input" "not a regular file" setup --no-browser --cmos "$Input"
  refused "measure --firmware-id $Input" "not a regular file" measure --firmware-id "$Input"
  refused "measure --region-a $Input" "not a regular file" measure --region-a "$Input"
  refused "measure --region-b $Input" "not a regular file" measure --region-b "$Input"
  refused "recovery $Input" "not a regular file" recovery "$Input"
done

refused "image of 3 GiB" "at most 67108864 are accepted" image "$Work/huge"
refused "setup --image of 3 GiB" "at most 67108864 are accepted" setup --no-browser --image "$Work/huge"
refused "measure --firmware-id of 3 GiB" "at most 1048576 are accepted" measure --firmware-id "$Work/huge"
refused "measure --region-a of 3 GiB" "at most 14680064 are accepted" measure --region-a "$Work/huge"
refused "setup --vars of 3 GiB without a header" "not a variable store file" setup --no-browser --vars "$Work/huge"
refused "setup --vars of 3 GiB with a header" "more than a store file can hold" setup --no-browser --vars "$Work/huge-store"
[ "$(stat -c %s "$Work/huge-store")" = 3221225472 ] || fail "the refused store file was changed"

# A device image of 3 GiB is served whole, by the 32-bit front end too (it
# holds no volume, so the run ends with exit 1: no capsule found).
Out=$(timeout 20 "$Fwemu" recovery "$Work/huge" 2>&1)
[ $? = 1 ] || fail "recovery of a 3 GiB image: $Out"
grep -q '^device 0 physical blocksize 512 lastblock 6291455 ' <<<"$Out" || fail "recovery of a 3 GiB image: $Out"

# A link to a regular file is an input like the file itself.
"$Fwemu" setup --no-browser --vars "$Work/vars.bin" --hdd-options 02 >/dev/null || fail "run with a new variable file"
ln -s "$Work/vars.bin" "$Work/vars-link"
# (The output is read whole first: grep -q stops at the first match, and
# fwemu writing the rest into a closed pipe would fail the pipeline.)
Out=$("$Fwemu" setup --no-browser --vars "$Work/vars-link" --dump-vars) || fail "run with a linked variable file"
grep -q ' HddOptions attr 0x7 size 1 data 02$' <<<"$Out" || fail "the store behind a link was not read"

# Kept files (--vars, --cmos) are saved through an exclusive temporary
# beside them: a link planted at any fixed name beside the file is never
# written through; a file that is a link is saved to its target and stays a
# link; a file held by a running session is refused with one line.
printf precious >"$Work/victim"
ln -s "$Work/victim" "$Work/bank.cmos.tmp"
ln -s "$Work/victim" "$Work/.bank.cmos.tmp"
"$Fwemu" setup --no-browser --cmos "$Work/bank.cmos" >/dev/null || fail "run with a new CMOS file"
[ "$(cat "$Work/victim")" = precious ] || fail "a CMOS save wrote through a planted link"
[ "$(stat -c %s "$Work/bank.cmos")" = 128 ] || fail "the CMOS bank was not saved"
for Kept in "--cmos bank.cmos" "--vars vars.bin"; do
  # shellcheck disable=SC2086
  set -- $Kept
  Target=$Work/$2
  ln -s "$Target" "$Work/link-$2"
  Before=$(stat -c %i "$Target")
  "$Fwemu" setup --no-browser "$1" "$Work/link-$2" >/dev/null || fail "$1 through a link"
  [ -L "$Work/link-$2" ] || fail "$1: the link was replaced by a file"
  [ "$(stat -c %i "$Target")" != "$Before" ] || fail "$1: the save did not reach the link's target"
  for Given in "$Target" "$Work/link-$2"; do
    Err=$(flock "$Work/.$2.lock" "$Fwemu" setup --no-browser "$1" "$Given" 2>&1 >/dev/null)
    Status=$?
    [ $Status = 2 ] && [ "$(wc -l <<<"$Err")" = 1 ] && [[ $Err == *"is in use by another session"* ]] ||
      fail "$1 $Given held by another session: exit $Status, $Err"
  done
done
# After a run nothing but the kept files stays beside them.
mkdir "$Work/kept"
"$Fwemu" setup --no-browser --vars "$Work/kept/vars.bin" --cmos "$Work/kept/bank.cmos" >/dev/null || fail "run in kept/"
[ "$(ls -A "$Work/kept" | sort | tr '\n' ' ')" = "bank.cmos vars.bin " ] || fail "left beside the kept files: $(ls -A "$Work/kept")"
head -c 100 /dev/zero >"$Work/short.cmos"
refused "a CMOS file of 100 bytes" "not the 128 bytes of a CMOS bank" setup --no-browser --cmos "$Work/short.cmos"
head -c 4096 /dev/zero >"$Work/long.cmos"
refused "a CMOS file of 4096 bytes" "at most 128 are accepted" setup --no-browser --cmos "$Work/long.cmos"

[ "$Failures" -eq 0 ] || { echo "$Failures check(s) failed"; exit 1; }
echo "all input-file checks passed"
