#!/bin/bash
# Runs inside the e2e guest as root, with systemd as PID 1 (run_guest.sh
# --systemd): the Debian packages installed, used, removed and purged as on a
# machine.
#   package.sh <folder of vantrel_*.deb and vantrel-report_*.deb> <compare_report.py>
# 1. dpkg -i installs both;
# 2. the installation has enabled and started the timer;
# 3. one start of the service writes the metrics and the history store, both
#    equal to smartctl's view of the guest's drives (compare_report.py, and
#    the store's newest values against smartctl's attribute tables);
# 4. the installed window, started offscreen by an ordinary user, reads the
#    drives through the installed reader, started by pkexec under the action
#    io.github.vantrel.read-drives, which a polkit rule alone grants;
# 5. dpkg --remove keeps the history and the metrics; dpkg --purge takes them
#    and leaves nothing the packages installed or made: a listing taken
#    before the installation equals one taken after the purge.
set -uo pipefail
debs=$1 compare=$2
out=${VANTREL_E2E_OUT:?}
fail() { echo "package.sh: $*" >&2; exit 1; }
phase() { echo "$(cut -d' ' -f1 /proc/uptime) $1" >>"$out/phases.txt"; }

shopt -s nullglob
window_debs=("$debs"/vantrel_*.deb) report_debs=("$debs"/vantrel-report_*.deb)
((${#window_debs[@]} == 1 && ${#report_debs[@]} == 1)) ||
    fail "want one vantrel_*.deb and one vantrel-report_*.deb in $debs (scripts/package builds them)"
shopt -u nullglob

reader=/usr/libexec/vantrel/vantrel-drive-reader
textdir=/var/lib/prometheus/node-exporter
store=/var/lib/vantrel/history.sqlite3
user_home=/tmp/home-65534 user_runtime=/tmp/runtime-65534

# What a machine has and this guest, booted to the job alone, does not yet:
# the early start of a boot (which the timer's start would pull in, with the
# files its services make), systemd's folder for the stamps of persistent
# timers, and no container's policy that keeps packages from starting units.
# man-db's trigger is turned off as an administrator may (debconf's
# man-db/auto-update): it reads every manual page again, minutes through 9p
# under TCG. Then the ordinary user's folders, and the rule by which an
# administrator grants the reading action without a password, which writes
# every request for a reader to polkitd's log.
systemctl start sysinit.target >"$out/sysinit.log" 2>&1 || fail "sysinit.target: $(cat "$out/sysinit.log")"
install -d -m 0755 /var/lib/systemd/timers
rm -f /usr/sbin/policy-rc.d /var/lib/man-db/auto-update
install -d -o 65534 -g 65534 -m 0700 "$user_home" "$user_runtime"
install -d -m 0755 /etc/polkit-1/rules.d
cat >/etc/polkit-1/rules.d/50-vantrel-e2e.rules <<'RULES'
polkit.addRule(function(action, subject) {
    if (action.lookup("program") != "/usr/libexec/vantrel/vantrel-drive-reader")
        return polkit.Result.NOT_HANDLED;
    polkit.log("vantrel-e2e: " + action.id + " for " + subject.user + ": " + action.lookup("command_line"));
    return action.id == "io.github.vantrel.read-drives" ? polkit.Result.YES : polkit.Result.NO;
});
RULES
phase prepared

# Where the packages put files (every folder in them, with what it holds
# directly) and all of /etc and /var, where installing and running make them;
# the journal grows on its own. Not the whole of /usr: read through 9p under
# TCG that takes minutes.
package_dirs=()
while read -r dir; do
    package_dirs+=("$dir")
done < <(for deb in "${window_debs[0]}" "${report_debs[0]}"; do dpkg-deb -c "$deb"; done |
    awk '$1 ~ /^d/ { sub(/^\./, "", $6); sub(/\/$/, "", $6); print ($6 == "" ? "/" : $6) }' | sort -u)
listing() {
    { find /etc /var -xdev -path /var/log/journal -prune -o -print; find "${package_dirs[@]}" -maxdepth 1; } 2>/dev/null |
        LC_ALL=C sort -u
}
listing >"$out/before.txt"
phase listed

# 1. The packages.
dpkg -i "${window_debs[0]}" "${report_debs[0]}" >"$out/dpkg-install.log" 2>&1 ||
    fail "dpkg -i failed: $(cat "$out/dpkg-install.log")"
phase installed
[[ -x $reader && -x /usr/bin/vantrel && -x /usr/bin/vantrel-report ]] || fail "the packages installed no programs"
ldd /usr/bin/vantrel-report >"$out/report-ldd.txt"
grep -qi qt "$out/report-ldd.txt" && fail "vantrel-report loads Qt: $(cat "$out/report-ldd.txt")"

# 2. The timer, enabled and started by the installation.
[[ $(systemctl is-enabled vantrel-report.timer 2>&1) == enabled ]] ||
    fail "the timer is not enabled: $(systemctl is-enabled vantrel-report.timer 2>&1)"
[[ $(systemctl is-active vantrel-report.timer 2>&1) == active ]] ||
    fail "the installation did not start the timer: $(systemctl status vantrel-report.timer 2>&1)"

# 3. One start of the service. The timer is stopped first, so that no run of
# its own (a minute after boot, or at a quarter hour) rewrites the metrics
# while they are compared; a run it has already begun is waited for, and the
# outputs are that run's.
systemctl stop vantrel-report.timer || fail "the timer could not be stopped"
systemctl start vantrel-report.service >"$out/service.log" 2>&1
[[ $(systemctl show -p Result --value vantrel-report.service) == success ]] ||
    fail "the service failed: $(systemctl status vantrel-report.service 2>&1; cat "$out/service.log")"
phase service
[[ -s $textdir/vantrel.prom ]] || fail "the service wrote no $textdir/vantrel.prom"
[[ -s $store ]] || fail "the service wrote no history store $store"
cp "$textdir/vantrel.prom" "$out/vantrel.prom"
systemctl show -p ExecMainStatus --value vantrel-report.service >"$out/vantrel.prom.rc"
ls -a "$textdir" >"$out/textdir.txt"
# What compare_report.py reads beside the metrics: the installed report's
# other outputs, the same report without capabilities, the node exporter's page.
/usr/bin/vantrel-report --json >"$out/report.json"
echo $? >"$out/report.json.rc"
/usr/bin/vantrel-report >"$out/report.txt"
echo $? >"$out/report.txt.rc"
setpriv --inh-caps=-sys_rawio,-sys_admin --bounding-set=-sys_rawio,-sys_admin \
    /usr/bin/vantrel-report --prometheus "$out/norawio.prom" >"$out/norawio.out" 2>"$out/norawio.err"
echo $? >"$out/norawio.rc"
ip link set lo up || fail "no loopback"
prometheus-node-exporter --web.listen-address=127.0.0.1:9100 --collector.disable-defaults \
    --collector.textfile --collector.textfile.directory="$textdir" >"$out/node-exporter.log" 2>&1 &
exporter=$!
for _ in $(seq 150); do
    curl -sf http://127.0.0.1:9100/metrics -o "$out/metrics.txt" && break
    sleep 0.2
done
kill "$exporter"
wait "$exporter" 2>/dev/null
[[ -s $out/metrics.txt ]] || fail "the node exporter did not serve the metrics: $(cat "$out/node-exporter.log")"
python3 "$compare" "$out" || fail "the service's metrics differ from smartctl's view"

# The store's newest value of every attribute of every disk, and the disk's
# newest state, against smartctl's tables of the same nodes.
python3 - "$store" >"$out/history.txt" 2>&1 <<'PY' || fail "the history store differs from smartctl: $(cat "$out/history.txt")"
import csv, json, os, sqlite3, sys

db = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True)
with open(os.environ["VANTREL_E2E_NODES"], newline="") as f:
    nodes = [n for n in csv.DictReader(f, delimiter="\t") if n["class"] == "ata"]
failures = []
for node in nodes:
    with open(f"{os.environ['VANTREL_E2E_SMARTCTL_DIR']}/{node['node']}.json") as f:
        oracle = json.load(f)
    serial = oracle["serial_number"]
    state = db.execute("""SELECT s.present, s.model, s.firmware, s.verdict FROM drive_state s
                          JOIN drive d ON d.id = s.drive WHERE d.serial = ? ORDER BY s.run DESC LIMIT 1""",
                       (serial,)).fetchone()
    want = (1, oracle["model_name"], oracle["firmware_version"], "fine")
    got = state and (state[0], state[1].rstrip(), state[2].rstrip(), state[3])
    if got != want:
        failures.append(f"{serial}: state {got}, smartctl {want}")
    stored = db.execute("""SELECT v.attribute, v.current, v.worst, v.threshold, v.raw FROM ata_value v
                           JOIN drive d ON d.id = v.drive WHERE d.serial = ?
                           AND v.run = (SELECT MAX(w.run) FROM ata_value w
                                        WHERE w.drive = v.drive AND w.attribute = v.attribute)
                           ORDER BY v.attribute""", (serial,)).fetchall()
    table = sorted((a["id"], a["value"], a["worst"], a["thresh"], a["raw"]["value"])
                   for a in oracle["ata_smart_attributes"]["table"])
    if stored != table:
        failures.append(f"{serial}: stored {stored}, smartctl {table}")
    print(f"{serial}: {len(stored)} attributes as smartctl has them")
if not nodes:
    failures.append("no ATA disk in the guest")
for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
PY
phase compared

# 4. The installed window as an ordinary user, on the system bus with polkitd
# as a desktop machine has them.
install -d -o messagebus -g messagebus /run/dbus
dbus-daemon --system --fork --print-pid=3 3>"$out/dbus.pid" || fail "dbus-daemon failed"
/usr/lib/polkit-1/polkitd >"$out/polkitd.log" 2>&1 &
polkitd=$!
for _ in $(seq 100); do
    dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        string:org.freedesktop.PolicyKit1 2>/dev/null | grep -q 'boolean true' && break
    sleep 0.1
done
setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all \
    env -i PATH=/usr/bin:/bin HOME="$user_home" XDG_RUNTIME_DIR="$user_runtime" LANG=C.UTF-8 \
    QT_QPA_PLATFORM=offscreen /usr/bin/vantrel >"$out/window.out" 2>"$out/window.err" &
window=$!

# The reader, once the window's listing has sent a request to every drive:
# the reader opens a drive's node for the first request to it and keeps it
# open. At most a minute.
drives=$(tail -n +2 "$VANTREL_E2E_NODES" | cut -f1 | sed 's|^|/dev/|' | LC_ALL=C sort)
reader_pid="" opened=""
for ((waited = SECONDS; SECONDS - waited < 60; )); do
    kill -0 "$window" 2>/dev/null || break
    reader_pid=$(pgrep -P "$window" -x vantrel-drive-r)
    if [[ -n $reader_pid ]]; then
        opened=$(find "/proc/$reader_pid/fd" -lname '/dev/*' -printf '%l\n' 2>/dev/null | LC_ALL=C sort -u)
        [[ $opened == "$drives" ]] && break
    fi
    sleep 0.2
done
phase window
command_line="" status=""
if [[ -n $reader_pid ]]; then
    command_line=$(tr '\0' ' ' <"/proc/$reader_pid/cmdline")
    status=$(grep -E '^(PPid|Uid|CapEff):' "/proc/$reader_pid/status")
fi
printf 'window %s, reader %s: %s\n%s\nnodes open: %s\n' "$window" "${reader_pid:-none}" "$command_line" \
    "$status" "$(echo $opened)" >"$out/reader.txt"
kill "$window" 2>/dev/null
wait "$window" 2>/dev/null
kill "$polkitd" "$(cat "$out/dbus.pid")" 2>/dev/null
wait "$polkitd" 2>/dev/null
[[ -n $reader_pid ]] || fail "the window started no drive reader: $(cat "$out/window.err" "$out/polkitd.log")"
[[ $command_line == "$reader --read " ]] || fail "the reader was not started to read: $(cat "$out/reader.txt")"
grep -qx "PPid:	$window" <<<"$status" || fail "the window did not start the reader: $(cat "$out/reader.txt")"
grep -qE '^Uid:	0	0	0	0$' <<<"$status" || fail "the reader does not run as root: $(cat "$out/reader.txt")"
[[ $opened == "$drives" ]] ||
    fail "the reader opened $(echo $opened), not every drive ($(echo $drives)): $(cat "$out/window.err")"
grep -q "vantrel-e2e: io.github.vantrel.read-drives for $(id -nu 65534): $reader --read\$" "$out/polkitd.log" ||
    fail "pkexec did not ask polkit for io.github.vantrel.read-drives: $(cat "$out/polkitd.log")"
grep -v "io.github.vantrel.read-drives" "$out/polkitd.log" | grep -q "vantrel-e2e:" &&
    fail "pkexec asked polkit for another action: $(cat "$out/polkitd.log")"
# Where the window finds no drive it can read, it says why on standard error.
grep -qi drive "$out/window.err" && fail "the window found no drive to read: $(cat "$out/window.err")"

# 5. Removing keeps the history and the metrics; purging takes them too, and
# leaves the same listing as before.
dpkg --remove vantrel vantrel-report >"$out/dpkg-remove.log" 2>&1 || fail "dpkg --remove failed: $(cat "$out/dpkg-remove.log")"
[[ ! -e /usr/bin/vantrel && ! -e /usr/bin/vantrel-report ]] || fail "dpkg --remove left the programs"
[[ -s $store && -s $textdir/vantrel.prom ]] || fail "dpkg --remove took the history store or the metrics"
ls -a /var/lib/vantrel /var/lib/systemd/timers >"$out/removed.txt" 2>&1
dpkg --purge vantrel vantrel-report >"$out/dpkg-purge.log" 2>&1 || fail "dpkg --purge failed: $(cat "$out/dpkg-purge.log")"
phase purged
listing >"$out/after.txt"
diff "$out/before.txt" "$out/after.txt" >"$out/listing.diff" ||
    fail "the purge left the system otherwise than it was (<before, >after): $(cat "$out/listing.diff")"
phase done
echo "installed, timer enabled, service and window checked, purged without a trace"
