// Serves stored blocks the way drives answer typed requests: an ATA command
// succeeds only when its registers and transfer are those of a command the
// drive at that position takes, an NVMe admin command only when it is one of
// the two a controller's health needs.

#include "platform/sim/sim_bus.h"

#include "platform/ata.h"
#include "platform/files.h"
#include "platform/nvme.h"
#include "platform/request_names.h"
#include "platform/scsi.h"
#include "platform/sim/bus_directory.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <fcntl.h>
#include <unistd.h>

namespace vantrel::sim {
namespace {

using platform::AtaCommand;
using platform::AtaOutcome;
using platform::AtaRegisters;
using platform::AtaTransfer;
using platform::DriveKind;
using platform::NvmeAdminCommand;

struct AcceptedCommand {
    BYTE command;
    bool smart;  // features and signature must match too
    BYTE features;
    AtaTransfer transfer;
    bool atapi;  // the kind of drive that accepts it
    Request request;
};

// What a drive accepts. An ATAPI device aborts IDENTIFY DEVICE and every
// other command here; an ATA disk aborts IDENTIFY PACKET DEVICE.
constexpr AcceptedCommand kAccepted[] = {
    {ata::IDENTIFY_DEVICE, false, 0, AtaTransfer::DataIn, false, Request::Identify},
    {ata::IDENTIFY_PACKET_DEVICE, false, 0, AtaTransfer::DataIn, true, Request::Identify},
    {ata::SMART, true, ata::SMART_ENABLE_OPERATIONS, AtaTransfer::None, false, Request::Enable},
    {ata::SMART, true, ata::SMART_READ_DATA, AtaTransfer::DataIn, false, Request::ReadData},
    {ata::SMART, true, ata::SMART_READ_THRESHOLDS, AtaTransfer::DataIn, false, Request::ReadThresholds},
    {ata::SMART, true, ata::SMART_RETURN_STATUS, AtaTransfer::RegistersBack, false, Request::ReturnStatus},
    {ata::CHECK_POWER_MODE, false, 0, AtaTransfer::RegistersBack, false, Request::CheckPowerMode},
    {ata::SMART, true, ata::SMART_READ_LOG, AtaTransfer::DataIn, false, Request::ReadLog},
    {ata::SMART, true, ata::SMART_EXECUTE_OFFLINE_IMMEDIATE, AtaTransfer::None, false, Request::SelfTest},
    {ata::READ_LOG_EXT, false, 0, AtaTransfer::DataIn, false, Request::ReadLogExt},
};

const AcceptedCommand* findCommand(const AtaCommand& command)
{
    for (const AcceptedCommand& accepted : kAccepted) {
        if (command.command != accepted.command)
            continue;
        if (!accepted.smart)
            return &accepted;
        if (command.features == accepted.features && command.lbaMid == ata::SMART_CYL_LOW
            && command.lbaHigh == ata::SMART_CYL_HIGH)
            return &accepted;
    }
    return nullptr;
}

// A data-in command reads as many sectors as its count asks (one but for
// the logs); the others move no data. Only READ LOG EXT is a 48-bit command.
bool transferFits(const AcceptedCommand& accepted, const AtaCommand& command, std::size_t dataSize)
{
    const bool dataIn = accepted.transfer == AtaTransfer::DataIn;
    const bool sectorsFit = dataIn ? command.sectors >= 1 && command.sectors == command.count : command.sectors == 0;
    return command.transfer == accepted.transfer && sectorsFit && dataSize == command.dataSize()
           && command.extended == (accepted.request == Request::ReadLogExt);
}

// IDENTIFY words 84 and 87, bit 5: General Purpose logging.
bool supportsGeneralPurposeLogging(const SimDrive& drive)
{
    return (drive.identify[168] & 0x20) || (drive.identify[174] & 0x20);
}

// SMART READ DATA's off-line data collection capabilities (byte 367).
constexpr std::size_t kOfflineCapabilities = 367;
constexpr BYTE kCanExecuteOffline = 0x01;
constexpr BYTE kCanSelfTest = 0x10;
constexpr BYTE kCanConveyance = 0x20;

// The log addresses and tests a drive serves: the summary error log and the
// self-test log; the off-line self-tests the capability byte claims, and the
// abort. A drive aborts the rest, captive tests among them.
bool acceptsArguments(const SimDrive& drive, Request request, const AtaCommand& command)
{
    const bool statistics = command.lbaLow == ata::LOG_DEVICE_STATISTICS && drive.statisticsPages > 0;
    if (request == Request::ReadLog) {
        if (statistics)
            return command.count <= drive.statisticsPages;
        return command.count == 1
               && (command.lbaLow == ata::SMART_LOG_SUMMARY_ERROR || command.lbaLow == ata::SMART_LOG_SELF_TEST
                   || command.lbaLow == ata::LOG_DIRECTORY);
    }
    if (request == Request::ReadLogExt) {
        const bool directory = command.lbaLow == ata::LOG_DIRECTORY && command.lbaMid == 0;
        return supportsGeneralPurposeLogging(drive) && command.count == 1 && command.features == 0
               && command.lbaHigh == 0 && (directory || (statistics && command.lbaMid < drive.statisticsPages));
    }
    if (request != Request::SelfTest)
        return true;
    const BYTE caps = drive.smartData[kOfflineCapabilities];
    if (!(caps & kCanExecuteOffline) || !(caps & kCanSelfTest))
        return false;
    switch (command.lbaLow) {
    case ata::SELF_TEST_SHORT:
    case ata::SELF_TEST_EXTENDED:
    case ata::SELF_TEST_ABORT:
        return true;
    case ata::SELF_TEST_CONVEYANCE:
        return caps & kCanConveyance;
    default:
        return false;
    }
}

constexpr BYTE kStatusReady = 0x50;  // DRDY and DSC: done without error

// CHECK POWER MODE's sector count.
constexpr BYTE powerCount(PowerMode mode)
{
    switch (mode) {
    case PowerMode::Standby:
        return 0x00;
    case PowerMode::Idle:
        return 0x80;
    case PowerMode::Active:
        break;
    }
    return 0xFF;
}

// The registers a drive returns for the commands answered in them.
AtaRegisters returnedRegisters(const SimDrive& drive, Request request)
{
    AtaRegisters regs{.device = ata::DRIVE_HEAD_MASTER, .status = kStatusReady};
    if (request == Request::ReturnStatus) {
        regs.lbaMid = drive.thresholdsExceeded ? ata::SMART_EXCEEDED_CYL_LOW : ata::SMART_CYL_LOW;
        regs.lbaHigh = drive.thresholdsExceeded ? ata::SMART_EXCEEDED_CYL_HIGH : ata::SMART_CYL_HIGH;
    } else {
        regs.count = powerCount(drive.power);
    }
    return regs;
}

// A log directory: version 1, then each log's count of pages. The SMART
// one lists the two SMART logs too; the general purpose one lists log 04h only.
std::array<BYTE, ata::SECTOR_SIZE> logDirectory(const SimDrive& drive, bool smart)
{
    std::array<BYTE, ata::SECTOR_SIZE> directory{};
    directory[0] = 0x01;
    if (smart)
        directory[2 * ata::SMART_LOG_SUMMARY_ERROR] = directory[2 * ata::SMART_LOG_SELF_TEST] = 1;
    directory[2 * ata::LOG_DEVICE_STATISTICS] = drive.statisticsPages;
    return directory;
}

// The bytes a read of a log returns; null for the commands without data.
std::optional<std::span<const BYTE>> logBytes(const SimDrive& drive, Request request, const AtaCommand& command,
                                              std::array<BYTE, ata::SECTOR_SIZE>& directory)
{
    if (request != Request::ReadLog && request != Request::ReadLogExt)
        return std::nullopt;
    if (command.lbaLow == ata::LOG_DIRECTORY) {
        directory = logDirectory(drive, request == Request::ReadLog);
        return std::span<const BYTE>(directory);
    }
    if (command.lbaLow == ata::LOG_DEVICE_STATISTICS) {
        const std::size_t first = request == Request::ReadLogExt ? command.lbaMid : 0;
        return std::span<const BYTE>(drive.deviceStatistics).subspan(first * ata::SECTOR_SIZE, command.dataSize());
    }
    return std::nullopt;
}

const std::array<BYTE, ata::SECTOR_SIZE>* blockFor(const SimDrive& drive, Request request, const AtaCommand& command)
{
    switch (request) {
    case Request::ReadLog:
        return command.lbaLow == ata::SMART_LOG_SELF_TEST ? &drive.selfTestLog : &drive.errorLog;
    case Request::ReadLogExt:
        break;
    case Request::Identify:
        return &drive.identify;
    case Request::ReadData:
        return &drive.smartData;
    case Request::ReadThresholds:
        return &drive.smartThresholds;
    case Request::Enable:
    case Request::ReturnStatus:
    case Request::CheckPowerMode:
    case Request::SelfTest:
    case Request::ModeSense:
    case Request::RequestSense:
    case Request::ReadDefects:
        break;
    }
    return nullptr;
}

AtaOutcome serveAta(const SimDrive& drive, const AtaCommand& command, std::span<std::uint8_t> data)
{
    // An enclosure that passes nothing through, an NVMe controller and a SCSI disk take no ATA command.
    if ((drive.usb && drive.passThrough == PassThrough::None) || drive.nvme || drive.scsi)
        return {};
    const AcceptedCommand* accepted = findCommand(command);
    if (!accepted || accepted->atapi != drive.atapi || !transferFits(*accepted, command, data.size())
        || drive.fails(accepted->request) || !acceptsArguments(drive, accepted->request, command))
        return {};
    AtaOutcome outcome{.ok = true};
    std::array<BYTE, ata::SECTOR_SIZE> directory{};
    if (const auto log = logBytes(drive, accepted->request, command, directory))
        std::copy(log->begin(), log->end(), data.begin());
    else if (const auto* block = blockFor(drive, accepted->request, command))
        std::memcpy(data.data(), block->data(), block->size());
    else if (command.transfer == AtaTransfer::RegistersBack)
        outcome.registers = returnedRegisters(drive, accepted->request);
    return outcome;
}

// A controller's own blocks. READ THRESHOLDS is made from Identify
// Controller, so a drive that refuses it reports no temperature thresholds:
// the program then sees the zero thresholds a refused request leaves.
bool serveNvme(const SimDrive& drive, const NvmeAdminCommand& command, std::span<std::uint8_t> data)
{
    if (!drive.nvme || data.size() != command.dataLength)
        return false;
    if (command == nvme::identifyController() && !drive.fails(Request::Identify)) {
        std::memcpy(data.data(), drive.nvmeIdentify.data(), drive.nvmeIdentify.size());
        if (drive.fails(Request::ReadThresholds)) {
            std::fill_n(data.begin() + nvme::WCTEMP_OFFSET, 2, std::uint8_t{0});
            std::fill_n(data.begin() + nvme::CCTEMP_OFFSET, 2, std::uint8_t{0});
        }
        return true;
    }
    if (command == nvme::healthLog() && !drive.fails(Request::ReadData)) {
        std::memcpy(data.data(), drive.nvmeHealth.data(), drive.nvmeHealth.size());
        return true;
    }
    return false;
}

}  // namespace

bool SimDrive::fails(Request request) const
{
    return std::find(failing.begin(), failing.end(), request) != failing.end();
}

bool LoggedRequest::operator==(const LoggedRequest& other) const
{
    const auto openFields = [](const platform::DeviceOpenRequest& r) {
        return std::tie(r.path, r.desiredAccess, r.shareMode, r.creationDisposition);
    };
    return kind == other.kind && openFields(open) == openFields(other.open) && position == other.position
           && ata == other.ata && nvme == other.nvme && scsi == other.scsi && dataSize == other.dataSize;
}

DriveKind SimDrive::kind() const
{
    if (scsi)
        return DriveKind::Scsi;
    if (atapi)
        return DriveKind::Atapi;
    if (nvme)
        return DriveKind::Nvme;
    return usb ? DriveKind::Usb : DriveKind::Ata;
}

// The answer's bytes into `data`, cut to its size; what came in.
std::size_t answer(std::span<std::uint8_t> data, std::span<const std::uint8_t> bytes)
{
    const std::size_t n = std::min(data.size(), bytes.size());
    std::copy_n(bytes.begin(), n, data.begin());
    return n;
}

// ILLEGAL REQUEST, INVALID FIELD IN CDB: what a disk answers a page or a
// command it does not have.
platform::ScsiOutcome illegal() { return {false, 0, 0x05, 0x24, 0x00}; }

platform::ScsiOutcome serveScsi(SimDrive& d, const platform::ScsiCommand& c, std::span<std::uint8_t> data)
{
    std::vector<std::uint8_t> bytes;
    Request request = Request::Identify;
    switch (c.cdb[0]) {
    case scsi::INQUIRY:
        if (!(c.cdb[1] & 0x01)) {
            bytes.assign(36, 0);
            bytes[2] = 0x06;  // SPC-4
            bytes[3] = 0x02;
            bytes[4] = 31;
            const auto put = [&](std::size_t at, std::size_t length, const std::string& text) {
                for (std::size_t k = 0; k < length; ++k)
                    bytes[at + k] = k < text.size() ? static_cast<std::uint8_t>(text[k]) : ' ';
            };
            put(8, 8, d.scsiVendor);
            put(16, 16, d.scsiModel);
            put(32, 4, d.scsiRev);
        } else if (c.cdb[2] == scsi::VPD_UNIT_SERIAL_NUMBER) {
            bytes = {0x00, scsi::VPD_UNIT_SERIAL_NUMBER, 0, static_cast<std::uint8_t>(d.scsiSerial.size())};
            bytes.insert(bytes.end(), d.scsiSerial.begin(), d.scsiSerial.end());
        } else {
            return illegal();
        }
        break;
    case scsi::LOG_SENSE: {
        request = Request::ReadLog;
        const std::uint8_t page = c.cdb[2] & 0x3F;
        if (page == scsi::LOG_SUPPORTED_PAGES) {
            bytes = {0x00, 0x00, 0x00, static_cast<std::uint8_t>(d.logPages.size() + 1), 0x00};
            for (const auto& p : d.logPages)
                bytes.push_back(p.empty() ? 0 : p[0] & 0x3F);
        } else {
            const auto found = std::find_if(d.logPages.begin(), d.logPages.end(),
                                            [&](const auto& p) { return !p.empty() && (p[0] & 0x3F) == page; });
            if (found == d.logPages.end())
                return illegal();
            bytes = *found;
        }
        break;
    }
    case scsi::MODE_SENSE_6:
    case scsi::MODE_SENSE_10: {
        request = Request::ModeSense;
        if (d.ieModePage.empty() || (c.cdb[2] & 0x3F) != scsi::MODE_INFORMATIONAL_EXCEPTIONS)
            return illegal();
        const bool ten = c.cdb[0] == scsi::MODE_SENSE_10;
        bytes.assign(ten ? 8 : 4, 0);
        bytes.insert(bytes.end(), d.ieModePage.begin(), d.ieModePage.end());
        if (ten)
            bytes[1] = static_cast<std::uint8_t>(bytes.size() - 2);
        else
            bytes[0] = static_cast<std::uint8_t>(bytes.size() - 1);
        break;
    }
    case scsi::REQUEST_SENSE:
        request = Request::RequestSense;
        bytes.assign(18, 0);
        bytes[0] = 0x70;
        bytes[7] = 10;
        bytes[12] = d.senseAsc;
        bytes[13] = d.senseAscq;
        break;
    case scsi::READ_DEFECT_DATA_12:
    case scsi::READ_DEFECT_DATA_10: {
        request = Request::ReadDefects;
        const std::uint32_t length = d.grownDefects * 8;
        if (c.cdb[0] == scsi::READ_DEFECT_DATA_12)
            bytes = {0, 0x0C, 0, 0, static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                     static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
        else
            bytes = {0, 0x0C, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
        break;
    }
    case scsi::SEND_DIAGNOSTIC:
        request = Request::SelfTest;
        break;
    default:
        return illegal();
    }
    if (d.fails(request))
        return illegal();
    return {true, answer(data, bytes), 0, 0, 0};
}

// One open device: keeps its bus alive and logs to it until closed.
class SimSession final : public platform::DriveBus {
public:
    SimSession(std::shared_ptr<SimBus> bus, std::string tracePath)
        : bus_(std::move(bus)), tracePath_(std::move(tracePath))
    {
    }
    ~SimSession() override
    {
        const std::lock_guard lock(bus_->mutex_);
        bus_->log_.push_back({.kind = LoggedRequest::Kind::Close});
    }
    SimSession(const SimSession&) = delete;
    SimSession& operator=(const SimSession&) = delete;

    std::optional<platform::DriveMap> driveMap() override
    {
        const std::lock_guard lock(bus_->mutex_);
        bus_->log_.push_back({.kind = LoggedRequest::Kind::Map});
        if (bus_->model_.versionFails)
            return std::nullopt;
        platform::DriveMap map;
        for (int k = 0; k < platform::kMaxPositions; ++k)
            if (const SimDrive* drive = driveAt(k))
                map.set(k, drive->kind());
        return map;
    }

    AtaOutcome ataCommand(int position, const AtaCommand& command, std::span<std::uint8_t> data) override
    {
        AtaOutcome outcome;
        {
            const std::lock_guard lock(bus_->mutex_);
            bus_->log_.push_back(
                {.kind = LoggedRequest::Kind::Ata, .position = position, .ata = command, .dataSize = data.size()});
            SimDrive* drive = driveAt(position);
            if (!drive)
                return {};
            if (command.command != ata::CHECK_POWER_MODE)
                drive->power = PowerMode::Active;
            outcome = serveAta(*drive, command, data);
        }
        trace(position, platform::requestName(command));
        return outcome;
    }

    bool nvmeAdmin(int position, const NvmeAdminCommand& command, std::span<std::uint8_t> data) override
    {
        bool ok = false;
        {
            const std::lock_guard lock(bus_->mutex_);
            bus_->log_.push_back(
                {.kind = LoggedRequest::Kind::Nvme, .position = position, .nvme = command, .dataSize = data.size()});
            SimDrive* drive = driveAt(position);
            if (!drive)
                return false;
            drive->power = PowerMode::Active;
            ok = serveNvme(*drive, command, data);
        }
        trace(position, platform::requestName(command));
        return ok;
    }

    platform::ScsiOutcome scsiCommand(int position, const platform::ScsiCommand& command,
                                      std::span<std::uint8_t> data) override
    {
        platform::ScsiOutcome outcome;
        {
            const std::lock_guard lock(bus_->mutex_);
            bus_->log_.push_back(
                {.kind = LoggedRequest::Kind::Scsi, .position = position, .scsi = command, .dataSize = data.size()});
            SimDrive* drive = driveAt(position);
            if (!drive || !drive->scsi || data.size() != command.dataLength)
                return {};
            if (drive->unitAttentions > 0 && command.cdb[0] != scsi::REQUEST_SENSE) {
                --drive->unitAttentions;
                return {.ok = false, .received = 0, .senseKey = scsi::SENSE_UNIT_ATTENTION, .asc = 0x2A, .ascq = 0x01};
            }
            outcome = serveScsi(*drive, command, data);
        }
        trace(position, platform::requestName(command));
        return outcome;
    }

    // As the kernel would hold them, learnt without a command: a stable name
    // per position, the drive's own IDENTIFY block as libata's cached one (an
    // NVMe controller has none), a USB enclosure's sysfs texts.
    platform::KernelDrive kernelDrive(int position) override
    {
        const std::lock_guard lock(bus_->mutex_);
        const SimDrive* drive = driveAt(position);
        if (!drive)
            return {};
        platform::KernelDrive known;
        known.device = kernelName(position);
        known.deviceNumber = drive->deviceNumber;
        known.transport = drive->transport;
        if (drive->usb) {
            known.usb = true;
            known.scsiVendor = drive->scsiVendor;
            known.scsiModel = drive->scsiModel;
            known.scsiRev = drive->scsiRev;
            known.passesAtaCommands = drive->passThrough != PassThrough::None;
        } else if (drive->scsi) {
            known.scsiVendor = drive->scsiVendor;
            known.scsiModel = drive->scsiModel;
            known.scsiRev = drive->scsiRev;
        } else if (!drive->nvme) {
            known.identify = drive->identify;
        }
        return known;
    }

private:
    // Under the bus's lock.
    SimDrive* driveAt(int position)
    {
        if (position < 0 || position >= platform::kMaxPositions)
            return nullptr;
        auto& drive = bus_->model_.drives[static_cast<std::size_t>(position)];
        return drive ? &*drive : nullptr;
    }

    // A trace is a convenience: a file that cannot be opened or written
    // costs its line, never the request.
    void trace(int position, const std::string& name) const
    {
        if (tracePath_.empty())
            return;
        const std::string line = std::to_string(position) + " " + name + "\n";
        const platform::Descriptor file(::open(tracePath_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
        if (!file.valid())
            return;
        // One write per line: drives read side by side append whole lines.
        while (::write(file.get(), line.data(), line.size()) < 0 && errno == EINTR) {
        }
    }

    std::shared_ptr<SimBus> bus_;
    std::string tracePath_;
};

std::string kernelName(int position)
{
    return "sim" + std::to_string(position);
}

SimBus::SimBus(SimBusModel model) : model_(std::move(model))
{
    // As sd's majors number disks: 16 minors a disk.
    for (std::size_t k = 0; k < model_.drives.size(); ++k)
        if (model_.drives[k] && model_.drives[k]->deviceNumber == 0)
            model_.drives[k]->deviceNumber = (std::uint64_t{8} << 32) | (k * 16);
}

std::shared_ptr<SimBus> SimBus::load(const std::string& directory, std::string& error)
{
    auto model = readBusDirectory(directory, error);
    if (!model)
        return nullptr;
    error.clear();
    return std::make_shared<SimBus>(std::move(*model));
}

std::vector<LoggedRequest> SimBus::log() const
{
    const std::lock_guard lock(mutex_);
    return log_;
}

void SimBus::clearLog()
{
    const std::lock_guard lock(mutex_);
    log_.clear();
}

platform::BusOpener SimBus::opener()
{
    // The opener shares ownership, so an installed opener never outlives its bus.
    return [bus = shared_from_this()](const platform::DeviceOpenRequest& request)
               -> std::unique_ptr<platform::DriveBus> {
        {
            const std::lock_guard lock(bus->mutex_);
            bus->log_.push_back({.kind = LoggedRequest::Kind::Open, .open = request});
            if (!bus->model_.openable)
                return nullptr;
        }
        const char* trace = std::getenv("VANTREL_SIM_TRACE");
        return std::make_unique<SimSession>(bus, trace ? trace : "");
    };
}

}  // namespace vantrel::sim
