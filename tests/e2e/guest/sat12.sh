#!/bin/bash
# Runs inside the e2e guest as root: smartctl -d sat,12 -i -A on every libata
# disk (never a CD: A1h is BLANK to it), then the platform layer's 12-byte
# path on the same nodes, which compares itself with that output.
#   sat12.sh <vantrel_e2e_sat12_tests>
set -uo pipefail
program=$1
out=${VANTREL_E2E_OUT:?}
while IFS=$'\t' read -r node _ _ _ class _; do
    [[ $class == ata ]] || continue
    smartctl -d sat,12 -j -i -A "/dev/$node" >"$out/$node.sat12.json" 2>"$out/$node.sat12.err"
    echo $? >"$out/$node.sat12.rc"
done <"${VANTREL_E2E_NODES:?}"
exec "$program"
