// The history dialog's table as a screen reader reads it equals the store:
// for each NVMe drive of a store, the window (on simulated drives with the
// store's serials and models) opens the history of Data Units Written, and
// the table's cells read over AT-SPI are the store's times and exact values.
// The store is VANTREL_E2E_HISTORY_STORE when set (the one the e2e guest's
// report runs wrote from real NVMe drives), else one written here.

#include "accessible_cells.h"

#include "app/Unit1.h"
#include "app/drive_history.h"
#include "app/startup.h"
#include "display_helpers.h"
#include "history/reader.h"
#include "history/writer.h"
#include "modal_window.h"
#include "platform/nvme.h"
#include "program_application.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>

#include <cstdlib>
#include <cstring>

namespace vantrel::testing {
namespace {

// Covers the whole run, shared by all drives of the store, not each drive on its own.
constexpr int kRunTimeoutMs = 120'000;
constexpr BYTE kDataWritten = 0x07;

// Writes two NVMe drives with three runs each and returns the path. Failures are recorded without
// stopping, so the path is returned even then.
std::string writeOwnStore(const TempDir& dir)
{
    const std::string path = dir / "history.sqlite3";
    std::string error;
    const auto writer = history::Writer::open(path, error);
    EXPECT_TRUE(writer) << error;
    // Running totals: 1200, 9392 and 25776.
    const std::uint64_t written[] = {1200, 1200 + 8192, 1200 + 8192 + 16384};
    for (int run = 0; run < 3; ++run) {
        history::DriveSnapshot a;
        a.serial = "E2E0000000000001";
        a.kind = history::DriveKind::Nvme;
        a.model = "QEMU NVMe Ctrl";
        a.nvme = {{kDataWritten, {written[run], 0}}};
        history::DriveSnapshot b = a;
        b.serial = "E2E0000000000002";
        // The last run stores {77328, 1}, which is 2^64 + 77328, or 18446744073709628944. A table
        // that dropped the upper half would show 77328 and fail.
        b.nvme = {{kDataWritten, {written[run] * 3, run == 2 ? 1u : 0u}}};  // past 64 bits in the last run
        if (writer) {
            // Each run gets its own time, 2 later than the one before, so the three points stay
            // distinct.
            EXPECT_TRUE(writer->append({1793620800 + run * 2, {a, b}}, error)) << error;
        }
    }
    return path;
}

void putText(std::array<BYTE, nvme::IDENTIFY_SIZE>& block, nvme::TextField field, const std::string& text)
{
    // The field is filled with spaces first, so a shorter text ends in padding and no terminator
    // is written. A longer text is cut at the field's length and cannot spill into the next field.
    std::memset(block.data() + field.offset, ' ', field.length);
    std::memcpy(block.data() + field.offset, text.data(), std::min(text.size(), field.length));
}

// An NVMe drive for each of the store's, at positions 0, 1, ...
std::shared_ptr<sim::SimBus> busLike(const std::vector<history::DriveInfo>& drives)
{
    sim::SimBusModel model{};
    std::size_t position = 0;
    for (const history::DriveInfo& info : drives) {
        sim::SimDrive d;
        d.nvme = true;
        putText(d.nvmeIdentify, nvme::SERIAL_NUMBER, info.serial);
        putText(d.nvmeIdentify, nvme::MODEL_NUMBER, info.model);
        putText(d.nvmeIdentify, nvme::FIRMWARE_REVISION, info.firmware);
        // The position follows the order of the list, which the test relies on when it picks a
        // drive by index. More drives than the model has places make at() throw.
        model.drives.at(position++) = d;
    }
    return std::make_shared<sim::SimBus>(std::move(model));
}

// The store's series as the table should read: time, then value.
std::vector<std::vector<QString>> storedRows(const history::Reader& reader, const std::string& serial)
{
    // Times and values go through the program's own formatting functions, so the test compares
    // which data arrives, not how it is written. A failed read is recorded and gives no rows.
    std::string error;
    const auto series = reader.nvmeSeries(serial, kDataWritten, error);
    EXPECT_TRUE(series) << error;
    std::vector<std::vector<QString>> rows;
    if (series)
        for (const history::NvmePoint& p : series->points)
            rows.push_back({QString::fromStdString(app::timeText(p.time)),
                            QString::fromStdString(drive::decimalText(p.value))});
    return rows;
}

// Cuts the flat cell list into rows, relying on cells arriving row by row. With two columns, the
// cells t1, v1, t2, v2 become {t1, v1} and {t2, v2}.
std::vector<std::vector<QString>> tableRows(const std::vector<AccessibleCell>& cells, std::size_t columns)
{
    std::vector<std::vector<QString>> rows;
    std::vector<QString> row;
    for (const AccessibleCell& cell : cells) {
        // Counting a header cell would shift every later value into the wrong column.
        if (cell.role.contains("header"))
            continue;
        row.push_back(cell.name);
        if (row.size() == columns) {
            rows.push_back(row);
            row.clear();
        }
    }
    EXPECT_TRUE(row.empty()) << "a row cut short";
    return rows;
}

TEST(AccessibleHistory, DialogTableEqualsTheStore)
{
    TempDir dir;
    const char* given = std::getenv("VANTREL_E2E_HISTORY_STORE");
    // A variable that is set but empty counts as unset. The folder of the store written here
    // belongs to `dir`, which lives until the test ends.
    const std::string store = given && *given ? given : writeOwnStore(dir);
    std::string error;
    const auto reader = history::Reader::open(store, error);
    ASSERT_TRUE(reader) << error;
    auto drives = reader->drives(error);
    ASSERT_TRUE(drives) << error;
    // After this, index k means the same drive in this list, on the simulated bus and in the drive
    // menu.
    std::erase_if(*drives, [](const history::DriveInfo& d) { return d.kind != history::DriveKind::Nvme; });
    ASSERT_FALSE(drives->empty()) << "no NVMe drive in " << store;

    // Copied into a string, because the setenv below may invalidate the text getenv points to.
    const std::string saved = std::getenv("VANTREL_HISTORY") ? std::getenv("VANTREL_HISTORY") : "";
    ::setenv("VANTREL_HISTORY", store.c_str(), 1);
    const auto bus = busLike(*drives);
    platform::ScopedPlatform platform(bus->opener());
    ProgramApplication application;
    startUp(VANTREL_BUILD_HELP_FILE);

    application.run(
        [&] {
            for (std::size_t k = 0; k < drives->size(); ++k) {
                const history::DriveInfo& info = (*drives)[k];
                SCOPED_TRACE(info.serial);
                Form1->popDisks->Items()->Items(static_cast<int>(k))->Click();
                settle(100);
                // Looks for the row of kDataWritten by its caption, the two-digit form "07".
                vcl::TListItem* row = nullptr;
                for (int i = 0; i < Form1->lvwData->Items()->Count(); ++i)
                    if (Form1->lvwData->Items()->Item(i)->Caption() == "07")
                        row = Form1->lvwData->Items()->Item(i);
                // Inside the lambda a failed assertion leaves only the lambda: the remaining
                // drives are skipped, but the variable is still restored below.
                ASSERT_TRUE(row);
                Form1->lvwData->ContextPopup(row);
                vcl::TMenuItem* entry = nullptr;
                for (int i = 0; i < Form1->popDrive->Items()->Count(); ++i)
                    if (Form1->popDrive->Items()->Items(i)->Caption() == "History of Data Units Written...")
                        entry = Form1->popDrive->Items()->Items(i);
                // Hidden before the assertion, so a missing entry does not leave the popup open.
                Form1->popDrive->menu()->hide();
                ASSERT_TRUE(entry);
                // Drops trailing padding to match the dialog's title. For a model of spaces only,
                // npos + 1 wraps to 0 and the result is empty.
                const std::string model = info.model.substr(0, info.model.find_last_not_of(' ') + 1);
                const QString title = QString::fromStdString("History: Data Units Written - " + model);
                std::vector<AccessibleCell> cells;
                // The cells are read while the dialog is open, and its title limits the search to
                // that window, leaving out the main window's own list.
                inspectModalWindow([&] { entry->Click(); }, [&](QWidget*) { cells = accessibleCells(title); });
                const auto expected = storedRows(*reader, info.serial);
                // Without this, an empty series and an empty table would count as equal.
                EXPECT_GE(expected.size(), 1u);
                EXPECT_EQ(tableRows(cells, 2), expected);
            }
        },
        kRunTimeoutMs);
    ::setenv("VANTREL_HISTORY", saved.c_str(), 1);
}

}  // namespace
}  // namespace vantrel::testing
