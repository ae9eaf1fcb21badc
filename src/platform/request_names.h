#pragma once
// The fixed names of the requests that reach a drive, as traces write them
// (docs/simulated-bus.md): identify, smart-enable, read-data,
// read-thresholds, return-status, check-power, read-log-NN, read-log-ext-NN,
// execute-NN,
// nvme-identify, nvme-log-NN, scsi-inquiry, scsi-vpd-NN, scsi-log-NN,
// scsi-mode-NN, scsi-mode10-NN, scsi-sense, scsi-defects, scsi-defects10,
// scsi-diagnostic-N; any other request is ata-CC (its opcode), nvme-admin-CC
// or scsi-CC. NN and CC are two upper-case hex digits.

#include "platform/ata.h"
#include "platform/drive_request.h"
#include "platform/nvme.h"
#include "platform/scsi.h"

#include <cstdio>
#include <string>

namespace vantrel::platform {

inline std::string hexByte(unsigned value)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

inline std::string requestName(const AtaCommand& c)
{
    if (c.command == ata::IDENTIFY_DEVICE || c.command == ata::IDENTIFY_PACKET_DEVICE)
        return "identify";
    if (c.command == ata::CHECK_POWER_MODE)
        return "check-power";
    if (c.command == ata::READ_LOG_EXT)
        return "read-log-ext-" + hexByte(c.lbaLow);
    if (c.command != ata::SMART)
        return "ata-" + hexByte(c.command);
    switch (c.features) {
    case ata::SMART_ENABLE_OPERATIONS: return "smart-enable";
    case ata::SMART_READ_DATA: return "read-data";
    case ata::SMART_READ_THRESHOLDS: return "read-thresholds";
    case ata::SMART_RETURN_STATUS: return "return-status";
    case ata::SMART_READ_LOG: return "read-log-" + hexByte(c.lbaLow);
    case ata::SMART_EXECUTE_OFFLINE_IMMEDIATE: return "execute-" + hexByte(c.lbaLow);
    default: return "smart-" + hexByte(c.features);
    }
}

inline std::string requestName(const NvmeAdminCommand& c)
{
    if (c.opcode == nvme::ADMIN_IDENTIFY)
        return "nvme-identify";
    if (c.opcode == nvme::ADMIN_GET_LOG_PAGE)
        return "nvme-log-" + hexByte(c.cdw10 & 0xFFu);
    return "nvme-admin-" + hexByte(c.opcode);
}

inline std::string requestName(const ScsiCommand& c)
{
    switch (c.cdb[0]) {
    case scsi::INQUIRY: return c.cdb[1] & 0x01 ? "scsi-vpd-" + hexByte(c.cdb[2]) : "scsi-inquiry";
    case scsi::LOG_SENSE: return "scsi-log-" + hexByte(c.cdb[2] & 0x3Fu);
    case scsi::MODE_SENSE_6: return "scsi-mode-" + hexByte(c.cdb[2] & 0x3Fu);
    case scsi::MODE_SENSE_10: return "scsi-mode10-" + hexByte(c.cdb[2] & 0x3Fu);
    case scsi::REQUEST_SENSE: return "scsi-sense";
    case scsi::READ_DEFECT_DATA_12: return "scsi-defects";
    case scsi::READ_DEFECT_DATA_10: return "scsi-defects10";
    case scsi::SEND_DIAGNOSTIC: return "scsi-diagnostic-" + std::to_string(c.cdb[1] >> 5);
    default: return "scsi-" + hexByte(c.cdb[0]);
    }
}

}  // namespace vantrel::platform
