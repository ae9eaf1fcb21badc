#pragma once
// The SMART device as a bus of four drive positions, each served by a device
// that takes ATA PASS-THROUGH(16) commands.

#include "platform/drive_bus.h"
#include "platform/linux/pass_through.h"

#include <array>
#include <memory>

namespace vantrel::linuxata {

// One drive that carries out pass-through commands; SgDevice on a live system.
class PassThroughDevice {
public:
    virtual ~PassThroughDevice() = default;
    // `dataIn` is the data-in area, empty for a non-data command. True when
    // the drive completed the command without error.
    virtual bool execute(const Cdb16& cdb, std::span<std::uint8_t> dataIn) = 0;
};

class PassThroughBus final : public platform::DriveBus {
public:
    static constexpr int kPositions = 4;

    // Puts a device at drive position 0..3; an ATAPI device is flagged in the map.
    void attach(int position, bool atapi, std::unique_ptr<PassThroughDevice> device);
    bool empty() const;

    bool getVersion(GETVERSIONINPARAMS& version) override;
    bool sendCommand(DWORD controlCode, const SENDCMDINPARAMS& command, std::span<BYTE> data) override;

private:
    struct Slot {
        std::unique_ptr<PassThroughDevice> device;
        bool atapi = false;
    };
    std::array<Slot, kPositions> slots_;
};

}  // namespace vantrel::linuxata
