# Shared by the front end's shell tests (sourced): failures counted by fail,
# the real tools a test needs, and a scratch folder removed at exit.
Failures=0
fail() { echo "FAIL: $*"; Failures=$((Failures + 1)); }

export PATH="$PATH:/usr/sbin:/sbin" MTOOLS_SKIP_CHECK=1

# require_tools WHY TOOL...: skips the test (77) when a tool is missing, or
# fails it on CI, where every tool must be installed.
require_tools() {
  local Why=$1 Tool
  shift
  for Tool in "$@"; do
    if ! command -v "$Tool" >/dev/null; then
      echo "$Tool is not installed (run Tools/install-deps.sh); $Why"
      [ "${CI:-}" = "true" ] && exit 1
      exit 77
    fi
  done
}

# Makes a scratch folder, removed at exit, and enters it. fwemu's own
# temporary folders (recovery --demo) go there too, away from those of
# tests running beside this one that count theirs.
enter_scratch() {
  Scratch=$(mktemp -d)
  trap 'rm -rf "$Scratch"' EXIT
  cd "$Scratch" || exit 1
  export TMPDIR=$Scratch
}

# Ends the test: the summary line when everything passed.
finish() {
  [ "$Failures" -eq 0 ] || { echo "$Failures check(s) failed"; exit 1; }
  echo "$1"
}
