#pragma once
// Drive nodes without drives for the bus's tests: a pass-through node that
// records every block it gets and answers as the kernel would, and an NVMe
// controller that records its admin commands and serves fixed bytes.

#include "platform/linux/nvme_device.h"
#include "platform/nvme.h"
#include "platform/linux/pass_through.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vantrel::linuxdev::test {

using Bytes = std::vector<std::uint8_t>;

template <class Cdb>
Bytes bytesOf(const Cdb& cdb)
{
    return Bytes(cdb.begin(), cdb.end());
}

// What SG_IO reports for a block: its statuses and the sense written.
struct Answer {
    int ioctlResult = 0;
    std::uint8_t scsiStatus = 0x00;
    Bytes sense = {};
};

inline Answer done()
{
    return {};
}
// ILLEGAL REQUEST, INVALID COMMAND OPERATION CODE: a bridge that does not
// know the form.
inline Answer formRefused()
{
    return {0, 0x02, {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0}};
}
// ABORTED COMMAND with ERR in the returned status: the drive's own error.
inline Answer driveError()
{
    return {0, 0x02, {0x72, 0x0B, 0x00, 0x00, 0, 0, 0, 14, 0x09, 0x0C, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0x51}};
}
inline Answer transportFailure()
{
    return {-1};
}
// A clean completion that carries the registers: RECOVERED ERROR 00/1D.
inline Answer registersIn(Bytes sense)
{
    return {0, 0x02, std::move(sense)};
}

struct Sent {
    Bytes cdb;
    std::size_t dataSize;
};

// Answers each block by `script` (done when none), filling a data-in area
// with 0x5A when the block went through.
class FakeNode : public PassThroughDevice {
public:
    using Script = std::function<Answer(std::span<const std::uint8_t> cdb)>;

    explicit FakeNode(std::vector<Sent>& sent, Script script = {}) : sent_(sent), script_(std::move(script)) {}

    SgOutcome send(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> dataIn,
                   std::span<std::uint8_t> sense) override
    {
        sent_.push_back({Bytes(cdb.begin(), cdb.end()), dataIn.size()});
        const Answer answer = script_ ? script_(cdb) : done();
        if (answer.ioctlResult == 0 && answer.scsiStatus == 0x00)
            std::fill(dataIn.begin(), dataIn.end(), 0x5A);
        const std::size_t written = std::min(answer.sense.size(), sense.size());
        std::copy_n(answer.sense.begin(), written, sense.begin());
        constexpr std::uint16_t kDriverSense = 0x08;
        return {answer.ioctlResult, answer.scsiStatus, 0, written ? kDriverSense : std::uint16_t{0},
                std::span<const std::uint8_t>(sense.data(), written)};
    }

private:
    std::vector<Sent>& sent_;
    Script script_;
};

// The opcodes of the blocks sent, "85 A1": reads well in a failure message.
inline std::string opcodesOf(const std::vector<Sent>& sent)
{
    std::string text;
    for (const Sent& s : sent) {
        static const char* const kHex = "0123456789ABCDEF";
        if (!text.empty())
            text += ' ';
        text += kHex[s.cdb.at(0) >> 4];
        text += kHex[s.cdb.at(0) & 0xF];
    }
    return text;
}

// An NVMe controller: the commands it got, in order, and what it answers:
// each byte of Identify Controller distinct, the health log all 0x77.
struct FakeController : NvmeAdminDevice {
    explicit FakeController(std::vector<platform::NvmeAdminCommand>& got, bool fails = false) : got_(got), fails_(fails)
    {
    }
    bool admin(const platform::NvmeAdminCommand& command, std::span<std::uint8_t> data) override
    {
        got_.push_back(command);
        // Written even when it fails, as a controller may have done.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = command.opcode == nvme::ADMIN_IDENTIFY ? static_cast<std::uint8_t>(i * 5 + 3) : std::uint8_t{0x77};
        return !fails_;
    }

private:
    std::vector<platform::NvmeAdminCommand>& got_;
    bool fails_;
};

}  // namespace vantrel::linuxdev::test
