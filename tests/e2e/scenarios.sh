# shellcheck shell=bash
# Drive layouts of the e2e scenarios; sourced by run_guest.sh.
#
# One drive per line, fields separated by '|':
#   driver|position|kind|model|serial|firmware|cyls|heads|secs[|options]
# driver    ata_piix (the pc machine's legacy IDE), ahci (an added ICH9 AHCI),
#           nvme (a QEMU NVMe controller with one namespace), or a SCSI disk
#           (scsi-hd) in a USB enclosure on an added xHCI controller:
#           usb-storage (QEMU's usb-bot, bulk-only, the guest's usb-storage
#           driver) or usb-uas (QEMU's usb-uas, the guest's uas driver); neither
#           answers ATA PASS-THROUGH; or a scsi-hd on one of QEMU's own SCSI
#           HBAs: lsi (an LSI 53C895A, parallel SCSI, the guest's sym53c8xx) or
#           mptsas (an LSI SAS1068, the guest's mptsas)
# position  within its controller: 2 x channel + device for ata_piix, the port for
#           ahci; for nvme the PCI slot (hex, 0x10 to 0x1f: below 0x10 QEMU's own
#           devices take their slots); for usb-* the xHCI root port, lines with
#           the same port being LUNs of one enclosure (a card reader); for lsi
#           and mptsas the disk's SCSI id on its HBA (one HBA of each kind)
# options   nvme: extra properties of the controller (smart_critical_warning=0x1f);
#           usb-*, lsi, mptsas: extra properties of the scsi-hd (vendor=..., lun=N)
# A scsi-hd disk's (USB, lsi, mptsas) model, serial and firmware are its
# product (at most 16 characters), serial and ver (at most 4); its geometry is '-'.
# An NVMe controller reports QEMU's model and firmware: its model and firmware
# fields are '-', and so is its geometry.
# kind      disk (ide-hd) or cd (ide-cd, empty tray)
# firmware  at most 8 characters (IDENTIFY words 23-26); model 40, serial 20
# cyls/heads/secs  default CHS geometry of a disk; '-' for a CD
#
# Every drive has its own model, serial and firmware so a test can tell them
# apart without trusting probe order. Disks are 64 MiB; 130x16x63, 260x8x63,
# 520x4x63 and 1040x2x63 all give 131040 sectors, just under that.

e2e_scenarios() {
    echo ide-0cd2-3 ide-0-1-long ahci-2disks-cd nvme-2ctrl ide-nvme-3ctrl ahci-nvme-critwarn ide-four-disks many-drives ide-usb-storage ahci-usb-uas \
        scsi-hba-disks
}

e2e_scenario_drives() {
    case $1 in
    ide-0cd2-3)
        # Primary slave and secondary master left out, so a gap and an ATAPI
        # device sit between the two disks.
        cat <<'EOF'
ata_piix|0|disk|VANTREL PRIMARY MASTER A0|VTA0-1000|A0R1.00|130|16|63
ata_piix|2|cd|VANTREL ATAPI CDROM C2|VTC2-2000|C2R2.00|-|-|-
ata_piix|3|disk|VANTREL SECONDARY SLAVE B3|VTB3-3000|B3R3.00|520|4|63
EOF
        ;;
    ide-0-1-long)
        # The master fills every text field to its last byte (40/20/8), so
        # nothing can be trimmed or terminated early without a test noticing.
        cat <<'EOF'
ata_piix|0|disk|VANTREL LONG MODEL 40 CHARS ABCDEFGHIJKL|VTL0SERIAL0123456789|L0FW8CHR|260|8|63
ata_piix|1|disk|VANTREL SLAVE S1|VTS1-0001|S1R1|1040|2|63
EOF
        ;;
    ahci-2disks-cd)
        # Port 2 stays empty: positions must follow ports, not probe order.
        # The pc machine's legacy IDE controller stays present with no drives.
        cat <<'EOF'
ahci|0|disk|VANTREL AHCI DISK P0|VTP0-AH00|P0R1.10|260|8|63
ahci|1|cd|VANTREL AHCI CDROM P1|VTP1-AHCD|P1R1|-|-|-
ahci|3|disk|VANTREL AHCI DISK P3|VTP3-AH03|P3R3.30|130|16|63
EOF
        ;;
    ide-four-disks)
        # A disk at every position: the report's benchmark reads four drives.
        cat <<'EOF'
ata_piix|0|disk|VANTREL FOUR DISKS D0|VTD0-4000|D0R1.00|130|16|63
ata_piix|1|disk|VANTREL FOUR DISKS D1|VTD1-4001|D1R1.00|260|8|63
ata_piix|2|disk|VANTREL FOUR DISKS D2|VTD2-4002|D2R1.00|520|4|63
ata_piix|3|disk|VANTREL FOUR DISKS D3|VTD3-4003|D3R1.00|1040|2|63
EOF
        ;;
    nvme-2ctrl)
        # The first on the command line sits in the higher slot: positions
        # must follow PCI addresses, not the order of probing or of nvmeN.
        cat <<'EOF'
nvme|0x12|disk|-|VTNVME-S12-FIRST|-|-|-|-
nvme|0x11|disk|-|VTNVME-S11-SECOND|-|-|-|-
EOF
        ;;
    ide-nvme-3ctrl)
        # IDE disks at 0 and 3: the NVMe controllers in slots 0x10 and 0x11
        # take positions 1 and 2; the one in slot 0x13 the first past the four.
        cat <<'EOF'
ata_piix|0|disk|VANTREL IDE BESIDE NVME 0|VTIN0-0000|IN0R1.00|130|16|63
ata_piix|3|disk|VANTREL IDE BESIDE NVME 3|VTIN3-3000|IN3R3.00|520|4|63
nvme|0x13|disk|-|VTNVME-S13-LEFTOUT|-|-|-|-
nvme|0x11|disk|-|VTNVME-S11-POS2|-|-|-|-
nvme|0x10|disk|-|VTNVME-S10-POS1|-|-|-|-
EOF
        ;;
    ahci-nvme-critwarn)
        # Every critical warning bit QEMU can set; an AHCI disk before it.
        cat <<'EOF'
ahci|1|disk|VANTREL AHCI BESIDE NVME|VTAN1-0001|AN1R1.00|260|8|63
nvme|0x10|disk|-|VTNVME-CRITWARN|-|-|-|-|smart_critical_warning=0x1f
EOF
        ;;
    many-drives)
        # Twelve drives: the pc machine's four IDE positions (a CD among them),
        # an AHCI controller with all six ports filled, two NVMe controllers.
        # AHCI disks take positions 4 to 9 in port order, NVMe 10 and 11.
        cat <<'EOF'
ata_piix|0|disk|VANTREL MANY IDE 0|VTMI0-0000|MI0R1.00|130|16|63
ata_piix|1|disk|VANTREL MANY IDE 1|VTMI1-0001|MI1R1.00|260|8|63
ata_piix|2|cd|VANTREL MANY CDROM 2|VTMC2-0002|MC2R1.00|-|-|-
ata_piix|3|disk|VANTREL MANY IDE 3|VTMI3-0003|MI3R1.00|520|4|63
ahci|3|disk|VANTREL MANY AHCI P3|VTMA3-0103|MA3R1.00|130|16|63
ahci|0|disk|VANTREL MANY AHCI P0|VTMA0-0100|MA0R1.00|130|16|63
ahci|1|disk|VANTREL MANY AHCI P1|VTMA1-0101|MA1R1.00|260|8|63
ahci|2|disk|VANTREL MANY AHCI P2|VTMA2-0102|MA2R1.00|520|4|63
ahci|4|disk|VANTREL MANY AHCI P4|VTMA4-0104|MA4R1.00|1040|2|63
ahci|5|disk|VANTREL MANY AHCI P5|VTMA5-0105|MA5R1.00|130|16|63
nvme|0x11|disk|-|VTNVME-MANY-S11|-|-|-|-
nvme|0x10|disk|-|VTNVME-MANY-S10|-|-|-|-
EOF
        ;;
    ide-usb-storage)
        # ide-0cd2-3 with a two-slot card reader on root port 1: the IDE
        # devices keep 0, 2 and 3; LUN 0 takes the gap at 1, LUN 1 position 4.
        cat <<'EOF'
ata_piix|0|disk|VANTREL PRIMARY MASTER A0|VTA0-1000|A0R1.00|130|16|63
ata_piix|2|cd|VANTREL ATAPI CDROM C2|VTC2-2000|C2R2.00|-|-|-
ata_piix|3|disk|VANTREL SECONDARY SLAVE B3|VTB3-3000|B3R3.00|520|4|63
usb-storage|1|disk|VT CARD SLOT 0|VTUC-0000|U0R1|-|-|-|vendor=VTREADER,lun=0
usb-storage|1|disk|VT CARD SLOT 1|VTUC-0001|U1R1|-|-|-|vendor=VTREADER,lun=1
EOF
        ;;
    ahci-usb-uas)
        # ahci-2disks-cd with a UAS disk on root port 2 and a stick on port 1:
        # the AHCI devices keep 0 to 2, the stick (1-1) takes 3, the UAS disk 4.
        cat <<'EOF'
ahci|0|disk|VANTREL AHCI DISK P0|VTP0-AH00|P0R1.10|260|8|63
ahci|1|cd|VANTREL AHCI CDROM P1|VTP1-AHCD|P1R1|-|-|-
ahci|3|disk|VANTREL AHCI DISK P3|VTP3-AH03|P3R3.30|130|16|63
usb-uas|2|disk|VT UAS DISK|VTUAS-0002|UA02|-|-|-|vendor=VTUAS
usb-storage|1|disk|VT STICK|VTUS-0001|US01|-|-|-|vendor=VTSTICK
EOF
        ;;
    scsi-hba-disks)
        # One disk on each of QEMU's SCSI HBAs, the pc machine's IDE
        # controller empty. QEMU's scsi-hd answers no LOG SENSE. The SAS HBA
        # reports no disk without a SAS address (wwn, also VPD 83h's NAA).
        cat <<'EOF'
lsi|3|disk|VT LSI DISK 3|VTLSI-0003|L3R1|-|-|-|vendor=VTSCSI,wwn=0x5000c0de00000103
mptsas|0|disk|VT SAS DISK 0|VTSAS-0000|S0R1|-|-|-|vendor=VTSCSI,wwn=0x5000c0de00000a00
EOF
        ;;
    *)
        return 1
        ;;
    esac
}
