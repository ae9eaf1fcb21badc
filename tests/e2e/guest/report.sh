#!/bin/bash
# Runs inside the e2e guest as root: vantrel-report on the emulated drives
# (as JSON, as a table and as metrics), the real node exporter serving the
# metrics from its textfile folder on loopback, and the report again without
# CAP_SYS_RAWIO. compare_report.py then checks everything against smartctl.
#   report.sh <vantrel-report> <compare_report.py>
set -uo pipefail
report=$1 compare=$2
out=${VANTREL_E2E_OUT:?}
textdir=/var/lib/prometheus/node-exporter   # Debian's; the guest's root is a writable overlay
port=9100
fail() { echo "report.sh: $*" >&2; exit 1; }

mkdir -p "$textdir"
# With VANTREL_E2E_REPORT_SELF_TEST=1: a short self-test on every disk first,
# started by smartctl (QEMU logs it at once), and smartctl's view of the logs
# for compare_report.py.
if [[ ${VANTREL_E2E_REPORT_SELF_TEST:-} == 1 ]]; then
    mkdir -p "$out/logs"
    for block in /sys/block/sd*; do
        node=${block##*/}
        smartctl -d sat -t short "/dev/$node" >"$out/logs/$node.start" 2>&1
        smartctl -d sat -j -c -l selftest -l error "/dev/$node" >"$out/logs/$node.json" 2>&1
    done
fi
# smartctl's view of each disk's Device Statistics (QEMU's refuse log 04h).
mkdir -p "$out/devstat"
for block in /sys/block/sd*; do
    [[ -e $block ]] && smartctl -d sat -j -l devstat "/dev/${block##*/}" >"$out/devstat/${block##*/}.json" 2>&1
done
# nvme-cli's view of each controller's health log, for its endurance.
mkdir -p "$out/nvme-smart-log"
for ctrl in /dev/nvme[0-9]*; do
    [[ -c $ctrl ]] && nvme smart-log -o json "$ctrl" >"$out/nvme-smart-log/${ctrl#/dev/}.json" 2>&1
done
"$report" --json >"$out/report.json"
echo $? >"$out/report.json.rc"
"$report" >"$out/report.txt"
echo $? >"$out/report.txt.rc"
"$report" --prometheus "$textdir/vantrel.prom"
echo $? >"$out/vantrel.prom.rc"
cp "$textdir/vantrel.prom" "$out/vantrel.prom"
ls -a "$textdir" >"$out/textdir.txt"
promtool check metrics <"$textdir/vantrel.prom" >"$out/promtool.txt" 2>&1 || fail "promtool rejects the metrics: $(cat "$out/promtool.txt")"

# Without the capabilities: a clear message, status 4, the metrics file untouched.
setpriv --inh-caps=-sys_rawio,-sys_admin --bounding-set=-sys_rawio,-sys_admin \
    "$report" --prometheus "$textdir/vantrel.prom" \
    >"$out/norawio.out" 2>"$out/norawio.err"
echo $? >"$out/norawio.rc"
cmp -s "$textdir/vantrel.prom" "$out/vantrel.prom" || fail "the report without capabilities changed the metrics file"

# The node exporter with only its textfile collector, on loopback.
ip link set lo up || fail "no loopback"
prometheus-node-exporter --web.listen-address=127.0.0.1:$port --collector.disable-defaults \
    --collector.textfile --collector.textfile.directory="$textdir" >"$out/node-exporter.log" 2>&1 &
exporter=$!
fetched=no
for _ in $(seq 150); do
    if curl -sf "http://127.0.0.1:$port/metrics" -o "$out/metrics.txt"; then
        fetched=yes
        break
    fi
    sleep 0.2
done
kill "$exporter"
wait "$exporter" 2>/dev/null
[[ $fetched == yes ]] || fail "the node exporter did not serve /metrics: $(cat "$out/node-exporter.log")"

python3 "$compare" "$out"
