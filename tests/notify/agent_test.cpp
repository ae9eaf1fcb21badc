#include "notify/agent.h"

#include "history/store_path.h"
#include "history/writer.h"
#include "history_runs.h"
#include "notification_server.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>

#include <filesystem>

namespace vantrel::notify {
namespace {

using history::DriveSnapshot;
using history::Verdict;
using testing::NotificationServer;
using testing::PrivateBus;
using testing::ServerCall;
using testing::waitFor;

const std::string kFailingLine = "Failing: Reallocated Sectors Count (current value 30 is at or below the threshold 36)";

std::string pendingLine(std::uint64_t pending)
{
    return "Warning: Current Pending Sector Count (pending sectors above zero: " + std::to_string(pending) + ")";
}

// As a report stores it: its verdict, values and reasons.
DriveSnapshot disk(Verdict verdict, std::uint64_t pending, std::uint8_t reallocatedCurrent = 100)
{
    DriveSnapshot d;
    d.serial = "WD-S1";
    d.device = "sda";
    d.model = "VANTREL DISK";
    d.verdict = verdict;
    d.assessment = history::Assessment::ThresholdsKept;
    d.attributes = {{0x05, reallocatedCurrent, 100, 36, 0}, {0xC5, 100, 100, 0, pending}};
    if (reallocatedCurrent == 30)
        d.reasons.push_back(kFailingLine);
    if (pending)
        d.reasons.push_back(pendingLine(pending));
    return d;
}

DriveSnapshot asleep()
{
    DriveSnapshot d = disk(Verdict::Unknown, 0);
    d.asleep = true;
    d.attributes.clear();
    return d;
}

class NotifyAgent : public ::testing::Test {
protected:
    NotifyAgent() : bus_(dir_.path().string()), server_(bus_) { std::filesystem::create_directories(dir_ / "lib"); }

    void append(DriveSnapshot drive)
    {
        std::string error;
        const auto writer = history::Writer::open(store_, error);
        ASSERT_TRUE(writer) << error;
        ASSERT_TRUE(writer->append({++time_, {std::move(drive)}}, error)) << error;
    }
    void startAgent()
    {
        agent_.reset();
        agentBus_ = bus_.connect(QStringLiteral("agent"));
        agent_ = std::make_unique<Agent>(AgentOptions{history::publishedPath(store_), told_, {QStringLiteral("/usr/bin/touch"), opened_}},
                                         agentBus_);
        agent_->check();
    }
    // Appends a run and waits until the agent, told by the store's folder,
    // has read it.
    void appendAndWait(DriveSnapshot drive)
    {
        QSignalSpy checked(agent_.get(), &Agent::checked);
        append(std::move(drive));
        ASSERT_TRUE(waitFor([&] { return checked.count() > 0; }, 2000)) << "no check within 2 s of the commit";
    }

    testing::TempDir dir_;
    PrivateBus bus_;
    NotificationServer server_;
    std::string store_ = dir_ / "lib/history.sqlite3";
    std::string told_ = dir_ / "state/vantrel/notify-told";
    QString opened_ = QString::fromStdString(dir_ / "opened");
    std::int64_t time_ = 1000;
    QDBusConnection agentBus_{QString()};
    std::unique_ptr<Agent> agent_;
};

TEST_F(NotifyAgent, PostsOncePerWorseningUpdatesInPlaceAndClosesWhenFine)
{
    ASSERT_TRUE(server_.start());
    append(disk(Verdict::Fine, 0));
    startAgent();
    appendAndWait(disk(Verdict::Warning, 2));
    auto notes = server_.notifies();
    ASSERT_EQ(notes.size(), 1u);
    const ServerCall& first = notes[0];
    EXPECT_EQ(first.args.value(0).toString(), "Vantrel");
    EXPECT_EQ(first.replacesId(), 0u);
    EXPECT_EQ(first.summary(), "Drive warning: VANTREL DISK");
    EXPECT_EQ(first.body(), "Warning: Current Pending Sector Count (pending sectors above zero: 2)\n"
                            "/dev/sda, serial WD-S1");
    EXPECT_EQ(first.args.value(5).toStringList(), (QStringList{"default", "Open Vantrel"}));
    EXPECT_EQ(first.hints().value("urgency").toInt(), 1);
    EXPECT_EQ(first.hints().value("desktop-entry").toString(), "io.github.vantrel");

    // The same condition again is no news.
    appendAndWait(disk(Verdict::Warning, 2));
    EXPECT_EQ(server_.notifies().size(), 1u);

    // Worse: the same notification, updated.
    appendAndWait(disk(Verdict::Failing, 2, 30));
    notes = server_.notifies();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].summary(), "Drive failing: VANTREL DISK");
    EXPECT_EQ(notes[1].body(), QString::fromStdString(kFailingLine + "\n" + pendingLine(2) + "\n/dev/sda, serial WD-S1"));
    EXPECT_NE(notes[1].replacesId(), 0u);
    EXPECT_EQ(notes[1].hints().value("urgency").toInt(), 2);

    appendAndWait(disk(Verdict::Fine, 0));
    const auto calls = server_.calls();
    QStringList methods;
    for (const ServerCall& call : calls)
        methods << call.method;
    // What the server parses is asked once.
    EXPECT_EQ(methods, (QStringList{"GetCapabilities", "Notify", "Notify", "CloseNotification"}));
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[3].args.value(0).toUInt(), notes[1].replacesId());
}

TEST_F(NotifyAgent, AfterARestartTellsNothingThatWasToldAndNothingOfAnAsleepDrive)
{
    ASSERT_TRUE(server_.start());
    append(disk(Verdict::Warning, 2));
    // A drive already warning at the first start is told once.
    startAgent();
    ASSERT_TRUE(waitFor([&] { return server_.notifies().size() == 1; }));
    startAgent();
    appendAndWait(disk(Verdict::Warning, 2));
    appendAndWait(asleep());
    EXPECT_EQ(server_.notifies().size(), 1u);
    // A new agent has no id of the old one's notification to replace.
    appendAndWait(disk(Verdict::Warning, 5));
    const auto notes = server_.notifies();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].replacesId(), 0u);
}

TEST_F(NotifyAgent, TellsEachLifeUsedMarkOnceAcrossRestarts)
{
    ASSERT_TRUE(server_.start());
    append(testing::worn(disk(Verdict::Fine, 0), 89, 0));
    startAgent();
    appendAndWait(testing::worn(disk(Verdict::Fine, 0), 93, 0));
    auto notes = server_.notifies();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].summary(), "Drive wearing out: VANTREL DISK");
    EXPECT_EQ(notes[0].body(), "93% of its rated endurance used (90% reached)\n/dev/sda, serial WD-S1");
    EXPECT_EQ(notes[0].hints().value("urgency").toInt(), 1);

    startAgent();
    appendAndWait(testing::worn(disk(Verdict::Fine, 0), 99, 0));
    EXPECT_EQ(server_.notifies().size(), 1u);
    appendAndWait(testing::worn(disk(Verdict::Fine, 0), 100, 0));
    notes = server_.notifies();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].summary(), "Drive worn out: VANTREL DISK");
    EXPECT_EQ(notes[1].hints().value("urgency").toInt(), 2);
    appendAndWait(testing::worn(disk(Verdict::Fine, 0), 101, 0));
    EXPECT_EQ(server_.notifies().size(), 2u);
}

TEST_F(NotifyAgent, TellsAnOlderStoresVerdictAloneAndTheReasonsOnceAReportUpgradesIt)
{
    ASSERT_TRUE(server_.start());
    ASSERT_EQ(testing::makeVersion1Store(store_, {{++time_, {disk(Verdict::Warning, 2)}}}), "");
    std::filesystem::copy_file(store_, history::publishedPath(store_));  // as such a store was never published
    startAgent();
    ASSERT_TRUE(waitFor([&] { return server_.notifies().size() == 1; }));
    EXPECT_EQ(server_.notifies()[0].body(), "Warning\n/dev/sda, serial WD-S1");
    appendAndWait(disk(Verdict::Failing, 2, 30));
    const auto notes = server_.notifies();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].body(), QString::fromStdString(kFailingLine + "\n" + pendingLine(2) + "\n/dev/sda, serial WD-S1"));
}

TEST_F(NotifyAgent, TheBodyIsTheStoredReasonsInTheDiskTablesOneByteText)
{
    ASSERT_TRUE(server_.start());
    DriveSnapshot hot = disk(Verdict::Warning, 0);
    hot.reasons = {"Warning: Temperature (temperature 75 \xB0" "C is at or above the warning threshold 70 \xB0" "C)"};
    append(hot);
    startAgent();
    ASSERT_TRUE(waitFor([&] { return server_.notifies().size() == 1; }));
    EXPECT_EQ(server_.notifies()[0].body(),
              QString::fromUtf8("Warning: Temperature (temperature 75 \u00b0C is at or above the warning threshold "
                                "70 \u00b0C)\n/dev/sda, serial WD-S1"));
}

TEST_F(NotifyAgent, AnAsleepDriveNeverToldIsNoChange)
{
    ASSERT_TRUE(server_.start());
    append(disk(Verdict::Fine, 0));
    append(asleep());
    startAgent();
    appendAndWait(asleep());
    EXPECT_TRUE(server_.calls().empty());
}

TEST_F(NotifyAgent, WaitsForAServerAndThenTells)
{
    append(disk(Verdict::Warning, 2));
    startAgent();
    appendAndWait(disk(Verdict::Warning, 3));  // read, but no one to tell
    EXPECT_FALSE(QFile::exists(QString::fromStdString(told_)));
    ASSERT_TRUE(server_.start());
    ASSERT_TRUE(waitFor([&] { return server_.notifies().size() == 1; }));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(told_)));
    // A new server has none of the old one's ids.
    server_.stop();
    ASSERT_TRUE(server_.start());
    appendAndWait(disk(Verdict::Failing, 3, 30));
    const auto notes = server_.notifies();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].replacesId(), 0u);
}

TEST_F(NotifyAgent, FindsAStoreWhoseFolderIsMadeAfterItStarted)
{
    ASSERT_TRUE(server_.start());
    std::filesystem::remove(dir_ / "lib");
    startAgent();
    std::filesystem::create_directories(dir_ / "lib");
    append(disk(Verdict::Warning, 2));
    EXPECT_TRUE(waitFor([&] { return server_.notifies().size() == 1; }, 2000));
}

TEST_F(NotifyAgent, DriveTextsReachTheServerAsTextNeverAsMarkup)
{
    DriveSnapshot crafted = disk(Verdict::Warning, 2);
    crafted.model = "<b><i>URGENT</i></b> & 'Co'\x1b[1m";
    crafted.serial = "<a href=\"http://ev.il/\">WD</a>\tS1";
    crafted.reasons = {"Warning: the last self-test said <u>fine</u> & \"done\"", pendingLine(2)};
    append(crafted);
    const QString summary = QStringLiteral(R"(Drive warning: ?b??i?URGENT?/i??/b? ? 'Co'?[1m)");
    const struct {
        const char* name;
        QString capabilities;
        QString body;
    } servers[] = {
        {"a server that parses markup", QStringLiteral("body body-markup actions"),
         QStringLiteral("Warning: the last self-test said &lt;u&gt;fine&lt;/u&gt; &amp; &quot;done&quot;\n")
             + QString::fromStdString(pendingLine(2))
             + QStringLiteral("\n/dev/sda, serial &lt;a href=&quot;http://ev.il/&quot;&gt;WD&lt;/a&gt;?S1")},
        {"a server of plain text", QStringLiteral("body actions"),
         QStringLiteral("Warning: the last self-test said <u>fine</u> & \"done\"\n")
             + QString::fromStdString(pendingLine(2))
             + QStringLiteral("\n/dev/sda, serial <a href=\"http://ev.il/\">WD</a>?S1")},
    };
    for (const auto& server : servers) {
        SCOPED_TRACE(server.name);
        std::filesystem::remove(told_);
        ASSERT_TRUE(server_.start(server.capabilities));
        startAgent();
        ASSERT_TRUE(waitFor([&] { return server_.notifies().size() == 1; }));
        const ServerCall note = server_.notifies()[0];
        EXPECT_EQ(note.summary(), summary);
        EXPECT_EQ(note.body(), server.body);
        agent_.reset();
        server_.stop();
    }
}

TEST_F(NotifyAgent, HearsOnlyTheServersOwnSignals)
{
    append(disk(Verdict::Warning, 2));
    // A server that comes after the agent is heard too.
    startAgent();
    ASSERT_TRUE(server_.start());
    ASSERT_TRUE(waitFor([&] { return server_.notifies().size() == 1; }));
    QSignalSpy started(agent_.get(), &Agent::programStarted);
    // Another process of the session: to all, and to the agent alone.
    const QString everyone, agentAlone = agentBus_.baseService();
    for (const QString& to : {everyone, agentAlone})
        server_.forge("ActionInvoked", {uint(1), QStringLiteral("default")}, to);
    for (const QString& to : {everyone, agentAlone})
        server_.forge("NotificationClosed", {uint(1), uint(2)}, to);
    // The server's own click, which reaches the agent after all of them.
    server_.emitActionInvoked(1, "default");
    ASSERT_TRUE(waitFor([&] { return started.count() > 0; })) << "the server's own click went unheard";
    EXPECT_EQ(started.count(), 1);
    // The notification is still the agent's to replace.
    appendAndWait(disk(Verdict::Failing, 2, 30));
    const auto notes = server_.notifies();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].replacesId(), 1u);
}

TEST_F(NotifyAgent, ASerialOfTabsAndLineFeedsIsToldOnceAcrossRestarts)
{
    ASSERT_TRUE(server_.start());
    DriveSnapshot odd = disk(Verdict::Warning, 2);
    odd.serial = "AB\tCD\nEF";
    append(odd);
    startAgent();
    ASSERT_TRUE(waitFor([&] { return server_.notifies().size() == 1; }));
    for (int restart = 0; restart < 2; ++restart) {
        startAgent();
        appendAndWait(odd);
    }
    EXPECT_EQ(server_.notifies().size(), 1u);
}

TEST_F(NotifyAgent, TheDefaultActionOpensTheProgram)
{
    ASSERT_TRUE(server_.start());
    append(disk(Verdict::Warning, 2));
    startAgent();
    ASSERT_TRUE(waitFor([&] { return server_.notifies().size() == 1; }));
    server_.emitActionInvoked(1, "default");
    EXPECT_TRUE(waitFor([&] { return QFile::exists(opened_); }));
}

}  // namespace
}  // namespace vantrel::notify

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
