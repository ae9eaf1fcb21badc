// Serves stored blocks the way a SMART driver answers for IDE drives: a
// request succeeds only when its command block has the shape the ATA command
// needs and the drive at that position is of a kind that accepts it.

#include "platform/sim/sim_bus.h"

#include "platform/ata.h"
#include "platform/nvme.h"
#include "platform/sim/bus_directory.h"

#include <algorithm>
#include <cstring>

namespace vantrel::sim {
namespace {

// The version block's driver version, as SMART drivers report it.
constexpr BYTE kDriverVersion = 1;
constexpr BYTE kDriverRevision = 1;

struct AcceptedCommand {
    BYTE command;
    bool smart;      // features and signature must match too
    BYTE features;
    DWORD controlCode;
    bool atapi;      // the kind of drive that accepts it
    Request request;
};

// What a drive accepts. An ATAPI device aborts IDENTIFY DEVICE and every
// SMART command; an ATA disk aborts IDENTIFY PACKET DEVICE.
constexpr AcceptedCommand kAccepted[] = {
    {ata::IDENTIFY_DEVICE, false, 0, SMART_RCV_DRIVE_DATA, false, Request::Identify},
    {ata::IDENTIFY_PACKET_DEVICE, false, 0, SMART_RCV_DRIVE_DATA, true, Request::Identify},
    {ata::SMART, true, ata::SMART_ENABLE_OPERATIONS, SMART_SEND_DRIVE_COMMAND, false, Request::Enable},
    {ata::SMART, true, ata::SMART_READ_DATA, SMART_RCV_DRIVE_DATA, false, Request::ReadData},
    {ata::SMART, true, ata::SMART_READ_THRESHOLDS, SMART_RCV_DRIVE_DATA, false, Request::ReadThresholds},
    {ata::SMART, true, ata::SMART_RETURN_STATUS, SMART_SEND_DRIVE_COMMAND, false, Request::ReturnStatus},
    {ata::CHECK_POWER_MODE, false, 0, SMART_SEND_DRIVE_COMMAND, false, Request::CheckPowerMode},
    {ata::SMART, true, ata::SMART_READ_LOG, SMART_RCV_DRIVE_DATA, false, Request::ReadLog},
    {ata::SMART, true, ata::SMART_EXECUTE_OFFLINE_IMMEDIATE, SMART_SEND_DRIVE_COMMAND, false, Request::SelfTest},
};

// SMART READ DATA's off-line data collection capabilities (byte 367).
constexpr std::size_t kOfflineCapabilities = 367;
constexpr BYTE kCanExecuteOffline = 0x01;
constexpr BYTE kCanSelfTest = 0x10;
constexpr BYTE kCanConveyance = 0x20;

// The log addresses and tests a drive serves: the summary error log and the
// self-test log; the off-line self-tests the capability byte claims, and the
// abort. A drive aborts the rest, captive tests among them.
bool acceptsArguments(const SimDrive& drive, Request request, const IDEREGS& regs)
{
    if (request == Request::ReadLog)
        return regs.bSectorCountReg == 1
               && (regs.bSectorNumberReg == ata::SMART_LOG_SUMMARY_ERROR || regs.bSectorNumberReg == ata::SMART_LOG_SELF_TEST);
    if (request != Request::SelfTest)
        return true;
    const BYTE caps = drive.smartData[kOfflineCapabilities];
    if (!(caps & kCanExecuteOffline) || !(caps & kCanSelfTest))
        return false;
    switch (regs.bSectorNumberReg) {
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

// The registers a drive returns for the commands answered in them.
IDEREGS returnedRegisters(const SimDrive& drive, Request request)
{
    IDEREGS regs{};
    regs.bCommandReg = kStatusReady;
    regs.bDriveHeadReg = ata::DRIVE_HEAD_MASTER;
    if (request == Request::ReturnStatus) {
        regs.bCylLowReg = drive.thresholdsExceeded ? ata::SMART_EXCEEDED_CYL_LOW : ata::SMART_CYL_LOW;
        regs.bCylHighReg = drive.thresholdsExceeded ? ata::SMART_EXCEEDED_CYL_HIGH : ata::SMART_CYL_HIGH;
    } else {
        // CHECK POWER MODE's sector count: 00h standby, 80h idle, FFh active.
        regs.bSectorCountReg = drive.power == PowerMode::Standby ? 0x00 : drive.power == PowerMode::Idle ? 0x80 : 0xFF;
    }
    return regs;
}

const AcceptedCommand* findCommand(const SENDCMDINPARAMS& command)
{
    const IDEREGS& regs = command.irDriveRegs;
    for (const AcceptedCommand& accepted : kAccepted) {
        if (regs.bCommandReg != accepted.command)
            continue;
        if (!accepted.smart)
            return &accepted;
        if (regs.bFeaturesReg == accepted.features && regs.bCylLowReg == ata::SMART_CYL_LOW
            && regs.bCylHighReg == ata::SMART_CYL_HIGH)
            return &accepted;
    }
    return nullptr;
}

LoggedRequest entry(LoggedRequest::Kind kind)
{
    LoggedRequest logged;
    logged.kind = kind;
    return logged;
}

const std::array<BYTE, ata::SECTOR_SIZE>* blockFor(const SimDrive& drive, Request request, const IDEREGS& regs)
{
    switch (request) {
    case Request::ReadLog:
        return regs.bSectorNumberReg == ata::SMART_LOG_SELF_TEST ? &drive.selfTestLog : &drive.errorLog;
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
        break;
    }
    return nullptr;
}

Request refusable(nvme::Request request)
{
    switch (request) {
    case nvme::Request::Enable:
        return Request::Enable;
    case nvme::Request::Identify:
        return Request::Identify;
    case nvme::Request::ReadData:
        return Request::ReadData;
    case nvme::Request::ReadThresholds:
        break;
    }
    return Request::ReadThresholds;
}

// An NVMe controller answers through the translation every NVMe position uses.
bool serveNvme(const SimDrive& drive, DWORD controlCode, const SENDCMDINPARAMS& command, std::span<BYTE> data)
{
    const auto request = nvme::requestOf(controlCode, command.irDriveRegs, data.size());
    if (!request || drive.fails(refusable(*request)))
        return false;
    if (*request == nvme::Request::Enable)
        return true;
    // Every other request is a data request: requestOf checked its 512 bytes.
    const std::span<BYTE, ata::SECTOR_SIZE> sector(data.data(), ata::SECTOR_SIZE);
    switch (*request) {
    case nvme::Request::Enable:
        break;
    case nvme::Request::Identify:
        nvme::ataIdentifyFromController(drive.nvmeIdentify, sector);
        break;
    case nvme::Request::ReadData:
        std::memcpy(sector.data(), drive.nvmeHealth.data(), sector.size());
        break;
    case nvme::Request::ReadThresholds:
        nvme::thresholdsFromController(drive.nvmeIdentify, sector);
        break;
    }
    return true;
}

}  // namespace

bool SimDrive::fails(Request request) const
{
    return std::find(failing.begin(), failing.end(), request) != failing.end();
}

// One open device: keeps its bus alive and logs to it until closed.
class SimSession final : public platform::DriveBus {
public:
    explicit SimSession(std::shared_ptr<SimBus> bus) : bus_(std::move(bus)) {}
    ~SimSession() override { bus_->log_.push_back(entry(LoggedRequest::Kind::Close)); }
    SimSession(const SimSession&) = delete;
    SimSession& operator=(const SimSession&) = delete;

    bool getVersion(GETVERSIONINPARAMS& version) override
    {
        bus_->log_.push_back(entry(LoggedRequest::Kind::Version));
        if (bus_->model_.versionFails)
            return false;
        version = GETVERSIONINPARAMS{};
        version.bVersion = kDriverVersion;
        version.bRevision = kDriverRevision;
        version.fCapabilities = CAP_ATA_ID_CMD | CAP_ATAPI_ID_CMD | CAP_SMART_CMD;
        for (BYTE k = 0; k < bus_->model_.drives.size(); ++k) {
            const auto& drive = bus_->model_.drives[k];
            if (!drive)
                continue;
            ata::markDrive(version, k, drive->atapi);
            if (drive->usb)
                ata::markUsb(version, k);
            if (drive->nvme)
                nvme::markNvmePosition(version, k);
        }
        return true;
    }

    bool sendCommand(DWORD controlCode, const SENDCMDINPARAMS& command, std::span<BYTE> data) override
    {
        LoggedRequest logged = entry(LoggedRequest::Kind::Command);
        logged.controlCode = controlCode;
        logged.command = command;
        logged.command.bBuffer[0] = 0;  // not part of the 32 bytes sent
        logged.dataSize = data.size();
        bus_->log_.push_back(logged);
        return serve(controlCode, command, data);
    }

    // As the kernel would hold them: a stable name per position, and the
    // drive's own IDENTIFY block as the cached one (an NVMe controller has none).
    platform::KernelDrive kernelDrive(BYTE position) override
    {
        const auto& drives = bus_->model_.drives;
        if (position >= drives.size() || !drives[position])
            return {};
        platform::KernelDrive known;
        const SimDrive& drive = *drives[position];
        known.device = kernelName(position);
        if (drive.usb) {
            known.usb = true;
            known.scsiVendor = drive.scsiVendor;
            known.scsiModel = drive.scsiModel;
            known.scsiRev = drive.scsiRev;
            known.passesAtaCommands = drive.passThrough != PassThrough::None;
        } else if (!drive.nvme) {
            known.identify = drive.identify;
        }
        return known;
    }

private:
    bool serve(DWORD controlCode, const SENDCMDINPARAMS& command, std::span<BYTE> data) const
    {
        const auto& drives = bus_->model_.drives;
        if (command.bDriveNumber >= drives.size() || !drives[command.bDriveNumber])
            return false;
        const SimDrive& drive = *drives[command.bDriveNumber];
        if (drive.usb && drive.passThrough == PassThrough::None)
            return false;
        if (drive.nvme)
            return serveNvme(drive, controlCode, command, data);
        const AcceptedCommand* accepted = findCommand(command);
        if (!accepted || accepted->controlCode != controlCode
            || data.size() != ata::dataSizeFor(controlCode, command.irDriveRegs) || accepted->atapi != drive.atapi
            || drive.fails(accepted->request) || !acceptsArguments(drive, accepted->request, command.irDriveRegs))
            return false;
        if (const auto* block = blockFor(drive, accepted->request, command.irDriveRegs))
            std::memcpy(data.data(), block->data(), ata::SECTOR_SIZE);
        else if (data.size() == ata::RETURNED_REGISTERS_SIZE) {
            const IDEREGS regs = returnedRegisters(drive, accepted->request);
            std::memcpy(data.data(), &regs, sizeof regs);
        }
        return true;
    }

    std::shared_ptr<SimBus> bus_;
};

std::string kernelName(BYTE position)
{
    return "sim" + std::to_string(position);
}

SimBus::SimBus(SimBusModel model) : model_(std::move(model)) {}

std::shared_ptr<SimBus> SimBus::load(const std::string& directory, std::string& error)
{
    auto model = readBusDirectory(directory, error);
    if (!model)
        return nullptr;
    error.clear();
    return std::make_shared<SimBus>(std::move(*model));
}

platform::BusOpener SimBus::opener()
{
    // The opener shares ownership, so an installed opener never outlives its bus.
    return [bus = shared_from_this()](const platform::DeviceOpenRequest& request)
               -> std::unique_ptr<platform::DriveBus> {
        LoggedRequest logged = entry(LoggedRequest::Kind::Open);
        logged.open = request;
        bus->log_.push_back(std::move(logged));
        if (!bus->model_.openable)
            return nullptr;
        return std::make_unique<SimSession>(bus);
    };
}

}  // namespace vantrel::sim
