#!/bin/bash
# Runs inside the e2e guest as root: the window's disk listing (the forms'
# test of the disk table) and vantrel-report, each with the Linux bus's
# request trace on. QEMU's disks always answer CHECK POWER MODE with FFh
# (active), so what this proves is the order: CHECK POWER MODE is the first
# request each ATA disk gets, in the window as in the report.
#   asleep.sh <vantrel_e2e_guest_tests> <vantrel-report>
set -uo pipefail
forms=$1 report=$2
out=${VANTREL_E2E_OUT:?}
fail() { echo "asleep.sh: $*" >&2; exit 1; }

VANTREL_DRIVE_TRACE="$out/window.trace" "$forms" --gtest_filter='RealDrives.DiskTableMatchesSmartctl' \
    >"$out/forms.txt" 2>&1 || fail "the disk listing failed: $(tail -n 20 "$out/forms.txt")"
VANTREL_DRIVE_TRACE="$out/report.trace" "$report" --json >"$out/report.json"
rc=$?
[[ $rc -eq 0 || $rc -eq 1 ]] || fail "vantrel-report exited $rc"

# The ATA disks, by position: every drive the report types IDE or USB with SMART.
disks=$(python3 - "$out/report.json" <<'PY'
import json, sys
for d in json.load(open(sys.argv[1]))["drives"]:
    if d["type"] in ("IDE", "USB") and d["smart"]:
        print(d["position"])
PY
) || fail "report.json unreadable"
[[ -n $disks ]] || fail "no ATA disk in the report"

for trace in window report; do
    file="$out/$trace.trace"
    [[ -s $file ]] || fail "$trace: no trace written"
    for position in $disks; do
        first=$(awk -v p="$position" '$1 == p { print $2; exit }' "$file")
        [[ $first == check-power ]] || fail "$trace: drive $position got '$first' first, not check-power"
        echo "$trace: drive $position: first request check-power" >>"$out/checked.txt"
    done
done
echo "asleep.sh: CHECK POWER MODE first to drives $(echo $disks) in the window and the report"
