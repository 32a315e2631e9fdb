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
"$Generator" "$Forms" "$Work/good.cpp" "$Work/layout.txt" || fail "the real source was refused"
[ "$(wc -l <"$Work/layout.txt")" = 975 ] || fail "the layout listing does not have one line per id"
grep -q '^0x0078 prompt/usb-port-names "  Front USB Port 1"$' "$Work/layout.txt" ||
  fail "the layout listing does not name the use and group of each id"
grep -q 'const UINT8 SetupStringPackages\[' "$Work/good.cpp" || fail "no string array written"
[ "$(grep -c 'FormPackage\[' "$Work/good.cpp")" = 4 ] || fail "not four form packages"

# Each case: a copy of the source with one file damaged, and the reason expected.
expect_refusal() {
  local Name=$1 File=$2 Content=$3 Reason=$4 Named=${5:-$2}
  rm -rf "$Work/src" "$Work/bad.cpp" && cp -r "$Forms" "$Work/src"
  printf '%b' "$Content" >"$Work/src/$File"
  local Err
  Err=$("$Generator" "$Work/src" "$Work/bad.cpp" 2>&1) && { fail "$Name: accepted"; return; }
  [[ $Err == *"$Reason"* ]] || fail "$Name: '$Err' does not say '$Reason'"
  [[ $Err == *"$Named:"[0-9]* ]] || [[ $Name == unreadable* ]] || fail "$Name: '$Err' names no line of $Named"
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

# Formset sources: each case replaces Main.txt.
F='form 0x0001 "Main"\n'
expect_refusal "unknown item" Main.txt "${F}  slider 0x0001 \"x\"\nend\n" "is not an item"
expect_refusal "unknown attribute" Main.txt "${F}  action 0x0001 \"x\" blinking\nend\n" "not an attribute"
expect_refusal "question id twice" Main.txt "${F}  action 0x0001 \"x\"\n  action 0x0001 \"y\"\nend\n" "appears twice"
expect_refusal "form twice" Main.txt "${F}end\n${F}end\n" "appears twice"
expect_refusal "store of another formset" Main.txt "${F}  checkbox 0x0001 \"x\" KV_TAGS 0x00\nend\n" "formset declares"
expect_refusal "field beyond the store" Main.txt "${F}  checkbox 0x0001 \"x\" BiosRollback 0x01\nend\n" "beyond the end"
expect_refusal "option too wide" Main.txt "${F}  oneof 0x0001 \"x\" BiosRollback 0x00\n    option 256 \"y\"\nend\n" "does not fit"
expect_refusal "two defaults" Main.txt "${F}  oneof 0x0001 \"x\" BiosRollback 0x00\n    option 0 \"a\" default\n    option 1 \"b\" default\nend\n" "at most one default"
expect_refusal "option without oneof" Main.txt "${F}  action 0x0001 \"x\"\n    option 0 \"a\"\nend\n" "belongs to a oneof"
expect_refusal "reference to no form" Main.txt "${F}  ref 0x0001 \"x\" form 0x0009\nend\n" "a ref needs"
expect_refusal "numeric without range" Main.txt "${F}  numeric 0x0001 \"x\" KV_UsbTypeCController 0x00 default 3\nend\n" "min, max and step"
expect_refusal "flag not declared" Main.txt "${F}  action 0x0001 \"x\"\n    hidden if BiosRollback 0x00 = 1\nend\n" "no flag declaration"
expect_refusal "unknown prompt" Main.txt "${F}  action 0x0001 \"x\"\n    hidden if \"Nowhere\" = 1\nend\n" "no question"
expect_refusal "ambiguous prompt" Main.txt "${F}  action 0x0001 \"x\"\n  action 0x0002 \"x\"\n  subtitle \"s\"\n    hidden if \"x\" = 1\nend\n" "several questions"
expect_refusal "broken condition" Main.txt "${F}  action 0x0001 \"x\"\n    hidden if (question 0x0001 = 1\nend\n" "expected ')'"
Deep=$(printf '(%.0s' {1..40})
expect_refusal "condition nested too deep" Main.txt "${F}  action 0x0001 \"x\"\n    hidden if ${Deep}true\nend\n" "nests deeper"
expect_refusal "condition before any item" Main.txt "${F}  hidden if true\nend\n" "belongs to the item above"
expect_refusal "group without end" Main.txt "${F}  group hidden if true\n  subtitle \"s\"\nend\n" "no 'endgroup'"
expect_refusal "form without end" Main.txt "${F}  subtitle \"s\"\n" "has no 'end'"
expect_refusal "flag inside a form" Main.txt "${F}flag 0x0002 SetupMiscMemFlags 0x00\nend\n" "follow the last form"
expect_refusal "string id with two texts" Main.txt "${F}  subtitle 0x0283 \"Not Main\"\nend\n" "already has another text"
expect_refusal "string id without text" Main.txt "${F}  subtitle 0x03D0\nend\n" "has no English text"
expect_refusal "pinned id beyond lastid" Main.txt "${F}  subtitle 0x03D0 \"late\"\nend\n" "outside 2 to lastid"
expect_refusal "unclosed quote" Main.txt "${F}  subtitle \"open\nend\n" "no closing quote"
expect_refusal "source outside the folder" FormSets.txt 'formset Main\n  source ../Main.txt\nend\n' "beside FormSets.txt"

# The string id layout: its groups, and texts kept to their group.
expect_refusal "layout groups overlap" StringLayout.txt 'group A 0x0002-0x0100\ngroup B 0x0100-0x03CF\n' "overlaps group A"
expect_refusal "layout leaves an id out" StringLayout.txt 'group A 0x0002-0x0100\n' "lies in no group"
expect_refusal "layout line" StringLayout.txt 'groups A 0x0002-0x03CF\n' "expected 'group"
expect_refusal "pinned text outside its group" Main.txt "${F}  subtitle 0x0100 \"Elsewhere\"\nend\n" "lies in group RemoteChipsetRootPorts"
expect_refusal "unknown string group" Main.txt "${F}  strings Nowhere\n  subtitle \"s\"\nend\n" "is not in"
UefiDrivers=$(cat "$Forms/UefiDrivers.txt")
expect_refusal "group full" UefiDrivers.txt "${UefiDrivers/end/  subtitle \"One text more\"
end}\n" "string group UefiDrivers is full"
expect_refusal "question without help" UefiDrivers.txt "${UefiDrivers/ help \"*\"/}\n" "needs a help text"
expect_refusal "id left without text" UefiDrivers.txt "$(grep -v 'F3 during startup' <<<"$UefiDrivers")\n" \
  "have no text and are not written at run time" StringLayout.txt

# Repeated items: blocks and expressions the expansion refuses, with their line.
Form='form 0x0001 "Advanced"\n'
expect_refusal "repeat without end" UefiDrivers.txt "${Form}repeat n from 0 to 3\n  subtitle \"{n}\"\nend\n" "has no 'end repeat'"
expect_refusal "end without repeat" UefiDrivers.txt "${Form}end when\nend\n" "without 'when'"
expect_refusal "crossed blocks" UefiDrivers.txt "${Form}repeat n from 0 to 1\nwhen n\nend repeat\nend when\nend\n" "inside a 'when' block"
expect_refusal "unbound name" UefiDrivers.txt "${Form}  subtitle \"{m + 1}\"\nend\n" "'m' is not bound"
expect_refusal "pick out of range" UefiDrivers.txt "${Form}repeat n from 0 to 2\n  subtitle \"{pick(n, \"A\", \"B\")}\"\nend repeat\nend\n" "pick index 2"
expect_refusal "division by zero" UefiDrivers.txt "${Form}  subtitle \"{1 / 0}\"\nend\n" "division by zero"
expect_refusal "unclosed brace" UefiDrivers.txt "${Form}  subtitle \"{1 + 2\"\nend\n" "'{' without '}'"
expect_refusal "runaway repeat" UefiDrivers.txt "${Form}repeat n from 0 to 0x7FFFFFFFFFFFFFFF\nend repeat\nend\n" "more than"
expect_refusal "next of no counter" UefiDrivers.txt "${Form}  ref {next(q)} \"X\" form 1\nend\n" "not a counter"
expect_refusal "bad repeat line" UefiDrivers.txt "${Form}repeat n 0 3\nend repeat\nend\n" "expected 'repeat <name> from"

if [ $Failures -ne 0 ]; then
  echo "$Failures check(s) failed"
  exit 1
fi
echo "all generator checks passed"
