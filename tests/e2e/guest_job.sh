#!/bin/bash
# The job guest_init.sh runs as root inside the guest's root (the host's root
# with a tmpfs overlay), started with an empty environment. run_guest.sh copies
# it to RESULTS/guest/guest.sh next to job.env, which sets the environment and
# the command (array e2e_argv).
#
# 1. gives the drive nodes the owners and modes udev would,
# 2. writes RESULTS/nodes.tsv (node -> ATA port/device/controller),
#    RESULTS/nvme.tsv (NVMe controller node -> PCI address, cntlid, serial) and
#    RESULTS/usb.tsv (USB disk node -> USB path, LUN, driver, SCSI texts),
# 3. with VANTREL_E2E_NVME_IO=1, writes and reads each NVMe namespace,
# 4. runs smartctl -d sat -j -i -A -H on every sd/sr node (and smartctl -d sat
#    -i as text on a USB disk's) and smartctl -a -j,
#    nvme id-ctrl and nvme smart-log on every NVMe controller into
#    RESULTS/smartctl/ and RESULTS/nvme/,
# 5. runs the command as the chosen user, bounded by a time limit, with its
#    output in RESULTS/stdout.txt and stderr.txt and its status in exit_code.
set -uo pipefail

guest_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=/dev/null # written by run_guest.sh; sets e2e_argv
. "$guest_dir/job.env"
# shellcheck source=guest/reader_desktop.sh # copied beside this script by run_guest.sh
. "$guest_dir/reader_desktop.sh"
results=$VANTREL_E2E_RESULTS

# Guest uptime at each step, to see where a slow run spends its time.
phase() {
    local uptime rest
    read -r uptime rest </proc/uptime
    echo "$uptime $1" >>"$guest_dir/phases.txt"
}

drive_nodes() {
    local block
    for block in /sys/block/sd* /sys/block/sr*; do
        [[ -e $block ]] && echo "${block##*/}"
    done
}

# Debian's udev rules: disks root:disk 0660 (NVMe namespaces too), CD drives
# root:cdrom 0660; an NVMe controller's node stays root:root 0600. devtmpfs
# leaves them all root:root 0600.
set_node_modes() {
    local disks=(/dev/sd*) namespaces=(/dev/nvme*n*) cds=(/dev/sr*)
    [[ ! -e ${disks[0]} ]] || chgrp disk "${disks[@]}"
    [[ ! -e ${namespaces[0]} ]] || chgrp disk "${namespaces[@]}"
    [[ ! -e ${cds[0]} ]] || chgrp cdrom "${cds[@]}"
    chmod 0660 /dev/sd* /dev/sr* /dev/nvme*n* 2>/dev/null
}

# The node map starts no programs: each one is read over 9p and run under
# TCG, which costs a tenth of a second or more.
read_line() {
    local line=""
    read -r line <"$1"
    echo "$line"
}

# One line per node. ctrl_position is the drive's position within its
# controller: 2 x (port_no - 1) + device on legacy IDE (one port per channel),
# port_no - 1 on AHCI (one port per drive); drives.tsv uses the same numbering.
write_node_map() {
    local node dev ata hctl target port_no class pci driver pci_class position
    printf 'node\tata_port\tport_no\tdevice\tclass\tdriver\tpci\tpci_class\tctrl_position\thctl\n'
    for node in $(drive_nodes); do
        # .../0000:00:01.1/ata3/host2/target2:0:1/2:0:1:0
        dev=$(cd -P "/sys/block/$node/device" && pwd)
        [[ $dev =~ /usb[0-9]+/ ]] && continue  # in usb.tsv
        [[ $dev =~ /(ata[0-9]+)/ ]] || { echo "$node is not on an ATA port: $dev" >&2; continue; }
        ata=${BASH_REMATCH[1]}
        hctl=${dev##*/}
        IFS=: read -r _ _ target _ <<<"$hctl"
        port_no=$(read_line "/sys/class/ata_port/$ata/port_no")
        class=$(read_line "/sys/class/ata_device/dev${ata#ata}.$target/class")
        pci=${dev%%/ata[0-9]*}
        driver=$(cd -P "$pci/driver" && pwd)
        driver=${driver##*/}
        pci_class=$(read_line "$pci/class")
        case $driver in
        ahci) position=$((port_no - 1)) ;;
        *) position=$((2 * (port_no - 1) + target)) ;;
        esac
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$node" "$ata" "$port_no" "$target" \
            "$class" "$driver" "${pci##*/}" "$pci_class" "$position" "$hctl"
    done
}

# One line per disk behind a USB interface, from sysfs alone:
# .../usb2/2-1/2-1:1.0/host3/target3:0:0/3:0:0:1 is LUN 1 behind 2-1.
write_usb_map() {
    local node dev interface driver
    printf 'node\tusb_path\tlun\tdriver\ttype\tvendor\tmodel\trev\thctl\n'
    for node in $(drive_nodes); do
        dev=$(cd -P "/sys/block/$node/device" && pwd)
        [[ $dev =~ /(([0-9]+-[0-9.]+):[0-9]+\.[0-9]+)/host ]] || continue
        interface=${dev%%"${BASH_REMATCH[1]}"/*}${BASH_REMATCH[1]}
        driver=$(cd -P "$interface/driver" 2>/dev/null && pwd)
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$node" "${BASH_REMATCH[2]}" "${dev##*:}" \
            "${driver##*/}" "$(read_line "$dev/type")" "$(read_line "$dev/vendor")" \
            "$(read_line "$dev/model")" "$(read_line "$dev/rev")" "${dev##*/}"
    done
}

nvme_controllers() {
    local ctrl
    for ctrl in /sys/class/nvme/nvme*; do
        [[ -e $ctrl ]] && echo "${ctrl##*/}"
    done
}

# One line per NVMe controller, from sysfs alone.
write_nvme_map() {
    local node
    printf 'node\tpci\tcntlid\tserial\n'
    for node in $(nvme_controllers); do
        printf '%s\t%s\t%s\t%s\n' "$node" "$(read_line "/sys/class/nvme/$node/address")" \
            "$(read_line "/sys/class/nvme/$node/cntlid")" "$(read_line "/sys/class/nvme/$node/serial")"
    done
}

# The counts the health log keeps must move with real I/O: the log from
# before is kept beside the oracles taken after.
nvme_io() {
    [[ ${VANTREL_E2E_NVME_IO:-} == 1 ]] || return 0
    local node
    mkdir -p "$results/nvme"
    for node in $(nvme_controllers); do
        nvme smart-log -o json "/dev/$node" >"$results/nvme/$node.smart-log.before.json" 2>&1
        dd if=/dev/urandom of="/dev/${node}n1" bs=1M count=16 oflag=direct status=none
        dd if="/dev/${node}n1" of=/dev/null bs=1M count=32 iflag=direct status=none
    done
    phase nvme-io
}

collect_nvme() {
    local node
    mkdir -p "$results/smartctl" "$results/nvme"
    for node in $(nvme_controllers); do
        timeout 60 smartctl -a -j "/dev/$node" >"$results/smartctl/$node.json" 2>"$results/smartctl/$node.err"
        echo $? >"$results/smartctl/$node.rc"
        timeout 60 nvme id-ctrl -o json "/dev/$node" >"$results/nvme/$node.id-ctrl.json" 2>"$results/nvme/$node.err"
        timeout 60 nvme smart-log -o json "/dev/$node" >"$results/nvme/$node.smart-log.json" 2>>"$results/nvme/$node.err"
        phase "nvme-$node"
    done
}

collect_smartctl() {
    local node
    mkdir -p "$results/smartctl"
    for node in $(drive_nodes); do
        # Through SAT for every node, so a CD reports its ATA identity (IDENTIFY
        # PACKET DEVICE) rather than the SCSI inquiry of its emulation.
        timeout 60 smartctl -d sat -j -i -A -H "/dev/$node" >"$results/smartctl/$node.json" 2>"$results/smartctl/$node.err"
        # smartctl's status is a bit mask; 0 is not guaranteed for a CD.
        echo $? >"$results/smartctl/$node.rc"
        # A USB disk's refusal in smartctl's own words, which -j leaves out.
        if [[ $(cd -P "/sys/block/$node/device" && pwd) =~ /usb[0-9]+/ ]]; then
            timeout 60 smartctl -d sat -i "/dev/$node" >"$results/smartctl/$node.txt" 2>&1
        fi
        phase "smartctl-$node"
    done
}

# The command's user, as a prefix in the array "wrapper". Every non-root mode
# also drops CAP_SYS_RAWIO from the bounding set, so nothing it runs can regain it.
# shellcheck disable=SC2054 # --groups takes a comma-separated list
set_privilege_wrapper() {
    local no_rawio=(--inh-caps=-all --bounding-set=-sys_rawio)
    case $VANTREL_E2E_USER in
    root) wrapper=() ;;
    root-norawio) wrapper=(setpriv --inh-caps=-sys_rawio --bounding-set=-sys_rawio) ;;
    nobody) wrapper=(setpriv --reuid=65534 --regid=65534 --clear-groups "${no_rawio[@]}") ;;
    disk) wrapper=(setpriv --reuid=65534 --regid=65534 --groups=disk,cdrom "${no_rawio[@]}") ;;
    # The bounding set keeps CAP_SYS_RAWIO here: pkexec gives it to the reader.
    reader) wrapper=(setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all) ;;
    *) echo "unknown VANTREL_E2E_USER '$VANTREL_E2E_USER'" >&2; return 1 ;;
    esac
}

prepare_user_dirs() {
    [[ $VANTREL_E2E_USER == nobody || $VANTREL_E2E_USER == disk || $VANTREL_E2E_USER == reader ]] || return 0
    export HOME=/tmp/home-65534 XDG_RUNTIME_DIR=/tmp/runtime-65534
    install -d -o 65534 -g 65534 -m 0700 "$HOME" "$XDG_RUNTIME_DIR"
}

run_command() {
    local wrapper status
    set_privilege_wrapper || { echo 125 >"$results/exit_code"; return; }
    prepare_user_dirs
    cd "$VANTREL_E2E_WORKDIR" 2>/dev/null || cd /
    # shellcheck disable=SC2154 # e2e_argv comes from job.env
    timeout --kill-after=5 "$VANTREL_E2E_CMD_TIMEOUT" "${wrapper[@]}" "${e2e_argv[@]}" \
        </dev/null >"$results/stdout.txt" 2>"$results/stderr.txt"
    status=$?
    echo "$status" >"$results/exit_code"
    echo "vantrel-e2e: command exited with status $status" >/dev/console
}

# With VANTREL_E2E_SMARTCTL_LOGS=1 (an --env): whenever the command creates
# OUT/smartctl-logs, root writes smartctl -c -l selftest -l error of every
# disk node to OUT/smartctl-logs.d/NODE.json, then removes the request file,
# so an unprivileged command can take the oracle before and after it acts.
serve_smartctl_logs() {
    [[ ${VANTREL_E2E_SMARTCTL_LOGS:-} == 1 ]] || return 0
    local request=$VANTREL_E2E_OUT/smartctl-logs dir=$VANTREL_E2E_OUT/smartctl-logs.d
    (
        while :; do
            if [[ -e $request ]]; then
                mkdir -p "$dir"
                for node in $(drive_nodes); do
                    [[ $node == sd* ]] || continue
                    timeout 60 smartctl -d sat -j -c -l selftest -l error "/dev/$node" >"$dir/$node.json.tmp" 2>&1
                    mv "$dir/$node.json.tmp" "$dir/$node.json"
                done
                chmod -R a+rX "$dir"
                rm -f "$request"
            fi
            sleep 0.1
        done
    ) &
}

phase job-start
set_node_modes
write_node_map >"$results/nodes.tsv"
write_nvme_map >"$results/nvme.tsv"
write_usb_map >"$results/usb.tsv"
phase node-map
nvme_io
collect_smartctl
collect_nvme
prepare_reader
serve_smartctl_logs
phase command-start
run_command
phase command-end
sync
