#!/bin/bash
# In the e2e guest, as root: every scenario's disk at once on tcm_loop, read
# by smartctl -x (-d sat for a SATA disk behind a SAT layer: beside the libata
# disk it forwards to, or emulated by the handler), a short self-test started
# on each, its log read after; then every disk stopped. The checker compares what smartctl read with
# the scenario files.
#
#   check_smartctl.sh CHECKER.py      (VANTREL_SCSI_TARGET names the handler)
#
# Outputs in OUT/scsi: NAME.json (smartctl -x -j), NAME.txt (smartctl -x),
# NAME.sysfs (the kernel's vendor, model, rev), NAME.selftest.json (after the
# test), for the SAT disk NAME.libata*.json and NAME.sat12.json, NAME.log (the handler's commands), nodes.txt, left.txt (nodes and
# handlers left after the stop: none).
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
checker=$1
scenarios=$here/scenarios
out=$VANTREL_E2E_OUT/scsi
# shellcheck source-path=SCRIPTDIR source=../guest/scsi_target.sh
. "$here/../guest/scsi_target.sh"

fail() {
    echo "check_smartctl: $*" >&2
    local state
    for state in "$scsi_target_state"/*; do
        [[ ! -e $state/log ]] || cp "$state/log" "$out/${state##*/}.log"
    done
    scsi_target_stop_all
    exit 1
}

# sat for a SATA disk behind the SAT layer, forwarded or emulated; else scsi.
smartctl_type() {
    if grep -q '^ata-\(forward\|drive\)' "$scenarios/$1.txt"; then echo sat; else echo scsi; fi
}

forwards() {
    grep -q '^ata-forward' "$scenarios/$1.txt"
}

mkdir -p "$out"
# The SAT layer forwards to the guest's first libata disk (nodes.tsv: class ata).
libata=/dev/$(awk -F'\t' 'NR > 1 && $5 == "ata" { print $1; exit }' "$VANTREL_E2E_NODES")
[[ -b $libata ]] || fail "no libata disk in $VANTREL_E2E_NODES"

: >"$out/nodes.txt"
for scenario in "$scenarios"/*.txt; do
    name=$(basename "$scenario" .txt)
    forward=()
    forwards "$name" && forward=(--ata-forward "$libata")
    node=$(scsi_target_start "${forward[@]}" "$scenario") || fail "cannot start $name"
    echo "$name $node" >>"$out/nodes.txt"
done

while read -r name node; do
    type=$(smartctl_type "$name")
    block=${node#/dev/}
    cat "/sys/block/$block/device/vendor" "/sys/block/$block/device/model" \
        "/sys/block/$block/device/rev" >"$out/$name.sysfs"
    smartctl -x -j -d "$type" "$node" >"$out/$name.json" 2>&1
    smartctl -x -d "$type" "$node" >"$out/$name.txt" 2>&1
    if forwards "$name"; then
        # The disk it forwards to, read at the same moment; and the 12-byte form.
        smartctl -x -j -d sat "$libata" >"$out/$name.libata.json" 2>&1
        smartctl -i -j -d sat,12 "$node" >"$out/$name.sat12.json" 2>&1
    fi
    smartctl -t short -d "$type" "$node" >"$out/$name.test.txt" 2>&1
    smartctl -l selftest -j -d "$type" "$node" >"$out/$name.selftest.json" 2>&1
    forwards "$name" && smartctl -l selftest -j -d sat "$libata" >"$out/$name.libata.selftest.json" 2>&1
    cp "$scsi_target_state/$name/log" "$out/$name.log"
done <"$out/nodes.txt"

pids=$(cat "$scsi_target_state"/*/pid)
scsi_target_stop_all || fail "stopping the disks failed"
while read -r name node; do
    [[ ! -e /sys/block/${node#/dev/} ]] || echo "$name: $node is still there"
done <"$out/nodes.txt" >"$out/left.txt"
for pid in $pids; do
    [[ ! -e /proc/$pid ]] || echo "handler $pid still runs"
done >>"$out/left.txt"

python3 "$checker" "$scenarios" "$out"
