// The view-mode machine: what every command does to the list, viewMode,
// currentDrive and busy, from every view mode, with and without a running scan.

#include "app_harness.h"
#include "fake_volumes.h"

#include "app/Unit2.h"
#include "platform/shellapi.h"
#include "vcl/help.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTextBrowser>
#include <QTest>

#include <array>
#include <functional>

namespace vantrel::testing {
namespace {

// The sample bus: IDE disks at positions 0 and 3 (SMART entries 0 and 1), a CD at 2.
constexpr BYTE kEntry1Drive = 3;
constexpr int kUnchanged = -1;

enum class Effect {
    Nothing,      // no drive request, list and status text as they were
    DiskListing,  // the disk table, listed anew
    SmartDrive0,  // the SMART table read from drive 0
    SmartDrive3,  // the SMART table read from drive 3
    VolumeScan,   // a volume scan started, run to its end
};

enum class Side { None, Help, Website, Mail, About };

// Each with the About dialog alive, as after start-up, and every outside
// effect recorded instead of shown.
class ViewModes : public ::testing::Test {
protected:
    ViewModes()
        : volumes_(std::make_shared<FakeVolumeSource>(std::vector{fixedVolume("/", 100ull << 20, 50ull << 20)})),
          installedVolumes_(volumes_), app_(AppHarness::sample("ide-0-3-cd-2")),
          shell_([this](const platform::ShellOpen& request) {
              opened_.push_back(request.url);
              return true;
          })
    {
    }
    ~ViewModes() override
    {
        if (vcl::THelpWindow* help = vcl::Application->HelpWindow())
            help->window()->hide();
    }

    TForm1& f() { return app_.form(); }
    int& viewMode() { return TForm1Inspector::viewMode(f()); }
    bool& busy() { return TForm1Inspector::busy(f()); }
    BYTE& currentDrive() { return TForm1Inspector::currentDrive(f()); }

    // Brings the window into `mode` the way a user would.
    void enter(int mode)
    {
        f().popDisks->Items()->Items(1)->Click();  // drive 3 becomes currentDrive
        if (mode == vmDisks)
            f().btnDisksClick(nullptr);
        else if (mode == vmVolumes)
            scanToTheEnd([this] { f().btnVolumesClick(nullptr); });
        else if (mode == vmNone)
            viewMode() = vmNone;
        ASSERT_EQ(viewMode(), mode);
    }

    void scanToTheEnd(const std::function<void()>& command)
    {
        command();
        ASSERT_TRUE(processEventsUntil([this] { return !busy(); }));
    }

    // Drive numbers of the SMART READ DATA requests since the last clear.
    std::vector<int> smartReads()
    {
        std::vector<int> drives;
        for (const sim::LoggedRequest& r : app_.bus().log())
            if (r.kind == sim::LoggedRequest::Kind::Ata && r.ata == ata::smartReadData())
                drives.push_back(r.position);
        return drives;
    }

    void expectEffect(Effect effect, const std::vector<Row>& rowsBefore, const std::string& statusBefore)
    {
        switch (effect) {
        case Effect::Nothing:
            EXPECT_TRUE(commandsSent(app_.bus()).empty());
            EXPECT_EQ(app_.rows(), rowsBefore);
            EXPECT_EQ(app_.status(), statusBefore);
            break;
        case Effect::DiskListing:
            EXPECT_EQ(app_.columns().at(0), "Drive No.");
            EXPECT_EQ(app_.rows().size(), 3u);
            // Each disk read once for its verdict at a glance, in position order.
            EXPECT_EQ(smartReads(), (std::vector<int>{0, 3}));
            EXPECT_EQ(app_.status(), "2 IDE disks found");
            break;
        case Effect::SmartDrive0:
        case Effect::SmartDrive3:
            EXPECT_EQ(app_.columns().at(0), "Parameter Code");
            EXPECT_EQ(smartReads(), std::vector<int>{effect == Effect::SmartDrive0 ? 0 : 3});
            EXPECT_EQ(app_.status(), "Finished getting S.M.A.R.T. information");
            break;
        case Effect::VolumeScan:
            EXPECT_TRUE(busy());
            EXPECT_TRUE(commandsSent(app_.bus()).empty());
            ASSERT_TRUE(processEventsUntil([this] { return !busy(); }));
            EXPECT_EQ(app_.columns().at(0), "Drive");
            EXPECT_EQ(app_.rows().size(), 1u);
            EXPECT_EQ(app_.status(), "Total number of volumes : 1");
            break;
        }
    }

    void expectSide(Side side)
    {
        const vcl::THelpWindow* help = vcl::Application->HelpWindow();
        const bool helpShown = help && help->window()->isVisible();
        EXPECT_EQ(helpShown, side == Side::Help);
        if (side == Side::Help) {
            EXPECT_EQ(help->browser()->source().fragment(), "Introduction");
        }

        std::vector<std::string> expectedOpened;
        if (side == Side::Website)
            expectedOpened = {"https://www.example.org/"};
        if (side == Side::Mail)
            expectedOpened = {"mailto:vantrel@example.org"};
        EXPECT_EQ(opened_, expectedOpened);

        const bool aboutShown = app_.modals().size() == 1 && app_.modals()[0].kind == vcl::ModalRequest::Kind::Form
                                && app_.modals()[0].form == frmAbout;
        EXPECT_EQ(aboutShown, side == Side::About);
        if (side != Side::About) {
            EXPECT_TRUE(app_.modals().empty());
        }
    }

    std::shared_ptr<FakeVolumeSource> volumes_;
    platform::ScopedVolumeSource installedVolumes_;
    AppHarness app_;
    platform::ScopedShellOpener shell_;
    std::vector<std::string> opened_;
};

struct Command {
    const char* name;
    std::function<void(TForm1&)> run;
};

struct Transition {
    Command command;
    bool busy;
    std::array<Effect, 4> effect;  // by the starting viewMode: vmNone, vmDisks, vmVolumes, vmSmart
    int viewModeAfter;             // or kUnchanged
    std::array<int, 4> currentDriveAfter;
    Side side = Side::None;
};

TEST_F(ViewModes, EveryCommandFromEveryMode)
{
    using E = Effect;
    constexpr int U = kUnchanged;
    const Command disksButton{"btnDisks", [](TForm1& f) { f.btnDisks->Click(); }};
    const Command disksMenu{"View > Disks", [](TForm1& f) { f.mnuViewDisks->Click(); }};
    const Command volumesButton{"btnVolumes", [](TForm1& f) { f.btnVolumes->Click(); }};
    const Command volumesMenu{"View > Volumes", [](TForm1& f) { f.mnuViewVols->Click(); }};
    const Command entry0{"S.M.A.R.T. entry 0", [](TForm1& f) { f.popDisks->Items()->Items(0)->Click(); }};
    const Command smartsEntry1{"View > SMART entry 1", [](TForm1& f) { f.mnuSmarts->Items(1)->Click(); }};
    const Command checkSmart{"Check SMART", [](TForm1& f) { f.mnuFileCheckSmart->Click(); }};
    const Command refresh{"Refresh", [](TForm1& f) { f.Refresh1->Click(); }};
    const Command helpMenu{"Help on Using", [](TForm1& f) { f.mnuHelpUsing->Click(); }};
    const Command helpButton{"Help button", [](TForm1& f) { f.btnHelp->Click(); }};
    const Command website{"Visit Website", [](TForm1& f) { f.mnuHelpWebsite->Click(); }};
    const Command mail{"Send Mail", [](TForm1& f) { f.mnuHelpSendMail->Click(); }};
    const Command about{"About", [](TForm1& f) { f.mnuHelpAbout->Click(); }};

    const std::array<int, 4> keep{U, U, U, U};
    const Transition table[] = {
        // Disks list only when no scan runs, yet always switch the view.
        {disksButton, false, {E::DiskListing, E::DiskListing, E::DiskListing, E::DiskListing}, vmDisks, keep},
        {disksButton, true, {E::Nothing, E::Nothing, E::Nothing, E::Nothing}, vmDisks, keep},
        {disksMenu, false, {E::DiskListing, E::DiskListing, E::DiskListing, E::DiskListing}, vmDisks, keep},
        {disksMenu, true, {E::Nothing, E::Nothing, E::Nothing, E::Nothing}, vmDisks, keep},
        // Volumes never look at busy: a scan during a scan supersedes it.
        {volumesButton, false, {E::VolumeScan, E::VolumeScan, E::VolumeScan, E::VolumeScan}, vmVolumes, keep},
        {volumesButton, true, {E::VolumeScan, E::VolumeScan, E::VolumeScan, E::VolumeScan}, vmVolumes, keep},
        {volumesMenu, false, {E::VolumeScan, E::VolumeScan, E::VolumeScan, E::VolumeScan}, vmVolumes, keep},
        // A per-drive entry does nothing at all during a scan.
        {entry0, false, {E::SmartDrive0, E::SmartDrive0, E::SmartDrive0, E::SmartDrive0}, vmSmart, {0, 0, 0, 0}},
        {entry0, true, {E::Nothing, E::Nothing, E::Nothing, E::Nothing}, U, keep},
        {smartsEntry1, false, {E::SmartDrive3, E::SmartDrive3, E::SmartDrive3, E::SmartDrive3}, vmSmart,
         {3, 3, 3, 3}},
        {smartsEntry1, true, {E::Nothing, E::Nothing, E::Nothing, E::Nothing}, U, keep},
        // Check SMART reads drive 0 outside the SMART view and never changes the view.
        {checkSmart, false, {E::SmartDrive0, E::SmartDrive0, E::SmartDrive0, E::SmartDrive3}, U, {0, 0, 0, 3}},
        {checkSmart, true, {E::SmartDrive0, E::SmartDrive0, E::SmartDrive0, E::SmartDrive3}, U, {0, 0, 0, 3}},
        // Refresh repeats the view; right after start-up and during a scan it does nothing.
        {refresh, false, {E::Nothing, E::DiskListing, E::VolumeScan, E::SmartDrive3}, U, keep},
        {refresh, true, {E::Nothing, E::Nothing, E::Nothing, E::Nothing}, U, keep},
        // Help, web page, mail and About never look at busy nor touch the view.
        {helpMenu, false, {E::Nothing, E::Nothing, E::Nothing, E::Nothing}, U, keep, Side::Help},
        {helpMenu, true, {E::Nothing, E::Nothing, E::Nothing, E::Nothing}, U, keep, Side::Help},
        {helpButton, false, {E::Nothing, E::Nothing, E::Nothing, E::Nothing}, U, keep, Side::Help},
        {website, true, {E::Nothing, E::Nothing, E::Nothing, E::Nothing}, U, keep, Side::Website},
        {mail, true, {E::Nothing, E::Nothing, E::Nothing, E::Nothing}, U, keep, Side::Mail},
        {about, false, {E::Nothing, E::Nothing, E::Nothing, E::Nothing}, U, keep, Side::About},
        {about, true, {E::Nothing, E::Nothing, E::Nothing, E::Nothing}, U, keep, Side::About},
    };

    const int modes[] = {vmNone, vmDisks, vmVolumes, vmSmart};
    for (const Transition& t : table) {
        for (int m = 0; m < 4; ++m) {
            SCOPED_TRACE(std::string(t.command.name) + (t.busy ? ", busy" : "") + ", from view mode "
                         + std::to_string(modes[m]));
            enter(modes[m]);
            busy() = t.busy;
            const BYTE driveBefore = currentDrive();
            const std::vector<Row> rowsBefore = app_.rows();
            const std::string statusBefore = app_.status();
            app_.bus().clearLog();
            app_.clearModals();
            opened_.clear();
            if (vcl::THelpWindow* help = vcl::Application->HelpWindow())
                help->window()->hide();

            t.command.run(f());

            expectEffect(t.effect[m], rowsBefore, statusBefore);
            expectSide(t.side);
            EXPECT_EQ(viewMode(), t.viewModeAfter == U ? modes[m] : t.viewModeAfter);
            EXPECT_EQ(currentDrive(), t.currentDriveAfter[m] == U ? driveBefore : t.currentDriveAfter[m]);
            // A scan it started has ended, and with it any scan before it.
            const bool scanned = t.effect[m] == Effect::VolumeScan;
            EXPECT_EQ(busy(), t.busy && !scanned);
            busy() = false;
        }
    }
}

// Refresh repeats the view command given last, whatever replaced the list since.
TEST_F(ViewModes, F5RepeatsTheLastViewCommand)
{
    struct Case {
        const char* steps;
        std::function<void(TForm1&)> before;
        Effect f5;
    };
    const Case cases[] = {
        {"start-up only", [](TForm1&) {}, Effect::Nothing},
        {"start-up, Check SMART", [](TForm1& f) { f.mnuFileCheckSmart->Click(); }, Effect::Nothing},
        {"Disks, Check SMART",
         [](TForm1& f) {
             f.btnDisks->Click();
             f.mnuFileCheckSmart->Click();
         },
         Effect::DiskListing},
        {"entry 1 (drive 3), Disks during a scan, scan over",
         [this](TForm1& f) {
             f.popDisks->Items()->Items(1)->Click();
             busy() = true;
             f.btnDisks->Click();
             busy() = false;
         },
         Effect::DiskListing},
        {"entry 1 (drive 3), Check SMART, entry 0 during a scan",
         [this](TForm1& f) {
             f.popDisks->Items()->Items(1)->Click();
             f.mnuFileCheckSmart->Click();
             busy() = true;
             f.popDisks->Items()->Items(0)->Click();
             busy() = false;
         },
         Effect::SmartDrive3},
    };
    f().Show();
    f().window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f().window()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        viewMode() = vmNone;
        currentDrive() = 0;
        f().btnDisks->Click();
        viewMode() = vmNone;
        c.before(f());
        const std::vector<Row> rowsBefore = app_.rows();
        const std::string statusBefore = app_.status();
        const int modeBefore = viewMode();
        app_.bus().clearLog();

        QTest::keyClick(f().window(), Qt::Key_F5);

        expectEffect(c.f5, rowsBefore, statusBefore);
        EXPECT_EQ(viewMode(), modeBefore);
    }
    f().window()->hide();
}

TEST_F(ViewModes, ExitClosesTheWindowAlsoDuringAScan)
{
    f().Show();
    busy() = true;
    f().mnuFileExit->Click();
    EXPECT_FALSE(f().window()->isVisible());
    EXPECT_TRUE(app_.modals().empty());
}

}  // namespace
}  // namespace vantrel::testing
