#!/bin/bash
# Runs inside the e2e guest as root: the kernel's scsi_debug disk, a history
# store written by vantrel-report --history, and vantrel-notify in an ordinary
# user's session against the mock notification server (notify_session.sh).
# The agent's first look finds the disk fine and tells nothing; then the
# disk's informational exceptions go to test mode (sdparm TEST=1, MRIE=6), so
# it reports ASC 5Dh/ASCQ FFh, and after the next run the agent posts exactly
# one notification: "Drive failing: " and the model as the store holds it,
# the reason, the disk's node and its serial in the body.
#   scsi_notify.sh <vantrel-report> <vantrel-notify>
set -uo pipefail
report=$1 agent=$2
out=${VANTREL_E2E_OUT:?}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=notify_session.sh
. "$here/notify_session.sh"
fail() { echo "scsi_notify.sh: $*" >&2; touch "$out/session.stop"; exit 1; }

# The report refuses a store whose folder others may write; the agent reads
# the copy the report publishes beside it.
dir=$(mktemp -d /tmp/vantrel-history.XXXXXX) || fail "no folder for the store"
chmod 0755 "$dir"
store=$dir/history.sqlite3

# One run a second at most: the store tells runs apart by their time. $1 is
# the exit status expected: 0 with every drive fine, 1 with one failing.
store_run() {
    sleep 1.1
    "$report" --history "$store" 2>>"$out/report.err"
    local status=$?
    ((status == $1)) || fail "vantrel-report --history exited with $status, not $1: $(cat "$out/report.err")"
}

# The SCSI disk's newest stored state: "serial device verdict model".
stored_disk() {
    python3 - "$dir/history.public.sqlite3" <<'EOF'
import sqlite3, sys
db = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True)
db.text_factory = lambda b: b.decode("latin-1")
disks = db.execute("SELECT id, serial FROM drive WHERE kind = 'scsi'").fetchall()
if len(disks) != 1:
    sys.exit(f"{len(disks)} SCSI disks in the store")
state = db.execute("SELECT device, verdict, model FROM drive_state WHERE drive = ? ORDER BY run DESC LIMIT 1",
                   (disks[0][0],)).fetchone()
print(disks[0][1], *state)
EOF
}

modprobe scsi_debug ptype=0 dev_size_mb=8 || fail "modprobe scsi_debug failed"
node=
for _ in $(seq 300); do
    for block in /sys/block/sd*; do
        [[ $(cat "$block/device/model" 2>/dev/null) == scsi_debug* && -b /dev/${block##*/} ]] && node=/dev/${block##*/}
    done
    [[ -n $node ]] && break
    sleep 0.1
done
[[ -n $node ]] || fail "no scsi_debug disk appeared"

store_run 0
state=$(stored_disk 2>&1) || fail "the store's SCSI disk: $state"
read -r serial device verdict model <<<"$state"
[[ /dev/$device == "$node" && $verdict == fine ]] ||
    fail "stored before the test mode: $device $verdict, not ${node#/dev/} fine"

notify_session_start "$agent" VANTREL_HISTORY="$dir/history.public.sqlite3"
sleep 2  # the agent's first look at the store: every drive fine, nothing to tell
(($(notify_calls Notify) == 0)) || fail "a notification with every drive fine: $(cat "$notify_log")"

sdparm --set=TEST=1,MRIE=6 "$node" >"$out/sdparm.txt" 2>&1 || fail "sdparm failed: $(cat "$out/sdparm.txt")"
store_run 1
state=$(stored_disk 2>&1) || fail "the store's SCSI disk: $state"
read -r _ _ verdict _ <<<"$state"
[[ $verdict == failing ]] || fail "stored in test mode: $verdict, not failing"
notify_wait_calls 1 20 Notify || fail "no notification within 2 s of the report's run: $(cat "$notify_log" "$out/agent.err")"
sleep 1  # a second one for the same change would follow at once
notify_session_stop
cp "$dir/history.public.sqlite3" "$out/"

# The Notify call, its body's lines included.
awk '/^[0-9.]+ / { call = $2 == "Notify" } call' "$notify_log" >"$out/notify.txt"
(($(notify_calls Notify) == 1)) || fail "not exactly one notification: $(cat "$notify_log")"
for expected in "\"Drive failing: $model\"" "ASC 5Dh/ASCQ FFh" "$node, serial $serial"; do
    grep -qF "$expected" "$out/notify.txt" || fail "the notification lacks $expected: $(cat "$out/notify.txt")"
done
echo "one notification for $model ($node, serial $serial) failing"
