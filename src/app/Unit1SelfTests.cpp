// Self-tests and the drive's own logs: the context menu of a disk row and of
// the SMART view, starting and aborting a test, the two log dialogs and the
// drive's statistics.

#include "app/ChannelHandle.h"
#include "app/Unit1.h"
#include "app/drive_log_dialog.h"
#include "platform/ata.h"
#include "platform/drive_bus.h"
#include "platform/scsi.h"
#include "vcl/modal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

using vantrel::drive::DriveRequest;

namespace {

namespace drive = vantrel::drive;
using drive::SelfTestKind;

// A tenth of a test takes a tenth of its polling time; looking twice in that
// time shows each step, and a few seconds apart at most keeps the reader idle.
int refreshIntervalMs(unsigned pollingMinutes)
{
    const unsigned seconds = std::clamp(pollingMinutes * 3u, 5u, 30u);
    return static_cast<int>(seconds * 1000u);
}

std::string minutes(unsigned count)
{
    return std::to_string(count) + " min";
}

// Why a drive gets no self-test entries; null for an ATA disk that can be
// asked (behind libata, a SCSI HBA or a USB enclosure that passes commands).
const char* noSelfTestsOn(vantrel::platform::DriveKind kind, bool passesNothing)
{
    using vantrel::platform::DriveKind;
    if (kind == DriveKind::Nvme)
        return "Self-tests and drive logs are not supported on NVMe drives";
    if (kind == DriveKind::Atapi)
        return "Self-tests and drive logs are not supported on ATAPI devices";
    if (kind == DriveKind::Scsi)
        return nullptr;
    if (passesNothing || !vantrel::platform::isAtaDisk(kind))
        return "Self-tests and drive logs cannot be reached through this enclosure";
    return nullptr;
}

// A SCSI disk's self-test: background, so the disk keeps serving while it runs.
BYTE scsiSelfTestCode(SelfTestKind kind)
{
    switch (kind) {
    case SelfTestKind::Extended: return vantrel::scsi::SELF_TEST_BACKGROUND_EXTENDED;
    case SelfTestKind::Abort: return vantrel::scsi::SELF_TEST_ABORT_BACKGROUND;
    default: return vantrel::scsi::SELF_TEST_BACKGROUND_SHORT;
    }
}

}  // namespace

std::optional<TForm1::MenuDrive> TForm1::contextDrive() const
{
    if (smartShown)
        return MenuDrive{currentDrive, smartKind, false, smartDeviceNumber, smartSerial};
    const vcl::TListItem* row = lvwData->Selected();
    const auto* disk = viewMode == vmVolumes || !row ? nullptr : row->DataAs<DiskRowData>();
    if (!disk)
        return std::nullopt;
    return MenuDrive{static_cast<BYTE>(disk->drive.position), disk->drive.kind, disk->drive.passesNothing,
                     disk->drive.deviceNumber, disk->drive.serial};
}

std::optional<std::vector<drive::ScsiSelfTest>> TForm1::readScsiSelfTests(BYTE drive)
{
    ChannelHandle channel(OpenSmartDevice());
    const auto bus = channel ? vantrel::platform::typedBusOf(channel.get()) : nullptr;
    if (!bus)
        return std::nullopt;
    const vantrel::platform::ScsiCommand command = vantrel::scsi::logSense(vantrel::scsi::LOG_SELF_TEST_RESULTS);
    std::vector<std::uint8_t> data(command.dataLength);
    const vantrel::platform::ScsiOutcome outcome = bus->scsiCommand(drive, command, data);
    if (!outcome.ok)
        return std::nullopt;
    drive::ScsiHealth health;
    drive::takeScsiLogPage(health, std::span<const std::uint8_t>(data).first(std::min(outcome.received, data.size())));
    return health.selfTests;
}

std::optional<vantrel::reading::DriveReading> TForm1::readDriveNow(BYTE drive, vantrel::platform::DriveKind kind)
{
    ChannelHandle channel(OpenSmartDevice());
    const auto bus = channel ? vantrel::platform::typedBusOf(channel.get()) : nullptr;
    if (!bus)
        return std::nullopt;
    return vantrel::reading::readDrive(*bus, drive, kind);
}

// A disk row has its listing's reading; the SMART view's drive is read anew.
void TForm1::addStatisticsEntry(const MenuDrive& target)
{
    const vcl::TListItem* row = smartShown ? nullptr : lvwData->Selected();
    const auto* listed = row ? row->DataAs<DiskRowData>() : nullptr;
    menuReadingListed = listed != nullptr;
    menuReading = listed ? std::optional(listed->drive) : readDriveNow(target.drive, target.kind);
    auto* item = new vcl::TMenuItem;
    if (menuReading && menuReading->asleep) {
        item->setCaption("Drive statistics: not read while the drive is asleep");
        item->setEnabled(false);
    } else if (menuReading && hasStatistics(*menuReading)) {
        item->setCaption("Drive statistics...");
        item->OnClick = vcl::bind(this, &TForm1::mnuDriveStatisticsClick);
    } else {
        item->setCaption("This drive gives no statistics");
        item->setEnabled(false);
    }
    popDrive->Items()->Add(item);
}

void TForm1::mnuDriveStatisticsClick(TObject*)
{
    // The listing's values may be hours old; those read as the menu opened are not.
    const auto now = menuReadingListed ? readDriveNow(menuDrive, menuKind) : menuReading;
    const bool fresh = now && !now->asleep && hasStatistics(*now);
    if (!fresh && !menuReading)
        return;
    TfrmDriveLog dialog(nullptr);
    dialog.showStatistics(fresh ? *now : *menuReading);
    if (!fresh)
        dialog.StatusBar1->setSimpleText("The drive could not be read now: these are the values of the listing.");
    dialog.ShowModal();
}

bool TForm1::readDriveSector(DriveRequest request, BYTE drive, std::span<BYTE, 512> sector)
{
    ChannelHandle channel(OpenSmartDevice());
    if (!channel)
        return false;
    SENDCMDINPARAMS command;
    std::memset(&command, 0, sizeof command);
    vantrel::drive::SectorResultBlock result{};
    if (!sendDriveRequest(channel.get(), &command, request, drive, 0, &result))
        return false;
    std::memcpy(sector.data(), result.bBuffer, sector.size());
    return true;
}

void TForm1::lvwDataContextPopup(TObject*)
{
    while (popDrive->Items()->Count() > 0)
        popDrive->Items()->Delete(0);
    const auto target = contextDrive();
    if (!target)
        return;
    menuDrive = target->drive;
    menuKind = target->kind;
    menuChoice = {target->drive, target->deviceNumber, target->serial};
    auto add = [this](const std::string& caption, void (TForm1::*handler)(TObject*)) {
        auto* item = new vcl::TMenuItem;
        item->setCaption(caption);
        if (handler)
            item->OnClick = vcl::bind(this, handler);
        else
            item->setEnabled(false);
        popDrive->Items()->Add(item);
    };
    const bool statistics = target->kind != vantrel::platform::DriveKind::Atapi && !target->passesNothing;
    if (const char* why = noSelfTestsOn(target->kind, target->passesNothing)) {
        add(why, nullptr);
        if (statistics)
            addStatisticsEntry(*target);
        addHistoryEntries();
        return;
    }
    if (target->kind == vantrel::platform::DriveKind::Scsi) {
        // No durations: a SCSI disk gives them in a mode page not read here.
        if (const auto tests = readScsiSelfTests(menuDrive)) {
            add("Start short self-test", &TForm1::mnuShortSelfTestClick);
            add("Start extended self-test", &TForm1::mnuExtendedSelfTestClick);
            if (!tests->empty() && tests->front().result == drive::kScsiSelfTestInProgress)
                add("Abort self-test", &TForm1::mnuAbortSelfTestClick);
            add("Self-test log...", &TForm1::mnuSelfTestLogClick);
        } else {
            add("This disk gives no self-test results", nullptr);
        }
        addStatisticsEntry(*target);
        addHistoryEntries();
        return;
    }
    std::array<BYTE, 512> data{};
    if (readDriveSector(DriveRequest::ReadData, menuDrive, data)) {
        const drive::SelfTestCapabilities caps = drive::decodeSelfTestCapabilities(data);
        struct Entry {
            SelfTestKind kind;
            const char* name;
            void (TForm1::*handler)(TObject*);
        };
        static constexpr Entry kEntries[] = {
            {SelfTestKind::Short, "short", &TForm1::mnuShortSelfTestClick},
            {SelfTestKind::Extended, "extended", &TForm1::mnuExtendedSelfTestClick},
            {SelfTestKind::Conveyance, "conveyance", &TForm1::mnuConveyanceSelfTestClick},
        };
        for (const Entry& entry : kEntries)
            if (caps.canRun(entry.kind))
                add(std::string("Start ") + entry.name + " self-test (" + minutes(*caps.minutesFor(entry.kind)) + ")",
                    entry.handler);
        if (caps.canRun(SelfTestKind::Abort) && drive::decodeExecutionStatus(data).running())
            add("Abort self-test", &TForm1::mnuAbortSelfTestClick);
    }
    add("Self-test log...", &TForm1::mnuSelfTestLogClick);
    add("Error log...", &TForm1::mnuErrorLogClick);
    addStatisticsEntry(*target);
    addHistoryEntries();
}

void TForm1::mnuShortSelfTestClick(TObject*)
{
    sendSelfTest(SelfTestKind::Short);
}

void TForm1::mnuExtendedSelfTestClick(TObject*)
{
    sendSelfTest(SelfTestKind::Extended);
}

void TForm1::mnuConveyanceSelfTestClick(TObject*)
{
    sendSelfTest(SelfTestKind::Conveyance);
}

void TForm1::mnuAbortSelfTestClick(TObject*)
{
    sendSelfTest(SelfTestKind::Abort);
}

void TForm1::sendSelfTest(SelfTestKind kind)
{
    const bool abort = kind == SelfTestKind::Abort;
    // A bus of its own: without privilege, a reader started for this drive
    // and this command, after the desktop asked for an administrator.
    const auto bus = vantrel::platform::openSelfTestBus(menuChoice);
    if (!bus) {
        vcl::ShowMessage(abort ? "The self-test was not aborted: permission was refused."
                               : "The self-test was not started: permission was refused.");
        return;
    }
    // A drive plugged in or out since the menu opened moves the others.
    if (const std::string why = vantrel::platform::notTheChosenDrive(*bus, menuChoice); !why.empty()) {
        vcl::ShowMessage((abort ? "The self-test was not aborted: " : "The self-test was not started: ") + why
                         + ". List the disks again and choose the drive anew.");
        return;
    }
    const bool sent = menuKind == vantrel::platform::DriveKind::Scsi
                          ? bus->scsiCommand(menuDrive, vantrel::scsi::sendDiagnostic(scsiSelfTestCode(kind)), {}).ok
                          : bus->ataCommand(menuDrive,
                                            vantrel::ata::smartExecuteOffline(
                                                drive::requestSpec(drive::selfTestRequest(kind)).sectorNumber),
                                            {})
                                .ok;
    if (!sent) {
        vcl::ShowMessage(abort ? "The drive did not abort the self-test." : "The drive did not start the self-test.");
        return;
    }
    setStatusText(abort ? "Self-test aborted on drive " + std::to_string(menuDrive)
                        : "Self-test started on drive " + std::to_string(menuDrive));
}

void TForm1::mnuSelfTestLogClick(TObject*)
{
    TfrmDriveLog dialog(nullptr);
    const BYTE drive = menuDrive;
    if (menuKind == vantrel::platform::DriveKind::Scsi) {
        auto refresh = [this, &dialog, drive] {
            const auto tests = readScsiSelfTests(drive);
            dialog.showScsiSelfTests(tests.value_or(std::vector<drive::ScsiSelfTest>{}));
            if (!tests)
                dialog.StatusBar1->setSimpleText("The disk did not return its self-test results.");
        };
        refresh();
        dialog.refreshEvery(refreshIntervalMs(0), refresh);
        dialog.ShowModal();
        return;
    }
    auto refresh = [this, &dialog, drive] {
        std::array<BYTE, 512> log{};
        std::array<BYTE, 512> data{};
        const bool logRead = readDriveSector(DriveRequest::ReadSelfTestLog, drive, log);
        std::optional<drive::SelfTestStatus> status;
        if (readDriveSector(DriveRequest::ReadData, drive, data))
            status = drive::decodeExecutionStatus(data);
        const drive::SelfTestLog decoded = drive::decodeSelfTestLog(log);
        dialog.showSelfTestLog(decoded, status);
        if (!logRead)
            dialog.StatusBar1->setSimpleText("The drive did not return its self-test log.");
        // Paced by the running test's polling time, as its log entry names it.
        const drive::SelfTestCapabilities caps = drive::decodeSelfTestCapabilities(data);
        const bool running = !decoded.entries.empty() && decoded.entries.front().status.running();
        const auto kind = static_cast<SelfTestKind>(running ? decoded.entries.front().type & 0x7F : 0x01);
        dialog.tmrRefresh->setInterval(refreshIntervalMs(caps.minutesFor(kind).value_or(caps.shortMinutes)));
    };
    refresh();
    dialog.refreshEvery(dialog.tmrRefresh->Interval(), refresh);
    dialog.ShowModal();
}

void TForm1::mnuErrorLogClick(TObject*)
{
    TfrmDriveLog dialog(nullptr);
    std::array<BYTE, 512> log{};
    const bool read = readDriveSector(DriveRequest::ReadErrorLog, menuDrive, log);
    dialog.showErrorLog(drive::decodeErrorLog(log));
    if (!read)
        dialog.StatusBar1->setSimpleText("The drive did not return its error log.");
    dialog.ShowModal();
}
