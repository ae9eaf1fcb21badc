#include "report/drive_report.h"

#include "drive/cell_text.h"
#include "drive/commands.h"
#include "drive/identify.h"
#include "drive/nvme_attributes.h"
#include "platform/drive_bus.h"
#include "report/text_encoding.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vantrel::report {
namespace {

namespace drv = vantrel::drive;
using drv::DriveRequest;

// The SMART device as the window opens it on the NT family, which is what
// the platform reports on Linux.
class SmartChannel {
public:
    SmartChannel()
        : handle_(CreateFileA("\\\\.\\PhysicalDrive0", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr))
    {
    }
    ~SmartChannel()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    SmartChannel(const SmartChannel&) = delete;
    SmartChannel& operator=(const SmartChannel&) = delete;

    bool open() const { return handle_ != INVALID_HANDLE_VALUE; }

    GETVERSIONINPARAMS version() const
    {
        GETVERSIONINPARAMS v{};
        DWORD returned = 0;
        // A failed GET VERSION leaves the map empty, as in the window.
        if (!DeviceIoControl(handle_, SMART_GET_VERSION, nullptr, 0, &v, sizeof v, &returned, nullptr))
            std::memset(&v, 0, sizeof v);
        return v;
    }

    bool send(DriveRequest request, BYTE drive, BYTE identifyCommand, drv::SectorResultBlock& result) const
    {
        const auto& entry = drv::requestSpec(request);
        SENDCMDINPARAMS command;
        std::memset(&command, 0, sizeof command);
        drv::buildCommandBlock(command, request, drive, identifyCommand);
        std::memset(&result, 0, sizeof result);
        DWORD returned = 0;
        return DeviceIoControl(handle_, entry.controlCode, &command, ata::COMMAND_BLOCK_SIZE, &result,
                               entry.outputSize, &returned, nullptr);
    }

    // A non-data command answered in the registers, which follow the header.
    bool registers(DriveRequest request, BYTE drive, IDEREGS& returned) const
    {
        drv::SectorResultBlock result;
        if (!send(request, drive, 0, result))
            return false;
        std::memcpy(&returned, result.bBuffer, sizeof returned);
        return true;
    }

    platform::KernelDrive kernelDrive(BYTE position) const { return platform::kernelDriveAt(handle_, position); }

private:
    HANDLE handle_;
};

std::span<const BYTE, 512> sector(const drv::SectorResultBlock& block)
{
    return std::span<const BYTE, 512>(block.bBuffer, 512);
}

std::string takeText(drv::SectorResultBlock& block, drv::AtaTextField field)
{
    drv::SwapBytePairs(reinterpret_cast<char*>(block.bBuffer + field.offset), field.length);
    return drv::ataFieldText(sector(block), field);
}

void takeIdentity(drv::SectorResultBlock& block, DriveRecord& record)
{
    record.model = takeText(block, drv::kModelNumber);
    record.firmware = takeText(block, drv::kFirmwareRevision);
    record.serial = takeText(block, drv::kSerialNumber);
    if (record.kind == DriveKind::Ata) {
        record.cylinders = drv::identifyWord(sector(block), drv::kWordCylinders);
        record.heads = drv::identifyWord(sector(block), drv::kWordHeads);
        record.sectorsPerTrack = drv::identifyWord(sector(block), drv::kWordSectorsPerTrack);
    }
}

void identify(const SmartChannel& channel, const GETVERSIONINPARAMS& version, DriveRecord& record)
{
    const BYTE command = drv::identifyCommandFor(version, static_cast<BYTE>(record.position));
    drv::SectorResultBlock block;
    record.identified = channel.send(DriveRequest::Identify, static_cast<BYTE>(record.position), command, block);
    if (record.identified)
        takeIdentity(block, record);
}

// CHECK POWER MODE goes first: a drive in standby is left there, named from
// what the kernel read when it found it. A failed request counts as awake.
bool leftAsleep(const SmartChannel& channel, const platform::KernelDrive& known, DriveRecord& record)
{
    IDEREGS power{};
    if (!channel.registers(DriveRequest::CheckPowerMode, static_cast<BYTE>(record.position), power)
        || !drv::asleepFrom(power))
        return false;
    record.asleep = true;
    if (known.identify) {
        drv::SectorResultBlock block{};
        std::memcpy(block.bBuffer, known.identify->data(), sizeof block.bBuffer);
        takeIdentity(block, record);
    }
    return true;
}

// Known only once a command was tried, so asked after IDENTIFY. The row
// then shows the enclosure's own texts, as the window's does.
bool enclosurePassesNothing(const SmartChannel& channel, DriveRecord& record)
{
    const platform::KernelDrive known = channel.kernelDrive(static_cast<BYTE>(record.position));
    if (known.passesAtaCommands == true)
        return false;
    record.passesNothing = true;
    record.smartEnabled = false;
    record.model = known.scsiVendor + (known.scsiVendor.empty() || known.scsiModel.empty() ? "" : " ")
                   + known.scsiModel;
    record.firmware = known.scsiRev;
    return true;
}

// Health-log rows are coded 01 to 0F, in the order of the log.
constexpr BYTE kFirstNvmeRow = 0x01;
constexpr BYTE kLastNvmeRow = 0x0F;

// Only what the capability bits of READ DATA promise is asked for; a drive
// without self-tests has no meaningful execution status either. Nothing here
// starts a test.
void readLogs(const SmartChannel& channel, std::span<const BYTE, 512> data, DriveRecord& record)
{
    const BYTE position = static_cast<BYTE>(record.position);
    const drv::SelfTestCapabilities caps = drv::decodeSelfTestCapabilities(data);
    drv::SectorResultBlock log;
    if (caps.selfTests) {
        record.selfTestNow = drv::decodeExecutionStatus(data);
        if (channel.send(DriveRequest::ReadSelfTestLog, position, 0, log))
            record.logs.selfTests = drv::decodeSelfTestLog(sector(log));
    }
    if (caps.errorLogging && channel.send(DriveRequest::ReadErrorLog, position, 0, log))
        record.logs.errors = drv::decodeErrorLog(sector(log));
}

void readSmart(const SmartChannel& channel, DriveRecord& record)
{
    const BYTE position = static_cast<BYTE>(record.position);
    drv::SectorResultBlock data, thresholds;
    record.dataRead = channel.send(DriveRequest::ReadData, position, 0, data);
    if (!record.dataRead)
        return;
    record.thresholdsRead = channel.send(DriveRequest::ReadThresholds, position, 0, thresholds);
    if (!record.thresholdsRead)
        std::memset(&thresholds, 0, sizeof thresholds);  // as the window shows them: 0

    if (record.kind == DriveKind::Nvme) {
        record.nvme = drv::decodeNvmeHealth(sector(data));
        record.nvmeThresholds = drv::decodeNvmeThresholds(sector(thresholds));
        record.nvmeRows = drv::nvmeHealthRows(sector(data), sector(thresholds));
        for (BYTE code = kFirstNvmeRow; code <= kLastNvmeRow; ++code)
            record.nvmeVerdicts.push_back(drv::judgeNvmeRow(code, *record.nvme, record.nvmeThresholds));
        return;
    }
    for (const drv::AttributeReading& reading : drv::decodeAttributes(sector(data), sector(thresholds)))
        record.attributes.push_back({reading, drv::formatAttribute(reading), drv::readRawValue(reading.id, reading.raw),
                                     drv::judgeAttribute(reading)});
    readLogs(channel, sector(data), record);
}

DriveRecord readDrive(const SmartChannel& channel, const GETVERSIONINPARAMS& version, BYTE position)
{
    DriveRecord record;
    record.position = position;
    record.kind = drv::driveIsNvme(version, position)    ? DriveKind::Nvme
                  : drv::driveIsAtapi(version, position) ? DriveKind::Atapi
                                                         : DriveKind::Ata;
    const platform::KernelDrive known = channel.kernelDrive(position);
    record.device = known.device;
    if (record.kind == DriveKind::Ata && leftAsleep(channel, known, record))
        return record;
    if (record.hasSmart()) {
        drv::SectorResultBlock ignored;
        record.smartEnabled = channel.send(DriveRequest::EnableSmart, position, 0, ignored);
    }
    identify(channel, version, record);
    record.usb = ata::driveIsUsb(version, position);
    if (record.usb && !record.identified && enclosurePassesNothing(channel, record))
        return record;
    if (record.hasSmart())
        readSmart(channel, record);
    // The drive's own word, asked even when its table could not be read.
    if (record.kind == DriveKind::Ata) {
        IDEREGS status{};
        if (channel.registers(DriveRequest::ReturnStatus, position, status))
            record.assessment = drv::assessmentFrom(status);
    }
    return record;
}

}  // namespace

std::optional<Verdict> DriveRecord::verdict() const
{
    if (assessment == drv::Assessment::ThresholdsExceeded || selfTestFailed())
        return Verdict::Failing;
    if (asleep || !readable() || !hasSmart())
        return std::nullopt;
    Verdict worst = Verdict::Fine;
    for (const AttributeRecord& a : attributes)
        worst = std::max(worst, a.verdict.verdict);
    for (const drv::RowVerdict& v : nvmeVerdicts)
        worst = std::max(worst, v.verdict);
    for (const drv::HealthReason& reason : drv::logReasons(logs))
        worst = std::max(worst, reason.verdict);
    return worst;
}

bool DriveRecord::selfTestFailed() const
{
    return logs.selfTests && drv::countingSelfTestFailure(*logs.selfTests);
}

std::vector<std::string> DriveRecord::reasons() const
{
    std::vector<std::string> texts;
    if (passesNothing)
        texts.push_back(kUsbPassesNothing);
    if (assessment == drv::Assessment::ThresholdsExceeded)
        texts.push_back(std::string("Failing: ") + drv::kThresholdsExceeded);
    const auto add = [&](const std::string& row, const drv::RowVerdict& v) {
        if (v.verdict != Verdict::Fine)
            texts.push_back((v.verdict == Verdict::Failing ? "Failing: " : "Warning: ") + row + ": " + v.because);
    };
    for (const AttributeRecord& a : attributes)
        add(std::string(trimBlanks(a.cells.name)), a.verdict);
    for (std::size_t k = 0; k < nvmeVerdicts.size() && k < nvmeRows.size(); ++k)
        add(nvmeRows[k].name, nvmeVerdicts[k]);
    for (const drv::HealthReason& reason : drv::logReasons(logs))
        texts.push_back((reason.verdict == Verdict::Failing ? "Failing: " : "Warning: ") + reason.because);
    return texts;
}

std::string rawValueText(const AttributeRecord& a)
{
    return a.rawReading ? a.rawReading->text : std::to_string(a.reading.raw);
}

std::optional<Report> readDrives(std::string& error)
{
    const auto start = std::chrono::steady_clock::now();
    Report report;
    report.time = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();

    SmartChannel channel;
    if (!channel.open()) {
        error = "the SMART device cannot be opened";
        return std::nullopt;
    }
    const GETVERSIONINPARAMS version = channel.version();
    for (BYTE k = 0; k < ata::MAX_DRIVE_POSITIONS; ++k)
        if (drv::drivePresent(version, k))
            report.drives.push_back(readDrive(channel, version, k));

    report.durationSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return report;
}

const char* typeText(DriveKind kind)
{
    switch (kind) {
    case DriveKind::Ata: return "IDE";
    case DriveKind::Atapi: return "ATAPI";
    case DriveKind::Nvme: return "NVMe";
    }
    return "";
}

const char* typeText(const DriveRecord& drive)
{
    return drive.usb ? "USB" : typeText(drive.kind);
}

const char* const kUsbPassesNothing =
    "This USB enclosure does not pass ATA commands through, so its drive's health cannot be read";

const char* verdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Fine: return "fine";
    case Verdict::Warning: return "warning";
    case Verdict::Failing: return "failing";
    }
    return "";
}

const char* assessmentText(drv::Assessment assessment)
{
    switch (assessment) {
    case drv::Assessment::ThresholdsKept: return "ok";
    case drv::Assessment::ThresholdsExceeded: return "exceeded";
    case drv::Assessment::Unknown: break;
    }
    return nullptr;
}

std::vector<std::string> diskCells(const DriveRecord& d)
{
    const auto geometry = [](const std::optional<unsigned>& v) { return v ? drv::decimalText(*v) : "null"; };
    return {"Drive " + std::to_string(d.position),
            typeText(d),
            d.model,
            d.firmware,
            d.serial,
            d.hasSmart() && d.smartEnabled ? "Yes" : "No",
            geometry(d.cylinders),
            geometry(d.heads),
            geometry(d.sectorsPerTrack)};
}

int findingsStatus(const Report& report)
{
    int status = 0;
    for (const DriveRecord& d : report.drives) {
        // An enclosure that hides its drive is no fault of the drive's.
        if (!d.readable() && !d.passesNothing)
            status |= kExitUnreadable;
        if (d.verdict() == Verdict::Failing)
            status |= kExitFailing;
    }
    return status;
}

}  // namespace vantrel::report
