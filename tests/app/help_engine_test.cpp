#include "vcl/help.h"

#include "app_harness.h"
#include "sim_drives.h"
#include "vcl/user.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>

#include <string>

namespace vantrel::testing {
namespace {

class HelpEngine : public ::testing::Test {
protected:
    ~HelpEngine() override
    {
        vcl::Application->HelpFile.clear();
        if (vcl::THelpWindow* help = vcl::Application->HelpWindow())
            help->window()->hide();
    }

    vcl::THelpWindow* help() { return vcl::Application->HelpWindow(); }
    bool helpShown() { return help() && help()->window()->isVisible(); }

    AppHarness app_{busOf(sim::SimBusModel{})};
};

// Every topic the program or the help's own links jump to exists in the file,
// and the window opens the program's help file at that anchor.
TEST_F(HelpEngine, OpensTheHelpFileAtTheTopic)
{
    vcl::Application->HelpFile = VANTREL_BUILD_HELP_FILE;
    int introduction = 0;
    for (const char* topic : {"Introduction", "Privileges", "SampleBuses", "SmartTable"}) {
        SCOPED_TRACE(topic);
        ASSERT_TRUE(vcl::Application->HelpJump(topic));
        ASSERT_TRUE(helpShown());
        const QUrl source = help()->browser()->source();
        EXPECT_EQ(source.toLocalFile().toStdString(), VANTREL_BUILD_HELP_FILE);
        EXPECT_EQ(source.fragment().toStdString(), topic);
        EXPECT_FALSE(help()->browser()->document()->toPlainText().isEmpty());
        EXPECT_EQ(help()->window()->windowTitle(), "Vantrel Help");
        // The topic is at the top of the view: a later one scrolls further.
        const int scrolled = help()->browser()->verticalScrollBar()->value();
        if (std::string(topic) == "Introduction")
            introduction = scrolled;
        else
            EXPECT_GT(scrolled, introduction + 200);
    }
    EXPECT_TRUE(app_.modals().empty());

    // The contents' links all lead to anchors of the same file.
    QFile file(VANTREL_BUILD_HELP_FILE);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString source = QString::fromUtf8(file.readAll());
    static const QRegularExpression link(R"re(href="#(\w+)")re");
    int links = 0;
    for (auto it = link.globalMatch(source); it.hasNext(); ++links) {
        const QString anchor = it.next().captured(1);
        EXPECT_TRUE(source.contains("name=\"" + anchor + "\"")) << anchor.toStdString();
    }
    EXPECT_GT(links, 10);
}

// The SMART error box's Help button and the Help menu reach the same engine.
TEST_F(HelpEngine, MessageInsteadOfAnEmptyWindow)
{
    QTemporaryDir dir;
    const std::string missing = QDir(dir.path()).filePath("VANTREL.HLP").toStdString();
    const std::string empty = QDir(dir.path()).filePath("EMPTY.HLP").toStdString();
    const std::string noText = QDir(dir.path()).filePath("NOTEXT.HLP").toStdString();
    QFile(QString::fromStdString(empty)).open(QIODevice::WriteOnly);
    {
        QFile file(QString::fromStdString(noText));
        file.open(QIODevice::WriteOnly);
        file.write("<html><body><a name=\"Introduction\"></a></body></html>");
    }
    struct Case {
        const char* what;
        std::string file;
        std::string reason;
    };
    const Case cases[] = {
        {"no help file set", "", "No help file has been set."},
        {"missing", missing, "No such file or directory."},
        {"a folder", dir.path().toStdString(), ""},
        {"empty", empty, "It holds no help text."},
        {"no text", noText, "It holds no help text."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app_.clearModals();
        vcl::Application->HelpFile = c.file;
        app_.form().mnuHelpUsing->Click();
        EXPECT_FALSE(helpShown());
        ASSERT_EQ(app_.modals().size(), 1u);
        const vcl::ModalRequest& box = app_.modals()[0];
        EXPECT_EQ(box.kind, vcl::ModalRequest::Kind::MessageBox);
        EXPECT_EQ(box.caption, "Vantrel");
        EXPECT_EQ(box.style, vcl::MB_OK | vcl::MB_ICONERROR);
        EXPECT_EQ(box.text.rfind("The help file cannot be shown.\n\n" + c.file, 0), 0u) << box.text;
        EXPECT_NE(box.text.find(c.reason), std::string::npos) << box.text;
    }

    // A file that comes back is shown again.
    vcl::Application->HelpFile = VANTREL_BUILD_HELP_FILE;
    app_.clearModals();
    app_.form().btnHelp->Click();
    EXPECT_TRUE(helpShown());
    EXPECT_TRUE(app_.modals().empty());
}

// The Help button of the SMART error box opens the help and leaves the box
// up; the box holds only its owner, so the help can be read meanwhile.
TEST_F(HelpEngine, ErrorBoxHelpButtonOpensAUsableHelpWindow)
{
    vcl::Application->HelpFile = VANTREL_BUILD_HELP_FILE;
    vcl::ScopedModalHandler realWindows{vcl::ModalHandler{}};
    Qt::WindowModality modality = Qt::NonModal;
    bool helpShownWithBoxUp = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        modality = box->windowModality();
        box->button(QMessageBox::Help)->click();
        helpShownWithBoxUp = helpShown() && box->isVisible();
        box->button(QMessageBox::Ok)->click();
    });
    QTimer::singleShot(5000, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    app_.form().Show();
    vcl::MessageBoxA(app_.form().window(), "SMARTVSD.VXD was not found !\nPlease see Help for details.", "Error",
                     vcl::MB_OK | vcl::MB_ICONERROR | vcl::MB_HELP);
    EXPECT_TRUE(helpShownWithBoxUp);
    EXPECT_EQ(modality, Qt::WindowModal);
    EXPECT_EQ(help()->browser()->source().fragment(), "Introduction");
    app_.form().window()->hide();
}

}  // namespace
}  // namespace vantrel::testing
