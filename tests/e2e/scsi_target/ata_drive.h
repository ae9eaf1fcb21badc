#pragma once
// A SATA drive emulated behind the SAT layer: ATA PASS-THROUGH (16) and (12)
// answered from the scenario's ata-drive with the data, registers and sense
// a SAT layer returns, for drives QEMU cannot make (an SSD with a Device
// Statistics log).

#include "disk.h"
#include "scenario.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vantrel::scsi_target {

// The registers a pass-through CDB carries to the drive.
struct AtaInputs {
    std::uint16_t features = 0;
    std::uint16_t count = 0;
    std::uint64_t lba = 0;  // 48 bits
    std::uint8_t device = 0;
    std::uint8_t command = 0;
};

// The registers the drive leaves, as the ATA Status Return descriptor holds them.
struct AtaOutputs {
    std::uint8_t error = 0;
    std::uint16_t count = 0;
    std::uint64_t lba = 0;
    std::uint8_t device = 0;
    std::uint8_t status = 0;
};

class EmulatedAtaDrive : public AtaForwarder {
public:
    using Block = std::array<std::uint8_t, 512>;

    // The scenario must hold an ata-drive; the drive takes the disk's
    // capacity, block size, rotation rate and form factor as its own.
    explicit EmulatedAtaDrive(const Scenario& scenario);

    Reply forward(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                  std::size_t transferLength) override;

private:
    struct Completion {
        bool aborted = false;
        std::vector<std::uint8_t> data;  // data-in
        AtaOutputs outputs;
    };

    Completion run(const AtaInputs& in) const;
    Completion smart(const AtaInputs& in) const;
    Completion readLogExt(const AtaInputs& in) const;
    // The whole log at an address, empty when this drive does not serve it
    // through that command.
    std::span<const std::uint8_t> servedLog(std::uint8_t address, bool generalPurpose) const;

    AtaDrive drive_;
    Block identify_{};
    Block smartData_{};
    Block thresholds_{};
    Block smartLogDirectory_{};
    Block gplDirectory_{};
    std::vector<std::uint8_t> statistics_;  // log 04h, whole pages; empty without statistics
};

}  // namespace vantrel::scsi_target
