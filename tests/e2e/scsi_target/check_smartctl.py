#!/usr/bin/env python3
"""Compares what smartctl read from each SCSI disk we program with its scenario.

    check_smartctl.py SCENARIO_DIR OUT_DIR

OUT_DIR holds check_smartctl.sh's outputs. The scenario files are read here on
their own (the format of README.md), so a slip in the handler's reading of them
shows as a difference with smartctl. Prints one line per scenario; exit 1 on
any difference.
"""

import json
import pathlib
import re
import sys

# smartctl's names for the error counter parameters 0000-0006.
COUNTER_NAMES = ["errors_corrected_by_eccfast", "errors_corrected_by_eccdelayed",
                 "errors_corrected_by_rereads_rewrites", "total_errors_corrected",
                 "correction_algorithm_invocations", "gigabytes_processed",
                 "total_uncorrected_errors"]
COUNTER_PAGES = {"02": "write", "03": "read", "05": "verify"}
FAILED_RESULTS = range(3, 8)


def be(data):
    return int.from_bytes(data, "big")


def read_scenario(path):
    scenario = {"log": {}, "mode": {}, "refuse": set(), "keys": {}}
    for line in path.read_text().splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        key, _, rest = line.partition(" ")
        words = rest.split()
        if key == "log":
            parameters = scenario["log"].setdefault(words[0], {})
            data = bytes.fromhex("".join(words[1:]))
            at = 0
            while at < len(data):
                parameters[be(data[at:at + 2])] = data[at + 4:at + 4 + data[at + 3]]
                at += 4 + data[at + 3]
        elif key == "mode":
            scenario["mode"][words[0]] = bytes.fromhex("".join(words[1:]))
        elif key == "refuse":
            scenario["refuse"].add(rest.strip())
        else:
            scenario["keys"][key] = rest.strip()
    return scenario


class Check:
    def __init__(self, name):
        self.name = name
        self.failures = []
        self.count = 0

    def equal(self, what, got, expected):
        self.count += 1
        if got != expected:
            self.failures.append(f"{what}: smartctl {got!r}, scenario {expected!r}")

    def true(self, what, condition):
        self.count += 1
        if not condition:
            self.failures.append(what)


def get(document, path):
    for key in path.split("."):
        if not isinstance(document, dict) or key not in document:
            return None
        document = document[key]
    return document


def load_json(path, check):
    try:
        return json.loads(path.read_text())
    except (OSError, ValueError) as error:
        check.failures.append(f"{path.name}: {error}")
        return {}


def self_test_entries(page):
    """Page 10h's results in order, the empty ones left out."""
    entries = []
    for code in sorted(page):
        value = page[code]
        if value[0] == 0 and be(value[2:4]) == 0:
            continue
        entries.append(value)
    return entries


def check_self_test(check, document, index, value, what):
    prefix = f"scsi_self_test_{index}"
    check.equal(f"{what} {prefix} code", get(document, prefix + ".code.value"), value[0] >> 5)
    check.equal(f"{what} {prefix} result", get(document, prefix + ".result.value"), value[0] & 0x0F)
    check.equal(f"{what} {prefix} hours", get(document, prefix + ".power_on_time.hours"), be(value[2:4]))
    if (value[0] & 0x0F) in FAILED_RESULTS:
        check.equal(f"{what} {prefix} segment", get(document, prefix + ".failed_segment.value"), value[1])
        check.equal(f"{what} {prefix} first failing LBA", get(document, prefix + ".lba_first_failure.value"),
                    be(value[4:12]))
        check.equal(f"{what} {prefix} sense key", get(document, prefix + ".sense_key.value"), value[12] & 0x0F)
        check.equal(f"{what} {prefix} ASC", get(document, prefix + ".asc"), value[13])
        check.equal(f"{what} {prefix} ASCQ", get(document, prefix + ".ascq"), value[14])


def check_identity(check, scenario, document, out, name):
    keys = scenario["keys"]
    sysfs = (out / f"{name}.sysfs").read_text().splitlines()
    check.equal("kernel's vendor, model, rev", [line.strip() for line in sysfs],
                [keys["vendor"], keys["product"], keys["revision"]])
    if keys["vendor"] == "ATA":
        return
    check.equal("vendor", get(document, "scsi_vendor"), keys["vendor"])
    check.equal("product", get(document, "scsi_product"), keys["product"])
    check.equal("revision", get(document, "scsi_revision"), keys["revision"])
    check.equal("serial (VPD 80h)", get(document, "serial_number"), keys["serial"])
    check.equal("logical unit id (VPD 83h)", get(document, "logical_unit_id"), "0x" + keys["naa"])
    block_size = int(keys.get("block-size", "512"))
    check.equal("blocks", get(document, "user_capacity.blocks"), int(keys["blocks"]))
    check.equal("bytes", get(document, "user_capacity.bytes"), int(keys["blocks"]) * block_size)
    check.equal("block size", get(document, "logical_block_size"), block_size)
    if "rotation" in keys:
        rotation = int(keys["rotation"])
        check.equal("rotation rate (VPD B1h)", get(document, "rotation_rate"), 0 if rotation == 1 else rotation)
    if "form-factor" in keys:
        check.equal("form factor", get(document, "form_factor.scsi_value"), int(keys["form-factor"]))
    if "19" in scenario["mode"]:
        check.equal("transport (mode page 19h)", get(document, "scsi_transport_protocol.value"),
                    scenario["mode"]["19"][0] & 0x0F)


def check_health(check, scenario, document, text):
    logs = scenario["log"]
    keys = scenario["keys"]
    control = scenario["mode"].get("1c")
    check.equal("SMART available", get(document, "smart_support.available"), control is not None)
    if control is not None:
        check.equal("SMART enabled (DEXCPT 0)", get(document, "smart_support.enabled"), not control[0] & 0x08)
        check.equal("temperature warning (EWASC)", get(document, "temperature_warning.enabled"),
                    bool(control[0] & 0x10))
    if "log-sense" in scenario["refuse"]:
        for key in ("scsi_error_counter_log", "scsi_self_test_0", "power_on_time", "scsi_grown_defect_list"):
            check.true(f"{key} read from a disk that gives no log page", key not in document)
        return

    asc, ascq = 0, 0
    if "2f" in logs and logs["2f"][0][0] != 0:
        asc, ascq = logs["2f"][0][0], logs["2f"][0][1]
    elif "request-sense" in keys:
        _, asc, ascq = (int(word, 16) for word in keys["request-sense"].split())
    check.equal("health passed", get(document, "smart_status.passed"), asc == 0)
    if asc:
        check.equal("informational exception", [get(document, "smart_status.scsi.asc"),
                                                get(document, "smart_status.scsi.ascq")], [asc, ascq])
    if "0d" in logs:
        check.equal("temperature", get(document, "temperature.current"), logs["0d"][0][1])
        check.equal("trip temperature", get(document, "temperature.drive_trip"), logs["0d"][1][1])
    if "0e" in logs:
        cycles = logs["0e"]
        prefix = "scsi_start_stop_cycle_counter."
        check.equal("year of manufacture", get(document, prefix + "year_of_manufacture"), cycles[1][:4].decode())
        check.equal("week of manufacture", get(document, prefix + "week_of_manufacture"), cycles[1][4:].decode())
        check.equal("specified start-stop cycles",
                    get(document, prefix + "specified_cycle_count_over_device_lifetime"), be(cycles[3]))
        check.equal("start-stop cycles", get(document, prefix + "accumulated_start_stop_cycles"), be(cycles[4]))
        if 6 in cycles:
            check.equal("load-unload cycles", get(document, prefix + "accumulated_load_unload_cycles"),
                        be(cycles[6]))
    if "read-defect-data-10" not in scenario["refuse"]:
        check.equal("grown defects", get(document, "scsi_grown_defect_list"), int(keys.get("grown-defects", "0")))
    for page, direction in COUNTER_PAGES.items():
        counters = get(document, "scsi_error_counter_log." + direction)
        if page not in logs:
            check.true(f"{direction} counters without page {page}h", counters is None)
            continue
        # smartctl leaves out a verify line of zeros only.
        if counters is None and direction == "verify" and not any(map(be, logs[page].values())):
            continue
        for code, field in enumerate(COUNTER_NAMES):
            expected = be(logs[page][code])
            if field == "gigabytes_processed":
                expected = f"{expected / 1e9:.3f}"
            check.equal(f"{direction} {field}", get(counters, field), expected)
    if "06" in logs:
        found = re.search(r"Non-medium error count:\s+(\d+)", text)
        check.equal("non-medium errors", int(found.group(1)) if found else None, be(logs["06"][0]))
    if "11" in logs:
        check.equal("percentage used", get(document, "scsi_percentage_used_endurance_indicator"), logs["11"][1][3])
    if "15" in logs:
        minutes = be(logs["15"][0][:4])
        check.equal("power-on time", [get(document, "power_on_time.hours"), get(document, "power_on_time.minutes")],
                    [minutes // 60, minutes % 60])
    for index, value in enumerate(self_test_entries(logs.get("10", {}))):
        check_self_test(check, document, index, value, "before")
    if "0a" in scenario["mode"] and be(scenario["mode"]["0a"][8:10]):
        check.equal("extended self-test seconds", get(document, "scsi_extended_self_test_seconds"),
                    be(scenario["mode"]["0a"][8:10]))


# The short test smartctl started lands on top, at the disk's power-on hour;
# the results before move down one.
def check_after_self_test(check, scenario, out, name):
    after = load_json(out / f"{name}.selftest.json", check)
    logs = scenario["log"]
    if "10" not in logs:
        check.true("a self-test result from a disk without a self-test log", "scsi_self_test_0" not in after)
        return
    hours = be(logs["15"][0][:4]) // 60 if "15" in logs else 0
    newest = bytes([1 << 5, 0]) + hours.to_bytes(2, "big") + b"\xff" * 8 + bytes(4)
    for index, value in enumerate([newest] + self_test_entries(logs["10"])):
        check_self_test(check, after, index, value, "after the short test")


# A SATA drive the handler emulates: smartctl -x -d sat reads its identity,
# attributes and Device Statistics as the scenario holds them (the checks of
# check_statistics.py, on one document). It keeps no self-test log.
def check_emulated_ata(check, path, out, name, document):
    import check_statistics
    drive = check_statistics.read_drive(path)
    check_statistics.check_sysfs(check, drive, (out / f"{name}.sysfs").read_text())
    check_statistics.check_identity(check, drive, document, "-x")
    check_statistics.check_smart(check, drive, document)
    check_statistics.check_devstat(check, drive, document, "-x")
    after = load_json(out / f"{name}.selftest.json", check)
    check.true("a self-test result from a drive without a self-test log",
               not get(after, "ata_smart_self_test_log.standard.table"))


# A SATA disk behind the SAT layer: smartctl -d sat on it reads what it
# reads on the libata disk the handler forwards to.
def check_sat(check, out, name):
    ours = load_json(out / f"{name}.json", check)
    theirs = load_json(out / f"{name}.libata.json", check)
    for key in ("model_name", "serial_number", "firmware_version", "user_capacity.blocks", "smart_status.passed",
                "ata_smart_data.self_test.polling_minutes.short"):
        check.equal(key, get(ours, key), get(theirs, key))
    check.true("ATA identity read through the SAT layer", get(ours, "model_name") is not None)
    twelve = load_json(out / f"{name}.sat12.json", check)
    for key in ("model_name", "serial_number", "firmware_version"):
        check.equal(key + " through ATA PASS-THROUGH(12)", get(twelve, key), get(theirs, key))

    def attributes(document):
        return [(a["id"], a["value"], a["worst"], a["thresh"], a["raw"]["value"])
                for a in get(document, "ata_smart_attributes.table") or []]
    check.equal("SMART attributes", attributes(ours), attributes(theirs))
    check.true("SMART attributes read", len(attributes(ours)) > 0)
    ours = load_json(out / f"{name}.selftest.json", check)
    theirs = load_json(out / f"{name}.libata.selftest.json", check)
    table = get(ours, "ata_smart_self_test_log.standard.table") or []
    check.equal("self-test log", table, get(theirs, "ata_smart_self_test_log.standard.table"))
    check.true("the short test on top of the log", bool(table) and table[0]["type"]["value"] == 1)


def main():
    scenarios, out = (pathlib.Path(arg) for arg in sys.argv[1:3])
    failed = False
    left = (out / "left.txt").read_text().strip()
    if left:
        print(f"FAIL stop: {left}")
        failed = True
    names = [line.split()[0] for line in (out / "nodes.txt").read_text().splitlines()]
    for path in sorted(scenarios.glob("*.txt")):
        name = path.stem
        check = Check(name)
        if name not in names:
            check.failures.append("no disk was started")
        else:
            scenario = read_scenario(path)
            document = load_json(out / f"{name}.json", check)
            if "ata-drive" in scenario["keys"]:
                check_emulated_ata(check, path, out, name, document)
            elif scenario["keys"]["vendor"] == "ATA":
                check_identity(check, scenario, document, out, name)
                check_sat(check, out, name)
            else:
                check_identity(check, scenario, document, out, name)
                check_health(check, scenario, document, (out / f"{name}.txt").read_text())
                check_after_self_test(check, scenario, out, name)
        if check.failures:
            failed = True
            print(f"FAIL {name}:")
            for failure in check.failures:
                print(f"  {failure}")
        else:
            print(f"ok   {name}: {check.count} values as the scenario holds them")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
