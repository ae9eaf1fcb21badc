#include "reading/drive_reading.h"

#include "drive/error_log.h"
#include "drive/identify.h"
#include "platform/ata.h"
#include "platform/nvme.h"
#include "platform/request_names.h"
#include "platform/scsi.h"

#include <algorithm>
#include <vector>

#include <cstring>

namespace vantrel::reading {
namespace {

namespace drv = vantrel::drive;

using Sector = std::array<std::uint8_t, 512>;

// IDENTIFY word 85 bit 0: the SMART feature set is enabled.
constexpr std::size_t kWordFeaturesEnabled = 85;
constexpr unsigned kSmartEnabledBit = 0x0001;

// Sends a data-in ATA command; notes its name when it fails.
bool readSector(platform::DriveBus& bus, DriveReading& r, const platform::AtaCommand& command, Sector& sector)
{
    if (bus.ataCommand(r.position, command, sector).ok)
        return true;
    sector.fill(0);  // a failed read may have left part of a sector
    r.unread.push_back(platform::requestName(command));
    return false;
}

bool send(platform::DriveBus& bus, DriveReading& r, const platform::AtaCommand& command)
{
    if (bus.ataCommand(r.position, command, {}).ok)
        return true;
    r.unread.push_back(platform::requestName(command));
    return false;
}

std::optional<platform::AtaRegisters> askRegisters(platform::DriveBus& bus, DriveReading& r,
                                                   const platform::AtaCommand& command)
{
    const platform::AtaOutcome outcome = bus.ataCommand(r.position, command, {});
    if (outcome.ok)
        return outcome.registers;
    r.unread.push_back(platform::requestName(command));
    return std::nullopt;
}

std::string textOf(std::span<const std::uint8_t, 512> identify, drv::AtaTextField field)
{
    // A copy in reading order: the block stays as the drive sent it.
    Sector copy;
    std::memcpy(copy.data(), identify.data(), copy.size());
    drv::SwapBytePairs(reinterpret_cast<char*>(copy.data() + field.offset), field.length);
    return drv::ataFieldText(copy, field);
}

// Identify Controller's texts are in reading order already; up to the first
// zero byte, blanks kept, as the disk table shows an ATA field.
std::string controllerText(std::span<const std::uint8_t, nvme::IDENTIFY_SIZE> controller, nvme::TextField field)
{
    const auto* text = reinterpret_cast<const char*>(controller.data() + field.offset);
    const void* end = std::memchr(text, '\0', field.length);
    return std::string(text, end ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : field.length);
}

unsigned le16(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return bytes[offset] | (unsigned{bytes[offset + 1]} << 8);
}

void takeController(DriveReading& r, std::span<const std::uint8_t, nvme::IDENTIFY_SIZE> controller)
{
    r.identified = true;
    r.model = controllerText(controller, nvme::MODEL_NUMBER);
    r.firmware = controllerText(controller, nvme::FIRMWARE_REVISION);
    r.serial = controllerText(controller, nvme::SERIAL_NUMBER);
    r.nvmeThresholds = {le16(controller, nvme::WCTEMP_OFFSET), le16(controller, nvme::CCTEMP_OFFSET)};
}

bool identifyController(platform::DriveBus& bus, DriveReading& r)
{
    std::array<std::uint8_t, nvme::IDENTIFY_SIZE> controller{};
    const platform::NvmeAdminCommand command = nvme::identifyController();
    if (!bus.nvmeAdmin(r.position, command, controller)) {
        r.unread.push_back(platform::requestName(command));
        return false;
    }
    takeController(r, controller);
    return true;
}

// Only what READ DATA's capability bits promise is asked for; a drive
// without self-tests has no meaningful execution status either.
void readLogs(platform::DriveBus& bus, DriveReading& r)
{
    const drv::SelfTestCapabilities caps = drv::decodeSelfTestCapabilities(r.data);
    Sector log{};
    if (caps.selfTests) {
        r.selfTestNow = drv::decodeExecutionStatus(r.data);
        if (readSector(bus, r, ata::smartReadLog(ata::SMART_LOG_SELF_TEST), log))
            r.logs.selfTests = drv::decodeSelfTestLog(log);
    }
    if (caps.errorLogging && readSector(bus, r, ata::smartReadLog(ata::SMART_LOG_SUMMARY_ERROR), log))
        r.logs.errors = drv::decodeErrorLog(log);
}

// IDENTIFY words 84 and 87, bit 5, where the word's bits 15-14 say it is
// filled in (01b).
bool supportsGeneralPurposeLogging(std::span<const std::uint8_t, 512> identify)
{
    constexpr unsigned kGplBit = 0x0020;
    const auto claims = [&](std::size_t word) {
        const unsigned value = drv::identifyWord(identify, word);
        return (value & 0xC000) == 0x4000 && (value & kGplBit);
    };
    return claims(84) || claims(87);
}

// A log directory's count of pages for log 04h (word 4).
unsigned statisticsPagesListed(const Sector& directory)
{
    return le16(directory, 2 * ata::LOG_DEVICE_STATISTICS);
}

void takeStatisticsPage(DriveReading& r, std::span<const std::uint8_t, 512> page, std::uint8_t number)
{
    drv::StatisticsPage decoded = drv::decodeStatisticsPage(page, number);
    if (decoded.status == drv::StatisticsPageStatus::Decoded)
        r.statistics.insert(r.statistics.end(), decoded.statistics.begin(), decoded.statistics.end());
}

// The pages 01h-07h page 00h lists that the directory's count covers.
std::vector<std::uint8_t> statisticsPagesToRead(std::span<const std::uint8_t> pageList, unsigned pagesListed)
{
    std::vector<std::uint8_t> pages;
    if (const auto listed = drv::decodeStatisticsPageList(pageList))
        for (const std::uint8_t page : *listed)
            if (page >= 1 && page < ata::LOG_DEVICE_STATISTICS_MAX_SECTORS && page < pagesListed)
                pages.push_back(page);
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

// Log 04h by READ LOG EXT, a page at a time.
bool readStatisticsByReadLogExt(platform::DriveBus& bus, DriveReading& r)
{
    Sector sector{};
    if (!bus.ataCommand(r.position, ata::readLogExt(ata::LOG_DIRECTORY, 0), sector).ok)
        return false;
    const unsigned listed = statisticsPagesListed(sector);
    if (listed == 0 || !bus.ataCommand(r.position, ata::readLogExt(ata::LOG_DEVICE_STATISTICS, 0), sector).ok)
        return false;
    for (const std::uint8_t page : statisticsPagesToRead(sector, listed)) {
        Sector data{};
        if (bus.ataCommand(r.position, ata::readLogExt(ata::LOG_DEVICE_STATISTICS, page), data).ok)
            takeStatisticsPage(r, data, page);
    }
    return true;
}

// Log 04h by SMART READ LOG, which has no page offset: page 00h first, then
// pages 00h to the highest wanted in one read.
bool readStatisticsBySmartReadLog(platform::DriveBus& bus, DriveReading& r)
{
    Sector sector{};
    if (!bus.ataCommand(r.position, ata::smartReadLog(ata::LOG_DIRECTORY), sector).ok)
        return false;
    const unsigned listed = statisticsPagesListed(sector);
    if (listed == 0 || !bus.ataCommand(r.position, ata::smartReadLog(ata::LOG_DEVICE_STATISTICS, 1), sector).ok)
        return false;
    const std::vector<std::uint8_t> pages = statisticsPagesToRead(sector, listed);
    if (pages.empty())
        return true;
    const auto sectors = static_cast<std::uint8_t>(pages.back() + 1);
    std::vector<std::uint8_t> data(sectors * std::size_t{512});
    if (!bus.ataCommand(r.position, ata::smartReadLog(ata::LOG_DEVICE_STATISTICS, sectors), data).ok)
        return true;
    for (const std::uint8_t page : pages)
        takeStatisticsPage(r, std::span<const std::uint8_t>(data).subspan(page * std::size_t{512}).first<512>(), page);
    return true;
}

// Log 04h is optional: a drive that keeps none, or refuses it, is no worse
// for it, so nothing here counts as unread.
void readDeviceStatistics(platform::DriveBus& bus, DriveReading& r)
{
    if (r.identifyData && supportsGeneralPurposeLogging(*r.identifyData) && readStatisticsByReadLogExt(bus, r))
        return;
    readStatisticsBySmartReadLog(bus, r);
}

void readAtaHealth(platform::DriveBus& bus, DriveReading& r)
{
    r.dataRead = readSector(bus, r, ata::smartReadData(), r.data);
    if (r.dataRead) {
        r.thresholdsRead = readSector(bus, r, ata::smartReadThresholds(), r.thresholds);
        r.attributes = drv::decodeAttributes(r.data, r.thresholds);
        readLogs(bus, r);
        readDeviceStatistics(bus, r);
    }
    // The drive's own word, asked even when its table could not be read.
    if (const auto status = askRegisters(bus, r, ata::smartReturnStatus()))
        r.assessment = drv::assessmentFrom(*status);
}

// The temperature thresholds come with Identify Controller.
void readNvmeHealth(platform::DriveBus& bus, DriveReading& r, bool controllerRead)
{
    if (!controllerRead && !identifyController(bus, r))
        return;
    const platform::NvmeAdminCommand command = nvme::healthLog();
    r.dataRead = bus.nvmeAdmin(r.position, command, r.healthLog);
    if (!r.dataRead) {
        r.healthLog.fill(0);
        r.unread.push_back(platform::requestName(command));
        return;
    }
    r.thresholdsRead = true;  // Identify Controller answered them
    r.nvme = drv::decodeNvmeHealth(r.healthLog);
}

// Sends a SCSI command; notes its name when it fails. `data` keeps only what
// came in.
std::optional<std::span<const std::uint8_t>> askScsi(platform::DriveBus& bus, DriveReading& r,
                                                     const platform::ScsiCommand& command,
                                                     std::vector<std::uint8_t>& data)
{
    // A unit attention (a reset, changed mode parameters) fails the command
    // after it and is then cleared; a power-on and a mode change may both be
    // pending. The command is asked again, twice at most.
    platform::ScsiOutcome outcome;
    for (int tries = 0; tries < 3; ++tries) {
        data.assign(command.dataLength, 0);
        outcome = bus.scsiCommand(r.position, command, data);
        if (outcome.ok || outcome.senseKey != scsi::SENSE_UNIT_ATTENTION)
            break;
    }
    if (!outcome.ok) {
        r.unread.push_back(platform::requestName(command));
        return std::nullopt;
    }
    return std::span<const std::uint8_t>(data).first(std::min<std::size_t>(outcome.received, data.size()));
}

// Vendor, product and revision from INQUIRY; the serial from VPD page 80h.
void identifyScsi(platform::DriveBus& bus, DriveReading& r)
{
    std::vector<std::uint8_t> data;
    if (const auto inquiry = askScsi(bus, r, scsi::inquiry(), data); inquiry && inquiry->size() >= 36) {
        r.identified = true;
        const std::string vendor = scsi::trimmedText(inquiry->subspan(8, 8));
        const std::string product = scsi::trimmedText(inquiry->subspan(16, 16));
        r.model = vendor + (vendor.empty() || product.empty() ? "" : " ") + product;
        r.firmware = scsi::trimmedText(inquiry->subspan(32, 4));
    }
    if (const auto page = askScsi(bus, r, scsi::inquiryVpd(scsi::VPD_UNIT_SERIAL_NUMBER), data))
        if (const auto serial = scsi::unitSerial(*page))
            r.serial = *serial;
}

// The log pages the disk lists, its exceptions control, the exception
// itself when the page does not hold it, and the grown defects. A disk that
// refuses LOG SENSE has no health to give, and is not unreadable for it.
void readScsiHealth(platform::DriveBus& bus, DriveReading& r)
{
    drv::ScsiHealth h;
    std::vector<std::uint8_t> data;
    if (const auto list = askScsi(bus, r, scsi::logSense(scsi::LOG_SUPPORTED_PAGES), data))
        h.pages = drv::decodeScsiPageList(*list);
    for (const std::uint8_t page : scsi::kHealthLogPages)
        if (std::find(h.pages.begin(), h.pages.end(), page) != h.pages.end())
            if (const auto answer = askScsi(bus, r, scsi::logSense(page), data))
                drv::takeScsiLogPage(h, *answer);
    if (const auto mode = askScsi(bus, r, scsi::modeSense6(scsi::MODE_INFORMATIONAL_EXCEPTIONS), data))
        h.ieControl = drv::decodeScsiIeControl(*mode, false);
    else if (const auto mode10 = askScsi(bus, r, scsi::modeSense10(scsi::MODE_INFORMATIONAL_EXCEPTIONS), data))
        h.ieControl = drv::decodeScsiIeControl(*mode10, true);
    // MRIE 6: the exception is told only on request.
    constexpr std::uint8_t kMrieOnRequest = 6;
    if ((!h.ieAsc || *h.ieAsc == 0) && h.ieControl && h.ieControl->mrie == kMrieOnRequest)
        if (const auto sense = askScsi(bus, r, scsi::requestSense(), data))
            if (const auto codes = drv::decodeSenseCodes(*sense)) {
                h.ieAsc = codes->first;
                h.ieAscq = codes->second;
            }
    if (const auto header = askScsi(bus, r, scsi::readDefectData12(), data))
        h.grownDefects = drv::decodeGrownDefects(*header, true);
    else if (const auto header10 = askScsi(bus, r, scsi::readDefectData10(), data))
        h.grownDefects = drv::decodeGrownDefects(*header10, false);
    r.smartEnabled = h.ieControl && !h.ieControl->dexcpt;
    r.dataRead = r.thresholdsRead = true;
    r.scsi = std::move(h);
}

// CHECK POWER MODE goes first to an ATA disk: one in standby is left there.
// A failed request counts as awake.
bool foundAsleep(platform::DriveBus& bus, DriveReading& r)
{
    if (!platform::isAtaDisk(r.kind))
        return false;
    const platform::AtaOutcome power = bus.ataCommand(r.position, ata::checkPowerMode(), {});
    r.asleep = power.ok && ata::asleep(power.registers);
    return r.asleep;
}

}  // namespace

void takeIdentify(DriveReading& r, std::span<const std::uint8_t, 512> identify)
{
    r.identified = true;
    r.identifyData.emplace();
    std::copy(identify.begin(), identify.end(), r.identifyData->begin());
    r.model = textOf(identify, drv::kModelNumber);
    r.firmware = textOf(identify, drv::kFirmwareRevision);
    r.serial = textOf(identify, drv::kSerialNumber);
    if (platform::isAtaDisk(r.kind)) {
        r.cylinders = drv::identifyWord(identify, drv::kWordCylinders);
        r.heads = drv::identifyWord(identify, drv::kWordHeads);
        r.sectorsPerTrack = drv::identifyWord(identify, drv::kWordSectorsPerTrack);
    }
}

void takeKernelIdentity(DriveReading& r, const platform::KernelDrive& known)
{
    if (known.identify) {
        takeIdentify(r, *known.identify);
        r.identified = false;  // the drive itself was not asked
        r.smartEnabled = drv::identifyWord(*known.identify, kWordFeaturesEnabled) & kSmartEnabledBit;
        return;
    }
    r.model = known.scsiVendor + (known.scsiVendor.empty() || known.scsiModel.empty() ? "" : " ") + known.scsiModel;
    r.firmware = known.scsiRev;
}

void readHealth(platform::DriveBus& bus, DriveReading& r)
{
    if (r.asleep || !r.hasSmart() || foundAsleep(bus, r))
        return;
    if (r.kind == DriveKind::Nvme)
        readNvmeHealth(bus, r, false);
    else if (r.kind == DriveKind::Scsi)
        readScsiHealth(bus, r);
    else
        readAtaHealth(bus, r);
}

DriveReading readDrive(platform::DriveBus& bus, int position, DriveKind kind)
{
    DriveReading r;
    r.position = position;
    r.kind = kind;
    const platform::KernelDrive known = bus.kernelDrive(position);
    r.device = known.device;
    r.deviceNumber = known.deviceNumber;
    if (foundAsleep(bus, r)) {
        takeKernelIdentity(r, known);
        return r;
    }
    r.transport = known.transport;
    if (kind == DriveKind::Scsi) {
        identifyScsi(bus, r);
        if (r.identified)
            readScsiHealth(bus, r);
        return r;
    }
    if (kind == DriveKind::Nvme) {
        // NVMe has no SMART switch: its health log is always there.
        r.smartEnabled = identifyController(bus, r);
        if (r.smartEnabled)
            readNvmeHealth(bus, r, true);
        return r;
    }
    if (!platform::takesAtaCommands(kind))
        return r;
    if (platform::isAtaDisk(kind))
        r.smartEnabled = send(bus, r, ata::smartEnable());
    Sector identify{};
    if (readSector(bus, r, ata::identifyDevice(kind == DriveKind::Atapi), identify))
        takeIdentify(r, identify);
    else if (kind == DriveKind::Usb) {
        // Known only once a command was tried, so asked after IDENTIFY.
        const platform::KernelDrive tried = bus.kernelDrive(position);
        if (tried.passesAtaCommands != true) {
            r.passesNothing = true;
            r.smartEnabled = false;
            takeKernelIdentity(r, tried);
            return r;
        }
    }
    if (platform::isAtaDisk(kind))
        readAtaHealth(bus, r);
    return r;
}

Endurance enduranceOf(const DriveReading& r)
{
    Endurance e;
    if (r.nvme) {
        e.lifeUsed = r.nvme->percentageUsed;
        // More than 64 bits of bytes is no real drive.
        const auto bytes = [](const drv::UInt128& units) -> std::optional<std::uint64_t> {
            if (units.high != 0 || units.low > UINT64_MAX / drv::kBytesPerDataUnit)
                return std::nullopt;
            return units.low * drv::kBytesPerDataUnit;
        };
        e.bytesWritten = bytes(r.nvme->dataUnitsWritten);
        e.bytesRead = bytes(r.nvme->dataUnitsRead);
    } else if (r.scsi) {
        e.lifeUsed = r.scsi->percentageUsed;
        e.bytesWritten = r.scsi->write.bytesProcessed;
        e.bytesRead = r.scsi->read.bytesProcessed;
    } else if (!r.statistics.empty()) {
        if (const auto* used = drv::findStatistic(r.statistics, drv::kStatsSolidState, drv::kStatPercentageUsed);
            used && used->flags.valid)
            e.lifeUsed = used->value;
        const std::array<std::uint8_t, 512> none{};
        const auto identify = r.identifyData ? std::span<const std::uint8_t, 512>(*r.identifyData)
                                             : std::span<const std::uint8_t, 512>(none);
        e.bytesWritten = drv::bytesWritten(r.statistics, identify);
        e.bytesRead = drv::bytesRead(r.statistics, identify);
    }
    return e;
}

}  // namespace vantrel::reading
