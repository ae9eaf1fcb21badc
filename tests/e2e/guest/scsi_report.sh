#!/bin/bash
# In the e2e guest, as root: every SCSI scenario's disk at once on tcm_loop
# (scsi_target.sh), then vantrel-report --json and smartctl -x -j -d scsi on
# each node (-d sat for the SATA disk behind a SAT layer); compare_scsi.py
# checks that every value the report gives equals smartctl's, and that each
# disk gets its verdict.
#   scsi_report.sh <vantrel-report> <compare_scsi.py>   (VANTREL_SCSI_TARGET names the handler)
set -uo pipefail
report=$1 compare=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scenarios=$here/../scsi_target/scenarios
out=$VANTREL_E2E_OUT/scsi
# shellcheck source=scsi_target.sh
. "$here/scsi_target.sh"
fail() { echo "scsi_report.sh: $*" >&2; scsi_target_stop_all; exit 1; }

mkdir -p "$out"
: >"$out/nodes.txt"
# The SATA disk behind a SAT layer forwards to the guest's first libata disk,
# and is read as an ATA disk (smartctl -d sat).
libata=/dev/$(awk -F'\t' 'NR > 1 && $5 == "ata" { print $1; exit }' "$VANTREL_E2E_NODES")
declare -A type
for scenario in "$scenarios"/*.txt; do
    name=$(basename "$scenario" .txt)
    type[$name]=scsi forward=()
    grep -q '^ata-forward' "$scenario" && type[$name]=sat forward=(--ata-forward "$libata")
    grep -q '^ata-drive' "$scenario" && type[$name]=sat
    node=$(scsi_target_start "${forward[@]}" "$scenario") || fail "cannot start $name"
    echo "$name $node" >>"$out/nodes.txt"
done
VANTREL_DRIVE_TRACE=$out/trace.txt "$report" --json >"$out/report.json" 2>"$out/report.err"
echo $? >"$out/report.rc"
while read -r name node; do
    smartctl -x -j -d "${type[$name]}" "$node" >"$out/$name.json" 2>&1
    smartctl -x -d "${type[$name]}" "$node" >"$out/$name.txt" 2>&1
    cp "$scsi_target_state/$name/log" "$out/$name.log"
done <"$out/nodes.txt"
scsi_target_stop_all || fail "stopping the disks failed"
python3 "$compare" "$out"
