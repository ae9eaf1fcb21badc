#!/usr/bin/env bash
# systemd-analyze verify on the report's service and timer as configured for
# the build tree. It only warns about unknown or misspelt settings, so any
# word from it fails the test too. Then the service's exposure, as
# systemd-analyze security rates it, must stay at 1.6 or below (its threshold
# counts tenths).
#   verify_units.sh <folder with vantrel-report.service and .timer>
set -euo pipefail
dir=$1
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
systemd-analyze verify "$dir/vantrel-report.service" "$dir/vantrel-report.timer" >"$log" 2>&1 || status=$?
cat "$log"
[[ $status -eq 0 && ! -s $log ]] || { echo "verify_units: systemd-analyze verify found fault (status $status)" >&2; exit 1; }
systemd-analyze security --offline=true --threshold=16 "$dir/vantrel-report.service" >"$log" 2>&1 ||
    { cat "$log"; echo "verify_units: the service's exposure rose above 1.6" >&2; exit 1; }
tail -n 1 "$log"
echo "units ok"
