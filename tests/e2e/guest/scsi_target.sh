#!/bin/bash
# SCSI disks we program, in the e2e guest (as root): each a target_core_user
# device that vantrel-scsi-target serves from a scenario file, exported
# through tcm_loop so that the guest's sd driver attaches it like any disk.
#
#   scsi_target.sh start [--name NAME] [--ata-forward NODE] SCENARIO
#       prints the disk's node (/dev/sdX) once it is there; NAME defaults to
#       the scenario's file name without .txt
#   scsi_target.sh stop NAME       detaches the disk, ends its handler
#   scsi_target.sh stop-all
#   scsi_target.sh list            NAME NODE H:C:T:L, one line per disk
#
# Sourced, it defines scsi_target_start, scsi_target_stop, scsi_target_stop_all
# and scsi_target_list, which take the same arguments.
#
# VANTREL_SCSI_TARGET names the handler binary. Every disk sits on one
# tcm_loop SCSI host, as its own target (tpgt_N is target N, LUN 0). Its
# state lives in /run/vantrel-scsi-target/NAME: the handler's pid, its log
# (one line per command it answered), the node and the tpgt.

scsi_target_config=/sys/kernel/config/target
scsi_target_state=/run/vantrel-scsi-target
# The loopback target's port (a SAS address: naa. gives the SAS protocol).
scsi_target_wwn=naa.5001a2b3c4d5e600

scsi_target_fail() {
    echo "scsi_target: $*" >&2
    return 1
}

# Modules from the host root's /lib/modules (the guest boots the same kernel).
scsi_target_setup() {
    [[ -d $scsi_target_config/loopback/$scsi_target_wwn ]] && return 0
    modprobe -a target_core_user tcm_loop || scsi_target_fail "modprobe target_core_user tcm_loop failed" || return
    if [[ ! -d $scsi_target_config ]]; then
        mount -t configfs configfs /sys/kernel/config || scsi_target_fail "cannot mount configfs" || return
    fi
    mkdir -p "$scsi_target_config/loopback/$scsi_target_wwn" ||
        scsi_target_fail "tcm_loop made no SCSI host" || return
}

# /dev/uioN of the user-backed device NAME: its UIO name is
# tcm-user/HBA/NAME/DEV_CONFIG.
scsi_target_uio() {
    local name=$1 uio line
    for uio in /sys/class/uio/uio*; do
        [[ -r $uio/name ]] || continue
        read -r line <"$uio/name"
        [[ $line == tcm-user/*/"$name"/vantrel/"$name" ]] && { echo "/dev/${uio##*/}"; return 0; }
    done
    return 1
}

# Polls CONDITION (a command) every 0.1 s, at most SECONDS s.
scsi_target_wait() {
    local seconds=$1 tries
    shift
    for ((tries = 0; tries < seconds * 10; tries++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

scsi_target_alive() {
    kill -0 "$1" 2>/dev/null
}

scsi_target_handler_ready() {
    [[ -e $1/ready ]] || ! scsi_target_alive "$(cat "$1/pid")"
}

scsi_target_block() {
    local blocks=(/sys/class/scsi_device/"$1"/device/block/*)
    [[ -e ${blocks[0]} && -b /dev/${blocks[0]##*/} ]] && echo "/dev/${blocks[0]##*/}"
}

# The disk is there, or its handler has ended and it never will be.
scsi_target_attached() {
    scsi_target_block "$1" || ! scsi_target_alive "$2"
}

scsi_target_start() {
    local name="" forward=() scenario
    while [[ $# -gt 0 ]]; do
        case $1 in
        --name) name=$2; shift 2 ;;
        --ata-forward) forward=(--ata-forward "$2"); shift 2 ;;
        -*) scsi_target_fail "unknown option $1"; return ;;
        *) break ;;
        esac
    done
    [[ $# -eq 1 ]] || { scsi_target_fail "start wants one scenario"; return; }
    scenario=$(realpath "$1") || { scsi_target_fail "no scenario $1"; return; }
    [[ -n $name ]] || name=$(basename "$scenario" .txt)
    [[ $name =~ ^[A-Za-z0-9_.-]+$ ]] || { scsi_target_fail "'$name' is no device name"; return; }
    local handler=${VANTREL_SCSI_TARGET:?VANTREL_SCSI_TARGET names the handler}
    local state=$scsi_target_state/$name core=$scsi_target_config/core/user_1/$name
    [[ ! -e $state ]] || { scsi_target_fail "$name is already started"; return; }

    local size
    size=$("$handler" --print-size "$scenario") || return
    scsi_target_setup || return
    mkdir -p "$state"
    if ! { mkdir -p "$core" && echo -n "dev_config=vantrel/$name" >"$core/control" &&
        echo -n "dev_size=$size" >"$core/control" && echo -n 1 >"$core/enable"; }; then
        scsi_target_fail "cannot create the user-backed device $core"
        return
    fi
    local uio
    uio=$(scsi_target_uio "$name") || { scsi_target_fail "no UIO device for $name"; return; }

    # The handler outlives this script; it answers from the ring before the
    # LUN exists, so the disk driver's first commands find it there.
    "$handler" --ready "$state/ready" "${forward[@]}" "$scenario" "$uio" </dev/null >"$state/log" 2>&1 &
    echo $! >"$state/pid"
    disown 2>/dev/null || true
    scsi_target_wait 10 scsi_target_handler_ready "$state"
    if ! scsi_target_alive "$(cat "$state/pid")"; then
        scsi_target_fail "the handler for $name ended: $(tail -n 3 "$state/log")"
        return
    fi

    local wwn=$scsi_target_config/loopback/$scsi_target_wwn tpgt=1
    while [[ -e $wwn/tpgt_$tpgt ]]; do tpgt=$((tpgt + 1)); done
    echo "$tpgt" >"$state/tpgt"
    local tpg=$wwn/tpgt_$tpgt
    # A nexus first: tcm_loop fails every command of a LUN added without one.
    if ! { mkdir "$tpg" && printf 'naa.5001a2b3c4d5e7%02x' "$tpgt" >"$tpg/nexus" &&
        mkdir "$tpg/lun/lun_0" && ln -s "$core" "$tpg/lun/lun_0/$name"; }; then
        scsi_target_fail "cannot export $name through tcm_loop"
        return
    fi

    local address hctl node
    read -r address <"$tpg/address"  # H:0:T
    hctl=$address:0
    echo "$hctl" >"$state/hctl"
    scsi_target_wait 30 scsi_target_attached "$hctl" "$(cat "$state/pid")" >/dev/null
    node=$(scsi_target_block "$hctl") || {
        scsi_target_fail "no sd node appeared for $name at $hctl; the handler's last words: $(tail -n 3 "$state/log")"
        return
    }
    # As udev would have it (guest_job.sh gives the other disks the same).
    chgrp disk "$node" && chmod 0660 "$node"
    echo "$node" >"$state/node"
    echo "$node"
}

scsi_target_stop() {
    local name=$1
    local state=$scsi_target_state/$name core=$scsi_target_config/core/user_1/$name
    [[ -d $state ]] || { scsi_target_fail "$name is not started"; return; }
    if [[ -s $state/tpgt ]]; then
        local tpg
        tpg=$scsi_target_config/loopback/$scsi_target_wwn/tpgt_$(cat "$state/tpgt")
        # The handler must still answer while the disk driver lets go of the
        # disk (it flushes the cache).
        rm -f "$tpg/lun/lun_0/$name"
        rmdir "$tpg/lun/lun_0" "$tpg" 2>/dev/null
    fi
    if [[ -s $state/pid ]]; then
        local pid
        pid=$(cat "$state/pid")
        kill -TERM "$pid" 2>/dev/null
        scsi_target_wait 5 eval "! scsi_target_alive $pid" || kill -KILL "$pid" 2>/dev/null
    fi
    [[ ! -d $core ]] || rmdir "$core" || scsi_target_fail "cannot remove $core" || return
    rm -rf "$state"
}

scsi_target_stop_all() {
    local state status=0
    for state in "$scsi_target_state"/*; do
        [[ -d $state ]] || continue
        scsi_target_stop "${state##*/}" || status=1
    done
    rmdir "$scsi_target_config/loopback/$scsi_target_wwn" "$scsi_target_config/core/user_1" 2>/dev/null
    return $status
}

scsi_target_list() {
    local state
    for state in "$scsi_target_state"/*; do
        [[ -s $state/node ]] || continue
        echo "${state##*/} $(cat "$state/node") $(cat "$state/hctl")"
    done
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    command=${1:-}
    shift || true
    case $command in
    start) scsi_target_start "$@" ;;
    stop) [[ $# -eq 1 ]] && scsi_target_stop "$1" ;;
    stop-all) scsi_target_stop_all ;;
    list) scsi_target_list ;;
    *) sed -n '2,/^$/s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
    esac
fi
