#!/usr/bin/env bash
# Runs BuildForService.sh as a continuous-fuzzing service does (its
# variables set to this machine's compilers, an address-sanitizer build and
# libFuzzer as the engine), checks what it leaves in $OUT, and runs each
# target briefly on its seed corpus with its options file.
#   ServiceBuildTest.sh WORK_DIR TARGET...
set -euo pipefail
Here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
Work=$1
shift
Expected=("$@")
SecondsPerTarget=${FUZZ_SERVICE_TEST_SECONDS:-2}

# The build folder is kept in WORK between runs, so that a second run only
# rebuilds what changed; OUT is made afresh.
mkdir -p "$Work"
export OUT=$Work/out WORK=$Work
rm -rf "$OUT"
export CC=clang CXX=clang++
export CFLAGS="-O1 -fno-omit-frame-pointer -gline-tables-only -fsanitize=address -fsanitize-address-use-after-scope -fsanitize=fuzzer-no-link"
export CXXFLAGS="$CFLAGS"
export LIB_FUZZING_ENGINE=-fsanitize=fuzzer
bash "$Here/BuildForService.sh" >"$Work/build.log" 2>&1 || {
  tail -40 "$Work/build.log"
  echo "ServiceBuildTest: the build script failed"
  exit 1
}

Failed=0
fail() {
  echo "ServiceBuildTest: $*"
  Failed=1
}
# The options file as libFuzzer flags: each "name = value" under [libfuzzer].
options_of() {
  sed -n 's/^\([a-z_]*\) = \(.*\)$/-\1=\2/p' "$1"
}

for Target in "${Expected[@]}"; do
  [ -x "$OUT/$Target" ] || { fail "$Target: no binary in OUT"; continue; }
  [ -f "$OUT/$Target.options" ] || { fail "$Target: no options file"; continue; }
  head -1 "$OUT/$Target.options" | grep -qx '\[libfuzzer\]' || fail "$Target: the options file has no [libfuzzer] section"
  mapfile -t Options < <(options_of "$OUT/$Target.options")
  for Option in "${Options[@]}"; do
    if [[ $Option == -dict=* ]] && [ ! -f "$OUT/${Option#-dict=}" ]; then
      fail "$Target: its dictionary ${Option#-dict=} is not beside it"
    fi
  done
  Corpus=$Work/corpus/$Target
  rm -rf "$Corpus"
  mkdir -p "$Corpus"
  if [ -f "$OUT/${Target}_seed_corpus.zip" ]; then
    unzip -q "$OUT/${Target}_seed_corpus.zip" -d "$Corpus"
  elif grep -q "^BuildForService.sh: $Target has no seed corpus here" "$Work/build.log"; then
    # Its seeds come from what this machine lacks (the shared fixtures, the
    # FAT tools); the script said so.
    echo "$Target: no seed corpus on this machine"
  else
    fail "$Target: no seed corpus"
  fi
  # The service runs a target from OUT, where the options name the dictionary.
  if ! (cd "$OUT" && "./$Target" "${Options[@]}" -seed=1 -max_total_time="$SecondsPerTarget" \
          -print_final_stats=1 "$Corpus") >"$Work/$Target.log" 2>&1; then
    tail -30 "$Work/$Target.log"
    fail "$Target: the run failed"
    continue
  fi
  Runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$Work/$Target.log")
  Seeds=$(find "$Corpus" -type f | wc -l)
  echo "$Target: $Runs inputs in ${SecondsPerTarget}s, $Seeds seeds, options: ${Options[*]}"
done
# Nothing else in OUT than what a service expects of each target.
for File in "$OUT"/*; do
  Name=$(basename "$File")
  Base=${Name%_seed_corpus.zip}
  Base=${Base%.options}
  Base=${Base%.dict}
  printf '%s\n' "${Expected[@]}" | grep -qx "$Base" || fail "unexpected file in OUT: $Name"
done
exit "$Failed"
