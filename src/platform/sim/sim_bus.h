#pragma once
// The simulated drive bus: stored blocks served as if from drives at their
// positions (0 to 31), for tests and demos. It records every request it
// receives, so a test can check the exact typed requests and their order, and
// traces those that reach a drive to VANTREL_SIM_TRACE. Sessions may be used
// from several threads at once, as drives are read side by side.

#include "platform/ata.h"
#include "platform/drive_bus.h"
#include "platform/nvme.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::sim {

// The requests a simulated drive can be told to refuse, by their ATA names.
// An NVMe controller takes `Identify` as Identify Controller and `ReadData`
// as its health log (docs/simulated-bus.md).
// A SCSI disk's requests: Identify is INQUIRY and its VPD pages, ReadLog is
// LOG SENSE, and the three below.
enum class Request {
    Enable,
    Identify,
    ReadData,
    ReadThresholds,
    ReturnStatus,
    CheckPowerMode,
    ReadLog,
    SelfTest,
    ModeSense,
    RequestSense,
    ReadDefects,
    ReadLogExt,
};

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
    // The Device Statistics log (04h), pages 00h on; none when
    // `statisticsPages` is 0. Both log directories list it; READ LOG EXT is
    // taken only when `identify` says General Purpose logging is supported.
    std::array<BYTE, ata::SECTOR_SIZE * ata::LOG_DEVICE_STATISTICS_MAX_SECTORS> deviceStatistics{};
    BYTE statisticsPages = 0;
    // An NVMe controller answers its two admin commands with these, as stored.
    bool nvme = false;
    std::array<BYTE, nvme::IDENTIFY_SIZE> nvmeIdentify{};
    std::array<BYTE, nvme::HEALTH_LOG_SIZE> nvmeHealth{};
    std::vector<Request> failing;  // requests this drive refuses
    bool thresholdsExceeded = false;  // what SMART RETURN STATUS says
    // Standby and idle last until a command other than CHECK POWER MODE
    // reaches the drive; the bus then keeps it Active.
    PowerMode power = PowerMode::Active;
    // A disk in a USB enclosure, and the enclosure's SCSI texts as sysfs
    // would give them.
    bool usb = false;
    PassThrough passThrough = PassThrough::Sixteen;
    std::string scsiVendor, scsiModel, scsiRev;
    // The number of its node; zero: the bus numbers it by the position it
    // is at when the bus is made, and the number stays with the drive when
    // a test moves it.
    std::uint64_t deviceNumber = 0;
    // A SCSI disk (scsiVendor, scsiModel, scsiRev are its INQUIRY texts):
    // its serial (VPD 80h), each log page it lists as the disk sends it,
    // mode page 1Ch's answer to MODE SENSE(6), the exception REQUEST SENSE
    // tells, and its grown defects. A self-test it is sent changes nothing:
    // what its page 10h shows is what the model says.
    bool scsi = false;
    std::string scsiSerial, transport;
    std::vector<std::vector<BYTE>> logPages;
    std::vector<BYTE> ieModePage;  // the page itself (1Ch, length, flags, MRIE, ...); empty: refused
    BYTE senseAsc = 0, senseAscq = 0;
    std::uint32_t grownDefects = 0;
    // Unit attentions pending (a reset, changed mode parameters): each fails
    // the next SCSI command with sense key 6 and is then cleared.
    int unitAttentions = 0;

    bool fails(Request request) const;
    platform::DriveKind kind() const;
};

struct SimBusModel {
    bool openable = true;      // false: CreateFileA fails
    bool versionFails = false; // the bus cannot tell its drives (GET VERSION fails)
    std::array<std::optional<SimDrive>, ata::MAX_DRIVE_POSITIONS> drives;  // index = drive position
};

// One request as the bus received it.
struct LoggedRequest {
    enum class Kind { Open, Map, Ata, Nvme, Scsi, Close };
    Kind kind = Kind::Ata;
    platform::DeviceOpenRequest open{};  // Kind::Open
    int position = -1;                   // Kind::Ata and Kind::Nvme
    platform::AtaCommand ata{};          // Kind::Ata
    platform::NvmeAdminCommand nvme{};   // Kind::Nvme
    platform::ScsiCommand scsi{};        // Kind::Scsi
    std::size_t dataSize = 0;            // Kind::Ata and Kind::Nvme: the data area as given
    bool operator==(const LoggedRequest& other) const;
};

// The kernel device name the bus gives the drive at `position`: "sim0" to "sim31".
std::string kernelName(int position);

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

    // The drives as they are now (a drive woken by a command shows Active).
    // Change it only while no session is at work on another thread.
    SimBusModel& model() { return model_; }
    // A copy: sessions on other threads may be adding to it.
    std::vector<LoggedRequest> log() const;
    void clearLog();

private:
    friend class SimSession;
    mutable std::mutex mutex_;  // the model's power states and the log
    SimBusModel model_;
    std::vector<LoggedRequest> log_;
};

}  // namespace vantrel::sim
