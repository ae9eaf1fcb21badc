/*
 * Puts one run of awkward bytes into a form, its controls, a menu item and the message boxes, then
 * checks that Qt displays one character per byte and that the program reads the same bytes back. A
 * table pairs a way of showing the text with a way of reading it, and a loop runs both against the
 * same expected string. Message boxes block their caller, so a timer-driven helper reads and
 * closes them from inside the event loop they run.
 */
#include "vcl/text.h"

#include "vcl/comctrls.h"
#include "vcl/forms.h"
#include "vcl/menus.h"
#include "vcl/modal.h"
#include "vcl/stdctrls.h"
#include "vcl/user.h"

#include "qt_print.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>

namespace {

// Bytes that are no UTF-8 beside a pair that is ("\xC3\xA9"), and a blank.
const std::string kBytes = "A\x80\x9F\xC3\xA9\xFF ";

QString oneCharacterPerByte(const std::string& text)
{
    QString shown;
    // The unsigned type matters: where char is signed, byte 0x80 would be widened to 0xFF80
    // instead of U+0080. The pair C3 A9 gives two characters here, not the single U+00E9 that
    // decoding as UTF-8 would give, so the seven bytes of kBytes give seven characters.
    for (unsigned char c : text)
        shown += QChar(c);
    return shown;
}

// Title and text of the real message box that `open` shows; the box is closed
// as soon as it is up, or after five seconds whatever happens.
std::pair<QString, QString> readMessageBox(const std::function<void()>& open)
{
    std::pair<QString, QString> seen;
    // open() does not return while the box is up, so the reading must be done by a timer that the
    // box's own event loop serves. Both timers are therefore started before open() is called.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = {box->windowTitle(), box->text()};
            box->done(QMessageBox::Ok);
        }
    });
    poll.start(10);
    // Captures nothing, because this shot can still be pending after the function has returned and
    // its locals are gone.
    QTimer::singleShot(5000, [] {
        if (QWidget* stuck = QApplication::activeModalWidget())
            stuck->close();
    });
    open();
    return seen;
}

TEST(FrameworkText, EveryTextIsOneCharacterPerByte)
{
    vcl::TForm form(nullptr);
    auto* label = new vcl::TLabel(&form);
    auto* button = new vcl::TButton(&form);
    auto* memo = new vcl::TMemo(&form);
    auto* status = new vcl::TStatusBar(&form);
    auto* list = new vcl::TListView(&form);
    auto* bar = new vcl::TToolBar(&form, 63, 36);
    auto* toolButton = new vcl::TToolButton(bar, kBytes, 0);
    vcl::TMenuItem item;

    // For the message boxes the program has no text to read back, so their `read` returns kBytes
    // itself and `shown` alone tests something.
    struct Case {
        const char* what;
        std::function<QString()> shown;  // what the widget displays
        std::function<std::string()> read;  // what the program reads back
    };
    const Case cases[] = {
        {"form caption", [&] { form.setCaption(kBytes); return form.window()->windowTitle(); },
         [&] { return form.Caption(); }},
        {"label", [&] { label->setCaption(kBytes); return static_cast<QLabel*>(label->widget())->text(); },
         [&] { return label->Caption(); }},
        {"button", [&] { button->setCaption(kBytes); return static_cast<QPushButton*>(button->widget())->text(); },
         [&] { return button->Caption(); }},
        {"memo", [&] { memo->setText(kBytes); return static_cast<QPlainTextEdit*>(memo->widget())->toPlainText(); },
         [&] { return memo->Text(); }},
        {"status text",
         [&] {
             status->setSimpleText(kBytes);
             return form.window()->statusBar()->findChild<QLabel*>()->text();
         },
         [&] { return status->SimpleText(); }},
        {"column caption",
         [&] {
             list->Columns()->Add(kBytes, 80);
             return list->widget()->headerItem()->text(0);
         },
         [&] { return list->Columns()->Items(0).Caption; }},
        {"tool button", [&] { return toolButton->widget()->text(); }, [&] { return toolButton->Caption(); }},
        {"menu item", [&] { item.setCaption(kBytes); return item.action()->text(); }, [&] { return item.Caption(); }},
        {"message box",
         [] { return readMessageBox([] { vcl::MessageBoxA(nullptr, kBytes.c_str(), "T", vcl::MB_OK); }).second; },
         [] { return kBytes; }},
        {"message box caption",
         [] { return readMessageBox([] { vcl::MessageBoxA(nullptr, "T", kBytes.c_str(), vcl::MB_OK); }).first; },
         [] { return kBytes; }},
        {"message dialog", [] { return readMessageBox([] { vcl::ShowMessage(kBytes); }).second; },
         [] { return kBytes; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // `shown` has to run before `read`: it is the call that sets the caption or adds the
        // column which `read` then fetches. The tool button is the exception, having got its text
        // when it was made.
        EXPECT_EQ(c.shown(), oneCharacterPerByte(kBytes));
        EXPECT_EQ(c.read(), kBytes);
    }
}

}  // namespace
