#!/bin/bash
# In the e2e guest, as root, scenario scsi-hba-disks: each disk drives.tsv
# puts on QEMU's SCSI HBAs is an sd node on an HBA of its kind (sym53c8xx for
# lsi, mptsas for mptsas), with the texts drives.tsv gives it; on the parallel
# SCSI HBA at its SCSI id. smartctl -x of each lands in OUT for the record.
set -uo pipefail

# The initramfs carries no HBA drivers; the host root's modules do.
modprobe -a sym53c8xx mptsas || exit 1

declare -A hba_driver=([lsi]=sym53c8xx [mptsas]=mptsas)

read_line() {
    local line=""
    read -r line <"$1"
    echo "$line"
}

# Prints the node whose disk sits behind DRIVER's HBA with MODEL.
find_node() {
    local driver=$1 model=$2 block dev pci bound
    for block in /sys/block/sd*; do
        [[ -e $block ]] || continue
        dev=$(cd -P "$block/device" && pwd)
        [[ $(read_line "$dev/model") == "$model" ]] || continue
        pci=${dev%%/host[0-9]*}
        bound=$(cd -P "$pci/driver" 2>/dev/null && pwd)
        [[ ${bound##*/} == "$driver" ]] && echo "${block##*/} ${dev##*/}"
    done
}

status=0
found=0
while IFS=$'\t' read -r driver position _ model serial firmware _; do
    [[ -n ${hba_driver[$driver]:-} ]] || continue
    entry=""
    for _ in $(seq 300); do
        entry=$(find_node "${hba_driver[$driver]}" "$model")
        [[ -n $entry ]] && break
        sleep 0.1
    done
    if [[ -z $entry ]]; then
        echo "FAIL $driver disk '$model': no sd node on a ${hba_driver[$driver]} HBA" >&2
        status=1
        continue
    fi
    read -r node hctl <<<"$entry"
    dev=/sys/block/$node/device
    texts="$(read_line "$dev/vendor")|$(read_line "$dev/rev")"
    if [[ $texts != "VTSCSI|$firmware" ]]; then
        echo "FAIL $node: vendor|rev '$texts', want 'VTSCSI|$firmware'" >&2
        status=1
    fi
    IFS=: read -r _ _ target _ <<<"$hctl"
    if [[ $driver == lsi && $target != "$position" ]]; then
        echo "FAIL $node: SCSI id $target, want $position" >&2
        status=1
    fi
    smartctl -x -j -d scsi "/dev/$node" >"$VANTREL_E2E_OUT/$node.smartctl.json" 2>&1
    [[ $(smartctl -i -d scsi "/dev/$node" | sed -n 's/^Serial number: *//p') == "$serial" ]] ||
        { echo "FAIL $node: serial is not $serial" >&2; status=1; }
    echo "ok   $driver disk '$model' is /dev/$node at $hctl"
    found=$((found + 1))
done <"$VANTREL_E2E_DRIVES"

[[ $found -eq 2 ]] || { echo "FAIL: $found of 2 HBA disks seen" >&2; status=1; }
exit $status
