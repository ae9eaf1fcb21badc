#!/bin/bash
# Runs inside the e2e guest as root: an emulated SATA SSD behind the SCSI
# target's SAT layer, its percentage used raised between two runs of
# vantrel-report --history. The notification agent, in an ordinary user's
# session (notify_session.sh), tells exactly once that 90% is reached; the
# window (scsi_window_test, with the store) shows "Life used up by 8 points
# since" the first run's day in the disk's hover text, and every statistic
# against smartctl as before.
#   statistics_history.sh <vantrel-report> <vantrel-notify> <window test>
set -uo pipefail
report=$1 agent=$2 window=$3
out=${VANTREL_E2E_OUT:?}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=notify_session.sh
. "$here/notify_session.sh"
# shellcheck source=scsi_target.sh
. "$here/scsi_target.sh"
fail() { echo "statistics_history.sh: $*" >&2; touch "$out/session.stop"; scsi_target_stop_all; exit 1; }

dir=$(mktemp -d /tmp/vantrel-history.XXXXXX) || fail "no folder for the store"
chmod 0755 "$dir"
store=$dir/history.sqlite3
name=ssd-statistics-history

# The GPL SSD of the scenarios, its percentage used PERCENT (hex), and no
# monitored condition met, so that it stays fine: only the wear is told.
start_ssd() {
    sed -e "s/^ata-statistic 07 008 e0 .*/ata-statistic 07 008 e0 $1/" \
        -e 's/^ata-statistic 05 050 d8 /ata-statistic 05 050 d0 /' \
        "$here/../scsi_target/scenarios/ssd-statistics-gpl.txt" >"$out/$name.txt"
    node=$(scsi_target_start --name "$name" "$out/$name.txt") || fail "cannot start the SSD"
}

store_run() {
    sleep 1.1  # the store tells runs apart by their second
    "$report" --history "$store" 2>>"$out/report.err"
    local status=$?
    ((status == 0)) || fail "vantrel-report --history exited with $status: $(cat "$out/report.err")"
}

start_ssd 55  # 85%
store_run
notify_session_start "$agent" VANTREL_HISTORY="$dir/history.public.sqlite3"
sleep 2  # the agent's first look: 85% is below any mark
(($(notify_calls Notify) == 0)) || fail "a notification at 85%: $(cat "$notify_log")"

scsi_target_stop "$name" || fail "stopping the SSD failed"
start_ssd 5d  # 93%
store_run
notify_wait_calls 1 20 Notify || fail "no notification after 93%: $(cat "$notify_log" "$out/agent.err")"
sleep 1  # a second one for the same change would follow at once
notify_session_stop
awk '/^[0-9.]+ / { call = $2 == "Notify" } call' "$notify_log" >"$out/notify.txt"
(($(notify_calls Notify) == 1)) || fail "not exactly one notification: $(cat "$notify_log")"
for expected in "VANTREL SATA SSD 1TB" "90%" "$node"; do
    grep -qF "$expected" "$out/notify.txt" || fail "the notification lacks $expected: $(cat "$out/notify.txt")"
done

# The window on the same disk and store, as scsi_disks.sh lays out a phase.
phase=$out/scsi/history
mkdir -p "$phase"
dev=$(cd -P "/sys/block/${node#/dev/}/device" && pwd)
printf 'name\tnode\ttype\thba\thctl\n%s\t%s\tsat\t%s\t%s\n' "$name" "$node" "${dev%%/host[0-9]*}" "${dev##*/}" \
    >"$phase/disks.tsv"
smartctl -x -j -d sat "$node" >"$phase/$name.json" 2>&1
smartctl -x -d sat "$node" >"$phase/$name.txt" 2>&1
VANTREL_E2E_SCSI_DIR=$phase VANTREL_E2E_HISTORY="$dir/history.public.sqlite3" \
    VANTREL_E2E_LIFE_USED_SINCE="Life used up by 8 points since $(date +%F)" "$window" ||
    fail "the window does not show the change"
scsi_target_stop_all || fail "stopping the SSD failed"
echo "85% then 93%: one notification, and the hover tells the change"
