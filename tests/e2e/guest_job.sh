#!/bin/bash
# The job guest_init.sh runs as root inside the guest's root (the host's root
# with a tmpfs overlay), started with an empty environment. run_guest.sh copies
# it to RESULTS/guest/guest.sh next to job.env, which sets the environment and
# the command (array e2e_argv).
#
# 1. gives the drive nodes the owners and modes udev would,
# 2. writes RESULTS/nodes.tsv (node -> ATA port/device/controller),
# 3. runs smartctl -d sat -j -i -A on every sd/sr node into RESULTS/smartctl/,
# 4. runs the command as the chosen user, bounded by a time limit, with its
#    output in RESULTS/stdout.txt and stderr.txt and its status in exit_code.
set -uo pipefail

guest_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=/dev/null # written by run_guest.sh; sets e2e_argv
. "$guest_dir/job.env"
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

# Debian's udev rules: disks root:disk 0660, CD drives root:cdrom 0660.
# devtmpfs leaves them root:root 0600.
set_node_modes() {
    local disks=(/dev/sd*) cds=(/dev/sr*)
    [[ ! -e ${disks[0]} ]] || chgrp disk "${disks[@]}"
    [[ ! -e ${cds[0]} ]] || chgrp cdrom "${cds[@]}"
    chmod 0660 /dev/sd* /dev/sr* 2>/dev/null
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

collect_smartctl() {
    local node
    mkdir -p "$results/smartctl"
    for node in $(drive_nodes); do
        # Through SAT for every node, so a CD reports its ATA identity (IDENTIFY
        # PACKET DEVICE) rather than the SCSI inquiry of its emulation.
        timeout 60 smartctl -d sat -j -i -A "/dev/$node" >"$results/smartctl/$node.json" 2>"$results/smartctl/$node.err"
        # smartctl's status is a bit mask; 0 is not guaranteed for a CD.
        echo $? >"$results/smartctl/$node.rc"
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

# For --as reader: the reader installed where the program looks for it, its
# polkit action, a rule that grants or denies it, and the system bus with
# polkitd on it, as a desktop machine has them.
prepare_reader() {
    [[ $VANTREL_E2E_USER == reader ]] || return 0
    install -D -m 0755 "$VANTREL_E2E_READER" "$VANTREL_E2E_READER_PATH"
    install -D -m 0644 "$VANTREL_E2E_READER_POLICY" /usr/share/polkit-1/actions/org.example.vantrel.policy
    local verdict=NO
    [[ $VANTREL_E2E_POLKIT == grant ]] && verdict=YES
    install -d -m 0755 /etc/polkit-1/rules.d
    cat >/etc/polkit-1/rules.d/50-vantrel-e2e.rules <<RULES
polkit.addRule(function(action, subject) {
    if (action.id == "org.example.vantrel.read-drives")
        return polkit.Result.$verdict;
});
RULES
    # The command asks for its reader to be killed through this file.
    (
        while :; do
            if [[ -e $VANTREL_E2E_OUT/kill-reader ]] && pkill -KILL -f "^$VANTREL_E2E_READER_PATH"; then
                sleep 0.2
                rm -f "$VANTREL_E2E_OUT/kill-reader"
            fi
            sleep 0.1
        done
    ) &
    install -d -o messagebus -g messagebus /run/dbus
    dbus-daemon --system --fork || echo "dbus-daemon failed" >&2
    /usr/lib/polkit-1/polkitd --no-debug >"$results/polkitd.log" 2>&1 &
    local tries
    for tries in $(seq 100); do
        dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
            string:org.freedesktop.PolicyKit1 2>/dev/null | grep -q 'boolean true' && return 0
        sleep 0.1
    done
    echo "polkitd did not come up" >&2
}

phase job-start
set_node_modes
write_node_map >"$results/nodes.tsv"
phase node-map
collect_smartctl
prepare_reader
phase command-start
run_command
phase command-end
sync
