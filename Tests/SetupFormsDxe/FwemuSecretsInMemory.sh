#!/usr/bin/env bash
# fwemu setup keeps no copy of a password it was given through
# --popup-input-fd: the process's memory at its exit (a core taken by gdb at
# exit_group) holds the password neither as UTF-8 nor as UTF-16, while a
# --popup-input TEXT leaves it in the command line.
#   FwemuSecretsInMemory.sh FWEMU
set -uo pipefail
Fwemu=$1
if ! command -v gdb >/dev/null; then
  echo "gdb is not installed (run Tools/install-deps.sh); this test needs it"
  [ "${CI:-}" = "true" ] && exit 1
  exit 77
fi
Failures=0
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT
fail() { echo "FAIL: $1"; Failures=$((Failures + 1)); }

# 30 characters: a freed block's first 16 bytes hold the allocator's links,
# so the last 20 characters are what is looked for.
Secret=Zq7Wx9SecretKv3Lm8Np2Rt5Yb6Hc4
Tail=${Secret:10}
printf '%s\n%s\n' "$Secret" "$Secret" >"$Work/answers"
# The core of a run at its exit, then how many copies of the tail it holds
# as UTF-8 and as UTF-16.
copies() {  # ARGS...
  rm -f "$Work/core"
  gdb -batch -nx -ex 'catch syscall exit_group' \
    -ex "run setup --no-browser $* >/dev/null 2>&1" -ex "gcore $Work/core" "$Fwemu" >"$Work/gdb.log" 2>&1
  [ -s "$Work/core" ] || { fail "no core taken: $(tail -3 "$Work/gdb.log")"; echo "- -"; return; }
  local Utf8 Utf16
  Utf8=$(grep -aoF -- "$Tail" "$Work/core" | wc -l)
  # shellcheck disable=SC2001 # (sed: the same on every bash version)
  Utf16=$(LC_ALL=C grep -aoP -- "$(sed 's/./&\\x00/g' <<<"$Tail")" "$Work/core" | wc -l)
  echo "$Utf8 $Utf16"
}

read -r Utf8 Utf16 <<<"$(copies --callback 0x2027 --popup-input-fd 3 --popup-input-fd 3 --save "3<$Work/answers")"
[ "$Utf8" = 0 ] || fail "answers from a descriptor: $Utf8 UTF-8 copies of the password at exit"
[ "$Utf16" = 0 ] || fail "answers from a descriptor: $Utf16 UTF-16 copies of the password at exit"
# The control: the same search finds a password given in the command line.
read -r Utf8 _ <<<"$(copies --callback 0x2027 --popup-input "$Secret" --popup-input "$Secret" --save)"
if [ "$Utf8" = 0 ] || [ "$Utf8" = - ]; then
  fail "the search found no copy of a password given in the command line"
fi

[ "$Failures" = 0 ] && echo "all passed"
exit $((Failures > 0))
