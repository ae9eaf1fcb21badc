#!/bin/bash
# In the e2e guest, as root: every scenario whose SATA drive the handler
# emulates (ata-drive) at once on tcm_loop, read by smartctl -d sat: -i, -A -H,
# -l devstat (JSON and text), -l devstat,0, and -i -l devstat through ATA
# PASS-THROUGH(12); then every disk stopped. The checker compares what
# smartctl read with the scenario files, and which log command read the
# statistics with the handler's log.
#
#   check_statistics.sh CHECKER.py      (VANTREL_SCSI_TARGET names the handler)
#
# Outputs in OUT/statistics: NAME.sysfs (the kernel's vendor, model, rev),
# NAME.info.json, NAME.smart.json, NAME.devstat.json, NAME.devstat.txt,
# NAME.pages.json, NAME.sat12.json, NAME.log (the handler's commands),
# nodes.txt, left.txt (nodes and handlers left after the stop: none).
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
checker=$1
scenarios=$here/scenarios
out=$VANTREL_E2E_OUT/statistics
# shellcheck source-path=SCRIPTDIR source=../guest/scsi_target.sh
. "$here/../guest/scsi_target.sh"

fail() {
    echo "check_statistics: $*" >&2
    local state
    for state in "$scsi_target_state"/*; do
        [[ ! -e $state/log ]] || cp "$state/log" "$out/${state##*/}.log"
    done
    scsi_target_stop_all
    exit 1
}

mkdir -p "$out"
: >"$out/nodes.txt"
for scenario in "$scenarios"/*.txt; do
    grep -q '^ata-drive' "$scenario" || continue
    name=$(basename "$scenario" .txt)
    node=$(scsi_target_start "$scenario") || fail "cannot start $name"
    echo "$name $node" >>"$out/nodes.txt"
done
[[ -s $out/nodes.txt ]] || fail "no scenario has an ata-drive"

while read -r name node; do
    block=${node#/dev/}
    cat "/sys/block/$block/device/vendor" "/sys/block/$block/device/model" \
        "/sys/block/$block/device/rev" >"$out/$name.sysfs"
    smartctl -i -j -d sat "$node" >"$out/$name.info.json" 2>&1
    smartctl -A -H -j -d sat "$node" >"$out/$name.smart.json" 2>&1
    smartctl -l devstat -j -d sat "$node" >"$out/$name.devstat.json" 2>&1
    smartctl -l devstat -d sat "$node" >"$out/$name.devstat.txt" 2>&1
    smartctl -l devstat,0 -j -d sat "$node" >"$out/$name.pages.json" 2>&1
    smartctl -i -l devstat -j -d sat,12 "$node" >"$out/$name.sat12.json" 2>&1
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
