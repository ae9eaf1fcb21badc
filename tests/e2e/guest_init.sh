#!/bin/busybox sh
# /init of the e2e guest (busybox sh, PID 1).
#
# Builds a root out of the host's own root (9p tag "hostroot", read-only) with
# a tmpfs overlay on top, mounts the writable results share (tag "results"),
# and runs the job script from that share in the new root: by default
# guest/guest.sh, or the share-relative path in vantrel.job=. Then it powers
# off. Kernel arguments read here:
#   vantrel.timeout=SECS   watchdog: power off after SECS whatever happens
#   vantrel.nodes=N        wait (up to 20 s) until N sd/sr/nvme block nodes exist
#   vantrel.job=PATH       job script, relative to the results share
#   vantrel.systemd=1      run the job as a service of systemd, booted as PID 1
#                          in the new root, for tests of units under a real
#                          service manager (the job's time limit is then the
#                          service's start timeout: the watchdog cannot power
#                          off from the old root once it is gone)
#
# PID 1 must never exit (that panics the kernel; panic=-1 and -no-reboot turn
# it into a QEMU exit, but the log then looks like a crash), so every path ends
# in poweroff -f, and a watchdog covers a job that hangs in the kernel.

PATH=/bin
export PATH
# The applet links point where /proc/self/exe does, so /proc comes first.
/bin/busybox mount -t proc proc /proc
/bin/busybox --install -s /bin
mount -t devtmpfs devtmpfs /dev
# The kernel found no /dev/console in the archive, so stdio is not open yet.
exec </dev/null >/dev/console 2>&1
mount -t sysfs sysfs /sys

log() {
    echo "vantrel-e2e: $*"
}

power_off() {
    sync
    poweroff -f
    sleep 10
}

fail() {
    log "FAILED: $*"
    power_off
}

watchdog_secs=600
expected_nodes=0
job=guest/guest.sh
use_systemd=0
for arg in $(cat /proc/cmdline); do
    case $arg in
    vantrel.timeout=*) watchdog_secs=${arg#*=} ;;
    vantrel.nodes=*) expected_nodes=${arg#*=} ;;
    vantrel.job=*) job=${arg#*=} ;;
    vantrel.systemd=*) use_systemd=${arg#*=} ;;
    esac
done

start_watchdog() {
    (
        sleep "$watchdog_secs"
        log "guest time limit of ${watchdog_secs}s reached, powering off"
        [ -d /results/guest ] && echo "$watchdog_secs" >/results/guest/watchdog_fired
        power_off
    ) &
}

load_modules() {
    while read -r module; do
        insmod "/$module" || log "insmod $module failed"
    done </etc/modules.load
}

# No udev here: libata probes ports asynchronously, and an NVMe namespace
# appears once its controller is up, so wait until the drives the host
# attached have block nodes.
wait_for_nodes() {
    tries=0
    while :; do
        count=$(ls -d /sys/block/sd* /sys/block/sr* /sys/block/nvme* 2>/dev/null | wc -l)
        [ "$count" -ge "$expected_nodes" ] && return 0
        if [ $tries -ge 100 ]; then
            log "only $count of $expected_nodes drive nodes appeared"
            return 0
        fi
        usleep 200000
        tries=$((tries + 1))
    done
}

# No cache= option: cache=loose measured no faster here under TCG.
mount_9p() {
    # msize: larger messages cut a cold Qt start in the guest from ~5 s to ~3.7 s.
    mount -t 9p -o "trans=virtio,version=9p2000.L,msize=262144,$3" "$1" "$2"
}

build_root() {
    mount_9p hostroot /host ro || fail "cannot mount the host root (9p tag hostroot)"
    mount -t tmpfs -o mode=0755 tmpfs /overlay || fail "tmpfs for the overlay"
    mkdir -p /overlay/upper /overlay/work
    mount -t overlay overlay -o lowerdir=/host,upperdir=/overlay/upper,workdir=/overlay/work /newroot ||
        fail "cannot mount the overlay root"
    mount -t proc proc /newroot/proc
    mount -t sysfs sysfs /newroot/sys
    mount -t devtmpfs devtmpfs /newroot/dev
    mkdir -p /newroot/dev/pts /newroot/dev/shm
    mount -t devpts devpts /newroot/dev/pts
    mount -t tmpfs -o mode=1777 tmpfs /newroot/dev/shm
    # A fresh /run hides the host's sockets and caches (blkid, udev). /tmp
    # stays the host's, seen through the overlay: a build tree may live there.
    mount -t tmpfs -o mode=0755 tmpfs /newroot/run
}

# The results share appears in the new root at the same absolute path as on
# the host (init.conf's RESULTS_PATH), so paths handed to the command work
# unchanged on both sides.
mount_results() {
    mount_9p results /results rw || fail "cannot mount the results share (9p tag results)"
    [ -r /results/guest/init.conf ] || fail "results share has no guest/init.conf"
    # shellcheck source=/dev/null # written by run_guest.sh
    . /results/guest/init.conf
    [ -n "$RESULTS_PATH" ] || fail "init.conf sets no RESULTS_PATH"
    mkdir -p "/newroot$RESULTS_PATH"
    mount --bind /results "/newroot$RESULTS_PATH" || fail "cannot bind the results share"
}

# systemd replaces this script as PID 1; the job's service powers off when it
# ends, however it ends. DefaultDependencies=no keeps the boot to the job alone.
boot_systemd() {
    units=/newroot/run/systemd/system
    mkdir -p "$units"
    cat >"$units/vantrel-e2e-job.service" <<EOF
[Unit]
Description=Vantrel e2e job
DefaultDependencies=no
SuccessAction=poweroff-force
FailureAction=poweroff-force

[Service]
Type=oneshot
ExecStart=/bin/bash --noprofile --norc $RESULTS_PATH/$job
ExecStopPost=/bin/sh -c "dmesg >$RESULTS_PATH/dmesg.txt"
StandardOutput=tty
StandardError=tty
TTYPath=/dev/console
TimeoutStartSec=$watchdog_secs
EOF
    log "booting systemd to run $job"
    exec switch_root /newroot /lib/systemd/systemd --unit=vantrel-e2e-job.service --show-status=false
}

run_job() {
    [ -r "/results/$job" ] || fail "no job script $job on the results share"
    [ "$use_systemd" = 1 ] && boot_systemd
    log "running $job"
    env -i chroot /newroot /bin/bash --noprofile --norc "$RESULTS_PATH/$job"
    log "job ended with status $?"
}

start_watchdog
load_modules
wait_for_nodes
build_root
mount_results
run_job
dmesg >/results/dmesg.txt
power_off
