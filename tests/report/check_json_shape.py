#!/usr/bin/env python3
"""Checks a vantrel-report --json document against the shape docs/report.md gives.

    check_json_shape.py FILE
"""
import json
import sys

INT, STR, BOOL, NONE = int, str, bool, type(None)

TOP = {"format_version": INT, "program": STR, "time": INT, "success": BOOL, "status": INT, "drives": list}
DRIVE = {
    "position": INT, "type": STR, "identified": BOOL, "model": STR, "firmware": STR, "serial": STR, "device": STR,
    "smart_enabled": BOOL, "cylinders": (INT, NONE), "heads": (INT, NONE), "sectors_per_track": (INT, NONE),
    "smart": BOOL, "asleep": BOOL, "assessment": (STR, NONE), "readable": BOOL, "smart_data_read": BOOL,
    "thresholds_read": BOOL,
    "verdict": (STR, NONE), "reasons": list, "attributes": list, "nvme": (dict, NONE), "scsi": (dict, NONE),
    "statistics": (dict, NONE), "self_test": (dict, NONE), "error_log": (dict, NONE),
}
STATISTICS = {"life_used_percent": (INT, NONE), "bytes_written": (INT, NONE), "bytes_read": (INT, NONE),
              "device_statistics": list}
DEVICE_STATISTIC = {"page": INT, "offset": INT, "name": STR, "value": (INT, NONE), "valid": BOOL,
                    "normalized": BOOL, "notification_supported": BOOL, "monitored_condition_met": BOOL}
SELF_TEST = {"last": (dict, NONE), "running": BOOL, "remaining_percent": (INT, NONE)}
LAST_SELF_TEST = {"type": STR, "status": INT, "status_text": STR, "hours": INT, "lba": (INT, NONE)}
ERROR_LOG = {"count": INT, "entries": list}
ERROR_ENTRY = {"number": INT, "hours": INT, "command": STR, "error": STR, "error_register": INT,
               "status_register": INT, "lba": INT, "unreadable": BOOL}
ATTRIBUTE = {
    "slot": INT, "id": INT, "code": STR, "name": STR, "current": INT, "worst": INT,
    "threshold": (INT, NONE), "flags": INT, "status": STR, "raw": INT, "reading": (dict, NONE),
    "verdict": STR, "reason": (STR, NONE),
}
READING = {"value": INT, "unit": STR, "quantity": STR, "minimum": (INT, NONE), "maximum": (INT, NONE), "text": STR}
NVME_OPTIONAL = {"temperature_celsius", "warning_temperature_celsius", "critical_temperature_celsius"}
NVME = ["critical_warning", "temperature_celsius", "warning_temperature_celsius", "critical_temperature_celsius",
        "available_spare_percent", "available_spare_threshold_percent", "percentage_used", "data_units_read",
        "data_units_written", "host_read_commands", "host_write_commands", "controller_busy_minutes",
        "power_cycles", "power_on_hours", "unsafe_shutdowns", "media_errors", "error_log_entries"]
VERDICTS = {"fine", "warning", "failing"}
COUNTER = {"corrected": (INT, NONE), "uncorrected": (INT, NONE), "bytes_processed": (INT, NONE)}
SCSI = {
    "transport": (STR, NONE), "informational_exceptions_enabled": (BOOL, NONE),
    "informational_exception_asc": (INT, NONE), "informational_exception_ascq": (INT, NONE),
    "temperature_celsius": (INT, NONE), "trip_temperature_celsius": (INT, NONE), "start_stop_cycles": (INT, NONE),
    "specified_start_stop_cycles": (INT, NONE), "grown_defects": (INT, NONE), "read_errors": (dict, NONE),
    "write_errors": (dict, NONE), "verify_errors": (dict, NONE), "non_medium_errors": (INT, NONE),
    "percentage_used": (INT, NONE), "power_on_minutes": (INT, NONE), "self_tests": list,
}
SCSI_SELF_TEST = {"code": INT, "result": INT, "result_text": STR, "number": INT, "segment": INT, "power_on_hours": INT,
                  "first_failure_lba": (INT, NONE)}


def check(obj, shape, where):
    if list(obj) != list(shape):
        raise SystemExit(f"{where}: keys {list(obj)}, expected {list(shape)}")
    for key, kind in shape.items():
        value = obj[key]
        kinds = kind if isinstance(kind, tuple) else (kind,)
        # bool is an int in Python: keep them apart.
        if not any(type(value) is k for k in kinds):
            raise SystemExit(f"{where}.{key}: {value!r} is not {kinds}")


def check_logs(d, where):
    if (d["self_test"] is not None or d["error_log"] is not None) and d["type"] not in ("IDE", "USB"):
        raise SystemExit(f"{where}: logs on a {d['type']} drive")
    if d["self_test"] is not None:
        t = d["self_test"]
        check(t, SELF_TEST, f"{where}.self_test")
        if t["running"] != (t["remaining_percent"] is not None) or not 0 <= (t["remaining_percent"] or 0) <= 100:
            raise SystemExit(f"{where}.self_test: running {t['running']}, {t['remaining_percent']}% left")
        if t["last"] is not None:
            check(t["last"], LAST_SELF_TEST, f"{where}.self_test.last")
            # Aborted, interrupted and running tests never count as the last.
            if t["last"]["status"] in (1, 2, 15) or not 0 <= t["last"]["status"] <= 15:
                raise SystemExit(f"{where}.self_test.last.status: {t['last']['status']}")
    if d["error_log"] is not None:
        check(d["error_log"], ERROR_LOG, f"{where}.error_log")
        if len(d["error_log"]["entries"]) > 5:
            raise SystemExit(f"{where}.error_log: more than five entries")
        for j, e in enumerate(d["error_log"]["entries"]):
            check(e, ERROR_ENTRY, f"{where}.error_log.entries[{j}]")


USB_PASSES_NOTHING = "This USB enclosure does not pass ATA commands through, so its drive's health cannot be read"
SCSI_NO_HEALTH = "This disk does not report its health: it answers no health log page"


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        doc = json.load(f)
    check(doc, TOP, "$")
    if doc["format_version"] != 1 or doc["program"] != "vantrel-report":
        raise SystemExit("$: wrong format_version or program")
    for i, d in enumerate(doc["drives"]):
        where = f"$.drives[{i}]"
        check(d, DRIVE, where)
        if d["type"] not in ("IDE", "ATAPI", "NVMe", "USB", "SCSI") or not 0 <= d["position"] <= 31:
            raise SystemExit(f"{where}: bad type or position")
        if d["assessment"] not in (None, "ok", "exceeded") or (d["assessment"] is not None and d["type"] not in ("IDE", "USB")):
            raise SystemExit(f"{where}.assessment: {d['assessment']}")
        if d["asleep"] and (d["type"] not in ("IDE", "USB") or d["attributes"] or d["verdict"] is not None):
            raise SystemExit(f"{where}: asleep, yet read")
        if d["verdict"] is not None and d["verdict"] not in VERDICTS:
            raise SystemExit(f"{where}.verdict: {d['verdict']}")
        for j, a in enumerate(d["attributes"]):
            check(a, ATTRIBUTE, f"{where}.attributes[{j}]")
            if a["verdict"] not in VERDICTS or (a["reason"] is None) != (a["verdict"] == "fine"):
                raise SystemExit(f"{where}.attributes[{j}]: verdict {a['verdict']}, reason {a['reason']}")
            if a["reading"] is not None:
                check(a["reading"], READING, f"{where}.attributes[{j}].reading")
        hidden = d["type"] == "USB" and not d["smart"]
        no_health = d["type"] == "SCSI" and d["verdict"] is None and d["readable"]
        if hidden and d["reasons"] != [USB_PASSES_NOTHING]:
            raise SystemExit(f"{where}.reasons: {d['reasons']}")
        if no_health and d["reasons"] != [SCSI_NO_HEALTH]:
            raise SystemExit(f"{where}.reasons: {d['reasons']}")
        if not hidden and not no_health and not all(type(r) is str and r.startswith(("Failing: ", "Warning: ")) for r in d["reasons"]):
            raise SystemExit(f"{where}.reasons: {d['reasons']}")
        check_logs(d, where)
        if d["nvme"] is not None:
            check(d["nvme"], {k: ((INT, NONE) if k in NVME_OPTIONAL else INT) for k in NVME}, f"{where}.nvme")
        if d["statistics"] is not None:
            check(d["statistics"], STATISTICS, f"{where}.statistics")
            for k, st in enumerate(d["statistics"]["device_statistics"]):
                check(st, DEVICE_STATISTIC, f"{where}.statistics.device_statistics[{k}]")
                if (st["value"] is None) == st["valid"]:
                    raise SystemExit(f"{where}.statistics.device_statistics[{k}]: a value only when valid")
        if d["scsi"] is not None:
            check(d["scsi"], SCSI, f"{where}.scsi")
            for name in ("read_errors", "write_errors", "verify_errors"):
                if d["scsi"][name] is not None:
                    check(d["scsi"][name], COUNTER, f"{where}.scsi.{name}")
            for k, t in enumerate(d["scsi"]["self_tests"]):
                check(t, SCSI_SELF_TEST, f"{where}.scsi.self_tests[{k}]")
    print(f"{sys.argv[1]}: {len(doc['drives'])} drives, shape ok")


if __name__ == "__main__":
    main()
