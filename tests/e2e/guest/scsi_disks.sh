#!/bin/bash
# In the e2e guest, as root: SCSI disks of one kind attached, then for each
# phase smartctl -x -j on every disk's node (-d sat for a SATA disk behind a
# SAT layer, -d scsi otherwise), vantrel-report --json and as text, the
# headless window (scsi_window_test) and compare_scsi.py on the report.
#
#   scsi_disks.sh target|statistics|hba|scsi-debug WINDOW_TEST REPORT COMPARE
#
#   target      every scenario of scsi_target/scenarios on tcm_loop (the SATA
#               one forwarding to the guest's first libata disk); needs
#               VANTREL_SCSI_TARGET
#   statistics  the emulated SATA SSDs alone (ssd-statistics-*), whose Device
#               Statistics the window's hover and dialog and the report show
#   hba         scenario scsi-hba-disks: the disks on QEMU's LSI 53C895A and
#               SAS1068 once their drivers are loaded
#   scsi-debug  the kernel's scsi_debug disk, then the same disk with its
#               informational exceptions in test mode (sdparm TEST=1, MRIE=6)
#
# Each phase's files land in OUT/scsi/PHASE: disks.tsv (name, node, type,
# hba, hctl), NAME.json and NAME.txt from smartctl, report.json, report.txt.
set -uo pipefail
mode=$1 window=$2 report=$3 compare=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scenarios=$here/../scsi_target/scenarios
out=$VANTREL_E2E_OUT/scsi
# shellcheck source=scsi_target.sh
. "$here/scsi_target.sh"
status=0
fail() { echo "scsi_disks.sh: $*" >&2; [[ $mode != target ]] || scsi_target_stop_all; exit 1; }

disks=()  # "name node type"
# smartctl -x reads the environmental reporting subpage 0Dh/01h where a disk
# has it; scsi_debug's (40 C) differs from its temperature page 0Dh (38 C),
# which -a reads, as the program does.
oracle=(-x)

start_targets() {
    local pattern=$1 libata scenario name node type forward
    libata=/dev/$(awk -F'\t' 'NR > 1 && $5 == "ata" { print $1; exit }' "$VANTREL_E2E_NODES")
    for scenario in "$scenarios"/$pattern.txt; do
        name=$(basename "$scenario" .txt)
        type=scsi forward=()
        if grep -q '^ata-forward' "$scenario"; then
            [[ -b $libata ]] || fail "no libata disk for $name to forward to"
            type=sat forward=(--ata-forward "$libata")
        fi
        grep -q '^ata-drive' "$scenario" && type=sat
        node=$(scsi_target_start "${forward[@]}" "$scenario") || fail "cannot start $name"
        disks+=("$name $node $type")
    done
}

# Prints the sd nodes whose INQUIRY vendor is VENDOR and model MODEL (any
# model when empty), after waiting up to 30 s for COUNT of them.
wait_nodes() {
    local vendor=$1 model=$2 count=$3 block found
    for _ in $(seq 300); do
        found=()
        for block in /sys/block/sd*; do
            [[ -e $block/device/vendor ]] || continue
            [[ $(<"$block/device/vendor") == "$vendor"* ]] || continue
            [[ -z $model || $(<"$block/device/model") == "$model"* ]] || continue
            [[ -b /dev/${block##*/} ]] && found+=("/dev/${block##*/}")
        done
        [[ ${#found[@]} -ge $count ]] && { printf '%s\n' "${found[@]}"; return 0; }
        sleep 0.1
    done
    return 1
}

start_hbas() {
    local node dev
    modprobe -a sym53c8xx mptsas || fail "modprobe sym53c8xx mptsas failed"
    for node in $(wait_nodes VTSCSI "" 2); do
        dev=$(cd -P "/sys/block/${node#/dev/}/device" && pwd)
        disks+=("hba-$(basename "$(cd -P "${dev%%/host[0-9]*}/driver" && pwd)") $node scsi")
    done
    [[ ${#disks[@]} -eq 2 ]] || fail "${#disks[@]} of 2 HBA disks seen"
}

start_scsi_debug() {
    local node
    # A direct-access disk of 8 MiB; the module is the host root's.
    modprobe scsi_debug ptype=0 dev_size_mb=8 || fail "modprobe scsi_debug failed"
    node=$(wait_nodes Linux scsi_debug 1) || fail "no scsi_debug disk appeared"
    disks+=("scsi-debug $node scsi")
}

# Oracles, report and window for the disks as they are now.
run_phase() {
    local phase=$1 dir=$out/$1 entry name node type dev
    mkdir -p "$dir"
    printf 'name\tnode\ttype\thba\thctl\n' >"$dir/disks.tsv"
    : >"$dir/nodes.txt"
    for entry in "${disks[@]}"; do
        read -r name node type <<<"$entry"
        [[ $phase == scsi-debug-test-mode ]] && name=$phase
        dev=$(cd -P "/sys/block/${node#/dev/}/device" && pwd)
        printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$node" "$type" "${dev%%/host[0-9]*}" "${dev##*/}" >>"$dir/disks.tsv"
        echo "$name $node" >>"$dir/nodes.txt"
        smartctl "${oracle[@]}" -j -d "$type" "$node" >"$dir/$name.json" 2>&1
        smartctl "${oracle[@]}" -d "$type" "$node" >"$dir/$name.txt" 2>&1
    done
    "$report" --json >"$dir/report.json" 2>"$dir/report.err"
    echo $? >"$dir/report.rc"
    "$report" >"$dir/report.txt" 2>>"$dir/report.err"
    echo "== $phase: the window" >&2
    VANTREL_E2E_SCSI_DIR=$dir "$window" || status=1
    echo "== $phase: the report" >&2
    python3 "$compare" "$dir" || status=1
}

mkdir -p "$out"
case $mode in
target|statistics)
    [[ $mode == target ]] && start_targets '*' || start_targets 'ssd-statistics-*'
    run_phase "$mode"
    for entry in "${disks[@]}"; do
        read -r name _ <<<"$entry"
        cp "$scsi_target_state/$name/log" "$out/$mode/$name.log"
    done
    scsi_target_stop_all || fail "stopping the disks failed"
    ;;
hba)
    start_hbas
    run_phase hba
    ;;
scsi-debug)
    oracle=(-a)
    start_scsi_debug
    run_phase scsi-debug
    read -r _ node _ <<<"${disks[0]}"
    sdparm --set=TEST=1,MRIE=6 "$node" >"$out/sdparm.txt" 2>&1 || fail "sdparm failed: $(cat "$out/sdparm.txt")"
    # The mode change leaves a unit attention for the next command to the
    # disk (mode parameters changed, 2Ah/01h), as a real disk has for its
    # other initiators: the report, first to ask, must read through it.
    VANTREL_DRIVE_TRACE=$out/after-mode-select.trace "$report" --json >"$out/after-mode-select.json" \
        2>"$out/after-mode-select.err"
    sdparm --page=ie "$node" >>"$out/sdparm.txt" 2>&1
    sdparm --page=ie "$node" >>"$out/sdparm.txt" 2>&1
    run_phase scsi-debug-test-mode
    python3 - "$out/after-mode-select.json" "$out/scsi-debug-test-mode/report.json" "${node#/dev/}" <<'EOF' || status=1
import json, sys
first, settled = ({d["device"]: d for d in json.load(open(path))["drives"]}[sys.argv[3]] for path in sys.argv[1:3])
if first != settled:
    sys.exit(f"right after the mode change the report read {first}\nonce it had settled {settled}")
EOF
    ;;
*) fail "unknown mode $mode" ;;
esac
exit $status
