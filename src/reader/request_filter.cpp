#include "reader/request_filter.h"

#include "platform/ata.h"
#include "platform/nvme.h"
#include "platform/scsi.h"

#include <algorithm>
#include <array>

namespace vantrel::reader {
namespace {

using platform::AtaCommand;
using platform::AtaTransfer;
using platform::DriveKind;
using platform::NvmeAdminCommand;

enum class Target {
    AtaDisk,  // a kind that takes ATA commands, ATAPI excepted
    Atapi,
};

// The reader's own list of what it lets reach a drive, every register
// written out. It is not taken from the program's named commands: one
// changed there later must not widen what the privileged side sends without
// a change here.
struct Allowed {
    AtaCommand command;
    AtaCommand program;  // the named command it stands for
    Target target;
    bool selfTestOnly = false;  // changes what the drive does
};

constexpr auto kNone = AtaTransfer::None;
constexpr auto kBack = AtaTransfer::RegistersBack;
constexpr auto kIn = AtaTransfer::DataIn;

// SMART READ LOG of `sectors` sectors from page 0 of a log.
constexpr Allowed smartLog(std::uint8_t address, std::uint8_t sectors)
{
    return {{0xB0, 0xD5, sectors, address, 0x4F, 0xC2, 0xA0, kIn, sectors}, ata::smartReadLog(address, sectors),
            Target::AtaDisk};
}
// READ LOG EXT (48-bit) of one page of a log.
constexpr Allowed extLog(std::uint8_t address, std::uint8_t page)
{
    return {{0x2F, 0x00, 1, address, page, 0x00, 0xA0, kIn, 1, true}, ata::readLogExt(address, page), Target::AtaDisk};
}

constexpr std::array<Allowed, 31> kAllowed{{
    {{0xEC, 0x00, 1, 0x01, 0x00, 0x00, 0xA0, kIn, 1}, ata::identifyDevice(), Target::AtaDisk},
    {{0xA1, 0x00, 1, 0x01, 0x00, 0x00, 0xA0, kIn, 1}, ata::identifyDevice(true), Target::Atapi},
    {{0xB0, 0xD8, 1, 0x01, 0x4F, 0xC2, 0xA0, kNone, 0}, ata::smartEnable(), Target::AtaDisk},
    {{0xB0, 0xD0, 1, 0x01, 0x4F, 0xC2, 0xA0, kIn, 1}, ata::smartReadData(), Target::AtaDisk},
    {{0xB0, 0xD1, 1, 0x01, 0x4F, 0xC2, 0xA0, kIn, 1}, ata::smartReadThresholds(), Target::AtaDisk},
    {{0xB0, 0xDA, 1, 0x01, 0x4F, 0xC2, 0xA0, kBack, 0}, ata::smartReturnStatus(), Target::AtaDisk},
    {{0xE5, 0x00, 0, 0x00, 0x00, 0x00, 0xA0, kBack, 0}, ata::checkPowerMode(), Target::AtaDisk},
    // SMART READ LOG of the summary error log (01h) and the self-test log (06h).
    {{0xB0, 0xD5, 1, 0x01, 0x4F, 0xC2, 0xA0, kIn, 1}, ata::smartReadLog(0x01), Target::AtaDisk},
    {{0xB0, 0xD5, 1, 0x06, 0x4F, 0xC2, 0xA0, kIn, 1}, ata::smartReadLog(0x06), Target::AtaDisk},
    // The log directories, and the Device Statistics log (04h): by SMART READ
    // LOG its pages 00h-07h as 1 to 8 sectors from page 0, by READ LOG EXT
    // one of those pages.
    smartLog(0x00, 1), smartLog(0x04, 1), smartLog(0x04, 2), smartLog(0x04, 3), smartLog(0x04, 4),
    smartLog(0x04, 5), smartLog(0x04, 6), smartLog(0x04, 7), smartLog(0x04, 8),
    extLog(0x00, 0), extLog(0x04, 0), extLog(0x04, 1), extLog(0x04, 2), extLog(0x04, 3),
    extLog(0x04, 4), extLog(0x04, 5), extLog(0x04, 6), extLog(0x04, 7),
    // SMART EXECUTE OFF-LINE IMMEDIATE: short, extended, conveyance, abort.
    // Never a captive test, which holds the drive until it ends.
    {{0xB0, 0xD4, 0, 0x01, 0x4F, 0xC2, 0xA0, kNone, 0}, ata::smartExecuteOffline(0x01), Target::AtaDisk, true},
    {{0xB0, 0xD4, 0, 0x02, 0x4F, 0xC2, 0xA0, kNone, 0}, ata::smartExecuteOffline(0x02), Target::AtaDisk, true},
    {{0xB0, 0xD4, 0, 0x03, 0x4F, 0xC2, 0xA0, kNone, 0}, ata::smartExecuteOffline(0x03), Target::AtaDisk, true},
    {{0xB0, 0xD4, 0, 0x7F, 0x4F, 0xC2, 0xA0, kNone, 0}, ata::smartExecuteOffline(0x7F), Target::AtaDisk, true},
}};

constexpr bool sameAsProgram(const Allowed& a)
{
    const bool startsTest = a.command.command == ata::SMART
                            && a.command.features == ata::SMART_EXECUTE_OFFLINE_IMMEDIATE;
    return a.command == a.program && startsTest == a.selfTestOnly
           && (a.target == Target::Atapi) == (a.command.command == ata::IDENTIFY_PACKET_DEVICE);
}
// A command the program changes stops here rather than being refused at run time.
static_assert(std::all_of(kAllowed.begin(), kAllowed.end(), sameAsProgram),
              "the reader's allowed ATA commands must be the program's own");

constexpr std::array<NvmeAdminCommand, 2> kAllowedNvme{{
    {0x06, 0x00000000, 0x00000001, 4096},  // Identify, CNS 01h: the controller
    {0x02, 0xFFFFFFFF, 0x007F0002, 512},   // Get Log Page 02h of the whole controller, 128 dwords
}};
static_assert(kAllowedNvme[0] == nvme::identifyController() && kAllowedNvme[1] == nvme::healthLog(),
              "the reader's allowed NVMe commands must be the program's own");

bool reaches(Target target, DriveKind kind)
{
    return target == Target::Atapi ? kind == DriveKind::Atapi : platform::isAtaDisk(kind);
}

// A position as the program writes it: decimal, no sign, no leading zero.
std::optional<int> positionFrom(std::string_view text)
{
    if (text.empty() || text.size() > 2 || (text.size() == 2 && text[0] == '0'))
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value >= platform::kMaxPositions)
        return std::nullopt;
    return value;
}

// A device number as std::to_string writes it: decimal, no sign, no leading
// zero, no more than 64 bits.
std::optional<std::uint64_t> numberFrom(std::string_view text)
{
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::optional<ReaderRole> roleFromArguments(std::span<const std::string_view> arguments)
{
    if (arguments.size() == 1 && arguments[0] == "--read")
        return ReaderRole{};
    if (arguments.size() != 4 || arguments[0] != "--self-test")
        return std::nullopt;
    const auto position = positionFrom(arguments[1]);
    const auto device = numberFrom(arguments[2]);
    const auto serial = fromHexText(arguments[3]);
    if (!position || !device || !serial)
        return std::nullopt;
    return ReaderRole{true, {*position, *device, *serial}};
}

bool isProgramRequest(const AtaRequest& request, const platform::DriveMap& found, const ReaderRole& role)
{
    const DriveKind kind = found.at(request.position);
    return std::any_of(kAllowed.begin(), kAllowed.end(), [&](const Allowed& a) {
        if (a.selfTestOnly && (!role.selfTest || request.position != role.drive.position))
            return false;
        return a.command == request.command && reaches(a.target, kind);
    });
}

bool isProgramRequest(const ScsiRequest& request, const platform::DriveMap& found, const ReaderRole& role)
{
    if (found.at(request.position) != DriveKind::Scsi)
        return false;
    const platform::ScsiCommand& c = request.command;
    if (c == scsi::inquiry() || c == scsi::inquiryVpd(scsi::VPD_UNIT_SERIAL_NUMBER) || c == scsi::requestSense()
        || c == scsi::logSense(scsi::LOG_SUPPORTED_PAGES) || c == scsi::modeSense6(scsi::MODE_INFORMATIONAL_EXCEPTIONS)
        || c == scsi::modeSense10(scsi::MODE_INFORMATIONAL_EXCEPTIONS) || c == scsi::readDefectData12()
        || c == scsi::readDefectData10())
        return true;
    for (const std::uint8_t page : scsi::kHealthLogPages)
        if (c == scsi::logSense(page))
            return true;
    if (!role.selfTest || request.position != role.drive.position)
        return false;
    return c == scsi::sendDiagnostic(scsi::SELF_TEST_BACKGROUND_SHORT)
           || c == scsi::sendDiagnostic(scsi::SELF_TEST_BACKGROUND_EXTENDED)
           || c == scsi::sendDiagnostic(scsi::SELF_TEST_ABORT_BACKGROUND);
}

bool isProgramRequest(const NvmeRequest& request, const platform::DriveMap& found)
{
    return found.at(request.position) == DriveKind::Nvme
           && std::find(kAllowedNvme.begin(), kAllowedNvme.end(), request.command) != kAllowedNvme.end();
}

}  // namespace vantrel::reader
