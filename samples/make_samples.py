#!/usr/bin/env python3
"""Writes the sample simulated drive buses of this folder.

The format is described in docs/simulated-bus.md. Edit this script, not its
output, then run it again:

    python3 samples/make_samples.py            # rewrite the samples beside this script
    python3 samples/make_samples.py --check    # exit 1 if the files differ from the script
    python3 samples/make_samples.py OUT_DIR    # write the samples elsewhere

Only the Python standard library is used.
"""

import argparse
import difflib
import os
import sys
from dataclasses import dataclass, field

BLOCK = 512
SLOTS = 30
ENTRY = 12
GENERATED = "# Written by samples/make_samples.py; edit the script, not this file."


# ---- blocks -------------------------------------------------------------

def put_word(block, word, value):
    block[2 * word] = value & 0xFF
    block[2 * word + 1] = (value >> 8) & 0xFF


def put_ata_string(block, word, text, chars):
    """ATA stores two characters per word, the first in the high byte, so in
    memory every pair of bytes reads reversed. Fields are padded with spaces."""
    raw = text.encode("latin-1").ljust(chars, b" ")
    assert len(raw) == chars, text
    for i in range(0, chars, 2):
        block[2 * word + i] = raw[i + 1]
        block[2 * word + i + 1] = raw[i]


def seal_identify(block):
    """Word 255: signature A5h and a checksum that makes all 512 bytes sum to 0."""
    block[510] = 0xA5
    block[511] = (-sum(block[:511])) & 0xFF


def identify_disk(model, firmware, serial, lba_sectors, slave):
    """IDENTIFY DEVICE of an ATA-6 era IDE disk in LBA mode."""
    b = bytearray(BLOCK)
    cylinders, heads, sectors = 16383, 16, 63
    put_word(b, 0, 0x0040)                    # fixed disk, not removable
    put_word(b, 1, cylinders)
    put_word(b, 2, 0xC837)                    # specific configuration
    put_word(b, 3, heads)
    put_word(b, 6, sectors)
    put_ata_string(b, 10, serial, 20)
    put_word(b, 20, 0x0003)                   # buffer type (obsolete)
    put_word(b, 21, 0x0800)                   # buffer size in sectors (obsolete)
    put_word(b, 22, 0x0004)                   # ECC bytes (obsolete)
    put_ata_string(b, 23, firmware, 8)
    put_ata_string(b, 27, model, 40)
    put_word(b, 47, 0x8010)                   # up to 16 sectors per READ/WRITE MULTIPLE
    put_word(b, 49, 0x2F00)                   # DMA, LBA, IORDY; standby timer values
    put_word(b, 50, 0x4000)
    put_word(b, 51, 0x0200)                   # PIO timing mode 2
    put_word(b, 52, 0x0200)
    put_word(b, 53, 0x0007)                   # words 54-58, 64-70 and 88 valid
    put_word(b, 54, cylinders)
    put_word(b, 55, heads)
    put_word(b, 56, sectors)
    chs = cylinders * heads * sectors
    put_word(b, 57, chs & 0xFFFF)
    put_word(b, 58, chs >> 16)
    put_word(b, 59, 0x0110)                   # multiple sector setting 16, valid
    put_word(b, 60, lba_sectors & 0xFFFF)
    put_word(b, 61, lba_sectors >> 16)
    put_word(b, 63, 0x0007)                   # multiword DMA 0-2
    put_word(b, 64, 0x0003)                   # PIO modes 3 and 4
    for w in (65, 66, 67, 68):
        put_word(b, w, 120)                   # cycle times in ns
    put_word(b, 80, 0x007E)                   # ATA-1 to ATA-6
    put_word(b, 82, 0x346B)                   # SMART, security, power management, caches, HPA
    put_word(b, 83, 0x4B01)
    put_word(b, 84, 0x4000)
    put_word(b, 85, 0x3469)                   # SMART enabled, among others
    put_word(b, 86, 0x0B01)
    put_word(b, 87, 0x4000)
    put_word(b, 88, 0x203F)                   # Ultra DMA 0-5, mode 5 selected
    put_word(b, 93, 0x4B00 if slave else 0x4009)  # hardware reset result
    seal_identify(b)
    return b


def identify_cdrom(model, firmware, serial):
    """IDENTIFY PACKET DEVICE of an ATAPI CD-ROM drive."""
    b = bytearray(BLOCK)
    put_word(b, 0, 0x85C0)                    # ATAPI, CD-ROM, removable, 50 us DRQ
    put_ata_string(b, 10, serial, 20)
    put_ata_string(b, 23, firmware, 8)
    put_ata_string(b, 27, model, 40)
    put_word(b, 49, 0x0F00)                   # DMA, LBA, IORDY
    put_word(b, 51, 0x0200)
    put_word(b, 53, 0x0006)                   # words 64-70 and 88 valid
    put_word(b, 63, 0x0007)
    put_word(b, 64, 0x0003)
    for w in (65, 66, 67, 68):
        put_word(b, w, 120)
    put_word(b, 80, 0x003C)                   # ATA/ATAPI-2 to -5
    put_word(b, 82, 0x4210)                   # PACKET, DEVICE RESET, NOP
    put_word(b, 83, 0x4000)
    put_word(b, 84, 0x4000)
    put_word(b, 85, 0x4210)
    put_word(b, 87, 0x4000)
    put_word(b, 88, 0x0407)                   # Ultra DMA 0-2, mode 2 selected
    seal_identify(b)
    return b


@dataclass
class Attr:
    id: int
    flags: int
    current: int
    worst: int
    raw: object = 0        # an int, or a list of the 6 raw bytes
    threshold: int = 0
    threshold_id: int = None  # the ID the threshold slot carries; default: id
    note: str = ""            # shown beside the data entry
    threshold_note: str = ""  # shown beside the threshold entry

    def raw_bytes(self):
        if isinstance(self.raw, int):
            return list(self.raw.to_bytes(6, "little"))
        assert len(self.raw) == 6
        return list(self.raw)


def temperature(now, low, high):
    """Raw of attribute 194 as many drives keep it: current, lowest, highest."""
    return [now, 0, low, 0, high, 0]


# Bytes 362-374 of the data block: off-line collection and self-test.
OFFLINE_DATA = [
    0x82,        # off-line data collection completed
    0x00,        # last self-test completed without error
    0xAE, 0x01,  # 430 s to complete off-line collection
    0x00,
    0x7B,        # off-line collection capabilities
    0x03, 0x00,  # SMART capabilities: saves data over power cycles
    0x01,        # error logging supported
    0x00,
    0x02,        # short self-test: 2 minutes
    0x3A,        # extended self-test: 58 minutes
    0x05,        # conveyance self-test: 5 minutes
]
OFFLINE_NOTE = "off-line collection and self-test data"


def seal_smart(block):
    """Byte 511: the checksum that makes the 512 bytes sum to 0."""
    block[511] = (-sum(block[:511])) & 0xFF


def smart_data(slots, tail=OFFLINE_DATA):
    b = bytearray(BLOCK)
    put_word(b, 0, 0x0010)
    for k, a in enumerate(slots):
        if a is None:
            continue
        at = 2 + ENTRY * k
        b[at] = a.id
        b[at + 1] = a.flags & 0xFF
        b[at + 2] = a.flags >> 8
        b[at + 3] = a.current
        b[at + 4] = a.worst
        b[at + 5:at + 11] = bytes(a.raw_bytes())
    b[362:362 + len(tail)] = bytes(tail)
    seal_smart(b)
    return b


def smart_thresholds(slots):
    b = bytearray(BLOCK)
    put_word(b, 0, 0x0010)
    for k, a in enumerate(slots):
        if a is None:
            continue
        at = 2 + ENTRY * k
        b[at] = a.id if a.threshold_id is None else a.threshold_id
        b[at + 1] = a.threshold
    seal_smart(b)
    return b


def fill_slots(attrs):
    slots = list(attrs) + [None] * (SLOTS - len(attrs))
    assert len(slots) == SLOTS
    return slots


# ---- text ---------------------------------------------------------------

def hex_line(block, start, count, note=""):
    text = "%03x: %s" % (start, " ".join("%02x" % v for v in block[start:start + count]))
    return text + ("  # " + note if note else "")


def ata_text(block, word, chars):
    """The text a reader sees once the byte pairs are swapped back."""
    raw = bytearray(block[2 * word:2 * word + chars])
    for i in range(0, chars, 2):
        raw[i], raw[i + 1] = raw[i + 1], raw[i]
    return raw.decode("latin-1").replace("\0", "\\0")


def word_at(block, word):
    return block[2 * word] | block[2 * word + 1] << 8


def identify_notes(b):
    """Notes per 16-byte line (keyed by its first word) on the fields the program shows."""
    notes = {
        0: "word 0 general configuration %04x; words 1/3/6 cylinders %d, heads %d, sectors/track %d"
           % (word_at(b, 0), word_at(b, 1), word_at(b, 3), word_at(b, 6)),
        8: 'serial number from offset 014 (20 chars, pairs swapped): "%s"' % ata_text(b, 10, 20),
        16: 'firmware from offset 02e (8 chars): "%s"' % ata_text(b, 23, 8),
        24: 'model number from offset 036 (40 chars): "%s"' % ata_text(b, 27, 40),
        48: "word 49 capabilities %04x" % word_at(b, 49),
        56: "words 60-61 LBA sectors %d" % (word_at(b, 60) | word_at(b, 61) << 16),
        80: "word 82 command sets %04x (bit 0: SMART)" % word_at(b, 82),
        248: "word 255 signature a5 and checksum",
    }
    return {w * 2: text for w, text in notes.items()}


def identify_lines(b):
    notes = identify_notes(b)
    return [hex_line(b, at, 16, notes.get(at, "")) for at in range(0, BLOCK, 16)]


def attribute_note(a, kind):
    if a is None:
        return "slot empty"
    if kind == "data":
        text = "id %d flags %04x current %d worst %d raw %s" % (
            a.id, a.flags, a.current, a.worst, " ".join("%02x" % v for v in a.raw_bytes()))
        note = a.note
    else:
        tid = a.id if a.threshold_id is None else a.threshold_id
        text = "id %d threshold %d" % (tid, a.threshold)
        note = a.threshold_note
    return text + ("; " + note if note else "")


def smart_lines(b, slots, kind, tail_note=""):
    lines = [hex_line(b, 0, 2, "revision %04x" % word_at(b, 0))]
    for k, a in enumerate(slots):
        lines.append(hex_line(b, 2 + ENTRY * k, ENTRY, "slot %d: %s" % (k, attribute_note(a, kind))))
    at = 2 + ENTRY * SLOTS
    while at < BLOCK:
        count = min(16, BLOCK - at)
        note = tail_note if at == 362 else ("checksum in byte 1ff" if at + count == BLOCK else "")
        lines.append(hex_line(b, at, count, note))
        at += count
    return lines


@dataclass
class Drive:
    title: str
    atapi: bool
    identify: bytearray
    slots: list = None            # attribute slots (ATA drives)
    data_tail: list = None        # bytes from offset 362 of the data block
    data_tail_note: str = OFFLINE_NOTE
    failing: list = field(default_factory=list)
    thresholds_note: str = ""
    nvme: object = None           # an NvmeController instead of the ATA blocks
    smart_status: str = "ok"      # what SMART RETURN STATUS says: ok or exceeded
    power: str = "active"         # what CHECK POWER MODE finds: active, idle or standby
    self_test_log: tuple = None   # (block, notes by offset): SMART READ LOG 06h
    error_log: tuple = None       # (block, notes by offset): SMART READ LOG 01h
    usb: bool = False             # in a USB enclosure
    pass_through: str = "16"      # the ATA PASS-THROUGH form its enclosure carries: 16, 12 or none
    scsi: tuple = None            # the enclosure's own vendor, model and revision
    scsi_disk: object = None      # a ScsiDisk instead of the ATA blocks
    statistics: tuple = None      # (bytes, notes by offset): the Device Statistics log, pages 00h on

    def text(self, position):
        if self.nvme is not None:
            return self.nvme.text(position, self.title, self.failing)
        if self.scsi_disk is not None:
            return self.scsi_disk.text(position, self.title, self.failing)
        out = ["# Drive %d: %s" % (position, self.title), GENERATED, ""]
        out.append("type " + ("atapi" if self.atapi else "ata"))
        if self.failing:
            out.append("fail " + " ".join(self.failing))
        if self.smart_status != "ok":
            out.append("smart-status " + self.smart_status)
        if self.power != "active":
            out.append("power " + self.power)
        if self.usb:
            out.append("link usb")
            if self.pass_through != "16":
                out.append("pass-through " + self.pass_through)
        if self.scsi:
            out += ["scsi-vendor " + self.scsi[0], "scsi-model " + self.scsi[1], "scsi-rev " + self.scsi[2]]
        if self.identify is None:
            return "\n".join(out) + "\n"
        out += ["", "identify"] + identify_lines(self.identify)
        if self.slots is not None:
            data = smart_data(self.slots, self.data_tail or OFFLINE_DATA)
            out += ["", "smart-data"] + smart_lines(data, self.slots, "data", self.data_tail_note)
            out += ["", "smart-thresholds"]
            if self.thresholds_note:
                out.append("# " + self.thresholds_note)
            out += smart_lines(smart_thresholds(self.slots), self.slots, "thresholds")
        for name, log in (("self-test-log", self.self_test_log), ("error-log", self.error_log),
                          ("device-statistics", self.statistics)):
            if log is not None:
                block, notes = log
                out += ["", name] + [hex_line(block, at, 16, notes.get(at, "")) for at in range(0, len(block), 16)]
        return "\n".join(out) + "\n"


@dataclass
class Bus:
    name: str
    description: list
    drives: dict = field(default_factory=dict)   # position -> Drive
    closed: bool = False
    version_fails: bool = False

    def files(self):
        bus = ["# " + line for line in self.description] + [GENERATED, ""]
        bus.append("device " + ("closed" if self.closed else "open"))
        bus.append("version " + ("fails" if self.version_fails else "ok"))
        for k in sorted(self.drives):
            bus.append("drive %d  # %s" % (k, self.drives[k].title))
        files = {"bus.txt": "\n".join(bus) + "\n"}
        for k, drive in self.drives.items():
            files["drive%d.txt" % k] = drive.text(k)
        return files


# ---- NVMe controllers ----------------------------------------------------

NVME_IDENTIFY = 4096
KELVIN = 273


def put_le(block, offset, size, value):
    block[offset:offset + size] = value.to_bytes(size, "little")


def put_nvme_string(block, offset, text, chars):
    """NVMe texts are ASCII in reading order, padded with spaces (no swapping)."""
    raw = text.encode("ascii").ljust(chars, b" ")
    assert len(raw) == chars, text
    block[offset:offset + chars] = raw


@dataclass
class NvmeHealth:
    critical_warning: int = 0
    celsius: int = 40
    spare: int = 100
    spare_threshold: int = 10
    used: int = 0
    units_read: int = 0
    units_written: int = 0
    host_reads: int = 0
    host_writes: int = 0
    busy_minutes: int = 0
    power_cycles: int = 0
    power_on_hours: int = 0
    unsafe_shutdowns: int = 0
    media_errors: int = 0
    error_log_entries: int = 0
    warning_temp_minutes: int = 0
    critical_temp_minutes: int = 0
    sensors_celsius: tuple = ()


# Byte offset, size and name of each health log field the lines note.
HEALTH_FIELDS = [
    (0, 1, "critical warning", "critical_warning"),
    (1, 2, "composite temperature (K)", None),
    (3, 1, "available spare %", "spare"),
    (4, 1, "available spare threshold %", "spare_threshold"),
    (5, 1, "percentage used", "used"),
    (32, 16, "data units read (1000 x 512 bytes)", "units_read"),
    (48, 16, "data units written", "units_written"),
    (64, 16, "host read commands", "host_reads"),
    (80, 16, "host write commands", "host_writes"),
    (96, 16, "controller busy time (minutes)", "busy_minutes"),
    (112, 16, "power cycles", "power_cycles"),
    (128, 16, "power on hours", "power_on_hours"),
    (144, 16, "unsafe shutdowns", "unsafe_shutdowns"),
    (160, 16, "media and data integrity errors", "media_errors"),
    (176, 16, "error information log entries", "error_log_entries"),
    (192, 4, "warning composite temperature time (minutes)", "warning_temp_minutes"),
    (196, 4, "critical composite temperature time (minutes)", "critical_temp_minutes"),
]


def nvme_health_log(h):
    b = bytearray(BLOCK)
    for offset, size, _, name in HEALTH_FIELDS:
        put_le(b, offset, size, h.celsius + KELVIN if name is None else getattr(h, name))
    for k, celsius in enumerate(h.sensors_celsius):
        put_le(b, 200 + 2 * k, 2, celsius + KELVIN)
    return b


@dataclass
class NvmeController:
    model: str
    serial: str
    firmware: str
    health: NvmeHealth
    warning_celsius: int = 70
    critical_celsius: int = 85
    capacity_bytes: int = 0

    def identify(self):
        """Identify Controller (CNS 1) of an NVMe 1.4 drive: the fields a drive fills in."""
        b = bytearray(NVME_IDENTIFY)
        put_le(b, 0, 2, 0x1D0F)                   # PCI vendor ID
        put_le(b, 2, 2, 0x1D0F)                   # subsystem vendor ID
        put_nvme_string(b, 4, self.serial, 20)
        put_nvme_string(b, 24, self.model, 40)
        put_nvme_string(b, 64, self.firmware, 8)
        b[72] = 2                                 # recommended arbitration burst
        b[73:76] = bytes([0x5A, 0x4E, 0x00])      # IEEE OUI
        b[77] = 9                                 # maximum data transfer size: 2 MiB
        put_le(b, 80, 4, 0x00010400)              # version 1.4
        put_le(b, 256, 2, 0x0017)                 # admin commands: security, format, firmware, self-test
        b[258] = 3                                # abort command limit
        b[259] = 7                                # asynchronous event request limit
        b[260] = 0x14                             # firmware slots
        b[261] = 0x0E                             # log page attributes
        b[262] = 63                               # error log page entries - 1
        b[263] = 4                                # power states - 1
        put_le(b, 266, 2, self.warning_celsius + KELVIN)
        put_le(b, 268, 2, self.critical_celsius + KELVIN)
        put_le(b, 280, 16, self.capacity_bytes)   # total NVM capacity
        b[512] = 0x66                             # submission queue entry size 64
        b[513] = 0x44                             # completion queue entry size 16
        put_le(b, 516, 4, 1)                      # number of namespaces
        put_le(b, 520, 2, 0x005F)                 # optional NVM commands
        b[525] = 0x07                             # volatile write cache present
        put_le(b, 2048, 2, 900)                   # power state 0: 9.00 W
        return b

    def text(self, position, title, failing):
        ident = self.identify()
        log = nvme_health_log(self.health)
        out = ["# Drive %d: %s" % (position, title), GENERATED, "", "type nvme"]
        if failing:
            out.append("fail " + " ".join(failing))
        out += ["", "nvme-identify"] + nvme_identify_lines(ident)
        out += ["", "nvme-health"] + nvme_health_lines(log, self.health)
        return "\n".join(out) + "\n"


def nvme_identify_lines(b):
    notes = {
        0: "PCI vendor %04x, subsystem vendor %04x; serial number from 004 (20 chars): \"%s\""
           % (b[0] | b[1] << 8, b[2] | b[3] << 8, b[4:24].decode("ascii")),
        16: "serial number ends at 017; model number from 018 (40 chars): \"%s\"" % b[24:64].decode("ascii"),
        64: "firmware revision from 040 (8 chars): \"%s\"; version %08x at 050"
            % (b[64:72].decode("ascii"), int.from_bytes(b[80:84], "little")),
        256: "warning temperature at 10a: %d K, critical at 10c: %d K"
             % (int.from_bytes(b[266:268], "little"), int.from_bytes(b[268:270], "little")),
        512: "queue entry sizes; 1 namespace at 204",
        2048: "power state 0",
    }
    lines = []
    for at in range(0, NVME_IDENTIFY, 16):
        lines.append(hex_line(b, at, 16, notes.get(at, "")))
    return lines


def nvme_health_lines(b, h):
    lines = []
    for offset, size, name, attr in HEALTH_FIELDS:
        value = int.from_bytes(b[offset:offset + size], "little")
        note = "%s: %d" % (name, value)
        if offset == 0:
            note = "critical warning: %02x" % value
        lines.append(hex_line(b, offset, size, note))
        end = offset + size
        nxt = [o for o, _, _, _ in HEALTH_FIELDS if o > offset]
        gap_end = nxt[0] if nxt else 200
        if end < gap_end:
            lines.append(hex_line(b, end, gap_end - end, "reserved"))
    at = 200
    lines.append(hex_line(b, at, 16, "temperature sensors 1-8 (K): %s"
                          % ", ".join(str(int.from_bytes(b[at + 2 * k:at + 2 * k + 2], "little")) for k in range(8))))
    at = 216
    while at < BLOCK:
        count = min(16, BLOCK - at)
        lines.append(hex_line(b, at, count, "reserved" if at == 216 else ""))
        at += count
    return lines


def worn_nvme():
    return Drive(
        title='NVMe SSD "Meridian MN7100 1TB", worn out: spare below its threshold, media errors',
        atapi=False, identify=None,
        nvme=NvmeController(
            model="Meridian MN7100 1TB", serial="MN71B0X4K2Q8L3T0J9R5", firmware="3B2QGXA7",
            capacity_bytes=1000204886016,
            health=NvmeHealth(
                critical_warning=0x05, celsius=51, spare=4, spare_threshold=10, used=112,
                units_read=98123456, units_written=187654321, host_reads=1234567890, host_writes=2345678901,
                busy_minutes=45678, power_cycles=1287, power_on_hours=31245, unsafe_shutdowns=97,
                media_errors=23, error_log_entries=1456, warning_temp_minutes=134, critical_temp_minutes=3,
                sensors_celsius=(51, 58))))


def fresh_nvme():
    return Drive(
        title='NVMe SSD "LUMEN LX900 512GB", a few weeks old',
        atapi=False, identify=None,
        nvme=NvmeController(
            model="LUMEN LX900 512GB", serial="LX9S2211A0C4", firmware="1.0.4",
            warning_celsius=75, critical_celsius=80, capacity_bytes=512110190592,
            health=NvmeHealth(
                celsius=36, spare=100, spare_threshold=5, used=0,
                units_read=412345, units_written=298765, host_reads=5123456, host_writes=3987654,
                busy_minutes=37, power_cycles=41, power_on_hours=388, unsafe_shutdowns=2,
                sensors_celsius=(36,))))


# ---- the samples --------------------------------------------------------

def disk80_slots():
    return fill_slots([
        Attr(1, 0x000F, 117, 99, 129532152, 6),
        Attr(3, 0x0003, 97, 96, 0, 0),
        Attr(4, 0x0032, 100, 100, 1231, 20),
        Attr(5, 0x0033, 100, 100, 0, 36),
        Attr(7, 0x000F, 87, 60, 598342114, 30),
        Attr(9, 0x0032, 83, 83, 15402, 0),
        Attr(10, 0x0013, 100, 100, 0, 97),
        Attr(12, 0x0032, 99, 99, 1240, 20),
        Attr(194, 0x0022, 39, 51, temperature(39, 18, 51), 0),
        Attr(195, 0x001A, 58, 52, 112380530, 0),
        Attr(197, 0x0012, 100, 100, 0, 0),
        Attr(198, 0x0010, 100, 100, 0, 0),
        Attr(199, 0x003E, 200, 200, 0, 0),
        Attr(200, 0x0000, 100, 253, 0, 0),
    ])


def disk40_slots():
    return fill_slots([
        Attr(1, 0x000F, 200, 200, 0, 51),
        Attr(3, 0x0003, 176, 174, 4183, 21),
        Attr(4, 0x0032, 100, 100, 2874, 0),
        Attr(5, 0x0033, 199, 199, 7, 140),
        Attr(7, 0x000A, 200, 200, 0, 51),
        Attr(9, 0x0032, 62, 62, 28104, 0),
        Attr(10, 0x0012, 100, 100, 0, 0),
        Attr(11, 0x0012, 100, 100, 0, 0),
        Attr(12, 0x0032, 99, 99, 2801, 0),
        Attr(194, 0x0022, 112, 94, temperature(38, 16, 56), 0),
        Attr(196, 0x0032, 194, 194, 6, 0),
        Attr(197, 0x0012, 200, 200, 1, 0),
        Attr(198, 0x0030, 200, 200, 0, 0),
        Attr(199, 0x000A, 200, 253, 0, 0),
        Attr(200, 0x0008, 200, 200, 0, 51),
    ])


def disk80():
    return Drive(
        title='IDE disk "Meridian MD8020-A", 80 GB, a serial number of a full 20 characters',
        atapi=False,
        identify=identify_disk("Meridian MD8020-A", "3.06A", "ME80A2J7Q4X19B3T6C0W", 156301488, slave=False),
        slots=disk80_slots())


def disk40():
    return Drive(
        title='IDE disk "Meridian MD4010-A", 40 GB, older, a few reallocated sectors',
        atapi=False,
        identify=identify_disk("Meridian MD4010-A", "2.11B", "4KD7H2Q91L".rjust(20), 78165360,
                               slave=True),
        slots=disk40_slots())


def cdrom():
    return Drive(
        title='ATAPI CD-ROM drive "LUMEN CD-RW LR-5232B"',
        atapi=True,
        identify=identify_cdrom("LUMEN CD-RW LR-5232B", "1.02", ""))


def four_disk_bus():
    """One IDE disk at each position, told apart by model, serial and SMART data."""
    return {
        0: disk80(),
        1: disk40(),
        2: Drive(title='IDE disk "Meridian MD1203-B", 120 GB, secondary master',
                 atapi=False,
                 identify=identify_disk("Meridian MD1203-B", "1.20C", "MB120C88D1E5F0A7", 234441648,
                                        slave=False),
                 slots=typical_slots()),
        3: Drive(title='IDE disk "Meridian MD2502-A", 250 GB, secondary slave, few attributes',
                 atapi=False,
                 identify=identify_disk("Meridian MD2502-A", "4.01A", "MD25A0B1C2D3E4F5G6H7", 488397168,
                                        slave=True),
                 slots=fill_slots([
                     Attr(1, 0x000F, 110, 99, 0, 6),
                     Attr(5, 0x0033, 100, 100, 0, 36),
                     Attr(9, 0x0032, 99, 99, 612, 0),
                     Attr(12, 0x0032, 100, 100, 88, 20),
                     Attr(194, 0x0022, 35, 44, temperature(35, 21, 44), 0),
                 ])),
    }


def typical_slots():
    return fill_slots([
        Attr(1, 0x000F, 100, 100, 0, 6),
        Attr(3, 0x0003, 98, 97, 0, 0),
        Attr(4, 0x0032, 100, 100, 412, 20),
        Attr(5, 0x0033, 100, 100, 0, 36),
        Attr(9, 0x0032, 96, 96, 3604, 0),
        Attr(12, 0x0032, 100, 100, 409, 20),
        Attr(194, 0x0022, 41, 48, temperature(41, 20, 48), 0),
    ])


def edge_slots():
    # Slot numbers matter here: the program pairs thresholds by slot.
    slots = fill_slots([
        Attr(1, 0x000F, 100, 100, 0, 6),
        Attr(0, 0x0033, 100, 100, 0, 99, threshold_id=1,
             note="id 0 marks the slot empty, whatever else it holds",
             threshold_note="belongs to the empty slot 1: never shown"),
        Attr(5, 0x0030, 100, 100, 0, 36, threshold_id=7,
             note="flags 30: bit 5 text before bit 4",
             threshold_note="carries id 7, yet pairs with slot 2 (id 5)"),
        None,
        Attr(9, 0x1233, 99, 99, 812, 0, note="high flag byte 12 adds nothing"),
        Attr(198, 0x0010, 100, 100, 0, 0),
        Attr(200, 0x000A, 100, 253, 0, 51),
        Attr(201, 0x000A, 100, 253, 0, 0),
        Attr(255, 0x00C0, 0, 255, 0, 0, note="only bits 6 and 7: empty status; current 0, worst 255"),
        Attr(8, 0x0040, 100, 100, 0, 0, note="only bit 6"),
        Attr(12, 0x0080, 100, 100, 22, 0, note="only bit 7"),
        Attr(194, 0x003F, 40, 52, temperature(40, 19, 52), 0, note="bits 0-5: the longest status"),
        Attr(5, 0x0000, 100, 100, 0, 10, note="same ID as slot 2: a second row"),
    ])
    slots[29] = Attr(11, 0x0012, 100, 100, 0, 0, note="the last slot")
    return slots


def edge_disk():
    return Drive(
        title="attribute edge cases: empty slots, unusual flags, IDs 198/200/201/255",
        atapi=False,
        identify=identify_disk("SIMDISK ATTRIBUTE EDGES", "EDGE0001", "SIM00000000000000001", 39102336,
                               slave=False),
        slots=edge_slots(),
        # Bytes from 362 on look like a 31st entry (id 3); only 30 slots count.
        data_tail=[0x03, 0x03, 0x00, 0x64, 0x64, 0, 0, 0, 0, 0, 0, 0],
        data_tail_note="looks like a 31st entry (id 3); only 30 slots count")


def no_data_disk():
    return Drive(
        title="SMART READ DATA fails; the model number holds a zero byte that ends its text",
        atapi=False,
        identify=identify_disk("SIMDISK NO SMART DATA\0HIDDEN", "NODATA01", "SIM00000000000000002", 39102336,
                               slave=True),
        slots=typical_slots(), failing=["read-data"])


def no_thresholds_disk():
    return Drive(
        title="SMART READ THRESHOLDS fails (every threshold reads 0)",
        atapi=False,
        identify=identify_disk("SIMDISK NO THRESHOLDS", "NOTHR001", "SIM00000000000000003", 39102336,
                               slave=False),
        slots=typical_slots(), failing=["read-thresholds"],
        thresholds_note="never served: the drive refuses READ THRESHOLDS")


def no_enable_disk():
    return Drive(
        title="refuses SMART ENABLE OPERATIONS, answers everything else",
        atapi=False,
        identify=identify_disk("SIMDISK NO SMART ENABLE", "NOENA001", "SIM00000000000000004", 39102336,
                               slave=True),
        slots=typical_slots(), failing=["enable"])


def worn_slots():
    # Each kind of row: failing (current at or below a non-zero threshold, one
    # of them exactly at it), warning (damaged-sector counts above zero) and
    # fine, with raw values whose readings the program decodes.
    return fill_slots([
        Attr(1, 0x000F, 62, 48, 0x0000021A5C3E, 6),
        Attr(3, 0x0003, 91, 90, 0, 0),
        Attr(4, 0x0032, 96, 96, 4210, 20),
        Attr(5, 0x0033, 3, 3, 2472, 36, note="failing: current 3 below threshold 36"),
        Attr(9, 0x0032, 52, 52, [0xF0, 0xA0, 0x00, 0x00, 0x00, 0x00], 0, note="41200 hours"),
        Attr(10, 0x0013, 97, 97, 14, 97, note="failing: current equal to threshold 97"),
        Attr(12, 0x0032, 97, 97, 3117, 20),
        Attr(187, 0x0032, 88, 88, 12, 0, note="warning: 12 reported uncorrectable"),
        Attr(194, 0x0022, 46, 58, temperature(46, 17, 58), 0),
        Attr(196, 0x0032, 1, 1, 410, 0),
        Attr(197, 0x0012, 100, 100, 16, 0, note="warning: 16 pending"),
        Attr(198, 0x0010, 100, 100, 8, 0, note="warning: 8 offline-uncorrectable"),
        Attr(199, 0x003E, 200, 199, 2, 0),
    ])


def worn_disk():
    return Drive(
        title='IDE disk "Meridian MD8020-A", 80 GB, worn: failing and warning attributes',
        atapi=False,
        identify=identify_disk("Meridian MD8020-A", "3.06A", "ME80W0RN7Q4X19B3T6C1", 156301488, slave=False),
        slots=worn_slots())


# ---- self-tests and the drive's logs ----------------------------------------

SELF_TEST_TYPES = {1: "short", 2: "extended", 3: "conveyance"}
SELF_TEST_STATUS = {0: "completed without error", 1: "aborted by host", 7: "read failure", 15: "in progress"}


def self_test_log(entries):
    """SMART self-test log: (type, status byte, hours, LBA) oldest first; 24-byte
    entries from byte 2, the newest's number (1 to 21) at 508."""
    b = bytearray(BLOCK)
    put_word(b, 0, 0x0001)
    notes = {}
    for k, (kind, status, hours, lba) in enumerate(entries):
        at = 2 + 24 * k
        b[at] = kind
        b[at + 1] = status
        put_le(b, at + 2, 2, hours)
        put_le(b, at + 5, 4, lba)
        notes.setdefault(at & ~15, "entry %d at %03x: %s test, %s (%d0%% left), hour %d, LBA %d" % (
            k + 1, at, SELF_TEST_TYPES[kind], SELF_TEST_STATUS[status >> 4], status & 15, hours, lba))
    b[508] = len(entries)
    notes[496] = "byte 1fc: newest entry %d; checksum in byte 1ff" % len(entries)
    seal_smart(b)
    return b, notes


def error_log(errors, count):
    """Summary SMART error log: (command, error register, LBA, hours) oldest
    first; 90-byte structures from byte 2 (the causing command is the fifth
    12-byte command structure, the registers follow at 60), the newest's number
    at 1, the error count at 452."""
    b = bytearray(BLOCK)
    b[0] = 0x01
    notes = {}
    for k, (command, error, lba, hours) in enumerate(errors):
        at = 2 + 90 * k
        b[at + 48 + 2] = 8                  # sector count
        b[at + 48 + 6] = 0xE0 | (lba >> 24)  # device: LBA mode
        b[at + 48 + 7] = command
        regs = at + 60
        b[regs + 1] = error
        b[regs + 2] = 8
        put_le(b, regs + 3, 3, lba & 0xFFFFFF)
        b[regs + 6] = 0xE0 | (lba >> 24)
        b[regs + 7] = 0x51                  # DRDY DSC ERR
        put_le(b, regs + 28, 2, hours)
        notes.setdefault(at & ~15, "error %d at %03x: command %02x, error register %02x, LBA %d, hour %d" % (
            count - len(errors) + k + 1, at, command, error, lba, hours))
    b[1] = len(errors)
    put_le(b, 452, 2, count)
    notes[448] = "bytes 1c4-1c5: %d errors counted" % count
    seal_smart(b)
    return b, notes


def self_test_bus():
    """What QEMU cannot show: a failed test with its LBA, an aborted one, a
    test in progress, an error log with entries."""
    failed = Drive(
        title='IDE disk "Meridian MD8020-A", 80 GB, its last short self-test failed reading LBA 9475211',
        atapi=False,
        identify=identify_disk("Meridian MD8020-A", "3.06A", "ME80T3ST9475211XQ2B", 156301488, slave=False),
        slots=typical_slots(),
        self_test_log=self_test_log([(2, 0x00, 1021, 0), (1, 0x00, 1450, 0), (2, 0x10, 1873, 0),
                                     (1, 0x74, 1874, 9475211)]),
        error_log=error_log([(0xEF, 0x04, 0, 1200), (0xC8, 0x40, 9475211, 1874), (0xC8, 0x40, 9475212, 1874)],
                            count=3))
    running = Drive(
        title='IDE disk "Meridian MD4010-A", 40 GB, an extended self-test 60% left, a clean log',
        atapi=False,
        identify=identify_disk("Meridian MD4010-A", "2.11B", "MD40RUNN1NG60LEFT", 78165360, slave=True),
        slots=typical_slots(),
        data_tail=OFFLINE_DATA[:1] + [0xF6] + OFFLINE_DATA[2:],
        data_tail_note=OFFLINE_NOTE + "; byte 16b f6: a self-test in progress, 60% left",
        self_test_log=self_test_log([(1, 0x00, 310, 0), (2, 0xF6, 312, 0)]))
    return {0: failed, 1: running, 2: cdrom()}


def many_drives_bus():
    """Nine drives, more than the four positions: each kind of verdict at a glance."""
    return {
        0: disk80(),
        1: worn_disk(),
        2: cdrom(),
        3: disk40(),
        4: worn_nvme(),
        5: Drive(title='IDE disk "Meridian MD1203-B", 120 GB, every attribute fine, but it reports its '
                       'thresholds exceeded',
                 atapi=False,
                 identify=identify_disk("Meridian MD1203-B", "1.20C", "MB120X44E9F2A7C1", 234441648,
                                        slave=True),
                 slots=typical_slots(), smart_status="exceeded"),
        6: Drive(title='IDE disk "Meridian MD2502-A", 250 GB, asleep (standby); READ DATA would fail if sent',
                 atapi=False,
                 identify=identify_disk("Meridian MD2502-A", "4.01A", "MD25S1E2E3P4Y5Z6Z7Z8", 488397168,
                                        slave=False),
                 slots=typical_slots(), failing=["read-data"], power="standby"),
        7: fresh_nvme(),
        8: four_disk_bus()[3],
    }


def usb_bus():
    """Internal drives at 0 and 2; USB disks take what is left: 1, 3, 4."""
    return {
        0: disk80(),
        1: Drive(title='USB disk "Meridian MD2502-A", 250 GB, in an enclosure that translates ATA '
                       'PASS-THROUGH(16)',
                 atapi=False,
                 identify=identify_disk("Meridian MD2502-A", "4.01A", "MD25U5B0X7C2D3E4F5G6", 488397168,
                                        slave=True),
                 slots=typical_slots(), usb=True,
                 scsi=("Kestrel", "SATA Bridge", "0204")),
        2: cdrom(),
        3: Drive(title='USB disk "Meridian MD1203-B", 120 GB, in an older enclosure that takes only '
                       'ATA PASS-THROUGH(12)',
                 atapi=False,
                 identify=identify_disk("Meridian MD1203-B", "1.20C", "MB120U12A3B4C5D6", 234441648,
                                        slave=False),
                 slots=disk40_slots(), usb=True, pass_through="12",
                 scsi=("Kestrel", "IDE Bridge", "0110")),
        4: Drive(title='USB enclosure that passes no ATA command through: only its own texts are known',
                 atapi=False, identify=None, usb=True, pass_through="none",
                 scsi=("Lowland", "Portable Drive", "1.00")),
    }


# ---- Device Statistics ------------------------------------------------------

STAT_VALID = 0xC0            # supported, valid
STAT_NOT_VALID = 0x80        # supported only
STAT_CONDITION_MET = 0x08    # the monitored condition is met


def device_statistics(pages):
    """Log 04h: page 00h listing the pages, then each page's header and its
    statistics, {page: [(offset, flags, value, note)]}; pages not given read as zeros."""
    count = max(pages) + 1
    b = bytearray(BLOCK * count)
    notes = {}
    listed = [0] + sorted(pages)
    b[0], b[8] = 1, len(listed)
    b[9:9 + len(listed)] = bytes(listed)
    notes[0] = "page 00h: revision 1, %d pages listed: %s" % (len(listed), " ".join("%02xh" % p for p in listed))
    for page, stats in pages.items():
        base = page * BLOCK
        b[base], b[base + 2] = 1, page
        notes[base] = "page %02xh header: revision 1" % page
        for offset, flags, value, note in stats:
            put_le(b, base + offset, 7, value & 0xFFFFFFFFFFFFFF)
            b[base + offset + 7] = flags
            at = base + offset - (offset % 16)
            notes[at] = (notes[at] + "; " if at in notes else "") + note
    return bytes(b), notes


def ssd_identify(model, firmware, serial, lba_sectors):
    """A SATA SSD: General Purpose logging (words 84 and 87, bit 5), non-rotating (word 217)."""
    b = identify_disk(model, firmware, serial, lba_sectors, slave=False)
    put_word(b, 84, 0x4020)
    put_word(b, 87, 0x4020)
    put_word(b, 217, 0x0001)
    seal_identify(b)
    return b


def ssd_slots(hours, cycles):
    return fill_slots([
        Attr(5, 0x0033, 100, 100, 0, 10),
        Attr(9, 0x0032, 99, 99, hours, 0),
        Attr(12, 0x0032, 99, 99, cycles, 0),
        Attr(194, 0x0022, 62, 55, temperature(38, 21, 45), 0),
    ])


def ssd_statistics_bus():
    worn = device_statistics({
        0x01: [(0x08, STAT_VALID, 1127, "Lifetime Power-On Resets 1127"),
               (0x10, STAT_VALID, 21480, "Power-On Hours 21480"),
               (0x18, STAT_VALID, 49609375000, "Logical Sectors Written (25.4 TB)"),
               (0x20, STAT_VALID, 812304411, "Number of Write Commands"),
               (0x28, STAT_VALID, 31250000000, "Logical Sectors Read (16.0 TB)"),
               (0x30, STAT_VALID, 640118873, "Number of Read Commands"),
               (0x38, STAT_NOT_VALID, 0, "Date and Time Timestamp: not valid")],
        0x04: [(0x08, STAT_VALID, 0, "Number of Reported Uncorrectable Errors 0"),
               (0x10, STAT_VALID, 3, "Resets Between Command Acceptance and Completion 3")],
        0x05: [(0x08, STAT_VALID, 38, "Current Temperature 38 C"),
               (0x20, STAT_VALID, 71, "Highest Temperature 71 C"),
               (0x28, STAT_VALID, 0xFB, "Lowest Temperature -5 C"),
               (0x50, STAT_VALID | STAT_CONDITION_MET, 42, "Time in Over-Temperature 42 min, condition met"),
               (0x58, STAT_VALID, 70, "Specified Maximum Operating Temperature 70 C")],
        0x06: [(0x08, STAT_VALID, 14, "Number of Hardware Resets 14"),
               (0x18, STAT_VALID, 2, "Number of Interface CRC Errors 2")],
        0x07: [(0x08, STAT_VALID | 0x20, 93, "Percentage Used Endurance Indicator 93% (normalized)")],
    })
    young = device_statistics({
        0x01: [(0x10, STAT_VALID, 310, "Power-On Hours 310"),
               (0x18, STAT_VALID, 1953125000, "Logical Sectors Written (1.0 TB)"),
               (0x28, STAT_VALID, 976562500, "Logical Sectors Read (0.5 TB)")],
        0x07: [(0x08, STAT_VALID, 2, "Percentage Used Endurance Indicator 2%")],
    })
    return {
        0: Drive(title='SATA SSD "Meridian MS9400 1TB", 93% of its endurance used, ran too hot',
                 atapi=False,
                 identify=ssd_identify("Meridian MS9400 1TB", "2B1QEXM7", "MS94T1A2B3C4D5E6", 1953525168),
                 slots=ssd_slots(21480, 1127), statistics=worn),
        1: Drive(title='SATA SSD "Meridian MS9400 512GB", young', atapi=False,
                 identify=ssd_identify("Meridian MS9400 512GB", "2B1QEXM7", "MS94H0F1E2D3C4B5", 1000215216),
                 slots=ssd_slots(310, 41), statistics=young),
        2: disk80(),
        3: fresh_nvme(),
    }


# ---- SCSI disks ------------------------------------------------------------

def log_parameter(code, value):
    """One log parameter: its code, a control byte of 02h (binary), its length, its value."""
    return [code >> 8, code & 0xFF, 0x02, len(value)] + list(value)


def log_page(code, parameters):
    body = [b for p in parameters for b in p]
    return [code, 0, len(body) >> 8, len(body) & 0xFF] + body


def be(value, size):
    return list(value.to_bytes(size, "big"))


def error_counters(page, corrected, processed, uncorrected):
    return log_page(page, [log_parameter(3, be(corrected, 4)), log_parameter(5, be(processed, 8)),
                           log_parameter(6, be(uncorrected, 4))])


def self_test_result(slot, code, result, number, hours, lba=0xFFFFFFFFFFFFFFFF, sense=(0, 0, 0)):
    return log_parameter(slot, [code << 5 | result, number] + be(hours, 2) + be(lba, 8) + list(sense) + [0])


@dataclass
class ScsiDisk:
    vendor: str
    product: str
    revision: str
    serial: str
    transport: str = "sas"
    pages: list = field(default_factory=list)   # (note, bytes): each log page as the disk sends it
    ie_page: list = None                        # mode page 1Ch; None: MODE SENSE refused
    grown_defects: int = 0
    sense: tuple = None                         # what REQUEST SENSE tells: ASC, ASCQ

    def text(self, position, title, failing):
        out = ["# Drive %d: %s" % (position, title), GENERATED, "", "type scsi"]
        if failing:
            out.append("fail " + " ".join(failing))
        out += ["scsi-vendor " + self.vendor, "scsi-model " + self.product, "scsi-rev " + self.revision,
                "serial " + self.serial, "transport " + self.transport]
        if self.grown_defects:
            out.append("grown-defects %d" % self.grown_defects)
        if self.sense:
            out.append("sense %02x %02x" % self.sense)
        if self.ie_page is not None:
            out += ["", "ie-mode-page  # informational exceptions control"]
            out.append(" ".join("%02x" % b for b in self.ie_page))
        for note, page in self.pages:
            out += ["", "log-page  # " + note]
            for start in range(0, len(page), 16):
                out.append(" ".join("%02x" % b for b in page[start:start + 16]))
        return "\n".join(out) + "\n"


def ie_control(dexcpt=False, test=False, mrie=4):
    return [0x1C, 0x0A, (0x08 if dexcpt else 0) | (0x04 if test else 0), mrie, 0, 0, 0, 0, 0, 0, 0, 1]


def sas_pages(temperature=34, trip=68, read=(7, 0), write=(4, 0), verify=(0, 0), non_medium=2,
              start_stop=(42, 50000), tests=None, minutes=3600, ie=(0, 0)):
    tests = tests or [self_test_result(1, 1, 0, 3, minutes // 60)]
    return [
        ("02h write error counters", error_counters(0x02, write[0], 4 * 10**12, write[1])),
        ("03h read error counters", error_counters(0x03, read[0], 9 * 10**12, read[1])),
        ("05h verify error counters", error_counters(0x05, verify[0], 10**11, verify[1])),
        ("06h non-medium errors", log_page(0x06, [log_parameter(0, be(non_medium, 4))])),
        ("0Dh temperature and trip temperature", log_page(0x0D, [log_parameter(0, [0, temperature]),
                                                                 log_parameter(1, [0, trip])])),
        ("0Eh start-stop cycles: specified, accumulated",
         log_page(0x0E, [log_parameter(3, be(start_stop[1], 4)), log_parameter(4, be(start_stop[0], 4))])),
        ("10h self-test results, newest first", log_page(0x10, tests)),
        ("15h background scan: accumulated power-on minutes",
         log_page(0x15, [log_parameter(0, be(minutes, 4) + [0, 0, 0, 0, 0, 0, 0, 0])])),
        ("2Fh informational exceptions: ASC, ASCQ, temperature", log_page(0x2F, [log_parameter(0, [ie[0], ie[1],
                                                                                                  temperature])])),
    ]


def scsi_bus():
    return {
        0: disk80(),
        1: Drive(title='SAS disk "Tern TS4000-S", healthy', atapi=False, identify=None,
                 scsi_disk=ScsiDisk("TERN", "TS4000-S", "0004", "TS4K00A1B2C3", pages=sas_pages(),
                                    ie_page=ie_control())),
        2: Drive(title='SAS disk "Tern TS1800-S" predicting its own failure (ASC 5Dh/ASCQ 10h)', atapi=False,
                 identify=None,
                 scsi_disk=ScsiDisk("TERN", "TS1800-S", "A3B0", "TS18F0D4E5F6", pages=sas_pages(
                     temperature=41, ie=(0x5D, 0x10), minutes=2987940), ie_page=ie_control())),
        3: Drive(title='SAS disk "Tern TS600-S" with 9 grown defects and uncorrected errors, its last '
                       'self-test failed', atapi=False, identify=None,
                 scsi_disk=ScsiDisk("TERN", "TS600-S", "0003", "TS6C2D30M421", grown_defects=9,
                                    pages=sas_pages(read=(120, 2), write=(40, 8), minutes=3146280, tests=[
                                        self_test_result(1, 1, 7, 3, 52438, lba=0x1A2B3C,
                                                         sense=(0x03, 0x11, 0x00)),
                                        self_test_result(2, 2, 0, 2, 51000)]),
                                    ie_page=ie_control())),
        4: Drive(title='virtual SCSI disk that gives no health page', atapi=False, identify=None,
                 failing=["read-log", "mode-sense", "read-defects"],
                 scsi_disk=ScsiDisk("QEMU", "QEMU HARDDISK", "2.5+", "QM00005", transport="scsi")),
    }


def samples():
    return [
        Bus("ide-0-3-cd-2",
            ["A realistic bus: IDE disks at positions 0 (primary master) and 3 (secondary slave)",
             "and an ATAPI CD-ROM drive at position 2 (secondary master)."],
            {0: disk80(), 2: cdrom(), 3: disk40()}),
        Bus("empty", ["The SMART device opens, but no drive is present."]),
        Bus("closed", ["The SMART device cannot be opened (as without the driver or the privilege)."],
            closed=True),
        Bus("version-fails",
            ["GET VERSION fails, so the device map reads empty although a disk is present."],
            {0: disk80()}, version_fails=True),
        Bus("smart-cases",
            ["Four IDE disks showing the unusual cases of the SMART requests and blocks:",
             "0 attribute edge cases, 1 READ DATA fails, 2 READ THRESHOLDS fails, 3 SMART ENABLE refused."],
            {0: edge_disk(), 1: no_data_disk(), 2: no_thresholds_disk(), 3: no_enable_disk()}),
        Bus("worn-disk",
            ["A worn IDE disk at position 0 with failing, warning and fine attributes,",
             "and a healthy one at position 1."],
            {0: worn_disk(), 1: Drive(title='IDE disk "Meridian MD1203-B", 120 GB, healthy', atapi=False,
                                      identify=identify_disk("Meridian MD1203-B", "1.20C", "MB120C88D1E5F0A7",
                                                             234441648, slave=True),
                                      slots=typical_slots())}),
        Bus("ide-nvme",
            ["IDE and NVMe drives side by side: an IDE disk at position 0, a worn NVMe SSD at 1",
             "(critical warning bits 0 and 2, spare below its threshold, media errors), an ATAPI",
             "CD-ROM drive at 2 and a young NVMe SSD at 3."],
            {0: disk80(), 1: worn_nvme(), 2: cdrom(), 3: fresh_nvme()}),
        Bus("ide-four-disks",
            ["Four IDE disks, one at each position: primary master and slave (0, 1),",
             "secondary master and slave (2, 3)."],
            four_disk_bus()),
        Bus("self-tests",
            ["Self-tests and the drives' own logs: at 0 a disk whose last short self-test failed",
             "reading a sector (after an aborted extended test), with read errors in its error",
             "log; at 1 a disk running an extended test (60% left); an ATAPI CD-ROM drive at 2."],
            self_test_bus()),
        Bus("many-drives",
            ["Nine drives, past the four IDE positions: IDE disks fine (0, 8), failing (1), warning (3),",
             "failing by the drive's own word though every attribute is fine (5), asleep (6);",
             "an ATAPI CD-ROM drive (2), a worn NVMe SSD (4) and a young one (7)."],
            many_drives_bus()),
        Bus("usb-disks",
            ["USB disks beside internal drives: an IDE disk at 0 and an ATAPI CD-ROM drive at 2;",
             "in USB enclosures, a disk read through ATA PASS-THROUGH(16) at 1, one through the",
             "12-byte form at 3, and at 4 an enclosure that passes nothing through."],
            usb_bus()),
        Bus("scsi-disks",
            ["SCSI disks on a SAS HBA beside an IDE disk (0): a healthy one (1), one predicting its",
             "own failure (2), one with grown defects, uncorrected errors and a failed self-test (3),",
             "and a virtual SCSI disk that gives no health page (4)."],
            scsi_bus()),
        Bus("ssd-statistics",
            ["SSDs and their Device Statistics: at 0 a SATA SSD with 93% of its endurance used,",
             "25.4 TB written, and a temperature statistic whose monitored condition is met; at 1 a",
             "young SATA SSD; an IDE disk without log 04h at 2; a young NVMe SSD at 3."],
            ssd_statistics_bus()),
    ]


# ---- output -------------------------------------------------------------

def all_files():
    return {os.path.join(bus.name, name): text for bus in samples() for name, text in bus.files().items()}


def write(out_dir):
    for path, text in all_files().items():
        full = os.path.join(out_dir, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="latin-1", newline="\n") as f:
            f.write(text)


def check(out_dir):
    """Compares the files with what the script would write; lists differences."""
    problems = []
    expected = all_files()
    for path, text in sorted(expected.items()):
        full = os.path.join(out_dir, path)
        try:
            with open(full, encoding="latin-1", newline="") as f:
                actual = f.read()
        except OSError as e:
            problems.append("%s: %s" % (path, e.strerror))
            continue
        if actual != text:
            diff = difflib.unified_diff(text.splitlines(), actual.splitlines(), "expected", path, lineterm="", n=0)
            problems.append("%s differs:\n%s" % (path, "\n".join(list(diff)[:12])))
    for bus in sorted({p.split(os.sep)[0] for p in expected}):
        bus_dir = os.path.join(out_dir, bus)
        names = sorted(os.listdir(bus_dir)) if os.path.isdir(bus_dir) else []
        for name in names:
            if os.path.join(bus, name) not in expected:
                problems.append("%s: not written by the script" % os.path.join(bus, name))
    for p in problems:
        print(p, file=sys.stderr)
    return not problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Write the sample simulated drive buses.")
    parser.add_argument("--check", action="store_true", help="only compare, exit 1 on a difference")
    parser.add_argument("out_dir", nargs="?", default=here)
    args = parser.parse_args()
    if args.check:
        return 0 if check(args.out_dir) else 1
    write(args.out_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
