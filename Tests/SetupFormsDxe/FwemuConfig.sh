#!/usr/bin/env bash
# fwemu setup --extract / --route: the driver's configuration access from the
# command line, with the driver built into fwemu and, when it has been built,
# the firmware image.
#   FwemuConfig.sh FWEMU [IMAGE]
set -uo pipefail
Fwemu=$1
Image=${2:-}
Failures=0
fail() { echo "FAIL: $1"; Failures=$((Failures + 1)); }

Guid=ce9e3bfbba4a3349b49db4d67d892351
hexname() { local Out="" C; for ((I = 0; I < ${#1}; I++)); do C=${1:I:1}; Out+=$(printf '%04x' "'$C"); done; echo "$Out"; }
header() { echo "GUID=$Guid&NAME=$(hexname "$1")&PATH=00"; }

check_driver() {
  local Label=$1
  shift
  local Support Mem Out NulName Flags
  Support=$(header PlatformSupport)
  Mem=$(header SetupMemFlags)
  # A name with a NUL character inside names no variable, not SetupMemFlags.
  NulName="GUID=$Guid&NAME=$(hexname SetupMemFlags)0000$(hexname X)&PATH=00&OFFSET=0&WIDTH=1&VALUE=05"
  Flags="$(header FactoryConfigFlags)&OFFSET=0&WIDTH=1&VALUE=01"
  Out=$("$Fwemu" setup --no-browser "$@" \
    --extract "$Support&OFFSET=0&WIDTH=4" \
    --extract "$Support" \
    --route "$Mem&OFFSET=1&WIDTH=1&VALUE=07" \
    --extract "$Mem&OFFSET=3&WIDTH=2" \
    --extract "GUID=$Guid&NAME=" \
    --route "$(header NeverCreated)&OFFSET=0&WIDTH=1&VALUE=01" \
    --route "$NulName" \
    --route "$Flags" \
    --extract "$Mem&OFFSET=0&WIDTH=1") || fail "$Label: run exited non-zero"
  local Expected
  Expected=$(cat <<END
status Success
progress $((${#Support} + 17))
results $Support&OFFSET=0&WIDTH=4&VALUE=00000000
status Success
progress ${#Support}
results $Support
status Success
progress $((${#Mem} + 26))
var FB3B9ECE-4ABA-4933-B49D-B4D67D892351 SetupMemFlags attr 0x6 size 4 data 00070000
status Device Error
progress ${#Mem}
results null
status Invalid Parameter
progress 0
results null
status Not Found
progress 0
var none
status Invalid Parameter
progress 0
var none
status Success
progress ${#Flags}
var none
status Success
progress $((${#Mem} + 17))
results $Mem&OFFSET=0&WIDTH=1&VALUE=00
entry status Success
END
)
  [ "$Out" = "$Expected" ] || fail "$Label: output differs:
$(diff <(echo "$Expected") <(echo "$Out"))"
}

check_driver "built-in driver"
if [ -n "$Image" ] && [ -f "$Image" ]; then
  check_driver "firmware image" --image "$Image"
elif [ "${CI:-}" = "true" ]; then
  fail "the firmware image $Image is missing: run the full build first"
else
  echo "skipped the firmware image: $Image not built"
fi

for Bad in "--no-browser --extract" "--no-browser --route"; do
  # shellcheck disable=SC2086
  Err=$("$Fwemu" setup $Bad 2>&1 >/dev/null)
  Status=$?
  [ $Status -ne 0 ] || fail "'$Bad' was accepted"
  [ "$(wc -l <<<"$Err")" = 1 ] && [[ $Err == fwemu:* ]] || fail "'$Bad' did not give one error line: $Err"
done

[ $Failures -eq 0 ] || exit 1
echo "fwemu setup --extract/--route: all checks passed"
