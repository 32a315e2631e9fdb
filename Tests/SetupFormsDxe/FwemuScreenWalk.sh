#!/usr/bin/env bash
# fwemu setup --lang in every language of the packages, with the built-in
# driver and with the firmware image: a few screens each (the four pages, the
# advanced system information form scrolled to its end by keys alone, the
# display-language form and its one-of popup), written with --screen and
# read back as a terminal shows them: 25 rows of 80 columns (a Han or kana
# character takes two), no replacement character, the item column ending at
# column 55, the page titles in the language (or English where it has none),
# text in the language's script, and the same screen from the image as from
# the host build. The in-process walk covers every form and popup; this one
# proves the front end.
#   FwemuScreenWalk.sh FWEMU IMAGE FORMS_FOLDER
set -uo pipefail
export LC_ALL=C.UTF-8
Fwemu=$1
Image=$2
Forms=$3
Work=$(mktemp -d)
Socket="fwemu-walk-$$"
cleanup() {
  command -v tmux >/dev/null && tmux -L "$Socket" kill-server 2>/dev/null
  rm -rf "$Work"
}
trap cleanup EXIT
Failures=0
fail() { echo "FAIL: $1"; Failures=$((Failures + 1)); }
[ -f "$Image" ] || { echo "FAIL: no firmware image at $Image (run the full build)"; exit 1; }

Downs=$(printf 'down %.0s' $(seq 1 100))
# Name, keys, whether a popup covers the item column.
Screens=(
  main "" no
  security "right" no
  advanced "right right" no
  drivers "left" no
  information "enter enter $Downs" no
  language "right right enter" no
  popup "right right enter enter" yes
)
Languages=(en-US da-DA de-DE es-ES fi-FI fr-FR it-IT ja-JA nl-BE no-NO pt-PT sv-SV zh-CN zh-TW ru-RU)

for Language in "${Languages[@]}"; do
  for ((I = 0; I < ${#Screens[@]}; I += 3)); do
    Name=${Screens[I]} Keys=${Screens[I + 1]}
    for Driver in host image; do
      Options=()
      [ "$Driver" = image ] && Options=(--image "$Image")
      File="$Work/$Language-$Name-$Driver.txt"
      "$Fwemu" setup "${Options[@]}" --lang "$Language" --keys "$Keys" --screen "$File" >"$Work/out.txt" 2>&1 ||
        fail "$Language $Name ($Driver) exited non-zero: $(cat "$Work/out.txt")"
    done
    cmp -s "$Work/$Language-$Name-host.txt" "$Work/$Language-$Name-image.txt" ||
      fail "$Language $Name: the image's screen differs from the host build's"
  done
done

# Reads each screen back; prints one line per fault.
python3 - "$Work" "$Forms" "${Languages[@]}" -- "${Screens[@]}" <<'PY' >"$Work/faults.txt"
import re, sys, unicodedata
work, forms = sys.argv[1], sys.argv[2]
split = sys.argv.index("--")
languages, screens = sys.argv[3:split], sys.argv[split + 1:]

def strings(code):
    texts = {}
    for line in open(f"{forms}/Strings/{code}.txt", encoding="utf-8"):
        m = re.match(r'(0x[0-9A-Fa-f]{4}|name) "(.*)"\s*$', line.rstrip("\n"))
        if m:
            text = re.sub(r'\\(["\\])', r"\1", m.group(2))
            texts[1 if m.group(1) == "name" else int(m.group(1), 16)] = text
    return texts

def columns(text):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)

def cut(text, first, end):  # the characters drawn in columns [first, end)
    out, at = "", 0
    for c in text:
        if first <= at < end:
            out += c
        at += columns(c)
    return out

english = strings("en-US")
for code in languages:
    own = strings(code)
    titles = [own.get(i, english[i]) for i in (0x0283, 0x0397, 0x01E4, 0x03CC)]
    for n in range(0, len(screens), 3):
        name, popup = screens[n], screens[n + 2] == "yes"
        rows = open(f"{work}/{code}-{name}-host.txt", encoding="utf-8").read().split("\n")[:-1]
        where = f"{code} {name}"
        if len(rows) != 25:
            print(f"{where}: {len(rows)} rows")
            continue
        for r, row in enumerate(rows):
            if columns(row) != 80:
                print(f"{where}: row {r} is {columns(row)} columns: {row!r}")
            if "\ufffd" in row:
                print(f"{where}: replacement character in row {r}")
            if not popup and 3 <= r < 23 and cut(row, 55, 56) != "|":
                print(f"{where}: row {r} runs past the item column: {row!r}")
        for title in titles:
            if f" {title} " not in rows[0]:
                print(f"{where}: page title {title!r} not whole in {rows[0]!r}")
        body = "".join(rows[1:23])
        han = sum(1 for c in body if "\u3040" <= c <= "\u30ff" or "\u4e00" <= c <= "\u9fff")
        cyrillic = sum(1 for c in body if "\u0400" <= c <= "\u04ff")
        if code[:2] in ("ja", "zh") and han == 0:
            print(f"{where}: no Han or kana on the page")
        if code == "ru-RU" and cyrillic == 0:
            print(f"{where}: no Cyrillic on the page")
        # The popup of the display-language options lists the fifteen names
        # in their own scripts; elsewhere a page of one script has no other.
        if not popup and code[:2] in ("ja", "zh") and cyrillic:
            print(f"{where}: Cyrillic on a {code} page")
        if not popup and code == "ru-RU" and han:
            print(f"{where}: Han on a ru-RU page")
PY
while IFS= read -r Fault; do fail "$Fault"; done <"$Work/faults.txt"

# The scroll reached the end of the information form, whose last line is
# its way back.
for Language in en-US de-DE ja-JA; do
  Back=$(python3 - "$Forms" "$Language" <<'PY'
import re, sys
for line in open(f"{sys.argv[1]}/Strings/{sys.argv[2]}.txt", encoding="utf-8"):
    if line.startswith("0x02C3 "):
        print(re.match(r'0x02C3 "(.*)"', line).group(1))
PY
)
  [ -n "$Back" ] || Back="Press Escape to Return"
  grep -qF "$Back" "$Work/$Language-information-host.txt" ||
    fail "$Language information: not scrolled to '$Back': $(cat "$Work/$Language-information-host.txt")"
done

# A real terminal draws a wide character once, over two columns: the Main
# page in ja-JA at an 80x25 tmux pane is the screen file's page.
if command -v tmux >/dev/null; then
  export TERM=xterm-256color
  tmux -L "$Socket" -f /dev/null new-session -d -s walk -x 80 -y 25 "'$Fwemu' setup --lang ja-JA; sleep 30"
  for _ in $(seq 1 300); do
    tmux -L "$Socket" capture-pane -p -t walk 2>/dev/null | grep -q "F10 Save and Exit" && break
    sleep 0.1
  done
  tmux -L "$Socket" capture-pane -p -t walk | sed 's/ *$//' >"$Work/pane.txt"
  sed 's/ *$//' "$Work/ja-JA-main-host.txt" >"$Work/file.txt"
  cmp -s "$Work/pane.txt" "$Work/file.txt" ||
    fail "the ja-JA terminal differs from its screen file: $(diff "$Work/pane.txt" "$Work/file.txt")"
elif [ -n "${CI:-}" ]; then
  fail "tmux is not installed (Tools/install-deps.sh installs it)"
else
  echo "SKIP: no tmux for the terminal check"
fi

[ "$Failures" -eq 0 ] || { echo "$Failures failure(s)"; exit 1; }
echo "screen walk: ${#Languages[@]} languages, $((${#Screens[@]} / 3)) screens each, host and image"
