#!/usr/bin/env bash
# FormsGenerator refuses malformed form and string source with the file, the
# line and the reason, and writes no output then.
#   FormsGenerator.sh GENERATOR FORMS_FOLDER
set -uo pipefail
Generator=$1
Forms=$2
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT
Failures=0
fail() { echo "FAIL: $1"; Failures=$((Failures + 1)); }

# The real source builds.
"$Generator" "$Forms" "$Work/good.cpp" || fail "the real source was refused"
grep -q 'const UINT8 SetupStringPackages\[' "$Work/good.cpp" || fail "no string array written"
[ "$(grep -c 'FormPackage\[' "$Work/good.cpp")" = 4 ] || fail "not four form packages"

# Each case: a copy of the source with one file damaged, and the reason expected.
expect_refusal() {
  local Name=$1 File=$2 Content=$3 Reason=$4
  rm -rf "$Work/src" "$Work/bad.cpp" && cp -r "$Forms" "$Work/src"
  printf '%b' "$Content" >"$Work/src/$File"
  local Err
  Err=$("$Generator" "$Work/src" "$Work/bad.cpp" 2>&1) && { fail "$Name: accepted"; return; }
  [[ $Err == *"$Reason"* ]] || fail "$Name: '$Err' does not say '$Reason'"
  [[ $Err == *"$File:"[0-9]* ]] || [[ $Name == unreadable* ]] || fail "$Name: '$Err' names no line"
  [ ! -e "$Work/bad.cpp" ] || fail "$Name: output written"
}
expect_refusal "duplicate id" Strings/en-US.txt 'name "English"\n0x0283 "Main"\n0x0283 "Again"\n' "appears twice"
expect_refusal "id beyond lastid" Strings/en-US.txt 'name "English"\n976 "Late"\n' "outside 2 to lastid"
expect_refusal "id 1 given as a number" Strings/de-DE.txt 'name "Deutsch"\n1 "Deutsch"\n' "outside 2 to lastid"
expect_refusal "no name" Strings/fr-FR.txt '0x00CA ""\n' "no name line"
expect_refusal "unquoted text" Strings/en-US.txt 'name "English"\n0x00CA empty\n' "double quotes"
expect_refusal "bad UTF-8" Strings/en-US.txt 'name "Engl\xffish"\n' "bad UTF-8"
expect_refusal "bad escape" Strings/en-US.txt 'name "A\\q"\n' "unknown escape"
expect_refusal "language twice" Languages.txt 'lastid 975\nlanguage en-US Strings/en-US.txt\nlanguage en-US Strings/en-US.txt\n' "appears twice"
expect_refusal "formset without end" FormSets.txt 'formset Main\n  guid 4D2B0B66-3C1E-4115-B810-30EF8669EB08\n' "no end line"
expect_refusal "bad guid" FormSets.txt 'formset Main\n  guid 4D2B0B66-3C1E\nend\n' "takes one GUID"
expect_refusal "missing title" FormSets.txt 'formset Main\n  guid 4D2B0B66-3C1E-4115-B810-30EF8669EB08\n  help 0xCA\n  class 940591D7-BF74-4A56-AFAC-F7A02BEAE023\n  classcode 1\n  subclass 0\nend\n' "lacks"

if [ $Failures -ne 0 ]; then
  echo "$Failures check(s) failed"
  exit 1
fi
echo "all generator checks passed"
