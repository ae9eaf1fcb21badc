#!/bin/bash
# Runs inside the e2e guest as root, with systemd as PID 1 (run_guest.sh
# --systemd), on a scenario whose first NVMe controller is ctrl0: the report's
# service writes the history store; an ordinary user's session (its own
# session bus, python3-dbusmock's notification server) runs vantrel-notify.
# The controller's critical warning is set while the guest runs (QMP qom-set
# through VANTREL_E2E_QMP): after the next run of the service the agent posts
# exactly one notification naming that drive, a run with no change posts
# nothing more, and clearing the warning closes the notification.
#   notify.sh <vantrel-report> <folder of the installed units> <vantrel-notify>
set -uo pipefail
report=$1 units=$2 agent=$3
out=${VANTREL_E2E_OUT:?}
qmp=${VANTREL_E2E_QMP:?}
fail() { echo "notify.sh: $*" >&2; touch "$out/session.stop"; exit 1; }

service=$units/vantrel-report.service
program=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$service")
textdir=$(sed -n 's/^ReadWritePaths=-\?//p' "$service")
install -D -m 0755 "$report" "$program"
install -d "$textdir"
install -m 0644 "$service" /etc/systemd/system/
systemctl daemon-reload || fail "systemctl daemon-reload failed"

# One run a second at most: the store tells runs apart by their time.
run_service() {
    sleep 1.1
    systemctl start --job-mode=ignore-dependencies vantrel-report.service >>"$out/service.log" 2>&1
    [[ $(systemctl show -p Result --value vantrel-report.service) == success ]] ||
        fail "the report's service failed: $(systemctl status vantrel-report.service 2>&1)"
}

# qom-set on the host's side, through the results folder.
set_warning() {
    local name=warning-$1
    echo "qom-set /machine/peripheral/ctrl0 smart_critical_warning $1" >"$qmp/$name.tmp"
    mv "$qmp/$name.tmp" "$qmp/$name.request"
    for _ in $(seq 100); do
        [[ -s $qmp/$name.reply ]] && break
        sleep 0.1
    done
    [[ $(cat "$qmp/$name.reply" 2>/dev/null) == ok ]] ||
        fail "qom-set smart_critical_warning $1: $(cat "$qmp/$name.reply" 2>/dev/null || echo no reply)"
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=notify_session.sh
. "$here/notify_session.sh"

run_service
serial=$(awk -F'\t' 'NR == 2 { print $5 }' "$VANTREL_E2E_DRIVES")
[[ -n $serial ]] || fail "no NVMe controller in the guest"

notify_session_start "$agent"
sleep 2  # the agent's first look at the store: every drive fine, nothing to tell
(($(notify_calls Notify) == 0)) || fail "a notification with every drive fine: $(cat "$notify_log")"

# Bit 2: the drive's reliability is degraded, as nvme-cli sees it too.
set_warning 4
node=$(awk -F'\t' -v s="$serial" '$4 ~ s { print $1 }' "$VANTREL_E2E_NVME_NODES")
nvme smart-log -o json "/dev/$node" >"$out/smart-log.json" || fail "nvme smart-log /dev/$node failed"
grep -qE '"critical_warning" *: *4,' "$out/smart-log.json" ||
    fail "nvme smart-log does not show the warning set: $(cat "$out/smart-log.json")"
run_service
notify_wait_calls 1 20 Notify || fail "no notification within 2 s of the report's run: $(cat "$notify_log" "$out/agent.err")"
grep -E "^[0-9.]+ Notify " "$notify_log" >"$out/notify.txt"
grep -qF '"Vantrel" 0 "drive-harddisk" "Drive warning: QEMU NVMe Ctrl"' "$out/notify.txt" ||
    fail "not a warning naming the drive: $(cat "$notify_log")"
grep -qF "serial $serial" "$notify_log" || fail "the notification does not name serial $serial: $(cat "$notify_log")"
grep -qF "reliability" "$notify_log" || fail "the notification does not give the reason: $(cat "$notify_log")"

run_service
sleep 2
(($(notify_calls Notify) == 1)) || fail "a run with no change notified again: $(cat "$notify_log")"

set_warning 0
run_service
notify_wait_calls 1 20 CloseNotification || fail "the notification was not closed within 2 s: $(cat "$notify_log")"
(($(notify_calls Notify) == 1)) || fail "more than one notification: $(cat "$notify_log")"
notify_session_stop
echo "one notification for $serial's critical warning, closed when it cleared"
