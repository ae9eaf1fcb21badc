#include "platform/chosen_drive.h"

#include "platform/ata.h"
#include "platform/nvme.h"
#include "platform/scsi.h"

#include <algorithm>

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace vantrel::platform {
namespace {

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view kBlanks(" \0", 2);
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// IDENTIFY DEVICE words 10-19, each word's high byte first.
std::optional<std::string> ataSerial(DriveBus& bus, int position)
{
    std::array<std::uint8_t, ata::SECTOR_SIZE> identify{};
    if (!bus.ataCommand(position, ata::identifyDevice(false), identify).ok)
        return std::nullopt;
    std::string serial;
    for (std::size_t at = 20; at < 40; at += 2) {
        serial += static_cast<char>(identify[at + 1]);
        serial += static_cast<char>(identify[at]);
    }
    return serial;
}

std::optional<std::string> scsiSerial(DriveBus& bus, int position)
{
    std::vector<std::uint8_t> page(scsi::VPD_SIZE);
    const ScsiOutcome outcome = bus.scsiCommand(position, scsi::inquiryVpd(scsi::VPD_UNIT_SERIAL_NUMBER), page);
    if (!outcome.ok)
        return std::nullopt;
    return scsi::unitSerial(std::span<const std::uint8_t>(page).first(std::min(outcome.received, page.size())));
}

// Identify Controller bytes 4-23.
std::optional<std::string> nvmeSerial(DriveBus& bus, int position)
{
    std::vector<std::uint8_t> identify(nvme::IDENTIFY_SIZE);
    if (!bus.nvmeAdmin(position, nvme::identifyController(), identify))
        return std::nullopt;
    return std::string(identify.begin() + 4, identify.begin() + 24);
}

class SelfTestsOnlyTo final : public DriveBus {
public:
    SelfTestsOnlyTo(std::unique_ptr<DriveBus> bus, ChosenDrive chosen) : bus_(std::move(bus)), chosen_(std::move(chosen))
    {
    }
    std::optional<DriveMap> driveMap() override { return bus_->driveMap(); }
    AtaOutcome ataCommand(int position, const AtaCommand& command, std::span<std::uint8_t> data) override
    {
        if (isSelfTestCommand(command)
            && (position != chosen_.position || !notTheChosenDrive(*bus_, chosen_).empty()))
            return {};
        return bus_->ataCommand(position, command, data);
    }
    bool nvmeAdmin(int position, const NvmeAdminCommand& command, std::span<std::uint8_t> data) override
    {
        return bus_->nvmeAdmin(position, command, data);
    }
    ScsiOutcome scsiCommand(int position, const ScsiCommand& command, std::span<std::uint8_t> data) override
    {
        if (isSelfTestCommand(command)
            && (position != chosen_.position || !notTheChosenDrive(*bus_, chosen_).empty()))
            return {};
        return bus_->scsiCommand(position, command, data);
    }
    KernelDrive kernelDrive(int position) override { return bus_->kernelDrive(position); }

private:
    std::unique_ptr<DriveBus> bus_;
    ChosenDrive chosen_;
};

}  // namespace

bool isSelfTestCommand(const AtaCommand& command)
{
    return command.command == ata::SMART && command.features == ata::SMART_EXECUTE_OFFLINE_IMMEDIATE;
}

bool isSelfTestCommand(const ScsiCommand& command)
{
    return command.cdb[0] == scsi::SEND_DIAGNOSTIC;
}

std::string notTheChosenDrive(DriveBus& bus, const ChosenDrive& chosen)
{
    const int position = chosen.position;
    const std::string at = "the drive at position " + std::to_string(position);
    const auto map = bus.driveMap();
    const DriveKind kind = map ? map->at(position) : DriveKind::None;
    if (kind == DriveKind::None)
        return "no drive is at position " + std::to_string(position) + " any more";
    if (!isAtaDisk(kind) && kind != DriveKind::Nvme && kind != DriveKind::Scsi)
        return at + " is no longer a disk that takes self-tests";
    const std::uint64_t number = bus.kernelDrive(position).deviceNumber;
    if (number != chosen.deviceNumber)
        return at + " is another device now (number " + std::to_string(number) + ", not "
               + std::to_string(chosen.deviceNumber) + ")";
    const auto serial = kind == DriveKind::Nvme   ? nvmeSerial(bus, position)
                        : kind == DriveKind::Scsi ? scsiSerial(bus, position)
                                                  : ataSerial(bus, position);
    if (!serial)
        return at + " did not say which drive it is";
    if (trimmed(*serial) != trimmed(chosen.serial))
        return at + " is another drive now (serial " + std::string(trimmed(*serial)) + ", not "
               + std::string(trimmed(chosen.serial)) + ")";
    return {};
}

std::unique_ptr<DriveBus> selfTestsOnlyTo(std::unique_ptr<DriveBus> bus, ChosenDrive chosen)
{
    if (!bus)
        return nullptr;
    return std::make_unique<SelfTestsOnlyTo>(std::move(bus), std::move(chosen));
}

}  // namespace vantrel::platform
