#!/usr/bin/env bash
# fwemu setup browser steps: question callbacks of the driver built into
# fwemu and, when it has been built, of the firmware image; the lines they
# print (launches, resets, callbacks), the "_CUSTOM_BS" copies of "Save
# Custom Defaults" and refused steps.
#   FwemuHandlers.sh FWEMU [IMAGE]
set -uo pipefail
Fwemu=$1
Image=${2:-}
Failures=0
fail() { echo "FAIL: $1"; Failures=$((Failures + 1)); }
expect_line() {  # LABEL OUTPUT LINE
  grep -qxF -- "$3" <<<"$2" || fail "$1: no line '$3' in:
$2"
}

check_handlers() {
  local Label=$1 Out Launch Case Args Want Err
  shift
  # Diagnostics: the full-screen application from the driver's own volume,
  # once: the handler runs on CHANGED, and CHANGING is left to the browser.
  Out=$("$Fwemu" setup --no-browser "$@" --callback 0x1001) || fail "$Label: diagnostics: exit status"
  Launch="launch Fv(8B0C1E1D-3A52-4F7E-9B61-2D4C751A903E)/FvFile(AF8898C9-9B92-4556-8318-E425C9DE0A65) options none"
  [ "$(grep -cxF -- "$Launch" <<<"$Out")" = 1 ] || fail "$Label: diagnostics: one launch expected in:
  $Out"
  expect_line "$Label: diagnostics" "$Out" "callback 0x1001 changing status Unsupported"
  expect_line "$Label: diagnostics" "$Out" "callback 0x1001 changed status Success"

  # Firmware update: from the second volume, with its load options.
  Out=$("$Fwemu" setup --no-browser "$@" --callback 0x1002) || fail "$Label: update: exit status"
  expect_line "$Label: update" "$Out" "launch Fv(2F6A9D44-C1B8-4E05-A73D-580E96B214C7)/FvFile(B1DAC9BD-132E-4F9F-B2CA-14FDC65BD661) options 170000000000000000000000000000000000000000000000"

  # Save Custom Defaults: boot-service-only copies of the browser's stores.
  Out=$("$Fwemu" setup --no-browser "$@" --callback 0x1003 --dump-vars) || fail "$Label: custom defaults: exit status"
  grep -qE '^var FB3B9ECE-4ABA-4933-B49D-B4D67D892351 PlatformSupport_CUSTOM_BS attr 0x2 size 39 data [0-9A-F]{78}$' <<<"$Out" ||
    fail "$Label: custom defaults: no PlatformSupport copy in:
  $Out"

  # Ignore Changes and Exit: the run ends with the reset; later steps do not run.
  Out=$("$Fwemu" setup --no-browser "$@" --callback 0x1006 --callback 0x1001) || fail "$Label: ignore changes: exit status"
  expect_line "$Label: ignore changes" "$Out" "reset cold"
  grep -q '^launch ' <<<"$Out" && fail "$Label: ignore changes: a step ran after the reset"

  # Refused steps: one line on stderr, non-zero exit.
  for Case in "--callback 0x9999|no open formset declares the question" "--callback 70000|--callback takes [FORMSET:]QID" \
    "--set 0x1001|--set takes [FORMSET:]QID=VALUE" "--popup-option x|--popup-option takes"; do
    Args=${Case%%|*}
    Want=${Case#*|}
    # shellcheck disable=SC2086
    Err=$("$Fwemu" setup --no-browser "$@" $Args 2>&1 >/dev/null) && fail "$Label: $Args: exit status 0"
    grep -qF -- "$Want" <<<"$Err" || fail "$Label: $Args: stderr '$Err'"
  done
}

check_handlers built-in
if [ -n "$Image" ]; then
  if [ -f "$Image" ]; then
    check_handlers image --image "$Image"
  else
    fail "the firmware image $Image has not been built"
  fi
fi

[ "$Failures" = 0 ] && echo "all fwemu handler checks passed"
exit $((Failures > 0))
