// Runs inside the e2e guest as an ordinary user with the drive reader (see
// ../run_guest.sh, --as reader, VANTREL_E2E_SMARTCTL_LOGS=1): self-tests
// started from the window's context menu through the real pkexec, and what
// the menu and the two log dialogs show, against smartctl run by root in the
// same guest before and after.

#include "app/drive_log_dialog.h"
#include "app_harness.h"
#include "tsv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>

#include <algorithm>
#include <chrono>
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

struct Disk {
    int position = -1;
    std::string node;  // sda, ...
};

// The guest's ATA disks with the drive numbers of docs/drive-positions.md:
// legacy IDE devices at 2 x channel + device, AHCI devices (CDs too) in the
// free numbers in port order.
std::vector<Disk> guestDisks()
{
    std::vector<TsvRecord> nodes = readTsv(env("VANTREL_E2E_NODES"));
    std::stable_sort(nodes.begin(), nodes.end(), [](const TsvRecord& a, const TsvRecord& b) {
        return std::make_pair(a.at("driver") == "ahci", std::stoi(a.at("ctrl_position")))
               < std::make_pair(b.at("driver") == "ahci", std::stoi(b.at("ctrl_position")));
    });
    std::vector<bool> taken(32, false);
    std::vector<Disk> disks;
    for (const TsvRecord& node : nodes) {
        int position = std::stoi(node.at("ctrl_position"));
        if (node.at("driver") == "ahci")
            position = static_cast<int>(std::find(taken.begin(), taken.end(), false) - taken.begin());
        taken.at(static_cast<std::size_t>(position)) = true;
        if (node.at("class") == "ata")
            disks.push_back({position, node.at("node")});
    }
    return disks;
}

// smartctl -c -l selftest -l error of every disk, taken now by the guest's
// root side (this user may not send the commands).
std::map<std::string, QJsonObject> smartctlNow()
{
    const std::string request = env("VANTREL_E2E_OUT") + "/smartctl-logs";
    std::ofstream(request).put('\n');
    for (int i = 0; i < 600 && std::ifstream(request); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(std::ifstream(request)) << "nobody ran smartctl";
    std::map<std::string, QJsonObject> oracle;
    for (const Disk& d : guestDisks()) {
        QFile file(QString::fromStdString(env("VANTREL_E2E_OUT") + "/smartctl-logs.d/" + d.node + ".json"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << d.node;
        oracle[d.node] = QJsonDocument::fromJson(file.readAll()).object();
        EXPECT_FALSE(oracle[d.node].isEmpty()) << d.node;
    }
    return oracle;
}

QJsonArray selfTestTable(const QJsonObject& smartctl)
{
    return smartctl["ata_smart_self_test_log"].toObject()["standard"].toObject()["table"].toArray();
}

int rowOf(AppHarness& app, int position)
{
    const std::vector<Row> rows = app.rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i][0] == "Drive " + std::to_string(position))
            return static_cast<int>(i);
    ADD_FAILURE() << "no row for drive " << position;
    return 0;
}

// Opens the context menu on a disk's row as a right click does, and reads its
// self-test part (the history entries follow a separator).
Strings contextMenu(AppHarness& app, int position)
{
    TForm1& f = app.form();
    f.lvwData->ContextPopup(f.lvwData->Items()->Item(rowOf(app, position)));
    Strings captions = AppHarness::captions(*f.popDrive->Items());
    f.popDrive->menu()->hide();
    captions.erase(std::find(captions.begin(), captions.end(), "-"), captions.end());
    return captions;
}

void click(AppHarness& app, int position, const std::string& caption)
{
    const Strings captions = contextMenu(app, position);
    TForm1& f = app.form();
    for (int i = 0; i < f.popDrive->Items()->Count(); ++i)
        if (f.popDrive->Items()->Items(i)->Caption() == caption) {
            f.popDrive->Items()->Items(i)->Click();
            return;
        }
    ADD_FAILURE() << "no \"" << caption << "\" in the menu of drive " << position;
}

struct ShownLog {
    std::vector<Row> rows;
    std::string status;
};

ShownLog showLog(AppHarness& app, int position, const std::string& which)
{
    ShownLog shown;
    vcl::ScopedModalHandler handler([&](const vcl::ModalRequest& request) {
        auto* dialog = dynamic_cast<TfrmDriveLog*>(request.form);
        EXPECT_TRUE(dialog) << request.text;
        if (!dialog)
            return vcl::mrOk;
        shown.rows = AppHarness::rowsOf(*dialog->lvwLog);
        shown.status = dialog->StatusBar1->SimpleText();
        return vcl::mrOk;
    });
    click(app, position, which);
    return shown;
}

// The rows smartctl -l selftest prints, in the dialog's six columns.
std::vector<Row> smartctlSelfTests(const QJsonObject& smartctl)
{
    std::vector<Row> rows;
    int number = 0;
    for (const QJsonValue& value : selfTestTable(smartctl)) {
        const QJsonObject entry = value.toObject();
        const QJsonObject status = entry["status"].toObject();
        rows.push_back({std::to_string(++number), entry["type"].toObject()["string"].toString().toStdString(),
                        status["string"].toString().toStdString(),
                        std::to_string(status["remaining_percent"].toInt()) + "%",
                        std::to_string(entry["lifetime_hours"].toInt()),
                        entry.contains("lba") ? std::to_string(entry["lba"].toVariant().toLongLong()) : "-"});
    }
    return rows;
}

class SelfTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (env("VANTREL_E2E").empty() || env("VANTREL_E2E_SMARTCTL_LOGS") != "1")
            GTEST_SKIP() << "runs only inside the e2e guest, with smartctl's logs served";
    }
    static bool startGranted()
    {
        const std::string verdict = env("VANTREL_E2E_POLKIT_SELF_TEST");
        return (verdict.empty() ? env("VANTREL_E2E_POLKIT") : verdict) == "grant";
    }
};

// The menu names the tests smartctl -c says the drive can run, with its
// polling times; no test runs, so there is nothing to abort.
TEST_F(SelfTests, MenuPollingTimesMatchSmartctl)
{
    AppHarness app(platform::BusOpener{});
    const auto oracle = smartctlNow();
    for (const Disk& d : guestDisks()) {
        SCOPED_TRACE(d.node);
        const QJsonObject data = oracle.at(d.node)["ata_smart_data"].toObject();
        const QJsonObject caps = data["capabilities"].toObject();
        const QJsonObject minutes = data["self_test"].toObject()["polling_minutes"].toObject();
        ASSERT_TRUE(caps["self_tests_supported"].toBool()) << QJsonDocument(data).toJson().toStdString();
        Strings expected;
        for (const char* kind : {"short", "extended", "conveyance"})
            if (minutes.contains(kind))
                expected.push_back(std::string("Start ") + kind + " self-test ("
                                   + std::to_string(minutes[kind].toInt()) + " min)");
        EXPECT_EQ(minutes.contains("conveyance"), caps["conveyance_self_test_supported"].toBool());
        if (data["self_test"].toObject()["status"].toObject()["value"].toInt() >> 4 == 15)
            expected.push_back("Abort self-test");
        expected.push_back("Self-test log...");
        expected.push_back("Error log...");
        // QEMU's disks keep no Device Statistics (e2e.report.* shows smartctl finds none either).
        expected.push_back("This drive gives no statistics");
        EXPECT_EQ(contextMenu(app, d.position), expected) << QJsonDocument(data).toJson().toStdString();
    }
    EXPECT_TRUE(app.modals().empty());
}

TEST_F(SelfTests, ErrorCountMatchesSmartctl)
{
    AppHarness app(platform::BusOpener{});
    const auto oracle = smartctlNow();
    for (const Disk& d : guestDisks()) {
        SCOPED_TRACE(d.node);
        const QJsonObject summary = oracle.at(d.node)["ata_smart_error_log"].toObject()["summary"].toObject();
        ASSERT_TRUE(summary.contains("count")) << QJsonDocument(oracle.at(d.node)).toJson().toStdString();
        const int count = summary["count"].toInt();
        const ShownLog shown = showLog(app, d.position, "Error log...");
        EXPECT_EQ(shown.rows.size(), static_cast<std::size_t>(std::min<qsizetype>(5, summary["table"].toArray().size())));
        if (count == 0) {
            EXPECT_EQ(shown.status, "No errors have been logged.");
        } else {
            EXPECT_EQ(shown.status.rfind(std::to_string(count) + (count == 1 ? " error " : " errors "), 0), 0u)
                << shown.status;
        }
    }
}

// A short and then an extended test started on the last disk reach that disk
// alone, and each disk's self-test log dialog then reads as smartctl's.
TEST_F(SelfTests, TestsStartedFromTheMenuRunOnTheChosenDriveAndAreLogged)
{
    if (!startGranted())
        GTEST_SKIP() << "for a user granted the self-test action";
    AppHarness app(platform::BusOpener{});
    const std::vector<Disk> disks = guestDisks();
    ASSERT_FALSE(disks.empty());
    const Disk& chosen = disks.back();
    const auto before = smartctlNow();
    const Strings menu = contextMenu(app, chosen.position);
    for (const char* kind : {"short", "extended"}) {
        const auto start = std::find_if(menu.begin(), menu.end(), [&](const std::string& caption) {
            return caption.starts_with(std::string("Start ") + kind + " self-test (");
        });
        ASSERT_NE(start, menu.end()) << kind;
        click(app, chosen.position, *start);
        EXPECT_EQ(app.status(), "Self-test started on drive " + std::to_string(chosen.position));
    }
    EXPECT_TRUE(app.modals().empty()) << app.modals().front().text;

    const auto after = smartctlNow();
    for (const Disk& d : disks) {
        SCOPED_TRACE(d.node);
        const QJsonArray was = selfTestTable(before.at(d.node));
        const QJsonArray now = selfTestTable(after.at(d.node));
        if (&d == &chosen) {
            ASSERT_EQ(now.size(), std::min<qsizetype>(was.size() + 2, 21))
                << QJsonDocument(after.at(d.node)).toJson().toStdString();
            EXPECT_EQ(now[0].toObject()["type"].toObject()["value"].toInt(), 2);
            EXPECT_EQ(now[1].toObject()["type"].toObject()["value"].toInt(), 1);
        } else {
            EXPECT_EQ(now, was) << "a test reached a drive nobody chose";
        }
        const ShownLog shown = showLog(app, d.position, "Self-test log...");
        EXPECT_EQ(shown.rows, smartctlSelfTests(after.at(d.node)));
        if (now.isEmpty()) {
            EXPECT_EQ(shown.status, "No self-tests have been logged.");
        }
    }
}

// Refused by polkit, the start sends nothing: every disk's self-test log and
// execution status stay as smartctl found them before.
TEST_F(SelfTests, RefusedStartSendsNothing)
{
    if (startGranted())
        GTEST_SKIP() << "for a user refused the self-test action";
    AppHarness app(platform::BusOpener{});
    const std::vector<Disk> disks = guestDisks();
    ASSERT_FALSE(disks.empty());
    const auto before = smartctlNow();
    const Strings menu = contextMenu(app, disks.back().position);
    ASSERT_FALSE(menu.empty());
    ASSERT_TRUE(menu.front().starts_with("Start short self-test (")) << "the drive is read through the reader";
    click(app, disks.back().position, menu.front());
    ASSERT_EQ(app.modals().size(), 1u);
    EXPECT_EQ(app.modals()[0].text, "The self-test was not started: permission was refused.");

    const auto after = smartctlNow();
    for (const Disk& d : disks) {
        SCOPED_TRACE(d.node);
        EXPECT_EQ(after.at(d.node)["ata_smart_self_test_log"], before.at(d.node)["ata_smart_self_test_log"]);
        EXPECT_EQ(after.at(d.node)["ata_smart_data"].toObject()["self_test"],
                  before.at(d.node)["ata_smart_data"].toObject()["self_test"]);
    }
}

}  // namespace
}  // namespace vantrel::testing
