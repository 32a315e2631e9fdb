#!/usr/bin/env bash
# Runs every example of the README as shown: each "$ " line of a console
# block is run by bash in a scratch folder whose build/ is the build tree,
# and what it prints (stdout and stderr) must be the lines shown after it,
# trailing blanks aside. A shown line ending in "..." matches any line that
# starts with the text before it.
#   ReadmeExamples.sh README BUILD_DIR
set -uo pipefail
Readme=$(realpath "$1")
Build=$(realpath "$2")
source "$(dirname "${BASH_SOURCE[0]}")/TestSupport.sh"
require_tools "the README's examples need it" mkfs.fat mcopy mmd sfdisk
enter_scratch
ln -s "$Build" "$Scratch/build"

# Each example as a command and its expected output, separated by NUL
# records: "C<command>" then "E<expected text>".
Examples=$(awk '
  /^```console$/ { On = 1; next }
  /^```$/ && On { if (Command != "") printf "C%s\n\036E%s\036", Command, Expected; On = 0; Command = ""; next }
  On && /^\$ / { if (Command != "") printf "C%s\n\036E%s\036", Command, Expected; Command = substr($0, 3); Expected = ""; next }
  On { Expected = Expected $0 "\n" }
' "$Readme")

# Compares the printed text with the shown text line by line.
matches() {
  local -a Got Want
  mapfile -t Got <<<"$1"
  mapfile -t Want <<<"$2"
  [ "${#Got[@]}" = "${#Want[@]}" ] || return 1
  local Index G W
  for ((Index = 0; Index < ${#Want[@]}; Index++)); do
    G=${Got[Index]%"${Got[Index]##*[! ]}"}
    W=${Want[Index]%"${Want[Index]##*[! ]}"}
    if [[ "$W" == *... ]]; then
      [[ "$G" == "${W%...}"* ]] || return 1
    else
      [ "$G" = "$W" ] || return 1
    fi
  done
}

Count=0
Command=
while IFS= read -r -d $'\036' Record; do
  case "$Record" in
    C*) Command=${Record#C}; Command=${Command%$'\n'} ;;
    E*)
      Expected=${Record#E}
      Got=$(cd "$Scratch" && timeout 120 bash -c "$Command" 2>&1)
      Count=$((Count + 1))
      if ! matches "$Got" "${Expected%$'\n'}"; then
        fail "the README's example \$ $Command printed:"
        echo "$Got"
        echo "---- the README shows:"
        echo "${Expected%$'\n'}"
      fi
      ;;
  esac
done <<<"$Examples"

[ "$Count" -gt 0 ] || fail "the README has no examples"
[ "$Failures" -eq 0 ] || { echo "$Failures of $Count examples differ"; exit 1; }
echo "the README's $Count examples print what it shows"
