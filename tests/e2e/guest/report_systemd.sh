#!/bin/bash
# Runs inside the e2e guest as root, with systemd as PID 1 (run_guest.sh
# --systemd): the report's service and timer installed as a package installs
# them, started by systemd under their sandbox.
#   report_systemd.sh <vantrel-report> <folder of the installed units>
# Checks that the sandboxed service succeeds and writes the same metrics as the
# report run directly; that what the service runs holds only CAP_SYS_RAWIO and
# CAP_SYS_ADMIN, no new privileges and a seccomp filter, can write no file but
# in the textfile folder and the state folder and open no drive for writing;
# that the service's run is in the history store; and that the timer
# waits with its next run at most 15 minutes away.
set -uo pipefail
report=$1 units=$2
out=${VANTREL_E2E_OUT:?}
fail() { echo "report_systemd.sh: $*" >&2; exit 1; }

service=$units/vantrel-report.service
program=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$service")
textdir=$(sed -n 's/^ReadWritePaths=-\?//p' "$service")
store=/var/lib/vantrel/history.sqlite3 copy=/var/lib/vantrel/history.public.sqlite3
[[ -n $program && -n $textdir ]] || fail "no ExecStart or ReadWritePaths in $service"

# Where the installed units expect them (the guest's root is a writable overlay).
install -D -m 0755 "$report" "$program"
install -d "$textdir"
install -m 0644 "$service" "$units/vantrel-report.timer" /etc/systemd/system/

# The probe runs in the service's own sandbox: its ExecStart is all that
# differs. It writes what it finds into the one folder it may write.
probe=/usr/local/lib/vantrel-e2e/probe.sh
install -D -m 0755 /dev/stdin "$probe" <<'PROBE'
#!/bin/sh
textdir=$1
exec >"$textdir/probe.txt" 2>&1
grep -E '^(CapEff|CapPrm|CapBnd|CapAmb|NoNewPrivs|Seccomp):' /proc/self/status
for f in /etc/vantrel-probe /usr/local/vantrel-probe /var/lib/vantrel-probe /tmp/vantrel-probe /var/tmp/vantrel-probe \
    /run/vantrel-probe /dev/vantrel-probe /dev/shm/vantrel-probe "$textdir/vantrel-probe" /var/lib/vantrel/vantrel-probe; do
    if touch "$f" 2>/dev/null; then echo "writable $f"; rm -f "$f"; fi
done
# A CD's node opens only with a disc in (or with O_NONBLOCK, which a shell
# cannot ask for): the report's own reading of it is the test there.
for d in /dev/sd? /dev/nvme[0-9]; do
    [ -e "$d" ] || continue
    if (exec 3<"$d") 2>/dev/null; then echo "readable $d"; fi
    if (exec 3<>"$d") 2>/dev/null; then echo "writable $d"; fi
done
PROBE
sed -e "s|^ExecStart=.*|ExecStart=$probe $textdir|" -e '/^Description=/s/$/ (probe)/' "$service" \
    >/etc/systemd/system/vantrel-report-probe.service
systemctl daemon-reload || fail "systemctl daemon-reload failed"

# The same report run directly, for comparison.
"$program" --prometheus "$out/direct.prom"
echo $? >"$out/direct.rc"

# Only the units themselves: their default dependencies would start the rest
# of a boot, which this guest does not have.
start() {
    systemctl start --job-mode=ignore-dependencies "$1" >"$out/$1.start" 2>&1
}
shown() {
    systemctl show -p "$2" --value "$1"
}

start vantrel-report.service
cp "$textdir/vantrel.prom" "$out/service.prom" 2>/dev/null
[[ $(shown vantrel-report.service Result) == success ]] ||
    fail "the service failed: $(systemctl status vantrel-report.service 2>&1; cat "$out/vantrel-report.service.start")"
[[ -s $out/service.prom ]] || fail "the service wrote no $textdir/vantrel.prom"
# Equal but for when the report ran, how long it took, and the history's
# gauges (the direct run keeps none).
run_time='^vantrel_report_(time|duration)_seconds |^(# (HELP|TYPE) )?vantrel_history_'
diff <(grep -Ev "$run_time" "$out/direct.prom") <(grep -Ev "$run_time" "$out/service.prom") >"$out/prom.diff" ||
    fail "the sandboxed service's metrics differ from the direct run's: $(cat "$out/prom.diff")"
grep -q '^vantrel_report_success 1$' "$out/service.prom" || fail "the service's report did not succeed"
grep -q '^vantrel_history_stored 1$' "$out/service.prom" || fail "the service's metrics say the run was not stored"
service_time=$(sed -n 's/^vantrel_report_time_seconds //p' "$out/service.prom")
grep -qx "vantrel_history_last_stored_timestamp_seconds $service_time" "$out/service.prom" ||
    fail "the newest stored run is not the service's run ($service_time)"
[[ $(stat -c '%a %U %F' "$store" 2>&1) == "600 root regular file" ]] ||
    fail "the service left no private history store: $(stat -c '%a %U %F' "$store" 2>&1)"
[[ $(stat -c '%a %U %F' "$copy" 2>&1) == "644 root regular file" ]] ||
    fail "the service published no copy of the history readable by all: $(stat -c '%a %U %F' "$copy" 2>&1)"
[[ ! -e $store-journal ]] || fail "the service left the history store's journal behind"
leftover=$(find /var/lib/vantrel -mindepth 1 ! -name history.sqlite3 ! -name history.public.sqlite3)
[[ -z $leftover ]] || fail "the service left files behind in /var/lib/vantrel: $leftover"

# Another user can neither open root's store nor, holding a read transaction
# on the published copy for the whole run, keep the next run from being stored.
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
as_nobody cat "$store" >/dev/null 2>&1 && fail "another user could read root's private history store"
fifo=/run/vantrel-e2e-held  # the results folder is a host share: no fifo there
mkfifo -m 0666 "$fifo" || fail "cannot make $fifo"
as_nobody /usr/bin/python3 -c '
import sqlite3, sys, time
c = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True, isolation_level=None)
c.execute("BEGIN"); c.execute("SELECT count(*) FROM run").fetchall()
open(sys.argv[2], "w").write("held\n")
time.sleep(600)' "$copy" "$fifo" &
holder=$!
exec 3<>"$fifo"  # opened both ways: no wait for a writer that never came
held=
read -r -t 30 held <&3
exec 3<&-
[[ $held == held ]] || fail "the reader could not hold a transaction on $copy"
sleep 1  # the store tells runs apart by their time
start vantrel-report.service
[[ $(shown vantrel-report.service Result) == success ]] || fail "the service failed with a reader holding the copy"
grep -q '^vantrel_history_stored 1$' "$textdir/vantrel.prom" || fail "a reader holding the copy kept the run from being stored"
runs=$(as_nobody /usr/bin/python3 -c 'import sqlite3, sys; print(sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True).execute("SELECT count(*) FROM run").fetchone()[0])' "$copy")
kill "$holder"; wait "$holder" 2>/dev/null
[[ $runs == 2 ]] || fail "the reader's next read found $runs runs in the copy, not 2"

start vantrel-report-probe.service
cp "$textdir/probe.txt" "$out/probe.txt" 2>/dev/null || fail "the probe wrote nothing: $(cat "$out/vantrel-report-probe.service.start")"
cat >"$out/probe.expected" <<EXPECTED
CapPrm:	0000000000220000
CapEff:	0000000000220000
CapBnd:	0000000000220000
CapAmb:	0000000000000000
NoNewPrivs:	1
Seccomp:	2
writable $textdir/vantrel-probe
writable /var/lib/vantrel/vantrel-probe
EXPECTED
for d in /dev/sd? /dev/nvme[0-9]; do
    [[ -e $d ]] && echo "readable $d" >>"$out/probe.expected"
done
diff "$out/probe.expected" "$out/probe.txt" >"$out/probe.diff" ||
    fail "the service's sandbox is not as its unit says (expected, found): $(cat "$out/probe.diff")"

start vantrel-report.timer
[[ $(shown vantrel-report.timer ActiveState) == active ]] || fail "the timer is not active"
# Empty until systemd has worked it out (date would take "" for midnight).
shown_next=
for _ in $(seq 50); do
    shown_next=$(shown vantrel-report.timer NextElapseUSecRealtime)
    [[ -n $shown_next && $shown_next != n/a ]] && break
    sleep 0.1
done
next=$(date -d "$shown_next" +%s) || fail "the timer has no next run: '$shown_next'"
now=$(date +%s)
((next > now && next <= now + 15 * 60)) || fail "the timer's next run is not within 15 minutes: $((next - now)) s away"
echo "service, sandbox and timer as the units say: $(grep -c '^vantrel_' "$out/service.prom") samples"
