/*
 * Opens the program's modal windows one after another and compares what the accessibility bus
 * shows with a fixed expectation for each. A case is a function that triggers one window through
 * the main form, reads the bus while that window is up, and returns one line of text per showing
 * window. The cases run in table order inside a single run of the message loop, and their results
 * are compared only after it ends. They share one main form and one set of simulated drives, so a
 * change made by one row is still there for the next.
 */
#include "accessible_windows.h"

#include "app/Unit1.h"
#include "app/startup.h"
#include "fake_volumes.h"
#include "modal_window.h"
#include "program_application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vantrel::testing {
namespace {

constexpr int kRunTimeoutMs = 120'000;

// What a screen reader announces of a showing window: its role, whether it
// holds the program until closed, and its name.
std::vector<std::string> announced(const std::vector<AccessibleWindow>& windows)
{
    std::vector<std::string> seen;
    for (const AccessibleWindow& window : windows) {
        // The bus lists hidden windows as well; without this check they would appear in the
        // result.
        if (!window.states.contains("showing"))
            continue;
        const bool modal = window.states.contains("modal");
        // An open error box gives: dialog modal "Error". The main window gives: frame "Vantrel".
        seen.push_back(window.role.toStdString() + (modal ? " modal" : "") + " \"" + window.name.toStdString() + "\"");
    }
    // The bus's window order carries no meaning here, so both sides of the comparison are sorted.
    std::sort(seen.begin(), seen.end());
    return seen;
}

std::vector<std::string> modalWindowOnBus(const std::function<void()>& open, const QString& title)
{
    // Stays in place if the callback never runs, so the failed comparison says why.
    std::vector<std::string> seen{"(no modal window)"};
    // A title of "Vantrel" puts that name in the list twice, which waits for the main window and
    // the message box both.
    inspectModalWindow(open, [&](QWidget*) { seen = announced(accessibleWindows({"Vantrel", title})); });
    return seen;
}

// Every window the program shows modally reaches the accessibility bus as a
// modal dialog named by its title, over the main window, which stays a plain
// frame. A modal window added later gets its row here.
TEST(AccessibleWindows, ModalWindowsAreAnnouncedAsModalDialogs)
{
    SampleDrives drives("ide-0-3-cd-2");
    platform::ScopedVolumeSource volumes(
        std::make_shared<FakeVolumeSource>(std::vector{fixedVolume("/", 100ull << 20, 50ull << 20)}));
    ProgramApplication application;
    startUp(VANTREL_BUILD_HELP_FILE);

    const std::string mainWindow = "frame \"Vantrel\"";
    struct Case {
        const char* what;
        std::function<std::vector<std::string>()> windows;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"main window alone", [] { return announced(accessibleWindows({"Vantrel"})); }, {mainWindow}},
        {"About dialog",
         [] { return modalWindowOnBus([] { Form1->mnuHelpAbout->Click(); }, "About Vantrel"); },
         {"dialog modal \"About Vantrel\"", mainWindow}},
        {"volume details",
         [] {
             selectOnlyVolume();
             return modalWindowOnBus([] { Form1->lvwDataDblClick(Form1->lvwData); }, "Volume Information");
         },
         {"dialog modal \"Volume Information\"", mainWindow}},
        {"SMART error box (message box call)",
         [&] {
             drives.bus().model().openable = false;
             return modalWindowOnBus([] { Form1->mnuFileCheckSmart->Click(); }, "Error");
         },
         {"dialog modal \"Error\"", mainWindow}},
        {"disk listing message (plain message)",
         [&] {
             drives.bus().model().openable = false;
             return modalWindowOnBus([] { Form1->btnDisks->Click(); }, "Vantrel");
         },
         {"dialog modal \"Vantrel\"", mainWindow}},
        {"exception box",
         [] {
             vcl::TMenuItem item;
             item.OnClick = [](vcl::TObject*) { throw vcl::Exception("failed"); };
             return modalWindowOnBus([&] { item.Click(); }, "Vantrel");
         },
         {"dialog modal \"Vantrel\"", mainWindow}},
        {"file dialog",
         [] { return modalWindowOnBus([] { Form1->mnuFileLoad->Click(); }, "Open"); },
         {"dialog modal \"Open\"", mainWindow}},
        {"main window after the dialogs", [] { return announced(accessibleWindows({"Vantrel"})); }, {mainWindow}},
    };

    // The bus is read inside the program's own message loop.
    std::vector<std::vector<std::string>> seen;
    application.run(
        [&] {
            for (const Case& c : cases)
                seen.push_back(c.windows());
        },
        kRunTimeoutMs);

    // Too few results mean the loop ended before the last case. Stopping here keeps results and
    // cases paired by index.
    ASSERT_EQ(seen.size(), std::size(cases));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        // A copy, because the cases are const and the order must match the sorted result.
        std::vector<std::string> expected = cases[i].expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(seen[i], expected);
    }
}

}  // namespace
}  // namespace vantrel::testing
