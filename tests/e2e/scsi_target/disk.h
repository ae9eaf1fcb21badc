#pragma once
// A SCSI disk that answers from a scenario: the commands a disk driver sends
// on attach and those health readers send, nothing that writes.

#include "scenario.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace vantrel::scsi_target {

constexpr std::uint8_t kStatusGood = 0x00;
constexpr std::uint8_t kStatusCheckCondition = 0x02;

constexpr std::uint8_t kSenseNoSense = 0x0;
constexpr std::uint8_t kSenseRecoveredError = 0x1;
constexpr std::uint8_t kSenseNotReady = 0x2;
constexpr std::uint8_t kSenseIllegalRequest = 0x5;
constexpr std::uint8_t kSenseAbortedCommand = 0xB;

struct Reply {
    std::uint8_t status = kStatusGood;
    std::vector<std::uint8_t> sense;
    std::vector<std::uint8_t> data;  // data-in, never longer than the initiator takes
};

// The CDB's length by its group code; 0 for the groups no command here uses.
std::size_t cdbLength(std::uint8_t opcode);

// Fixed-format sense data; fieldPointer >= 0 adds the CDB byte at fault.
std::vector<std::uint8_t> fixedSense(SenseCode code, int fieldPointer = -1);

// ATA PASS-THROUGH for a SATA disk behind a SAT layer: sent on to a real
// disk, its answer returned as it came.
class AtaForwarder {
public:
    virtual ~AtaForwarder() = default;
    virtual Reply forward(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                          std::size_t transferLength) = 0;
};

class Disk {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit Disk(Scenario scenario, AtaForwarder* forwarder = nullptr, Clock clock = std::chrono::steady_clock::now);

    // dataOut holds what the initiator sent; transferLength is the size of
    // its buffer either way.
    Reply execute(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut, std::size_t transferLength);

    const Scenario& scenario() const { return scenario_; }

private:
    Reply dispatch(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut, std::size_t transferLength);
    Reply inquiry(std::span<const std::uint8_t> cdb) const;
    std::vector<std::uint8_t> standardInquiry() const;
    bool vpdPage(std::uint8_t page, std::vector<std::uint8_t>& out) const;
    std::vector<std::uint8_t> deviceIdentification() const;
    Reply readCapacity10() const;
    Reply serviceActionIn(std::span<const std::uint8_t> cdb) const;
    Reply modeSense(std::span<const std::uint8_t> cdb) const;
    Reply logSense(std::span<const std::uint8_t> cdb);
    std::vector<std::uint8_t> supportedLogPages(bool withSubpages) const;
    Reply requestSense(std::span<const std::uint8_t> cdb) const;
    Reply readDefectData(std::span<const std::uint8_t> cdb) const;
    Reply sendDiagnostic(std::span<const std::uint8_t> cdb);
    Reply read(std::uint64_t lba, std::uint32_t blocks, std::size_t transferLength) const;
    Reply reportLuns() const;
    void finishSelfTest();
    void logSelfTest(std::uint8_t code, std::uint8_t result);
    std::uint16_t powerOnHours() const;

    Scenario scenario_;
    AtaForwarder* forwarder_;
    Clock clock_;
    bool selfTestRunning_ = false;
    std::chrono::steady_clock::time_point selfTestEnds_;
};

}  // namespace vantrel::scsi_target
