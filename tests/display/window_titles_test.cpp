#include "window_titles.h"

#include "app/Unit1.h"
#include "fake_volumes.h"
#include "app/startup.h"
#include "program_application.h"
#include "qt_print.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel::testing {
namespace {

constexpr int kRunTimeoutMs = 60'000;

// Every title the program gives a window reaches the window system as it is,
// with nothing added. A window added later gets its row here: how to bring it
// up, and the title it must show.
TEST(WindowTitles, ReachTheWindowSystemExactly)
{
    SampleDrives drives("ide-0-3-cd-2");
    platform::ScopedVolumeSource volumes(
        std::make_shared<FakeVolumeSource>(std::vector{fixedVolume("/", 100ull << 20, 50ull << 20)}));
    ProgramApplication application;
    startUp(VANTREL_BUILD_HELP_FILE);

    struct Case {
        const char* what;
        std::function<QString()> title;
        QString expected;
    };
    const Case cases[] = {
        {"main window", [] { return windowSystemTitle(Form1->window()); }, "Vantrel"},
        {"SMART error box",
         [&] {
             drives.bus().model().openable = false;
             return modalWindowTitle([] { Form1->mnuFileCheckSmart->Click(); });
         },
         "Error"},
        {"disk listing message",
         [&] {
             drives.bus().model().openable = false;
             return modalWindowTitle([] { Form1->btnDisks->Click(); });
         },
         "Vantrel"},
        {"About dialog", [] { return modalWindowTitle([] { Form1->mnuHelpAbout->Click(); }); }, "About Vantrel"},
        {"volume details",
         [] {
             selectOnlyVolume();
             return modalWindowTitle([] { Form1->lvwDataDblClick(Form1->lvwData); });
         },
         "Volume Information"},
        {"exception box",
         [] {
             vcl::TMenuItem item;
             item.OnClick = [](vcl::TObject*) { throw vcl::Exception("failed"); };
             return modalWindowTitle([&] { item.Click(); });
         },
         "Vantrel"},
    };

    // The titles are read inside the program's own message loop.
    std::vector<QString> seen;
    application.run(
        [&] {
            for (const Case& c : cases)
                seen.push_back(c.title());
        },
        kRunTimeoutMs);

    ASSERT_EQ(seen.size(), std::size(cases));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(seen[i], cases[i].expected);
    }
}

}  // namespace
}  // namespace vantrel::testing
