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


def expected_positions(drives):
    """docs/drive-positions.md: legacy IDE devices keep 2 x channel + device;
    the others take the lowest free positions in port order."""
    positions = {d["serial"]: int(d["position"]) for d in drives if d["driver"] == "ata_piix"}
    free = [p for p in range(4) if p not in positions.values()]
    for d in sorted((d for d in drives if d["driver"] != "ata_piix"), key=lambda d: int(d["position"])):
        if free:
            positions[d["serial"]] = free.pop(0)
    return positions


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

    for name in ("report.json", "report.txt", "vantrel.prom"):
        with open(f"{out}/{name}.rc") as f:
            expect(f.read().strip() == "0", f"{name}: status is not 0")
    with open(f"{out}/norawio.rc") as f:
        expect(f.read().strip() == "4", "without CAP_SYS_RAWIO: status is not 4")
    with open(f"{out}/norawio.err") as f:
        expect("CAP_SYS_RAWIO" in f.read(), "without CAP_SYS_RAWIO: the message does not name it")
    with open(f"{out}/textdir.txt") as f:
        expect(sorted(f.read().split()) == [".", "..", "vantrel.prom"], "the textfile folder holds more than the metrics")

    with open(f"{out}/report.json", encoding="utf-8") as f:
        report = json.load(f)
    written = samples(f"{out}/vantrel.prom")
    served = samples(f"{out}/metrics.txt")
    errors = samples(f"{out}/metrics.txt", "node_textfile_scrape_error")

    # The node exporter serves exactly what was written, value for value.
    expect(errors == {("node_textfile_scrape_error", ()): 0.0}, f"textfile scrape error: {errors}")
    expect(served == written, "served metrics differ from the file: "
           f"only written {sorted(set(written) - set(served))[:3]}, only served {sorted(set(served) - set(written))[:3]}")

    positions = expected_positions(drives)
    expect(len(report["drives"]) == len(drives), f"{len(report['drives'])} drives reported, {len(drives)} attached")
    for d in drives:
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
        expect(r["type"] == ("IDE" if d["kind"] == "disk" else "ATAPI"), f"{where}: type {r['type']}")
        expect(r["model"].rstrip() == oracle["model_name"], f"{where}: model {r['model']!r}")
        expect(r["serial"].strip() == oracle["serial_number"], f"{where}: serial {r['serial']!r}")
        expect(r["firmware"].rstrip() == oracle["firmware_version"], f"{where}: firmware {r['firmware']!r}")
        labels = (("firmware", oracle["firmware_version"]), ("model", oracle["model_name"]),
                  ("position", str(r["position"])), ("serial", oracle["serial_number"]), ("type", r["type"]))
        expect(served.get(("vantrel_drive_info", labels)) == 1.0, f"{where}: no vantrel_drive_info{dict(labels)}")
        if d["kind"] != "disk":
            expect(r["attributes"] == [] and r["verdict"] is None, f"{where}: a CD with SMART values")
            continue
        expect((r["cylinders"], r["heads"], r["sectors_per_track"]) == (int(d["cyls"]), int(d["heads"]), int(d["secs"])),
               f"{where}: geometry")
        expect(r["smart_enabled"] == oracle["smart_support"]["enabled"], f"{where}: SMART enabled")
        expect(r["readable"] and r["verdict"] == "fine", f"{where}: readable {r['readable']}, verdict {r['verdict']}")
        expect(served.get(("vantrel_drive_smart_readable", labels)) == 1.0, f"{where}: smart_readable")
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

    checked = sum(1 for k in served if k[0].startswith("vantrel_attribute_"))
    print(f"compare_report: {len(report['drives'])} drives, {len(served)} served samples "
          f"({checked} attribute samples) compared")
    for message in failures:
        print("FAIL:", message, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
