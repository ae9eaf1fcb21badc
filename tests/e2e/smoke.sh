#!/bin/bash
# Proves the e2e harness end to end on scenario ide-0cd2-3.
#
#   smoke.sh RESULTS_DIR                 as root: the guest sees all four PIIX
#                                        device slots, each scenario drive has a
#                                        node at its position, and smartctl read
#                                        both disks' IDENTIFY and SMART data
#   smoke.sh --unprivileged RESULTS_DIR  the command really runs as nobody
#                                        without CAP_SYS_RAWIO
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly SCENARIO=ide-0cd2-3
readonly CAP_SYS_RAWIO_BIT=17

fail() {
    echo "smoke: FAIL: $*" >&2
    exit 1
}

# The node that drives.tsv's drive at (driver, position) got in the guest.
node_at() {
    awk -F'\t' -v d="$1" -v p="$2" 'NR > 1 && $6 == d && $9 == p { print $1 }' "$results/nodes.tsv"
}

check_drive() {
    local driver=$1 position=$2 kind=$3 model=$4 serial=$5 firmware=$6 node json
    node=$(node_at "$driver" "$position")
    [[ -n $node ]] || fail "no node for $kind at $driver position $position (see nodes.tsv)"
    echo "smoke: $node = $driver position $position, $kind $model"
    case $kind in
    disk) [[ $node == sd* ]] || fail "disk at position $position is $node" ;;
    cd) [[ $node == sr* ]] || fail "CD at position $position is $node"; return 0 ;;
    esac
    json=$results/smartctl/$node.json
    [[ -s $json ]] || fail "no smartctl output $json"
    grep -qF "\"model_name\": \"$model\"" "$json" || fail "$json: model is not '$model'"
    grep -qF "\"serial_number\": \"$serial\"" "$json" || fail "$json: serial is not '$serial'"
    grep -qF "\"firmware_version\": \"$firmware\"" "$json" || fail "$json: firmware is not '$firmware'"
    grep -q '"ata_smart_attributes"' "$json" || fail "$json: no SMART attribute table"
}

smoke_root() {
    "$here/run_guest.sh" --scenario "$SCENARIO" --results "$results" --timeout 60 \
        -- ls -l /sys/class/ata_device || fail "guest command failed with status $?"
    local slot
    for slot in dev1.0 dev1.1 dev2.0 dev2.1; do
        grep -q " $slot -> " "$results/stdout.txt" || fail "no $slot in /sys/class/ata_device"
    done
    [[ $(grep -c . "$results/nodes.tsv") -eq 4 ]] || fail "nodes.tsv should list 3 nodes"
    local driver position kind model serial firmware rest disks=0
    while IFS=$'\t' read -r driver position kind model serial firmware rest; do
        check_drive "$driver" "$position" "$kind" "$model" "$serial" "$firmware"
        [[ $kind != disk ]] || disks=$((disks + 1))
    done < <(tail -n +2 "$results/drives.tsv")
    [[ $disks -eq 2 ]] || fail "scenario should have 2 disks, drives.tsv has $disks"
}

smoke_unprivileged() {
    "$here/run_guest.sh" --scenario "$SCENARIO" --results "$results" --timeout 60 --unprivileged \
        -- sh -c 'id -u; grep -E "^Cap(Eff|Bnd):" /proc/self/status' ||
        fail "guest command failed with status $?"
    local uid effective bounding
    uid=$(sed -n 1p "$results/stdout.txt")
    effective=$(awk '/^CapEff:/ { print $2 }' "$results/stdout.txt")
    bounding=$(awk '/^CapBnd:/ { print $2 }' "$results/stdout.txt")
    [[ $uid == 65534 ]] || fail "command ran as uid '$uid'"
    [[ $effective =~ ^0+$ ]] || fail "command has capabilities $effective"
    (((16#$bounding >> CAP_SYS_RAWIO_BIT & 1) == 0)) || fail "CAP_SYS_RAWIO still in bounding set $bounding"
    # The oracle still ran as root before the command.
    ls "$results"/smartctl/sd*.json >/dev/null 2>&1 || fail "no smartctl output"
    echo "smoke: command ran as uid $uid, no capabilities, no CAP_SYS_RAWIO"
}

mode=root
if [[ ${1:-} == --unprivileged ]]; then
    mode=unprivileged
    shift
fi
[[ $# -eq 1 ]] || fail "usage: smoke.sh [--unprivileged] RESULTS_DIR"
results=$1

"smoke_$mode"
echo "smoke: PASS ($mode, $(cat "$results/wall_seconds") s wall)"
