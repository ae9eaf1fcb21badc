#!/usr/bin/env bash
# The report of every sample bus: its metrics pass promtool's check (syntax
# and Prometheus' naming rules), its JSON parses and has the documented shape.
# The example alerting rules pass promtool's check and its rule test too.
#   check_outputs.sh <vantrel-report> <samples dir> <check_json_shape.py> <alert rules>
set -euo pipefail
report=$1 samples=$2 shape=$3 rules=$4
command -v promtool >/dev/null || { echo "promtool missing (scripts/install-deps build installs prometheus)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Every sample bus (samples/ also holds the history demo's generator).
for bus_file in "$samples"/*/bus.txt; do
    bus=$(dirname "$bus_file")
    name=$(basename "$bus")
    status=0
    VANTREL_SIM_BUS=$bus "$report" --json --prometheus "$out/$name.prom" >"$out/$name.json" || status=$?
    if (( status & 4 )); then
        # Only a bus whose device does not open writes nothing.
        [[ $name == closed ]] || { echo "$name: nothing written (status $status)" >&2; exit 1; }
        [[ ! -e $out/$name.prom && ! -s $out/$name.json ]] || { echo "$name: output despite status 4" >&2; exit 1; }
        continue
    fi
    promtool check metrics <"$out/$name.prom" || { echo "$name: promtool rejects the metrics" >&2; exit 1; }
    python3 "$shape" "$out/$name.json"
    echo "$name: status $status, $(grep -vc '^#' "$out/$name.prom") samples, promtool ok"
done
promtool check rules "$rules"
promtool test rules "$(dirname "$0")/alerts_test.yml"
