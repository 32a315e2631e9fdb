#!/usr/bin/env bash
# Builds the fuzz targets as continuous-fuzzing services expect them: with
# the service's compilers and flags, one binary per target in $OUT, beside
# each its seed corpus (<target>_seed_corpus.zip), its libFuzzer options
# (<target>.options) and its dictionary when it has one.
#
# Honours CC, CXX, CFLAGS, CXXFLAGS (the service's sanitizer and coverage
# flags, applied to every file), LIB_FUZZING_ENGINE (what a target links as
# its engine; default -fsanitize=fuzzer), OUT (required) and WORK (the build
# folder's parent; default a temporary folder that is removed at the end).
# The IA-32 targets are built with -m32, as the modules they test run.
set -euo pipefail

Root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ -z "${OUT:-}" ]; then
  echo "BuildForService.sh: OUT must name the folder the targets go to" >&2
  exit 2
fi
export CC=${CC:-clang} CXX=${CXX:-clang++}
# The service's flags reach CMake through the environment at configure time.
export CFLAGS=${CFLAGS:-} CXXFLAGS=${CXXFLAGS:-}
Engine=${LIB_FUZZING_ENGINE:--fsanitize=fuzzer}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)

if [ -n "${WORK:-}" ]; then
  BuildDir=$WORK/fuzz-build
else
  Temporary=$(mktemp -d)
  trap 'rm -rf "$Temporary"' EXIT
  BuildDir=$Temporary/fuzz-build
fi
Generator=()
if command -v ninja >/dev/null; then
  Generator=(-G Ninja)
fi
# Build type None: the optimisation and debug flags are the service's own.
cmake "${Generator[@]}" -S "$Root" -B "$BuildDir" -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" -DFUZZING_ENGINE="$Engine" >/dev/null

Manifest=$BuildDir/FuzzService/targets.txt
mapfile -t Lines <"$Manifest"
Targets=()
for Line in "${Lines[@]}"; do
  Targets+=("${Line%%|*}")
done
cmake --build "$BuildDir" --target "${Targets[@]}" -j"$(nproc)"

Seeds=$(mktemp -d)
trap 'rm -rf "$Seeds" ${Temporary:+"$Temporary"}' EXIT
for Line in "${Lines[@]}"; do
  IFS='|' read -r Name Binary SeedScript SeedArgs Dictionary <<<"$Line"
  cp "$Binary" "$OUT/$Name"
  cp "$BuildDir/FuzzService/$Name.options" "$OUT/$Name.options"
  if [ -n "$Dictionary" ]; then
    cp "$Dictionary" "$OUT/$Name.dict"
  fi
  rm -f "$OUT/${Name}_seed_corpus.zip"
  if [ -n "$SeedScript" ]; then
    Corpus=$Seeds/$Name
    Status=0
    # shellcheck disable=SC2086  # the arguments are a space-separated list
    bash "$SeedScript" "$Corpus" $SeedArgs >/dev/null || Status=$?
    if [ "$Status" -ne 0 ] && [ "$Status" -ne 77 ]; then
      echo "BuildForService.sh: the seed script of $Name failed (exit $Status)" >&2
      exit 1
    fi
    if [ -d "$Corpus" ] && [ -n "$(ls -A "$Corpus")" ]; then
      (cd "$Corpus" && zip -q -r "$OUT/${Name}_seed_corpus.zip" .)
    else
      echo "BuildForService.sh: $Name has no seed corpus here (its seed script found nothing to copy)" >&2
    fi
  fi
  echo "$Name"
done
