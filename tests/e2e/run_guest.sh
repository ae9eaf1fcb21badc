#!/bin/bash
# Runs a host command inside a QEMU guest whose ATA drives are emulated, so
# the real Linux drive layer can be tested against real libata devices.
#
#   run_guest.sh --scenario NAME --results DIR [options] -- COMMAND [ARG...]
#
# Options:
#   --scenario NAME    drive layout, see scenarios.sh (--list-scenarios)
#   --results DIR      where the guest's outputs land (created; earlier outputs replaced)
#   --as USER          who runs COMMAND in the guest:
#                        root          (default) all capabilities
#                        root-norawio  root without CAP_SYS_RAWIO
#                        nobody        uid/gid 65534, no groups, no capabilities
#                        disk          uid/gid 65534 in groups disk and cdrom, no capabilities
#                        reader        uid/gid 65534, no capabilities, with the drive reader
#                                      installed and polkit running; VANTREL_E2E_POLKIT
#                                      (grant|deny, an --env) decides the reader's action,
#                                      VANTREL_E2E_READER and VANTREL_E2E_READER_PATH (--env)
#                                      name the built reader and where the program looks for it
#   --unprivileged     same as --as nobody
#   --env NAME=VALUE   extra environment for COMMAND (repeatable)
#   --timeout SECS     time limit for COMMAND in the guest (default 120); the
#                      guest and QEMU get fixed margins on top (see limits below)
#   --systemd          boot systemd as the guest's PID 1 and run the job as its
#                      service, so COMMAND can start units under a real service
#                      manager (systemctl works; nothing else of the boot runs)
#   --initramfs FILE   cached initramfs; default $VANTREL_E2E_INITRAMFS, else
#                      ${TMPDIR:-/tmp}/vantrel-e2e/initramfs.cpio.gz. Rebuilt by
#                      build_initramfs.sh when missing or older than the scripts.
#
# The guest boots the host's installed kernel under TCG, mounts the host's root
# read-only over 9p with a tmpfs overlay (so host binaries run unchanged) and
# DIR read-write at the same absolute path as on the host. Before COMMAND it
# collects smartctl's view of every drive. COMMAND runs with its working
# directory set to the current one, stdin from /dev/null, in this environment:
#   PATH, LANG             the host's (LANG defaults to C.UTF-8)
#   HOME                   /root, or a fresh directory for the non-root users
#   QT_QPA_PLATFORM        offscreen
#   VANTREL_E2E            1 (a guest-only test binary can skip itself without it)
#   VANTREL_E2E_SCENARIO   the scenario name
#   VANTREL_E2E_USER       the --as value
#   VANTREL_E2E_RESULTS    DIR (absolute; the same path on host and guest)
#   VANTREL_E2E_DRIVES     DIR/drives.tsv   the scenario's drives, as attached by the host
#   VANTREL_E2E_NODES      DIR/nodes.tsv    the guest's sd/sr nodes and their ATA port/device
#   VANTREL_E2E_NVME_NODES DIR/nvme.tsv     the guest's NVMe controllers: node, PCI address, cntlid, serial
#   VANTREL_E2E_USB_NODES  DIR/usb.tsv      the guest's USB disks: node, USB path, LUN, driver, SCSI texts
#   VANTREL_E2E_SMARTCTL_DIR  DIR/smartctl  smartctl -j -i -A output per node
#                          (smartctl -a -j for an NVMe controller's nvmeN)
#   VANTREL_E2E_NVME_DIR   DIR/nvme         nvme id-ctrl / smart-log -o json per controller
#   VANTREL_E2E_NVME_IO    (an --env) 1: before the oracles run, 16 MiB are written to
#                          and 32 MiB read from each NVMe namespace with O_DIRECT;
#                          nvme/NODE.smart-log.before.json holds the log from before
#   VANTREL_E2E_OUT        DIR/out          world-writable, for COMMAND's own files
#   VANTREL_E2E_QMP        DIR/qmp          requests to change a device while the guest runs
#                          (qom-set through QEMU's QMP socket, see qmp_requests.py); the
#                          NVMe controller of the scenario's line N (from 0) is /machine/peripheral/ctrlN
#   VANTREL_E2E_POLKIT_SELF_TEST  (an --env, with --as reader) grant|deny for the
#                          self-test action; VANTREL_E2E_POLKIT's verdict by default
#   VANTREL_E2E_SMARTCTL_LOGS  (an --env) 1: while COMMAND runs, root answers each
#                          OUT/smartctl-logs it creates with smartctl -c -l selftest
#                          -l error -j of every disk node in OUT/smartctl-logs.d/NODE.json,
#                          then removes the request (see guest_job.sh)
#   VANTREL_E2E_WORKDIR, VANTREL_E2E_CMD_TIMEOUT  the harness's own (cwd, --timeout)
#   plus, when set on the host: LC_ALL, ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS,
#   TSAN_OPTIONS, GTEST_FILTER, GTEST_OUTPUT, GTEST_COLOR, GTEST_BRIEF,
#   QT_LOGGING_RULES, LD_LIBRARY_PATH; and every --env. (VANTREL_SIM_BUS never
#   passes: these tests are about real drives.) A GTEST_OUTPUT path must lie
#   under DIR to survive the guest; anything else the guest writes is discarded.
#
# A guest-side GoogleTest binary is registered once per scenario (not with
# gtest_discover_tests, whose tests would run on the host) through
#   vantrel_add_e2e_test(NAME e2e.forms.ide-0cd2-3 SCENARIO ide-0cd2-3
#                        COMMAND $<TARGET_FILE:binary>)
# in this folder's CMakeLists.txt, which amounts to
#   run_guest.sh --scenario ide-0cd2-3 --as root --timeout 120 \
#       --results BUILD/tests/e2e/results/e2e.forms.ide-0cd2-3 -- BUILD/.../binary
# It skips itself unless VANTREL_E2E is set, and matches drives by joining
# nodes.tsv and drives.tsv on (driver, ctrl_position = position), then reading
# smartctl/<node>.json for that node.
#
# Files in DIR afterwards:
#   exit_code              COMMAND's status (124: it hit --timeout; 137: it was
#                          killed 5 s after that; 125: the harness could not run it)
#   stdout.txt stderr.txt  COMMAND's output (also copied to this script's stdout/stderr)
#   drives.tsv             driver position kind model serial firmware cyls heads secs
#                          (driver ata_piix|ahci|nvme|usb-storage|usb-uas|lsi|mptsas;
#                          position 2 x channel + device on ata_piix, the port on
#                          ahci, the root port for usb-*, the SCSI id for lsi and
#                          mptsas; kind disk|cd; '-' = none)
#   nodes.tsv              node ata_port port_no device class driver pci pci_class
#                          ctrl_position hctl (one line per /dev/sd* and /dev/sr*
#                          on an ATA port)
#   usb.tsv                node usb_path lun driver type vendor model rev hctl
#                          (one line per /dev/sd* behind a USB interface; usb_path
#                          is the interface's B-P.P..., driver usb-storage or uas)
#   nvme.tsv               node pci cntlid serial (one line per /dev/nvmeN controller)
#   smartctl/NODE.json     smartctl -j -i -A /dev/NODE (smartctl -a -j for nvmeN);
#                          NODE.rc its status, NODE.err stderr; NODE.txt for a
#                          USB disk: smartctl -d sat -i as text
#   nvme/NODE.id-ctrl.json nvme id-ctrl -o json /dev/NODE; NODE.smart-log.json likewise
#   console.log dmesg.txt  guest serial console and kernel log
#   wall_seconds           wall time of the QEMU run
#   guest/                 what the guest ran (init.conf, job.env, guest.sh, phases.txt)
#   out/                   COMMAND's own files
#
# Exit status: COMMAND's, or 125 when the guest never reported one (boot
# failure, QEMU killed by its time limit: see console.log).
#
# Limits: COMMAND gets --timeout seconds; the guest powers itself off
# --timeout + 60 s after boot whatever happens; QEMU is killed at --timeout +
# 120 s (and SIGKILLed 10 s later). A run takes 7-11 s of wall time plus the
# command's own time (2 cores, TCG, other builds running).
# shellcheck disable=SC2054 # QEMU options are comma-separated
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/common.sh"
. "$here/scenarios.sh"

readonly GUEST_MARGIN=60 HOST_MARGIN=120
readonly PASSED_ENV=(LC_ALL ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS TSAN_OPTIONS
    GTEST_FILTER GTEST_OUTPUT GTEST_COLOR GTEST_BRIEF QT_LOGGING_RULES LD_LIBRARY_PATH)

usage() {
    sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed -n 's/^# \{0,1\}//p' >&2
    exit 2
}

scenario=""
results=""
user=root
cmd_timeout=120
initramfs=${VANTREL_E2E_INITRAMFS:-${TMPDIR:-/tmp}/vantrel-e2e/initramfs.cpio.gz}
extra_env=()
kernel_args=""
while [[ $# -gt 0 ]]; do
    case $1 in
    --scenario) scenario=$2; shift 2 ;;
    --results) results=$2; shift 2 ;;
    --as) user=$2; shift 2 ;;
    --unprivileged) user=nobody; shift ;;
    --env) extra_env+=("$2"); shift 2 ;;
    --timeout) cmd_timeout=$2; shift 2 ;;
    --initramfs) initramfs=$2; shift 2 ;;
    --systemd) kernel_args+=" vantrel.systemd=1"; shift ;;
    --list-scenarios) e2e_scenarios | tr ' ' '\n'; exit 0 ;;
    --) shift; break ;;
    -h | --help) usage ;;
    *) echo "run_guest.sh: unknown argument '$1'" >&2; usage ;;
    esac
done
command_argv=("$@")

[[ -n $scenario && -n $results && ${#command_argv[@]} -gt 0 ]] || usage
drive_table=$(e2e_scenario_drives "$scenario") ||
    e2e_die "unknown scenario '$scenario' (known: $(e2e_scenarios))"
case $user in root | root-norawio | nobody | disk | reader) ;; *) e2e_die "unknown --as '$user'" ;; esac
[[ $cmd_timeout =~ ^[1-9][0-9]*$ ]] || e2e_die "--timeout wants whole seconds"
for entry in "${extra_env[@]}"; do
    [[ $entry =~ ^[A-Za-z_][A-Za-z0-9_]*= ]] || e2e_die "--env wants NAME=VALUE, got '$entry'"
done
command -v qemu-system-x86_64 >/dev/null || e2e_die "qemu-system-x86_64 not found (install qemu-system-x86)"

mkdir -p "$results"
results=$(cd "$results" && pwd)
# The guest mounts DIR over the same path in its own root; its /proc, /sys and
# /dev are its own, and guest_init.sh reads the path back in single quotes.
case $results in
/proc | /proc/* | /sys | /sys/* | /dev | /dev/* | /) e2e_die "--results cannot be $results" ;;
*\'* | *$'\n'*) e2e_die "--results path must not contain quotes or newlines" ;;
esac

# QEMU option values escape commas by doubling them.
qemu_escape() {
    echo "${1//,/,,}"
}

initramfs_is_stale() {
    [[ -s $initramfs && -s $initramfs.kernel ]] || return 0
    [[ -r $(cat "$initramfs.kernel") ]] || return 0
    [[ $initramfs -nt $here/build_initramfs.sh && $initramfs -nt $here/guest_init.sh ]] || return 0
    return 1
}

# Concurrent runs (ctest -j) share one cached initramfs: build it once, under a lock.
ensure_initramfs() {
    local lock
    mkdir -p "$(dirname "$initramfs")"
    exec {lock}>"$initramfs.lock"
    flock "$lock"
    if initramfs_is_stale; then
        "$here/build_initramfs.sh" "$initramfs"
    fi
    exec {lock}>&-
}

clear_old_results() {
    rm -rf "${results:?}"/{exit_code,stdout.txt,stderr.txt,console.log,dmesg.txt,wall_seconds,qmp.log} \
        "$results"/{drives.tsv,nodes.tsv,nvme.tsv,usb.tsv,smartctl,nvme,guest,out,qmp}
    mkdir -p "$results/guest" "$results/out"
    chmod 1777 "$results/out"
}

# Fills qemu_drive_args from the scenario table and writes drives.tsv.
qemu_drive_args=()
drive_count=0
attach_drives() {
    local driver position kind model serial firmware cyls heads secs options bus unit id ids enclosure
    local -A controllers=() usb_ports=()
    printf 'driver\tposition\tkind\tmodel\tserial\tfirmware\tcyls\theads\tsecs\n' >"$results/drives.tsv"
    while IFS='|' read -r driver position kind model serial firmware cyls heads secs options; do
        case $driver in
        ata_piix) bus=ide.$((position / 2)) unit=$((position % 2)) ;;
        ahci) bus=ahci.$position unit=0 controllers[ahci]=1 ;;
        nvme) ;;
        usb-storage | usb-uas) bus=usb$position controllers[xhci]=1 ;;
        lsi | mptsas) bus=$driver controllers[$driver]=1 ;;
        *) e2e_die "scenario $scenario: unknown driver $driver" ;;
        esac
        id=drive$drive_count
        ids="model=$model,serial=$serial,ver=$firmware"
        if [[ $driver == nvme ]]; then
            # One namespace per controller; serial= is required, addr= picks the slot.
            truncate -s 64M "$workdir/$id.img"
            qemu_drive_args+=(-drive "if=none,id=$id,format=raw,cache=unsafe,file=$(qemu_escape "$workdir/$id.img")"
                -device "nvme,id=ctrl$drive_count,serial=$serial,addr=$position${options:+,$options}"
                -device "nvme-ns,drive=$id,bus=ctrl$drive_count,nsid=1")
        elif [[ $driver == usb-* ]]; then
            # One enclosure per root port, its disks the LUNs of its SCSI bus;
            # usb-bot (not usb-storage) so that the disks' texts can be set.
            if [[ -z ${usb_ports[$position]:-} ]]; then
                usb_ports[$position]=1
                enclosure=usb-bot
                [[ $driver == usb-uas ]] && enclosure=usb-uas
                qemu_drive_args+=(-device "$enclosure,id=$bus,bus=xhci.0,port=$position")
            fi
            truncate -s 64M "$workdir/$id.img"
            qemu_drive_args+=(-drive "if=none,id=$id,format=raw,cache=unsafe,file=$(qemu_escape "$workdir/$id.img")"
                -device "scsi-hd,bus=$bus.0,drive=$id,product=$model,serial=$serial,ver=$firmware${options:+,$options}")
        elif [[ $driver == lsi || $driver == mptsas ]]; then
            truncate -s 64M "$workdir/$id.img"
            qemu_drive_args+=(-drive "if=none,id=$id,format=raw,cache=unsafe,file=$(qemu_escape "$workdir/$id.img")"
                -device "scsi-hd,bus=$bus.0,scsi-id=$position,drive=$id,product=$model,serial=$serial,ver=$firmware${options:+,$options}")
        elif [[ $kind == disk ]]; then
            truncate -s 64M "$workdir/$id.img"
            qemu_drive_args+=(-drive "if=none,id=$id,format=raw,cache=unsafe,file=$(qemu_escape "$workdir/$id.img")"
                -device "ide-hd,bus=$bus,unit=$unit,drive=$id,$ids,cyls=$cyls,heads=$heads,secs=$secs")
        else
            qemu_drive_args+=(-drive "if=none,id=$id,media=cdrom"
                -device "ide-cd,bus=$bus,unit=$unit,drive=$id,$ids")
        fi
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$driver" "$position" "$kind" \
            "$model" "$serial" "$firmware" "$cyls" "$heads" "$secs" >>"$results/drives.tsv"
        drive_count=$((drive_count + 1))
    done <<<"$drive_table"
    # The AHCI controller must exist before drives name its buses.
    if [[ -n ${controllers[ahci]:-} ]]; then
        qemu_drive_args=(-device ahci,id=ahci "${qemu_drive_args[@]}")
    fi
    if [[ -n ${controllers[xhci]:-} ]]; then
        qemu_drive_args=(-device qemu-xhci,id=xhci "${qemu_drive_args[@]}")
    fi
    if [[ -n ${controllers[lsi]:-} ]]; then
        qemu_drive_args=(-device lsi53c895a,id=lsi "${qemu_drive_args[@]}")
    fi
    if [[ -n ${controllers[mptsas]:-} ]]; then
        qemu_drive_args=(-device mptsas1068,id=mptsas "${qemu_drive_args[@]}")
    fi
}

export_line() {
    printf 'export %s=%q\n' "$1" "$2"
}

write_guest_files() {
    local name entry
    echo "RESULTS_PATH='$results'" >"$results/guest/init.conf"
    cp "$here/guest_job.sh" "$results/guest/guest.sh"
    cp "$here/guest/reader_desktop.sh" "$results/guest/reader_desktop.sh"
    {
        export_line PATH "$PATH"
        export_line LANG "${LANG:-C.UTF-8}"
        export_line HOME /root
        export_line QT_QPA_PLATFORM offscreen
        export_line VANTREL_E2E 1
        export_line VANTREL_E2E_SCENARIO "$scenario"
        export_line VANTREL_E2E_USER "$user"
        export_line VANTREL_E2E_RESULTS "$results"
        export_line VANTREL_E2E_DRIVES "$results/drives.tsv"
        export_line VANTREL_E2E_NODES "$results/nodes.tsv"
        export_line VANTREL_E2E_NVME_NODES "$results/nvme.tsv"
        export_line VANTREL_E2E_USB_NODES "$results/usb.tsv"
        export_line VANTREL_E2E_NVME_DIR "$results/nvme"
        export_line VANTREL_E2E_SMARTCTL_DIR "$results/smartctl"
        export_line VANTREL_E2E_OUT "$results/out"
        export_line VANTREL_E2E_QMP "$results/qmp"
        export_line VANTREL_E2E_WORKDIR "$PWD"
        export_line VANTREL_E2E_CMD_TIMEOUT "$cmd_timeout"
        for name in "${PASSED_ENV[@]}"; do
            [[ -z ${!name+set} ]] || export_line "$name" "${!name}"
        done
        for entry in "${extra_env[@]}"; do
            export_line "${entry%%=*}" "${entry#*=}"
        done
        printf 'e2e_argv=('
        printf '%q ' "${command_argv[@]}"
        printf ')\n'
    } >"$results/guest/job.env"
}

run_qemu() {
    local kernel start end status=0
    kernel=$(cat "$initramfs.kernel")
    local qemu_args=(
        -nodefaults -nographic -serial stdio -no-reboot
        -machine pc,accel=tcg -m 1024 -smp 1
        -kernel "$kernel" -initrd "$initramfs"
        -append "console=ttyS0 panic=-1 quiet mitigations=off vantrel.timeout=$((cmd_timeout + GUEST_MARGIN)) vantrel.nodes=$drive_count$kernel_args ${VANTREL_E2E_KERNEL_ARGS:-}"
        -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap
        -virtfs "local,path=$(qemu_escape "$results"),mount_tag=results,security_model=none,multidevs=remap"
        "${qemu_drive_args[@]}"
        -qmp "unix:$(qemu_escape "$workdir/qmp.sock"),server=on,wait=off"
    )
    "$here/qmp_requests.py" "$workdir/qmp.sock" "$results/qmp" 2>>"$results/qmp.log" &
    local helper=$!
    start=$(date +%s.%N)
    timeout --kill-after=10 $((cmd_timeout + HOST_MARGIN)) \
        qemu-system-x86_64 "${qemu_args[@]}" </dev/null >"$results/console.log" 2>&1 || status=$?
    kill "$helper" 2>/dev/null || true
    wait "$helper" 2>/dev/null || true
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f\n", e - s }' >"$results/wall_seconds"
    e2e_log "scenario $scenario: QEMU ran $(cat "$results/wall_seconds") s wall, status $status"
    [[ $status -ne 124 ]] || e2e_log "QEMU killed after $((cmd_timeout + HOST_MARGIN)) s"
}

report() {
    [[ ! -s $results/stdout.txt ]] || cat "$results/stdout.txt"
    [[ ! -s $results/stderr.txt ]] || cat "$results/stderr.txt" >&2
    if [[ ! -s $results/exit_code ]]; then
        [[ ! -e $results/guest/watchdog_fired ]] ||
            e2e_log "the guest's own time limit ($(cat "$results/guest/watchdog_fired") s after boot) ended it"
        e2e_log "the guest reported no exit status; end of $results/console.log:"
        tail -n 40 "$results/console.log" >&2 || true
        exit 125
    fi
    exit "$(cat "$results/exit_code")"
}

workdir=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-e2e.XXXXXX")
trap 'rm -rf "$workdir"' EXIT

ensure_initramfs
clear_old_results
attach_drives
write_guest_files
run_qemu
report
