#!/usr/bin/env bash
# fwemu measure end to end: both backends, a swtpm that is already running,
# files given on the command line, and bad input.
set -uo pipefail
Fwemu=$1
Work=$(mktemp -d)
Swtpm=
cleanup() {
  if [ -n "$Swtpm" ]; then kill "$Swtpm" 2>/dev/null; wait "$Swtpm" 2>/dev/null; fi
  rm -rf "$Work"
}
trap cleanup EXIT
Failures=0
fail() { echo "FAIL: $*" >&2; Failures=$((Failures + 1)); }

# Runs fwemu measure ARGS...; sets Out, Err and Rc.
measure() {
  "$Fwemu" measure "$@" >"$Work/out" 2>"$Work/err"
  Rc=$?
  Out=$(cat "$Work/out")
  Err=$(cat "$Work/err")
}
field() { awk -v key="$1" '$1 == key { print $2 }' <<<"$Out"; }
check_consistent() {
  [ "$Rc" = 0 ] || fail "$1: exit $Rc ($Err)"
  [ -n "$(field pcr0)" ] && [ "$(field pcr0)" = "$(field replay)" ] || fail "$1: pcr0 differs from replay"
}

measure
check_consistent "builtin"
Builtin=$Out
[ "$(grep -c '^event ' <<<"$Out")" = 3 ] || fail "builtin: expected 3 events"
grep -q '^tis commands 10 register-accesses [0-9]*$' <<<"$Out" || fail "builtin: tis line: $(grep '^tis' <<<"$Out")"
grep -q '^notification lock-physical-presence status Success$' <<<"$Out" &&
  grep -q '^notification end-of-pei status Success$' <<<"$Out" || fail "builtin: notification lines: $Out"
! grep -qE '^(error|missing) ' <<<"$Out" || fail "builtin: failures reported: $Out"

# A TPM error recorded by the module fails the run with exit 1, whatever the
# log and PCR 0 say: policy 0 leaves the TPM unstarted, so the self-test is
# refused and nothing is measured.
check_module_failure() {
  [ "$Rc" = 1 ] || fail "$1: exit $Rc, expected 1 ($Err)"
  [ "$(wc -l <<<"$Err")" = 1 ] || fail "$1: stderr is not one line: $Err"
  grep -q '^error status-code value 0x010d0005 type 0x40000002 instance 0$' <<<"$Out" || fail "$1: status code: $Out"
  grep -q '^error tpm-error-hob$' <<<"$Out" || fail "$1: error HOB: $Out"
  [ "$(grep '^missing event ' <<<"$Out" | tr '\n' ' ')" = "missing event version missing event region-a missing event region-b " ] ||
    fail "$1: missing events: $Out"
}
measure --policy 0
check_module_failure "policy 0"
Policy0=$Out

if command -v swtpm >/dev/null; then
  measure --tpm swtpm
  check_consistent "swtpm"
  [ "$Out" = "$Builtin" ] || fail "swtpm and the built-in model disagree: $Out"
  measure --tpm swtpm --policy 0
  check_module_failure "swtpm, policy 0"
  [ "$Out" = "$Policy0" ] || fail "swtpm and the built-in model disagree on policy 0: $Out"

  # A swtpm that runs already: reset through its control port, left running.
  for Attempt in 1 2 3 4 5; do
    Port=$((20000 + RANDOM % 40000))
    swtpm socket --server type=tcp,port=$Port,bindaddr=127.0.0.1 --ctrl type=tcp,port=$((Port + 1)),bindaddr=127.0.0.1 \
      --tpmstate dir="$Work" >/dev/null 2>&1 &
    Swtpm=$!
    for Wait in $(seq 50); do
      (exec 3<>/dev/tcp/127.0.0.1/$((Port + 1))) 2>/dev/null && break
      kill -0 "$Swtpm" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$Swtpm" 2>/dev/null && break
    Swtpm=
  done
  if [ -z "$Swtpm" ]; then
    fail "could not start swtpm for the external run"
  else
    measure --tpm "swtpm:$Port:$((Port + 1))"
    check_consistent "external swtpm"
    [ "$Out" = "$Builtin" ] || fail "external swtpm: $Out"
    kill -0 "$Swtpm" 2>/dev/null || fail "external swtpm was stopped"
    # Again: a new platform reset, the lifetime lock already set.
    measure --tpm "swtpm:$Port:$((Port + 1))"
    check_consistent "external swtpm, second boot"
    [ "$(field pcr0)" = "$(awk '$1 == "pcr0" { print $2 }' <<<"$Builtin")" ] || fail "second boot: other pcr0"
  fi
elif [ "${CI:-}" = "true" ]; then
  fail "swtpm is not installed (Debian package swtpm); CI must have it"
else
  echo "note: swtpm is not installed; the swtpm runs are skipped" >&2
fi

# Files from the command line: a record, an empty region A, a region B.
head -c 700 /dev/urandom >"$Work/id"
head -c 5000 /dev/urandom >"$Work/b"
: >"$Work/a"
measure --firmware-id "$Work/id" --region-a "$Work/a" --region-b "$Work/b" --kind-b 102
check_consistent "files"
[ "$(grep -c '^event ' <<<"$Out")" = 2 ] || fail "files: expected 2 events: $Out"
{ dd if="$Work/id" bs=1 skip=$((0x240)) count=16; dd if="$Work/id" bs=1 skip=$((0x258)) count=8;
  dd if="$Work/id" bs=1 skip=$((0x30)) count=256; } 2>/dev/null >"$Work/version"
Version=$(openssl dgst -sha1 -r "$Work/version" | cut -d' ' -f1)
RegionB=$(openssl dgst -sha1 -r "$Work/b" | cut -d' ' -f1)
grep -q "^event 0 pcr 0 type 0x00000008 digest $Version size 280$" <<<"$Out" || fail "files: version event"
grep -q "^event 1 pcr 0 type 0x80000008 digest $RegionB size 16$" <<<"$Out" || fail "files: region B event"

measure --boot s3
check_consistent "s3"
grep -q '^invocation s3 status Success$' <<<"$Out" || fail "s3: $Out"

measure --deactivated
# A deactivated TPM is a correct run: nothing measured, PCR 0 unreadable
# and said why.
[ "$Rc" = 0 ] && [ -z "$Err" ] || fail "deactivated: exit $Rc, $Err"
grep -qx 'pcr0 unavailable: PCR 0 could not be read because the TPM is deactivated' <<<"$Out" ||
  fail "deactivated: pcr0 line: $(grep '^pcr0' <<<"$Out")"
[ "$(grep -c '^event ' <<<"$Out")" = 0 ] || fail "deactivated: events logged"
! grep -qE '^(error|missing) ' <<<"$Out" || fail "deactivated: failures reported: $Out"

# Bad input: one line on stderr, a non-zero exit, nothing half-done.
for Bad in "--tpm nothing" "--tpm swtpm:1" "--tpm swtpm:0:5" "--boot s4" "--policy -1" "--policy 256" \
  "--kind-a 101" "--lock-pp maybe" "--region-a $Work/missing" "--firmware-id $Work/b --frob" "--policy"; do
  # shellcheck disable=SC2086
  measure $Bad
  [ "$Rc" != 0 ] || fail "'$Bad' was accepted"
  [ "$(wc -l <"$Work/err")" = 1 ] || fail "'$Bad': stderr is not one line: $Err"
  [ -z "$Out" ] || fail "'$Bad': printed $Out"
done
measure --firmware-id "$Work/a"
[ "$Rc" != 0 ] && grep -q 'at least 608' <<<"$Err" || fail "short firmware identification record: $Err"

exit $((Failures > 0))
