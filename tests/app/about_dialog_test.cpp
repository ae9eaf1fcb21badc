/*
 * Checks the about dialog against an application on a simulated bus with no drives. The fixture
 * makes the dialog in the global frmAbout, which both the tests and the Help menu use, and
 * replaces the desktop's opener with one that records each request and answers with opens_. Modal
 * showings are either answered by a handler or run for real, with timers acting inside their event
 * loop. The tests cover layout and texts, repeated showing, keyboard use, the links, and what
 * ShellExecuteA refuses.
 */
#include "app/Unit2.h"

#include "app_harness.h"
#include "platform/shellapi.h"
#include "sim_drives.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace vantrel::testing {
namespace {

// Construction follows the order of the members: the application comes first, then the opener, and
// the dialog last, in the constructor's body. Teardown runs the other way, so the dialog is gone
// before the opener and the application are.
class AboutDialog : public ::testing::Test {
protected:
    // The callback touches opened_ and opens_, which are initialised after shell_, so nothing may
    // open an address before the constructor's body starts.
    AboutDialog()
        : shell_([this](const platform::ShellOpen& request) {
              opened_.push_back(request);
              return opens_;
          })
    {
        frmAbout = new TfrmAbout(vcl::Application);
        frmAbout->AfterConstruction();
    }
    ~AboutDialog() override
    {
        delete frmAbout;
        // The pointer is global and outlives the fixture, so it is cleared rather than left
        // pointing at the freed dialog.
        frmAbout = nullptr;
    }

    // Sends a left press and release straight to the control's widget, so the dialog need not be
    // on screen. It is static so that the link cases can call it from lambdas that capture
    // nothing.
    static void click(vcl::TControl* control)
    {
        const QPointF inside(2, 2);
        QMouseEvent press(QEvent::MouseButtonPress, inside, inside, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // The buttons argument is the state after the event, hence the left button on the press
        // and none on the release.
        QMouseEvent release(QEvent::MouseButtonRelease, inside, inside, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(control->widget(), &press);
        QApplication::sendEvent(control->widget(), &release);
    }

    AppHarness app_{busOf(sim::SimBusModel{})};
    platform::ScopedShellOpener shell_;
    std::vector<platform::ShellOpen> opened_;
    // What the recording opener returns; false plays a desktop that could not open the address.
    bool opens_ = true;
};

TEST_F(AboutDialog, LayoutAndTexts)
{
    TfrmAbout& d = *frmAbout;
    EXPECT_EQ(d.Caption(), "About Vantrel");
    EXPECT_EQ(d.window()->size(), QSize(339, 270));
    // Making the dialog must not show it; that is left to the Help menu.
    EXPECT_FALSE(d.window()->isVisible());

    struct Place {
        const char* name;
        vcl::TControl* control;
        int left, top, width, height;  // width 0: sized by its content
    };
    const Place places[] = {
        {"Image2", d.Image2, 5, 4, 32, 32},     {"Label1", d.Label1, 46, 4, 0, 0},
        {"Label2", d.Label2, 45, 20, 0, 0},     {"Bevel1", d.Bevel1, 3, 44, 333, 17},
        {"Image1", d.Image1, 4, 55, 150, 50},   {"Memo1", d.Memo1, 161, 55, 175, 53},
        {"Bevel2", d.Bevel2, 3, 115, 333, 9},   {"Memo2", d.Memo2, 4, 124, 332, 42},
        {"Bevel3", d.Bevel3, 2, 171, 334, 9},   {"Image3", d.Image3, 3, 177, 128, 85},
        {"Label4", d.Label4, 135, 179, 0, 0},   {"Label5", d.Label5, 181, 178, 0, 0},
        {"Label6", d.Label6, 136, 195, 0, 0},   {"Label7", d.Label7, 170, 194, 0, 0},
        {"Label3", d.Label3, 136, 212, 0, 0},   {"btnOK", d.btnOK, 248, 239, 84, 24},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.control->Left(), p.left);
        EXPECT_EQ(p.control->Top(), p.top);
        // Auto-sized labels depend on the fonts of the machine, so their exact size is not
        // compared, but the bounds below still hold them inside the dialog.
        if (p.width) {
            EXPECT_EQ(p.control->Width(), p.width);
            EXPECT_EQ(p.control->Height(), p.height);
        }
        // Nothing runs out of the dialog.
        EXPECT_LE(p.control->Left() + p.control->Width(), 339);
        // The lowest fixed control is btnOK, whose bottom edge is 239 + 24 = 263 of the 270
        // available.
        EXPECT_LE(p.control->Top() + p.control->Height(), 270);
    }
    for (vcl::TImage* image : {d.Image1, d.Image2, d.Image3})
        EXPECT_TRUE(image->HasPicture());

    EXPECT_EQ(d.Label1->Caption(), "Vantrel Version 1.0");
    EXPECT_EQ(d.Label4->Caption(), "Website : ");
    EXPECT_EQ(d.Label5->Caption(), "https://www.example.org/");
    EXPECT_EQ(d.Label6->Caption(), "Email : ");
    EXPECT_EQ(d.Label7->Caption(), "vantrel@example.org");
    EXPECT_EQ(d.Label3->Caption(), "Dedicated to my parents");
    EXPECT_EQ(d.btnOK->Caption(), "OK");
    EXPECT_EQ(d.btnOK->ModalResult(), vcl::mrOk);
    for (vcl::TLabel* link : {d.Label5, d.Label7}) {
        EXPECT_EQ(link->Cursor(), vcl::crHandPoint);
        EXPECT_EQ(link->widget()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    }

    EXPECT_EQ(d.Memo1->Text(),
              "Self Monitoring, Analysis and \r\nReporting Technology is a \r\nnew technology used by most \r\n"
              "modern Hard Disks to ensure \r\ndata security by monitoring a \r\nkey set of attributes. It was first "
              "\r\nused by Compaq. Seagate, \r\nQuantum and IBM have done \r\nconsiderable work towards this "
              "\r\ntechnology. To learn more \r\nabout S.M.A.R.T., see the \r\nHelp file.");
    // Twelve lines of terms: three blocks with an empty line between each.
    const QStringList terms = QString::fromStdString(d.Memo2->Text()).split("\r\n");
    ASSERT_EQ(terms.size(), 12);
    EXPECT_TRUE(terms[3].isEmpty());
    EXPECT_TRUE(terms[10].isEmpty());
    for (int i : {0, 1, 2, 4, 5, 6, 7, 8, 9, 11})
        EXPECT_FALSE(terms[i].isEmpty()) << i;
    for (vcl::TMemo* memo : {d.Memo1, d.Memo2}) {
        auto* edit = static_cast<QPlainTextEdit*>(memo->widget());
        EXPECT_TRUE(edit->isReadOnly());
        EXPECT_EQ(edit->frameShape(), QFrame::NoFrame);
        EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }
}

// Shown twice, from the Help menu, the same dialog object with the same
// content; OK and the close box both end it, and its result is ignored.
TEST_F(AboutDialog, ShownTwiceTheSame)
{
    std::vector<std::string> seen;
    std::vector<vcl::TForm*> forms;
    // Stands in for the user: each showing is recorded and answered at once, the first as OK and
    // the second as cancelled. The form is pushed before the size is tested, so a size of 1 means
    // the first showing.
    vcl::ScopedModalHandler answer([&](const vcl::ModalRequest& r) {
        forms.push_back(r.form);
        seen.push_back(frmAbout->Memo1->Text() + frmAbout->Memo2->Text() + frmAbout->Label2->Caption());
        return forms.size() == 1 ? vcl::mrOk : vcl::mrCancel;
    });
    app_.form().mnuHelpAbout->Click();
    app_.form().mnuHelpAbout->Click();
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_EQ(forms[0], frmAbout);
    EXPECT_EQ(forms[1], frmAbout);
    EXPECT_EQ(seen[0], seen[1]);
    // The main window's status still reads as it did for the empty bus, so neither answer set off
    // a new action there.
    EXPECT_EQ(app_.status(), "0 IDE disks found");
}

// Real modal showings: Tab runs Memo1, Memo2, OK; Enter presses OK; the
// close box ends it too.
TEST_F(AboutDialog, KeyboardOrderAndClosing)
{
    TfrmAbout& d = *frmAbout;
    // The empty handler takes the place of any that answers by itself, so ShowModal opens the
    // window and runs its event loop.
    vcl::ScopedModalHandler realWindows{vcl::ModalHandler{}};
    std::vector<QWidget*> focusOrder;
    // Queued before ShowModal blocks, so it runs within the dialog's own loop. If the window never
    // becomes active it does nothing, and the timer below ends the showing.
    QTimer::singleShot(0, [&] {
        if (!QTest::qWaitForWindowActive(d.window()))
            return;
        d.Memo1->widget()->setFocus();
        // The focused widget is noted before each Tab, so three rounds give the starting memo and
        // the two stops after it. The memos are read-only, which lets Tab move the focus instead
        // of typing a tab.
        for (int i = 0; i < 3 && QApplication::focusWidget(); ++i) {
            focusOrder.push_back(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        // Return goes to the window and not to the button, so OK has to be reached as the form's
        // default button.
        QTest::keyClick(d.window(), Qt::Key_Return);
    });
    // Keeps a stuck dialog from hanging the run: after five seconds the result becomes -1, which
    // matches neither expected answer. With the window as its context, the timer is dropped when
    // the dialog is deleted first.
    QTimer::singleShot(5000, d.window(), [&] { d.setModalResult(-1); });
    EXPECT_EQ(d.ShowModal(), vcl::mrOk);
    EXPECT_EQ(focusOrder, (std::vector<QWidget*>{d.Memo1->widget(), d.Memo2->widget(), d.btnOK->widget()}));

    QTimer::singleShot(0, [&] { d.Close(); });
    EXPECT_EQ(d.ShowModal(), vcl::mrCancel);
    EXPECT_FALSE(d.window()->isVisible());
}

// The two links, the two Help menu entries: one open each, through the
// desktop's opener and never a shell; a failing opener changes nothing.
TEST_F(AboutDialog, LinksAndMenuOpenTheMakersAddresses)
{
    const std::string web = "https://www.example.org/", mail = "mailto:vantrel@example.org";
    struct Case {
        const char* what;
        std::function<void()> act;
        std::string url;
        void* owner;
    };
    // A link must name the dialog as owner and a menu entry the main window. The mail address
    // gains a "mailto:" prefix that the label's caption does not show.
    const Case cases[] = {
        {"Label5", [] { click(frmAbout->Label5); }, web, frmAbout->window()},
        {"Label7", [] { click(frmAbout->Label7); }, mail, frmAbout->window()},
        {"Visit Website", [this] { app_.form().mnuHelpWebsite->Click(); }, web, app_.form().window()},
        {"Send Mail", [this] { app_.form().mnuHelpSendMail->Click(); }, mail, app_.form().window()},
    };
    for (bool opens : {true, false}) {
        opens_ = opens;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (opens ? "" : ", opener failing"));
            opened_.clear();
            // Cleared for each case, so that the last check proves this action brought up no
            // message, even when the opener fails.
            app_.clearModals();
            c.act();
            ASSERT_EQ(opened_.size(), 1u);
            EXPECT_EQ(opened_[0].verb, "open");
            EXPECT_EQ(opened_[0].url, c.url);
            EXPECT_EQ(opened_[0].file, c.url);
            EXPECT_EQ(opened_[0].directory, "C:\\");
            EXPECT_EQ(opened_[0].showCommand, SW_RESTORE);
            EXPECT_EQ(opened_[0].owner, c.owner);
            EXPECT_TRUE(app_.modals().empty());
        }
    }
}

// Only web and mail addresses reach the desktop's opener: no program, path
// or argument list, which would need something to run them.
TEST_F(AboutDialog, ShellOpenRefusesWhatIsNotAnAddress)
{
    struct Case {
        const char* verb;
        const char* file;
        const char* parameters;
    };
    // Each entry breaks one rule: a path, a command line, a file address, a web address with
    // parameters, a verb other than open, and no file at all.
    const Case refused[] = {
        {"open", "/bin/sh", nullptr},
        {"open", "rm -rf /tmp/x; true", nullptr},
        {"open", "file:///etc/passwd", nullptr},
        {"open", "https://www.example.org/", "--flag"},
        {"print", "https://www.example.org/", nullptr},
        {"open", nullptr, nullptr},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.file ? c.file : "(null)");
        EXPECT_EQ(reinterpret_cast<std::intptr_t>(ShellExecuteA(nullptr, c.verb, c.file, c.parameters, nullptr, 1)),
                  SE_ERR_NOASSOC);
    }
    // opens_ is still true here, so the refusals came before the opener was asked and not from its
    // answer.
    EXPECT_TRUE(opened_.empty());
    // No verb means the default one, open.
    EXPECT_GT(reinterpret_cast<std::intptr_t>(
                  ShellExecuteA(nullptr, nullptr, "https://www.example.org/?q=1", nullptr, nullptr, SW_RESTORE)),
              32);
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0].url, "https://www.example.org/?q=1");
}

}  // namespace
}  // namespace vantrel::testing
