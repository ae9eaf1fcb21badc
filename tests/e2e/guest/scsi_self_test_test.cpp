// Runs inside the e2e guest as an ordinary user, from scsi_self_test.sh: the
// programmed healthy SCSI disk's self-tests started and aborted from the
// window's context menu through the real pkexec, and its self-test log dialog,
// against smartctl -l selftest -d scsi taken by root on the same node.

#include "app/drive_log_dialog.h"
#include "app_harness.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

namespace vantrel::testing {
namespace {

using Strings = std::vector<std::string>;

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// smartctl -j -l selftest -d scsi of the disk, taken now by root (this user
// may not open the node), kept as OUT/NAME.json.
QJsonObject smartctlNow(const std::string& name)
{
    const std::string out = env("VANTREL_E2E_OUT");
    const std::string request = out + "/smartctl-selftest";
    std::ofstream(request + ".tmp") << name << '\n';
    std::rename((request + ".tmp").c_str(), request.c_str());
    for (int i = 0; i < 600 && std::ifstream(request); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(std::ifstream(request)) << "nobody ran smartctl";
    QFile file(QString::fromStdString(out + "/" + name + ".json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    const QJsonObject smartctl = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_FALSE(smartctl.isEmpty()) << name;
    return smartctl;
}

// The words the dialog gives smartctl's test codes and results.
const std::map<int, std::string> kTests{{1, "Background short"}, {2, "Background extended"}};
const std::map<int, std::string> kResults{{0, "Completed"}, {1, "Aborted by the host"}, {15, "In progress"}};
constexpr int kInProgress = 15;

struct LogEntry {
    int code = 0, result = 0;
};

// smartctl's entries, newest first, as scsi_self_test_0, _1, ...
std::vector<LogEntry> entriesOf(const QJsonObject& smartctl)
{
    std::vector<LogEntry> entries;
    for (int k = 0; smartctl.contains(QString("scsi_self_test_%1").arg(k)); ++k) {
        const QJsonObject entry = smartctl[QString("scsi_self_test_%1").arg(k)].toObject();
        entries.push_back({entry["code"].toObject()["value"].toInt(), entry["result"].toObject()["value"].toInt()});
    }
    return entries;
}

// The dialog's first four columns as smartctl -l selftest reads the same
// page: its Num (the entries counted from 1, newest first), test, status and
// power-on hours.
std::vector<Row> smartctlRows(const QJsonObject& smartctl)
{
    std::vector<Row> rows;
    for (int k = 0; smartctl.contains(QString("scsi_self_test_%1").arg(k)); ++k) {
        const QJsonObject entry = smartctl[QString("scsi_self_test_%1").arg(k)].toObject();
        const int code = entry["code"].toObject()["value"].toInt();
        const int result = entry["result"].toObject()["value"].toInt();
        rows.push_back({std::to_string(k + 1), kTests.count(code) ? kTests.at(code) : "code " + std::to_string(code),
                        kResults.count(result) ? kResults.at(result) : "result " + std::to_string(result),
                        std::to_string(entry["power_on_time"].toObject()["hours"].toInt())});
    }
    return rows;
}

Strings column(const std::vector<Row>& rows, std::size_t index)
{
    Strings cells;
    for (const Row& row : rows)
        cells.push_back(index < row.size() ? row[index] : "");
    return cells;
}

std::vector<Row> withoutNumbers(std::vector<Row> rows)
{
    for (Row& row : rows)
        row.erase(row.begin());
    return rows;
}

class ScsiSelfTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (env("VANTREL_E2E_SCSI_NODE").empty())
            GTEST_SKIP() << "runs only inside the e2e guest, from scsi_self_test.sh";
        TForm1& f = app.form();
        for (int k = 0; k < f.lvwData->Items()->Count(); ++k) {
            const auto* data = f.lvwData->Items()->Item(k)->DataAs<DiskRowData>();
            if (data && data->drive.device == env("VANTREL_E2E_SCSI_NODE")) {
                row = k;
                position = data->drive.position;
            }
        }
        ASSERT_GE(row, 0) << "no row for " << env("VANTREL_E2E_SCSI_NODE");
    }

    // Opens the disk row's context menu as a right click does and reads its
    // self-test part (the history entries follow a separator).
    Strings contextMenu()
    {
        TForm1& f = app.form();
        f.lvwData->ContextPopup(f.lvwData->Items()->Item(row));
        Strings captions = AppHarness::captions(*f.popDrive->Items());
        f.popDrive->menu()->hide();
        captions.erase(std::find(captions.begin(), captions.end(), "-"), captions.end());
        return captions;
    }

    void click(const std::string& caption)
    {
        contextMenu();
        TForm1& f = app.form();
        for (int i = 0; i < f.popDrive->Items()->Count(); ++i)
            if (f.popDrive->Items()->Items(i)->Caption() == caption) {
                f.popDrive->Items()->Items(i)->Click();
                return;
            }
        ADD_FAILURE() << "no \"" << caption << "\" in the disk's menu";
    }

    // The self-test log dialog's rows (their first four cells) and status.
    std::pair<std::vector<Row>, std::string> shownLog()
    {
        std::pair<std::vector<Row>, std::string> shown;
        vcl::ScopedModalHandler handler([&](const vcl::ModalRequest& request) {
            auto* dialog = dynamic_cast<TfrmDriveLog*>(request.form);
            EXPECT_TRUE(dialog) << request.text;
            if (!dialog)
                return vcl::mrOk;
            for (Row cells : AppHarness::rowsOf(*dialog->lvwLog)) {
                cells.resize(std::min<std::size_t>(cells.size(), 4));
                shown.first.push_back(cells);
            }
            shown.second = dialog->StatusBar1->SimpleText();
            return vcl::mrOk;
        });
        click("Self-test log...");
        return shown;
    }

    // The menu offers what smartctl's newest entry allows, and the dialog
    // lists smartctl's entries in its order.
    void expectMenuAndLogMatch(const QJsonObject& smartctl)
    {
        const std::vector<LogEntry> entries = entriesOf(smartctl);
        Strings menu{"Start short self-test", "Start extended self-test"};
        const bool running = !entries.empty() && entries.front().result == kInProgress;
        if (running)
            menu.push_back("Abort self-test");
        menu.push_back("Self-test log...");
        // The healthy disk's pages 02h and 03h give bytes processed.
        menu.push_back("Drive statistics...");
        EXPECT_EQ(contextMenu(), menu) << QJsonDocument(smartctl).toJson().toStdString();
        const auto [rows, status] = shownLog();
        const std::vector<Row> expected = smartctlRows(smartctl);
        // Numbers apart, so that a wrong No. column does not hide the rest.
        EXPECT_EQ(column(rows, 0), column(expected, 0)) << "No.: the dialog's against smartctl's Num";
        EXPECT_EQ(withoutNumbers(rows), withoutNumbers(expected));
        EXPECT_EQ(status, running ? "Self-test in progress" : "");
    }

    AppHarness app{platform::BusOpener{}};
    int row = -1, position = -1;
};

TEST_F(ScsiSelfTests, ShortTestStartedFromTheMenuIsLoggedAsSmartctlReadsIt)
{
    const QJsonObject before = smartctlNow("before-short");
    const std::vector<LogEntry> was = entriesOf(before);
    ASSERT_FALSE(was.empty()) << "the healthy disk logs passed tests";
    expectMenuAndLogMatch(before);

    click("Start short self-test");
    EXPECT_EQ(app.status(), "Self-test started on drive " + std::to_string(position));
    EXPECT_TRUE(app.modals().empty()) << app.modals().front().text;

    const QJsonObject after = smartctlNow("after-short");
    const std::vector<LogEntry> now = entriesOf(after);
    ASSERT_EQ(now.size(), std::min<std::size_t>(was.size() + 1, 20)) << QJsonDocument(after).toJson().toStdString();
    EXPECT_EQ(now.front().code, 1);
    EXPECT_EQ(now.front().result, 0);
    expectMenuAndLogMatch(after);
}

// The disk keeps its extended test running: the menu offers to abort it, and
// the abort turns the newest entry into one aborted by the host.
TEST_F(ScsiSelfTests, ExtendedTestInProgressIsAbortedFromTheMenu)
{
    const std::size_t was = entriesOf(smartctlNow("before-extended")).size();
    click("Start extended self-test");
    EXPECT_EQ(app.status(), "Self-test started on drive " + std::to_string(position));

    const QJsonObject running = smartctlNow("extended-running");
    std::vector<LogEntry> now = entriesOf(running);
    ASSERT_EQ(now.size(), std::min<std::size_t>(was + 1, 20)) << QJsonDocument(running).toJson().toStdString();
    EXPECT_EQ(now.front().code, 2);
    EXPECT_EQ(now.front().result, kInProgress);
    expectMenuAndLogMatch(running);

    click("Abort self-test");
    EXPECT_EQ(app.status(), "Self-test aborted on drive " + std::to_string(position));
    EXPECT_TRUE(app.modals().empty()) << app.modals().front().text;

    const QJsonObject aborted = smartctlNow("extended-aborted");
    now = entriesOf(aborted);
    ASSERT_EQ(now.size(), std::min<std::size_t>(was + 1, 20)) << QJsonDocument(aborted).toJson().toStdString();
    EXPECT_EQ(now.front().code, 2);
    EXPECT_EQ(now.front().result, 1);
    expectMenuAndLogMatch(aborted);
}

}  // namespace
}  // namespace vantrel::testing
