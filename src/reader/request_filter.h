#pragma once
// What the reader carries out: the program's own drive requests, nothing else.

#include "platform/chosen_drive.h"
#include "platform/drive_request.h"
#include "platform/linux/reader/protocol.h"

#include <optional>
#include <span>
#include <string_view>

namespace vantrel::reader {

// What the reader was started for, from its arguments: `--read` reads the
// drives' health data; `--self-test <position> <device number> <serial in
// hex>` may also start or abort a self-test on that one drive, once its own
// discovery and the drive's identity find that drive there. Each is its own
// polkit action, told apart by the first argument, so the reader refuses to
// start with anything else.
struct ReaderRole {
    bool selfTest = false;
    // The one drive a self-test reader may send a test to.
    platform::ChosenDrive drive;
};
// Nullopt for any other argument list; `arguments` excludes the program name.
std::optional<ReaderRole> roleFromArguments(std::span<const std::string_view> arguments);

// True only for an ATA command the program itself sends, every field exactly
// as src/platform/ata.h names it: IDENTIFY PACKET DEVICE to a position the
// reader's own discovery (`found`) found an ATAPI device at; IDENTIFY DEVICE,
// SMART ENABLE, SMART READ DATA, SMART READ THRESHOLDS, SMART RETURN STATUS,
// CHECK POWER MODE or SMART READ LOG of the error or self-test log to a
// position holding an ATA disk (a kind that takes ATA commands, never ATAPI);
// and for a self-test reader SMART EXECUTE OFF-LINE IMMEDIATE of a short,
// extended or conveyance test or the abort, to its drive only. The list is
// the reader's own, checked against the program's named commands when it is
// compiled; a command the program adds later is refused until it is added here.
bool isProgramRequest(const AtaRequest& request, const platform::DriveMap& found, const ReaderRole& role = {});

// True only for Identify Controller or the SMART / health log of the whole
// controller, exactly as src/platform/nvme.h names them, to a position the
// reader found an NVMe controller at.
bool isProgramRequest(const NvmeRequest& request, const platform::DriveMap& found);

// True only for a SCSI command the program sends a SCSI disk, exactly as
// src/platform/scsi.h names it, to a position the reader found a SCSI disk
// at: INQUIRY, VPD page 80h, LOG SENSE of page 00h or a health page, MODE
// SENSE (6) or (10) of page 1Ch, REQUEST SENSE, READ DEFECT DATA (12) or
// (10); and for a self-test reader, to its drive, SEND DIAGNOSTIC of a
// background short or extended self-test or the abort. Never LOG SELECT,
// MODE SELECT or anything that writes.
bool isProgramRequest(const ScsiRequest& request, const platform::DriveMap& found, const ReaderRole& role = {});

}  // namespace vantrel::reader
