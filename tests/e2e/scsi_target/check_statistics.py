#!/usr/bin/env python3
"""Compares what smartctl read from each emulated SATA drive with its scenario.

    check_statistics.py SCENARIO_DIR OUT_DIR

OUT_DIR holds check_statistics.sh's outputs. Every scenario with an ata-drive
line is checked: the drive's identity, SMART attributes and health, its Device
Statistics (pages, values, flags), and the log command smartctl read them with
(READ LOG EXT with General Purpose Logging, else SMART READ LOG), proven by
smartctl's own words and by the handler's log of the commands it answered.
The scenario files are read here on their own (README.md's format). Prints one
line per scenario; exit 1 on any difference.
"""

import pathlib
import sys

from check_smartctl import Check, get, load_json

# Each statistic's width in bytes as the Device Statistics log defines it;
# negative: a signed byte (the temperatures).
WIDTHS = {
    0x01: {0x008: 4, 0x010: 4, 0x018: 6, 0x020: 6, 0x028: 6, 0x030: 6, 0x038: 6, 0x040: 4},
    0x04: {0x008: 4, 0x010: 4},
    0x05: {**{offset: -1 for offset in range(0x008, 0x050, 8)}, 0x050: 4, 0x058: -1, 0x060: 4, 0x068: -1},
    0x06: {0x008: 4, 0x010: 4, 0x018: 4},
    0x07: {0x008: 1},
}
# Where smartctl's JSON repeats a valid statistic outside its table.
GLOBALS = {
    (0x01, 0x008): "power_cycle_count",
    (0x01, 0x010): "power_on_time.hours",
    (0x05, 0x008): "temperature.current",
    (0x05, 0x020): "temperature.lifetime_max",
    (0x05, 0x028): "temperature.lifetime_min",
    (0x05, 0x050): "temperature.lifetime_over_limit_minutes",
    (0x05, 0x058): "temperature.op_limit_max",
    (0x05, 0x060): "temperature.lifetime_under_limit_minutes",
    (0x05, 0x068): "temperature.op_limit_min",
}
FLAG_NAMES = {0x40: "valid", 0x20: "normalized", 0x10: "supports_dsn", 0x08: "monitored_condition_met"}
SUPPORTED = 0x80
DEVICE_STATISTICS_LOG = 0x04
READ_LOG_EXT, SMART, SMART_READ_LOG = 0x2F, 0xB0, 0xD5


def read_drive(path):
    """The scenario's disk and its ata-drive, None without one."""
    drive = {"attributes": [], "thresholds": {}, "statistics": {}, "gpl": True, "smart_log": False,
             "failing": False, "keys": {}}
    for line in path.read_text().splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        key, _, rest = line.partition(" ")
        words = rest.split()
        if key == "ata-drive":
            drive["model"], drive["serial"], drive["firmware"] = (field.strip() for field in rest.split("|"))
        elif key == "ata-gpl":
            drive["gpl"] = rest.strip() == "yes"
        elif key == "ata-smart-log-statistics":
            drive["smart_log"] = rest.strip() == "yes"
        elif key == "ata-failing":
            drive["failing"] = rest.strip() == "yes"
        elif key == "ata-attribute":
            drive["attributes"].append((int(words[0]), int(words[1], 16), int(words[2]), int(words[3]), int(words[4])))
        elif key == "ata-threshold":
            drive["thresholds"][int(words[0])] = int(words[1])
        elif key == "ata-statistic":
            page, offset, flags, value = (int(word, 16) for word in words)
            drive["statistics"][(page, offset)] = (flags, value)
        else:
            drive["keys"][key] = rest.strip()
    return drive if "model" in drive else None


def expected_value(page, offset, value):
    width = WIDTHS[page][offset]
    if width < 0:
        return (value & 0xFF) - 0x100 if value & 0x80 else value & 0xFF
    return value & ((1 << (8 * width)) - 1)


def statistics_pages(drive):
    return sorted({page for page, _ in drive["statistics"]})


# What a SAT layer makes of the drive's texts: vendor ATA, the model's first
# 16 characters, the firmware's last four (its first four when those are blank).
def check_sysfs(check, drive, sysfs):
    firmware = drive["firmware"].ljust(8)
    revision = firmware[4:].strip() or firmware[:4].strip()
    check.equal("kernel's vendor, model, rev", [line.strip() for line in sysfs.splitlines()],
                ["ATA", drive["model"][:16].strip(), revision])


def check_identity(check, drive, document, what="-i"):
    keys = drive["keys"]
    blocks, block_size = int(keys.get("blocks", "131072")), int(keys.get("block-size", "512"))
    check.equal(f"{what} model", get(document, "model_name"), drive["model"])
    check.equal(f"{what} serial", get(document, "serial_number"), drive["serial"])
    check.equal(f"{what} firmware", get(document, "firmware_version"), drive["firmware"])
    check.equal(f"{what} blocks", get(document, "user_capacity.blocks"), blocks)
    check.equal(f"{what} bytes", get(document, "user_capacity.bytes"), blocks * block_size)
    check.equal(f"{what} logical block size", get(document, "logical_block_size"), block_size)
    rotation = int(keys.get("rotation", "0"))
    if rotation:
        check.equal(f"{what} rotation rate", get(document, "rotation_rate"), 0 if rotation == 1 else rotation)
    if "form-factor" in keys:
        check.equal(f"{what} form factor", get(document, "form_factor.ata_value"), int(keys["form-factor"]))
    check.equal(f"{what} SMART available and enabled",
                [get(document, "smart_support.available"), get(document, "smart_support.enabled")], [True, True])


def check_smart(check, drive, document):
    table = get(document, "ata_smart_attributes.table") or []
    got = [(a["id"], a["flags"]["value"], a["value"], a["worst"], a["thresh"], a["raw"]["value"]) for a in table]
    expected = [(id_, flags, value, worst, drive["thresholds"].get(id_, 0), raw)
                for id_, flags, value, worst, raw in drive["attributes"]]
    check.equal("SMART attributes", got, expected)
    check.equal("health passed", get(document, "smart_status.passed"), not drive["failing"])


def check_devstat(check, drive, document, what="-l devstat"):
    pages = statistics_pages(drive)
    got_pages = get(document, "ata_device_statistics.pages") or []
    check.equal(f"{what} pages", [page.get("number") for page in got_pages], pages)
    for page in got_pages:
        number = page.get("number")
        check.equal(f"{what} page {number:02x}h revision", page.get("revision"), 1)
        programmed = {offset: entry for (p, offset), entry in drive["statistics"].items()
                      if p == number and entry[0] & SUPPORTED}
        table = page.get("table", [])
        check.equal(f"{what} page {number:02x}h offsets", [entry["offset"] for entry in table], sorted(programmed))
        for entry in table:
            offset = entry["offset"]
            if offset not in programmed:
                continue
            flags, value = programmed[offset]
            where = f"{what} statistic {number:02x}h/{offset:03x}h"
            check.equal(f"{where} flags", entry["flags"]["value"], flags)
            check.equal(f"{where} size", entry.get("size"), abs(WIDTHS[number][offset]))
            for bit, name in FLAG_NAMES.items():
                check.equal(f"{where} {name}", entry["flags"][name], bool(flags & bit))
            valid = bool(flags & 0x40)
            check.equal(f"{where} value", entry.get("value"), expected_value(number, offset, value) if valid else None)
    for (page, offset), key in GLOBALS.items():
        flags, value = drive["statistics"].get((page, offset), (0, 0))
        if flags & 0xC0 == 0xC0:
            check.equal(f"{what} {key}", get(document, key), expected_value(page, offset, value))


def ata_commands(log_text):
    """The ATA commands of the handler's log: (command, features, LBA 7:0, scsi status)."""
    commands = []
    for line in log_text.splitlines():
        if not line.startswith("cdb "):
            continue
        cdb_text, _, reply = line[4:].partition(" | ")
        cdb = [int(byte, 16) for byte in cdb_text.split()]
        status = int(reply.split("status ")[1].split()[0], 16) if "status " in reply else None
        if cdb[0] == 0x85:
            commands.append((cdb[14], cdb[4], cdb[8], status))
        elif cdb[0] == 0xA1:
            commands.append((cdb[9], cdb[3], cdb[5], status))
    return commands


def check_path(check, drive, text, log_text):
    gpl = drive["gpl"]
    words = "Device Statistics (GP Log 0x04)" if gpl else "Device Statistics (SMART Log 0x04)"
    check.true(f"smartctl does not say '{words}'", words in text)
    commands = ata_commands(log_text)
    by_gpl = [c for c in commands if c[0] == READ_LOG_EXT and c[2] == DEVICE_STATISTICS_LOG]
    by_smart = [c for c in commands if c[0] == SMART and c[1] == SMART_READ_LOG and c[2] == DEVICE_STATISTICS_LOG]
    ours, other = ("READ LOG EXT", "SMART READ LOG") if gpl else ("SMART READ LOG", "READ LOG EXT")
    check.true(f"log 04h was never read with {ours}", bool(by_gpl if gpl else by_smart))
    check.true(f"log 04h was read with {other} too", not (by_smart if gpl else by_gpl))
    check.true("a read of log 04h was not answered GOOD", all(c[3] == 0 for c in by_gpl + by_smart))
    if not gpl:
        check.true("READ LOG EXT sent to a drive without General Purpose Logging",
                   not any(c[0] == READ_LOG_EXT for c in commands))


def check_drive(check, drive, out, name):
    check_sysfs(check, drive, (out / f"{name}.sysfs").read_text())
    check_identity(check, drive, load_json(out / f"{name}.info.json", check))
    check_smart(check, drive, load_json(out / f"{name}.smart.json", check))
    check_devstat(check, drive, load_json(out / f"{name}.devstat.json", check))
    pages = get(load_json(out / f"{name}.pages.json", check), "ata_device_statistics.supported_pages") or []
    check.equal("-l devstat,0 supported pages", [page.get("number") for page in pages], [0] + statistics_pages(drive))
    check_path(check, drive, (out / f"{name}.devstat.txt").read_text(), (out / f"{name}.log").read_text())
    # ATA PASS-THROUGH(12) carries no 48-bit command: smartctl reads the
    # statistics through it only from a drive that offers SMART READ LOG alone.
    twelve = load_json(out / f"{name}.sat12.json", check)
    check_identity(check, drive, twelve, "-d sat,12")
    if drive["gpl"]:
        check.true("statistics read from a GPL drive through ATA PASS-THROUGH(12)",
                   get(twelve, "ata_device_statistics.pages") is None)
    else:
        check_devstat(check, drive, twelve, "-d sat,12 -l devstat")


def main():
    scenarios, out = (pathlib.Path(arg) for arg in sys.argv[1:3])
    failed = False
    left = (out / "left.txt").read_text().strip()
    if left:
        print(f"FAIL stop: {left}")
        failed = True
    names = [line.split()[0] for line in (out / "nodes.txt").read_text().splitlines()]
    drives = {path.stem: read_drive(path) for path in sorted(scenarios.glob("*.txt"))}
    drives = {name: drive for name, drive in drives.items() if drive}
    if not drives:
        print("FAIL no scenario has an ata-drive")
        failed = True
    for name, drive in drives.items():
        check = Check(name)
        if name not in names:
            check.failures.append("no disk was started")
        else:
            check_drive(check, drive, out, name)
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
