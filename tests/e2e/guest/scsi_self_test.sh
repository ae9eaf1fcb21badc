#!/bin/bash
# In the e2e guest, as root: the healthy programmed SCSI disk on tcm_loop, the
# drive reader and polkit as the harness sets them up for --as reader, then
# the window's self-test test as the ordinary user (uid 65534, no groups, no
# capabilities). Whenever the test creates OUT/smartctl-selftest holding a
# NAME, root writes smartctl -l selftest -d scsi of the disk to OUT/NAME.json
# (and NAME.txt), then removes the request.
#
#   scsi_self_test.sh WINDOW_TEST
#
# Afterwards the handler must have been sent SEND DIAGNOSTIC three times, as
# the test starts a background short, a background extended test and aborts.
set -uo pipefail
window=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$VANTREL_E2E_OUT
# shellcheck source=scsi_target.sh
. "$here/scsi_target.sh"
fail() { echo "scsi_self_test.sh: $*" >&2; scsi_target_stop_all; exit 1; }

# Its extended test stays in progress long enough to be seen and aborted.
scenario=/tmp/healthy.txt
{ cat "$here/../scsi_target/scenarios/healthy.txt"; echo "extended-test-seconds 3600"; } >"$scenario"
node=$(scsi_target_start --name healthy "$scenario") || fail "cannot start the healthy disk"

# The desktop the reader runs on, as the harness sets it up for --as reader.
# shellcheck source=reader_desktop.sh
. "$here/reader_desktop.sh"
results=$VANTREL_E2E_RESULTS VANTREL_E2E_USER=reader prepare_reader

(
    request=$out/smartctl-selftest
    while :; do
        if [[ -s $request ]]; then
            read -r name <"$request"
            smartctl -j -l selftest -d scsi "$node" >"$out/$name.json.tmp" 2>&1
            smartctl -l selftest -d scsi "$node" >"$out/$name.txt" 2>&1
            chmod a+r "$out/$name.json.tmp" "$out/$name.txt"
            mv "$out/$name.json.tmp" "$out/$name.json"
            rm -f "$request"
        fi
        sleep 0.1
    done
) &
server=$!

home=/tmp/home-65534 runtime=/tmp/runtime-65534
install -d -o 65534 -g 65534 -m 0700 "$home" "$runtime"
HOME=$home XDG_RUNTIME_DIR=$runtime VANTREL_E2E_SCSI_NODE=${node#/dev/} \
    setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all "$window"
status=$?
kill "$server"

log=$scsi_target_state/healthy/log
cp "$log" "$out/healthy.log"
sent=$(awk '$1 == "cdb" && $2 == "1d" { printf "%s%s", sep, $3; sep = " " }' "$log")
# Background short (code 1), background extended (2), abort (4) in byte 1's top bits.
if [[ $sent != "20 40 80" ]]; then
    echo "scsi_self_test.sh: SEND DIAGNOSTIC byte 1 was '$sent', not '20 40 80'" >&2
    status=1
fi
scsi_target_stop_all || fail "stopping the disk failed"
exit $status
