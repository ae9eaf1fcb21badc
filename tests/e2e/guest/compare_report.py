#!/usr/bin/env python3
"""In the e2e guest: vantrel-report's outputs (in OUT, written by report.sh)
against smartctl's view of the same drives and the node exporter's page.

    compare_report.py OUT
"""
import csv
import json
import os
import re
import sys

failures = []


def expect(condition, message):
    if not condition:
        failures.append(message)


def tsv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))


SAMPLE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$')
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)",?')


def usb_node(d, usb_nodes):
    """A USB disk's line of usb.tsv: its product text is all that tells it."""
    return next((n for n in usb_nodes if n["model"] == d["model"]), None)


def usb_order(node):
    """USB topology order: the bus, the ports from the root hub out, the LUN."""
    if node is None:
        return ((1 << 30,), 0)
    bus, ports = node["usb_path"].split("-")
    return ((int(bus), *map(int, ports.split("."))), int(node["lun"]))


def expected_positions(drives, usb_nodes=()):
    """docs/drive-positions.md: legacy IDE devices keep 2 x channel + device;
    other ATA devices take the lowest free positions (0 to 31) in port order, then
    NVMe controllers in PCI order, then USB disks in topology order. What does
    not fit is left out."""
    positions = {d["serial"]: int(d["position"]) for d in drives if d["driver"] == "ata_piix"}
    free = [p for p in range(32) if p not in positions.values()]
    for driver in ("ahci", "nvme"):
        for d in sorted((d for d in drives if d["driver"] == driver), key=lambda d: int(d["position"], 0)):
            if free:
                positions[d["serial"]] = free.pop(0)
    usb = (d for d in drives if d["driver"].startswith("usb-"))
    for d in sorted(usb, key=lambda d: usb_order(usb_node(d, usb_nodes))):
        if free:
            positions[d["serial"]] = free.pop(0)
    return positions


USB_PASSES_NOTHING = "This USB enclosure does not pass ATA commands through, so its drive's health cannot be read"


def check_usb(d, node, report, position, text):
    """QEMU's scsi-hd answers no ATA PASS-THROUGH: the disk is listed with its
    enclosure's sysfs texts, no SMART and the plain word, and is no fault."""
    where = f"USB disk {d['model']}"
    if node is None:
        failures.append(f"{where}: no guest node")
        return
    r = next((x for x in report["drives"] if x["device"] == node["node"]), None)
    if r is None:
        failures.append(f"{where}: {node['node']} not in the report")
        return
    expect(r["position"] == position, f"{where}: position {r['position']}, expected {position}")
    expect(r["type"] == "USB", f"{where}: type {r['type']}")
    expect(r["model"] == f"{node['vendor']} {node['model']}", f"{where}: model {r['model']!r}")
    expect(r["firmware"] == node["rev"], f"{where}: firmware {r['firmware']!r}")
    expect(not r["smart"] and not r["identified"], f"{where}: smart {r['smart']}, identified {r['identified']}")
    expect(r["reasons"] == [USB_PASSES_NOTHING], f"{where}: reasons {r['reasons']}")
    expect(r["attributes"] == [] and r["verdict"] is None, f"{where}: SMART values")
    expect((r["cylinders"], r["heads"], r["sectors_per_track"]) == (None, None, None), f"{where}: geometry")
    expect(USB_PASSES_NOTHING in text, f"{where}: the text report does not say why")


# smartctl's names for the health log's fields, and the report's.
NVME_FIELDS = [
    ("critical_warning", "critical_warning"), ("temperature", "temperature_celsius"),
    ("available_spare", "available_spare_percent"), ("available_spare_threshold", "available_spare_threshold_percent"),
    ("percentage_used", "percentage_used"), ("data_units_read", "data_units_read"),
    ("data_units_written", "data_units_written"), ("host_reads", "host_read_commands"),
    ("host_writes", "host_write_commands"), ("controller_busy_time", "controller_busy_minutes"),
    ("power_cycles", "power_cycles"), ("power_on_hours", "power_on_hours"),
    ("unsafe_shutdowns", "unsafe_shutdowns"), ("media_errors", "media_errors"),
    ("num_err_log_entries", "error_log_entries"),
]
# Metrics in base units, from smartctl's values.
NVME_METRICS = [
    ("vantrel_nvme_critical_warning", "critical_warning", 1), ("vantrel_nvme_temperature_celsius", "temperature", 1),
    ("vantrel_nvme_available_spare_ratio", "available_spare", 0.01),
    ("vantrel_nvme_percentage_used_ratio", "percentage_used", 0.01),
    ("vantrel_nvme_data_read_bytes_total", "data_units_read", 512000),
    ("vantrel_nvme_data_written_bytes_total", "data_units_written", 512000),
    ("vantrel_nvme_power_on_seconds_total", "power_on_hours", 3600),
    ("vantrel_nvme_controller_busy_seconds_total", "controller_busy_time", 60),
    ("vantrel_nvme_media_errors_total", "media_errors", 1),
]


def get_pages(devstat):
    return (devstat.get("ata_device_statistics") or {}).get("pages") or []


# Life used and bytes moved, against nvme-cli's smart-log of the same
# controller (taken just before the report).
def check_nvme_endurance(where, r, out, node, served, labels):
    path = f"{out}/nvme-smart-log/{node}.json"
    expect(os.path.exists(path), f"{where}: no nvme smart-log of {node}")
    if not os.path.exists(path):
        return
    with open(path) as f:
        log = json.load(f)
    used = log.get("percent_used", log.get("percentage_used"))
    stats = r["statistics"] or {}
    expect(stats.get("life_used_percent") == used, f"{where}: life used {stats.get('life_used_percent')}, "
                                                    f"nvme smart-log {used}")
    for ours, theirs, metric in (("bytes_written", "data_units_written", "vantrel_drive_written_bytes_total"),
                                 ("bytes_read", "data_units_read", "vantrel_drive_read_bytes_total")):
        expect(stats.get(ours) == int(log[theirs]) * 512000,
               f"{where}: {ours} {stats.get(ours)}, nvme smart-log {log[theirs]} x 512000")
        expect(served.get((metric, labels)) == int(log[theirs]) * 512000.0, f"{where}: served {metric}")
    expect(served.get(("vantrel_drive_endurance_used_ratio", labels)) == used / 100,
           f"{where}: served endurance {served.get(('vantrel_drive_endurance_used_ratio', labels))}")


def check_nvme(where, r, oracle, served, labels):
    log = oracle["nvme_smart_health_information_log"]
    for theirs, ours in NVME_FIELDS:
        expect(r["nvme"][ours] == log[theirs], f"{where}: {ours} {r['nvme'][ours]}, smartctl {log[theirs]}")
    for metric, theirs, scale in NVME_METRICS:
        got = served.get((metric, labels))
        expect(got is not None and abs(got - log[theirs] * scale) <= 1e-9 * max(1, got),
               f"{where}: served {metric} {got}, smartctl {log[theirs]} x {scale}")


# The drive's logs against smartctl's -c -l selftest -l error, where report.sh
# took them (after a short test of smartctl's own). smartctl gives the status
# bytes whole.
def check_logs(where, r, out, node, served, labels):
    path = f"{out}/logs/{node}.json"
    if not os.path.exists(path):
        return
    with open(path) as f:
        oracle = json.load(f)
    if r["self_test"] is None or r["error_log"] is None:
        failures.append(f"{where}: logs not read: {r['self_test']}, {r['error_log']}")
        return
    table = oracle["ata_smart_self_test_log"]["standard"].get("table", [])
    expect(table, f"{where}: smartctl logged no self-test")
    ended = [e for e in table if e["status"]["value"] >> 4 not in (1, 2, 15)]
    if ended:
        e = ended[0]
        want = {"type": e["type"]["string"], "status": e["status"]["value"] >> 4, "status_text": e["status"]["string"],
                "hours": e["lifetime_hours"], "lba": e.get("lba")}
        expect(r["self_test"]["last"] == want, f"{where}: last self-test {r['self_test']['last']}, smartctl {want}")
        got = served.get(("vantrel_self_test_last_status", labels))
        expect(got == float(want["status"]), f"{where}: served last status {got}, smartctl {want['status']}")
    running = oracle["ata_smart_data"]["self_test"]["status"]["value"] >> 4 == 15
    expect(r["self_test"]["running"] == running, f"{where}: running {r['self_test']['running']}, smartctl {running}")
    expect(served.get(("vantrel_self_test_running", labels)) == float(running), f"{where}: served running")
    count = oracle["ata_smart_error_log"]["summary"]["count"]
    expect(r["error_log"]["count"] == count, f"{where}: error count {r['error_log']['count']}, smartctl {count}")
    expect(served.get(("vantrel_error_log_errors_total", labels)) == float(count), f"{where}: served error count")


def samples(path, prefix="vantrel_"):
    """{(name, ((label, value), ...)): value}; label order ignored."""
    found = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            m = SAMPLE.match(line)
            if not m:
                failures.append(f"{path}: not a sample: {line!r}")
                continue
            name, labels, value = m.groups()
            if not name.startswith(prefix):
                continue
            key = (name, tuple(sorted(LABEL.findall(labels or ""))))
            found[key] = float(value)
    return found


def main():
    out = sys.argv[1]
    results = os.environ["VANTREL_E2E_RESULTS"]
    smartctl_dir = os.environ["VANTREL_E2E_SMARTCTL_DIR"]
    drives = tsv(os.environ["VANTREL_E2E_DRIVES"])
    nodes = tsv(os.environ["VANTREL_E2E_NODES"])
    nvme_map = os.environ.get("VANTREL_E2E_NVME_NODES")
    nvme_nodes = tsv(nvme_map) if nvme_map and os.path.exists(nvme_map) else []
    usb_map = os.environ.get("VANTREL_E2E_USB_NODES")
    usb_nodes = tsv(usb_map) if usb_map and os.path.exists(usb_map) else []

    for name in ("report.json", "report.txt", "vantrel.prom"):
        with open(f"{out}/{name}.rc") as f:
            expect(f.read().strip() == "0", f"{name}: status is not 0")
    with open(f"{out}/norawio.rc") as f:
        expect(f.read().strip() == "4", "without CAP_SYS_RAWIO: status is not 4")
    positions = expected_positions(drives, usb_nodes)
    with open(f"{out}/norawio.err") as f:
        message = f.read()
    if any(d["driver"] != "nvme" for d in drives):
        expect("CAP_SYS_RAWIO" in message, f"without capabilities: the message does not name CAP_SYS_RAWIO: {message}")
    if any(d["driver"] == "nvme" and d["serial"] in positions for d in drives):
        expect("CAP_SYS_ADMIN" in message, f"without capabilities: the message does not name CAP_SYS_ADMIN: {message}")
    with open(f"{out}/textdir.txt") as f:
        expect(sorted(f.read().split()) == [".", "..", "vantrel.prom"], "the textfile folder holds more than the metrics")

    with open(f"{out}/report.json", encoding="utf-8") as f:
        report = json.load(f)
    with open(f"{out}/report.txt", encoding="utf-8") as f:
        report_text = f.read()
    written = samples(f"{out}/vantrel.prom")
    served = samples(f"{out}/metrics.txt")
    errors = samples(f"{out}/metrics.txt", "node_textfile_scrape_error")

    # The node exporter serves exactly what was written, value for value.
    expect(errors == {("node_textfile_scrape_error", ()): 0.0}, f"textfile scrape error: {errors}")
    expect(served == written, "served metrics differ from the file: "
           f"only written {sorted(set(written) - set(served))[:3]}, only served {sorted(set(served) - set(written))[:3]}")

    expect(len(report["drives"]) == len(positions), f"{len(report['drives'])} drives reported, {len(positions)} expected")
    for d in drives:
        if d["serial"] not in positions:
            expect(all(x["serial"].strip() != d["serial"] for x in report["drives"]), f"{d['serial']}: not left out")
            continue
        if d["driver"].startswith("usb-"):
            check_usb(d, usb_node(d, usb_nodes), report, positions[d["serial"]], report_text)
            continue
        if d["driver"] == "nvme":
            node = next((n for n in nvme_nodes if n["serial"].strip() == d["serial"]), None)
        else:
            node = next((n for n in nodes if n["driver"] == d["driver"] and n["ctrl_position"] == d["position"]), None)
        if node is None:
            failures.append(f"{d['serial']}: no guest node")
            continue
        with open(f"{smartctl_dir}/{node['node']}.json") as f:
            oracle = json.load(f)
        r = next((x for x in report["drives"] if x["serial"].strip() == d["serial"]), None)
        if r is None:
            failures.append(f"{d['serial']}: not in the report")
            continue
        where = f"drive {d['serial']}"
        expect(r["position"] == positions[d["serial"]], f"{where}: position {r['position']}")
        kind = "NVMe" if d["driver"] == "nvme" else "IDE" if d["kind"] == "disk" else "ATAPI"
        expect(r["type"] == kind, f"{where}: type {r['type']}")
        expect(r["model"].rstrip() == oracle["model_name"], f"{where}: model {r['model']!r}")
        expect(r["serial"].strip() == oracle["serial_number"], f"{where}: serial {r['serial']!r}")
        expect(r["firmware"].rstrip() == oracle["firmware_version"], f"{where}: firmware {r['firmware']!r}")
        # Series name the drive by position, kernel name and serial; the info
        # series adds what a firmware update or a model text may change.
        expect(r["device"] == node["node"], f"{where}: device {r['device']!r}, guest node {node['node']}")
        labels = (("device", node["node"]), ("position", str(r["position"])), ("serial", oracle["serial_number"]))
        info = tuple(sorted(labels + (("firmware", oracle["firmware_version"]), ("model", oracle["model_name"]),
                                      ("type", r["type"]))))
        expect(served.get(("vantrel_drive_info", info)) == 1.0, f"{where}: no vantrel_drive_info{dict(info)}")
        if d["kind"] != "disk":
            expect(r["attributes"] == [] and r["verdict"] is None, f"{where}: a CD with SMART values")
            continue
        if kind == "NVMe":
            expect(r["readable"] and r["nvme"] is not None, f"{where}: NVMe health log not read")
            expect(served.get(("vantrel_drive_smart_readable", labels)) == 1.0, f"{where}: smart_readable")
            if r["nvme"] is not None:
                check_nvme(where, r, oracle, served, labels)
                check_nvme_endurance(where, r, out, node["node"], served, labels)
            continue
        # QEMU's disks keep no Device Statistics (they refuse log 04h): nothing shown, nothing wrong.
        devstat_path = f"{out}/devstat/{node['node']}.json"
        devstat = {}
        if d["kind"] == "disk" and os.path.exists(devstat_path):
            with open(devstat_path) as f:
                devstat = json.load(f)
        expect(not get_pages(devstat), f"{where}: smartctl reads Device Statistics from QEMU's disk")
        expect(r["statistics"] is None, f"{where}: statistics {r['statistics']}")
        expect(("vantrel_drive_endurance_used_ratio", labels) not in served, f"{where}: an endurance metric")
        expect((r["cylinders"], r["heads"], r["sectors_per_track"]) == (int(d["cyls"]), int(d["heads"]), int(d["secs"])),
               f"{where}: geometry")
        expect(r["smart_enabled"] == oracle["smart_support"]["enabled"], f"{where}: SMART enabled")
        expect(r["readable"] and r["verdict"] == "fine", f"{where}: readable {r['readable']}, verdict {r['verdict']}")
        expect(served.get(("vantrel_drive_smart_readable", labels)) == 1.0, f"{where}: smart_readable")
        # QEMU's disks are always active and always say their thresholds hold.
        expect(not r["asleep"] and r["assessment"] == "ok", f"{where}: asleep {r['asleep']}, assessment {r['assessment']}")
        expect(served.get(("vantrel_drive_asleep", labels)) == 0.0, f"{where}: asleep metric")
        expect(served.get(("vantrel_drive_thresholds_exceeded", labels)) == 0.0, f"{where}: thresholds_exceeded metric")
        expect(served.get(("vantrel_drive_verdict", labels)) == 0.0, f"{where}: verdict metric")
        table = oracle["ata_smart_attributes"]["table"]
        expect(len(r["attributes"]) == len(table), f"{where}: {len(r['attributes'])} attributes, smartctl {len(table)}")
        for a, o in zip(r["attributes"], table):
            at = f"{where} attribute {o['id']}"
            expect((a["id"], a["current"], a["worst"], a["threshold"]) == (o["id"], o["value"], o["worst"], o["thresh"]),
                   f"{at}: {a}")
            expect(a["flags"] == o["flags"]["value"] & 0xFF, f"{at}: flags")
            if "raw" in a:
                expect(a["raw"] == o["raw"]["value"], f"{at}: raw {a['raw']}, smartctl {o['raw']['value']}")
            attr = labels + (("id", str(o["id"])), ("name", a["name"].strip()), ("slot", str(a["slot"])))
            attr = tuple(sorted(attr))
            for metric, value in (("current", o["value"]), ("worst", o["worst"]), ("threshold", o["thresh"]),
                                  ("raw_value", o["raw"]["value"] if "raw" in a else None)):
                if value is None:
                    continue
                got = served.get((f"vantrel_attribute_{metric}", attr))
                expect(got == float(value), f"{at}: served vantrel_attribute_{metric} {got}, smartctl {value}")
        check_logs(where, r, out, node["node"], served, labels)

    checked = sum(1 for k in served if k[0].startswith("vantrel_attribute_"))
    print(f"compare_report: {len(report['drives'])} drives, {len(served)} served samples "
          f"({checked} attribute samples) compared")
    for message in failures:
        print("FAIL:", message, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
