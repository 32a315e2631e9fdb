#!/usr/bin/env bash
# Every option a command's --help lists appears on the command's reference
# page (docs/<command>.md), and every command fwemu --help lists has a page;
# the options of fwemu itself are in the README.
#   ReferenceOptions.sh FWEMU SOURCE_DIR
set -uo pipefail
Fwemu=$1
Source=$2
source "$(dirname "${BASH_SOURCE[0]}")/TestSupport.sh"

# The option words of a help text: --name at a word boundary.
options() { grep -oE '(^|[^[:alnum:]-])--[a-z][a-z0-9-]*' | sed 's/^[^-]*//' | sort -u; }

Commands=$("$Fwemu" --help | awk '/^commands:/ { On = 1; next } On && /^  [a-z]/ { print $1 } On && /^$/ { On = 0 }')
[ -n "$Commands" ] || fail "fwemu --help lists no commands"
for Command in $Commands; do
  Page=$Source/docs/$Command.md
  if [ ! -f "$Page" ]; then
    fail "$Command has no reference page docs/$Command.md"
    continue
  fi
  Help=$("$Fwemu" "$Command" --help) || fail "$Command --help failed"
  [ -n "$(options <<<"$Help")" ] || fail "$Command --help lists no option"
  for Option in $(options <<<"$Help"); do
    grep -qF -- "$Option" "$Page" || fail "docs/$Command.md does not mention $Option (listed by fwemu $Command --help)"
  done
  grep -q "^## Exit status" "$Page" || fail "docs/$Command.md has no exit-status section"
  grep -qF "docs/$Command.md" "$Source/README.md" || fail "the README does not point to docs/$Command.md"
done
for Option in $("$Fwemu" --help | options); do
  grep -qF -- "$Option" "$Source/README.md" || fail "the README does not mention $Option (listed by fwemu --help)"
done

finish "every option of every --help is in its reference"
