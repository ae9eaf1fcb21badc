#!/usr/bin/env python3
"""Compares vantrel-report's SCSI disks with smartctl -x -j -d scsi on the same nodes.

    compare_scsi.py OUT_DIR

OUT_DIR holds scsi_report.sh's (or scsi_disks.sh's) outputs: report.json,
nodes.txt and NAME.json (and NAME.txt, smartctl's text, for what its JSON
leaves out; report.txt, the report as text, when there). A SATA disk behind a
SAT layer is read as an ATA disk, against smartctl -d sat. Exit 1 on any
difference.
"""

import json
import pathlib
import re
import sys

# What each scenario makes of the disk.
VERDICTS = {
    "healthy": "fine",
    "predicting-failure": "failing",
    "defects-uncorrected": "warning",
    "self-test-failed": "failing",
    "ssd-worn-out": "warning",
    "ie-by-request-sense": None,  # as its exception says: checked against smartctl below
    "no-log-pages": None,
    "sata-behind-sat": "fine",
    # Emulated SATA SSDs: a statistic whose monitored condition is met is a warning.
    "ssd-statistics-gpl": "warning",
    "ssd-statistics-smart-log": "warning",
    "hba-sym53c8xx": None,  # QEMU's scsi-hd answers no LOG SENSE
    "hba-mptsas": None,
    "scsi-debug": "fine",
    "scsi-debug-test-mode": "failing",  # the false prediction 5Dh/FFh
}
NO_HEALTH = "This disk does not report its health: it answers no health log page"
COUNTERS = {"read_errors": "read", "write_errors": "write", "verify_errors": "verify"}
errors = []


def expect(ok, message):
    if not ok:
        errors.append(message)


def get(document, path):
    for key in path.split("."):
        if not isinstance(document, dict) or key not in document:
            return None
        document = document[key]
    return document


def compare_statistics(where, ours, theirs):
    """Every Device Statistic smartctl shows, with its value and flags; life used and bytes
    from them. A statistic smartctl marks not valid has no value in either."""
    pages = get(theirs, "ata_device_statistics.pages") or []
    stats = ours["statistics"] or {"device_statistics": [], "life_used_percent": None, "bytes_written": None,
                                   "bytes_read": None}
    mine = {(s["page"], s["offset"]): s for s in stats["device_statistics"]}
    theirs_keys = set()
    sector = theirs.get("logical_block_size", 512)
    for page in pages:
        for entry in page.get("table", []):
            key = (page["number"], entry["offset"])
            theirs_keys.add(key)
            s = mine.get(key)
            expect(s is not None, f"{where}: statistic {key} ({entry['name']}) missing")
            if s is None:
                continue
            flags = entry["flags"]
            expect(s["valid"] == flags["valid"] and s["normalized"] == flags["normalized"]
                   and s["notification_supported"] == flags["supports_dsn"]
                   and s["monitored_condition_met"] == flags["monitored_condition_met"],
                   f"{where}: statistic {key} flags {s}, smartctl {flags}")
            expect(s["value"] == entry.get("value"), f"{where}: statistic {key} value {s['value']}, "
                                                      f"smartctl {entry.get('value')}")
            if key == (7, 8) and flags["valid"]:
                expect(stats["life_used_percent"] == entry["value"], f"{where}: life used {stats['life_used_percent']}")
            if key in ((1, 0x18), (1, 0x28)) and flags["valid"]:
                name = "bytes_written" if key[1] == 0x18 else "bytes_read"
                expect(stats[name] == entry["value"] * sector, f"{where}: {name} {stats[name]}, "
                                                               f"smartctl {entry['value']} x {sector}")
    expect(set(mine) == theirs_keys, f"{where}: statistics {sorted(mine)}, smartctl {sorted(theirs_keys)}")


def compare_ata(where, ours, theirs, name):
    expect(ours["type"] == "IDE", f"{where}: type {ours['type']}")
    for key, oracle in (("model", "model_name"), ("firmware", "firmware_version"), ("serial", "serial_number")):
        expect(ours[key].strip() == theirs.get(oracle), f"{where}: {key} {ours[key]!r}, smartctl {theirs.get(oracle)!r}")
    expect(ours["smart_enabled"] == get(theirs, "smart_support.enabled"), f"{where}: SMART enabled")
    verdict = VERDICTS.get(name, "fine")
    expect(ours["readable"] and ours["verdict"] == verdict, f"{where}: readable {ours['readable']}, "
                                                             f"verdict {ours['verdict']}, expected {verdict}")
    compare_statistics(where, ours, theirs)
    table = get(theirs, "ata_smart_attributes.table") or []
    mine = [(a["id"], a["current"], a["worst"], a["threshold"]) for a in ours["attributes"]]
    expect(mine == [(a["id"], a["value"], a["worst"], a["thresh"]) for a in table],
           f"{where}: attributes {mine}, smartctl {table}")


def compare(name, ours, theirs, text):
    where = f"{name} ({ours['device']})"
    if "ata_smart_attributes" in theirs:
        compare_ata(where, ours, theirs, name)
        return
    scsi = ours["scsi"]
    expect(ours["type"] == "SCSI", f"{where}: type {ours['type']}")
    model = f"{theirs['scsi_vendor']} {theirs['scsi_product']}"
    expect(ours["model"] == model, f"{where}: model {ours['model']!r}, smartctl {model!r}")
    expect(ours["firmware"] == theirs["scsi_revision"], f"{where}: firmware {ours['firmware']!r}")
    expect(ours["serial"] == theirs.get("serial_number"), f"{where}: serial {ours['serial']!r}")
    expect(ours["readable"], f"{where}: not readable")
    if get(theirs, "smart_support.available"):
        expect(ours["smart_enabled"] == get(theirs, "smart_support.enabled"),
               f"{where}: SMART enabled {ours['smart_enabled']}, smartctl {get(theirs, 'smart_support.enabled')}")
    # smartctl gives temperature.current 0 for a disk that refuses LOG SENSE.
    if "scsi_error_counter_log" not in theirs and "power_on_time" not in theirs and \
            not get(theirs, "temperature.current"):
        # No health page: no verdict, nothing read, not unreadable.
        expect(ours["verdict"] is None and ours["reasons"] == [NO_HEALTH],
               f"{where}: verdict {ours['verdict']}, reasons {ours['reasons']}")
        expect(scsi is None or scsi["temperature_celsius"] is None, f"{where}: a temperature from no page")
        return
    expect(scsi is not None, f"{where}: no scsi object")
    if scsi is None:
        return
    pairs = [
        ("temperature_celsius", get(theirs, "temperature.current")),
        ("trip_temperature_celsius", get(theirs, "temperature.drive_trip")),
        ("start_stop_cycles", get(theirs, "scsi_start_stop_cycle_counter.accumulated_start_stop_cycles")),
        ("specified_start_stop_cycles",
         get(theirs, "scsi_start_stop_cycle_counter.specified_cycle_count_over_device_lifetime")),
        ("grown_defects", get(theirs, "scsi_grown_defect_list")),
        ("percentage_used", get(theirs, "scsi_percentage_used_endurance_indicator")),
    ]
    for key, value in pairs:
        if value is not None:
            expect(scsi[key] == value, f"{where}: {key} {scsi[key]}, smartctl {value}")
    if get(theirs, "power_on_time.hours") is not None:
        minutes = theirs["power_on_time"]["hours"] * 60 + theirs["power_on_time"].get("minutes", 0)
        expect(scsi["power_on_minutes"] == minutes, f"{where}: power-on minutes {scsi['power_on_minutes']}, "
                                                    f"smartctl {minutes}")
    for ours_key, direction in COUNTERS.items():
        counters = get(theirs, "scsi_error_counter_log." + direction)
        if counters is None:
            continue
        mine = scsi[ours_key] or {}
        expect(mine.get("corrected") == counters["total_errors_corrected"],
               f"{where}: {direction} corrected {mine.get('corrected')}, smartctl {counters['total_errors_corrected']}")
        expect(mine.get("uncorrected") == counters["total_uncorrected_errors"],
               f"{where}: {direction} uncorrected {mine.get('uncorrected')}, "
               f"smartctl {counters['total_uncorrected_errors']}")
    found = re.search(r"Non-medium error count:\s+(\d+)", text)
    if found:
        expect(scsi["non_medium_errors"] == int(found.group(1)), f"{where}: non-medium errors "
                                                                 f"{scsi['non_medium_errors']}, smartctl {found.group(1)}")
    passed = get(theirs, "smart_status.passed")
    if passed is False:
        asc, ascq = get(theirs, "smart_status.scsi.asc"), get(theirs, "smart_status.scsi.ascq")
        expect([scsi["informational_exception_asc"], scsi["informational_exception_ascq"]] == [asc, ascq],
               f"{where}: exception {scsi['informational_exception_asc']}/{scsi['informational_exception_ascq']}, "
               f"smartctl {asc}/{ascq}")
        expect(ours["verdict"] in ("failing", "warning"), f"{where}: verdict {ours['verdict']} with an exception")
    else:
        expect(not scsi["informational_exception_asc"], f"{where}: an exception smartctl does not see")
    keys = sorted((k for k in theirs if k.startswith("scsi_self_test_")), key=lambda k: int(k.rsplit("_", 1)[1]))
    tests = [theirs[k] for k in keys]
    expect(len(scsi["self_tests"]) == len(tests), f"{where}: {len(scsi['self_tests'])} self-tests, "
                                                   f"smartctl {len(tests)}")
    for mine, key, theirs_test in zip(scsi["self_tests"], keys, tests):
        # smartctl's Num: the entry's parameter code, 1 the newest.
        expect(mine["number"] == int(key.rsplit("_", 1)[1]) + 1,
               f"{where}: self-test number {mine['number']}, smartctl {key}")
        expect(mine["result"] == get(theirs_test, "result.value"),
               f"{where}: self-test result {mine['result']}, smartctl {get(theirs_test, 'result.value')}")
        expect(mine["power_on_hours"] == get(theirs_test, "power_on_time.hours"),
               f"{where}: self-test hours {mine['power_on_hours']}, smartctl {get(theirs_test, 'power_on_time.hours')}")
    wanted = VERDICTS.get(name)
    if wanted:
        expect(ours["verdict"] == wanted, f"{where}: verdict {ours['verdict']}, expected {wanted}: {ours['reasons']}")


def main():
    out = pathlib.Path(sys.argv[1])
    document = json.loads((out / "report.json").read_text())
    by_device = {d["device"]: d for d in document["drives"]}
    expect(not document["status"] & 2, f"status {document['status']}: a drive could not be read")
    text_report = out / "report.txt"
    text_report = text_report.read_text(encoding="utf-8") if text_report.exists() else None
    checked = 0
    for line in (out / "nodes.txt").read_text().splitlines():
        name, node = line.split()
        ours = by_device.get(node.removeprefix("/dev/"))
        expect(ours is not None, f"{name}: the report has no drive {node}")
        if ours is None:
            continue
        compare(name, ours, json.loads((out / f"{name}.json").read_text()), (out / f"{name}.txt").read_text())
        if text_report is not None and ours["type"] == "SCSI" and ours["verdict"] is None:
            # The text says why, as the JSON's reasons do.
            expect(any(line.startswith(f"Drive {ours['position']}:") and line.endswith(NO_HEALTH)
                       for line in text_report.splitlines()), f"{name}: the text report does not say {NO_HEALTH!r}")
        checked += 1
    for e in errors:
        print(e, file=sys.stderr)
    if errors:
        sys.exit(1)
    print(f"{checked} SCSI disks: every value the report gives equals smartctl's")


if __name__ == "__main__":
    main()
