#pragma once
// The simulated drive bus: stored blocks served as if from drives at their
// positions (0 to 31), for tests and demos. It records every request it receives, so a
// test can check the exact command blocks and their order. Like the channel it
// stands for, it is used from one thread at a time.

#include "platform/ata.h"
#include "platform/drive_bus.h"
#include "platform/nvme.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::sim {

// The requests a simulated drive can be told to refuse.
enum class Request { Enable, Identify, ReadData, ReadThresholds, ReturnStatus, CheckPowerMode, ReadLog, SelfTest };

// What CHECK POWER MODE finds.
enum class PowerMode { Active, Idle, Standby };

// Which ATA PASS-THROUGH form a USB enclosure carries; with neither, every
// command to its disk fails.
enum class PassThrough { Sixteen, Twelve, None };

struct SimDrive {
    bool atapi = false;
    std::array<BYTE, ata::SECTOR_SIZE> identify{};
    std::array<BYTE, ata::SECTOR_SIZE> smartData{};
    std::array<BYTE, ata::SECTOR_SIZE> smartThresholds{};
    // SMART READ LOG's answers for 06h and 01h. A self-test request is
    // accepted when smartData's capability byte allows it, and changes
    // none of these blocks: what a test shows is what the file says.
    std::array<BYTE, ata::SECTOR_SIZE> selfTestLog{};
    std::array<BYTE, ata::SECTOR_SIZE> errorLog{};
    // An NVMe controller keeps its own blocks; the bus translates them into
    // the answers to the four requests, as a real NVMe position does.
    bool nvme = false;
    std::array<BYTE, nvme::IDENTIFY_SIZE> nvmeIdentify{};
    std::array<BYTE, nvme::HEALTH_LOG_SIZE> nvmeHealth{};
    std::vector<Request> failing;  // requests this drive refuses
    bool thresholdsExceeded = false;  // what SMART RETURN STATUS says
    PowerMode power = PowerMode::Active;
    // A disk in a USB enclosure, and the enclosure's SCSI texts as sysfs
    // would give them.
    bool usb = false;
    PassThrough passThrough = PassThrough::Sixteen;
    std::string scsiVendor, scsiModel, scsiRev;

    bool fails(Request request) const;
};

struct SimBusModel {
    bool openable = true;      // false: CreateFileA fails
    bool versionFails = false; // GET VERSION fails (map reads 0)
    std::array<std::optional<SimDrive>, ata::MAX_DRIVE_POSITIONS> drives;  // index = drive position
};

// One request as the bus received it.
struct LoggedRequest {
    enum class Kind { Open, Version, Command, Close };
    Kind kind = Kind::Command;
    platform::DeviceOpenRequest open;  // Kind::Open
    DWORD controlCode = 0;             // Kind::Command
    SENDCMDINPARAMS command{};         // Kind::Command: the 32 bytes sent (bBuffer unused)
    std::size_t dataSize = 0;          // Kind::Command: 512 for data-in requests, 8 for registers back, else 0
};

// The kernel device name the bus gives the drive at `position`: "sim0" to "sim31".
std::string kernelName(BYTE position);

class SimBus : public std::enable_shared_from_this<SimBus> {
public:
    explicit SimBus(SimBusModel model);

    // Reads a bus directory (format in docs/simulated-bus.md). On a malformed
    // bus returns null and sets `error` to a message naming the file and line.
    static std::shared_ptr<SimBus> load(const std::string& directory, std::string& error);

    // Opens sessions on this bus; every open, request and close is logged.
    // Each session shares ownership of the bus, so the bus itself must be
    // owned by a shared_ptr (load() gives one; else use std::make_shared).
    platform::BusOpener opener();

    SimBusModel& model() { return model_; }
    const std::vector<LoggedRequest>& log() const { return log_; }
    void clearLog() { log_.clear(); }

private:
    friend class SimSession;
    SimBusModel model_;
    std::vector<LoggedRequest> log_;
};

}  // namespace vantrel::sim
