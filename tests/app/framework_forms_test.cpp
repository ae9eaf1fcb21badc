/*
 * Exercises forms, labels and modal results with a small dialog built in code. ShowModal is tested
 * both ways: with a real event loop, ended by a step that whileModal has queued beforehand, and
 * with a ScopedModalHandler that supplies the result instead. The label test sends mouse events
 * straight to the widget and needs no shown window.
 */
#include "vcl/forms.h"
#include "vcl/extctrls.h"
#include "vcl/modal.h"
#include "vcl/stdctrls.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTimer>

namespace {

// A small dialog form as form descriptions build them.
struct Dialog : vcl::TForm {
    // Each control receives the form as its owner, and Dialog itself deletes none of them.
    explicit Dialog(vcl::TComponent* owner) : vcl::TForm(owner)
    {
        setCaption("Dialog");
        setBorderStyle(vcl::TFormBorderStyle::bsDialog);
        setClientSize(252, 235);
        memo = new vcl::TMemo(this);
        memo->setBounds(45, 5, 204, 136);
        link = new vcl::TLabel(this);
        link->setBounds(4, 157, 64, 13);
        link->setCaption("link");
        ok = new vcl::TButton(this);
        ok->setBounds(169, 206, 80, 25);
        ok->setCaption("OK");
        ok->setDefault(true);
        // The click needs no handler of its own: this value becomes the result of ShowModal.
        ok->setModalResult(vcl::mrOk);
    }
    vcl::TMemo* memo;
    vcl::TLabel* link;
    vcl::TButton* ok;
};

// Runs `step` once the modal loop is up; a form still open long after is
// closed with result -1, so a step that failed to close it fails the test
// instead of hanging it.
void whileModal(vcl::TForm& form, std::function<void()> step)
{
    // Must be queued before ShowModal is called, since that call blocks. The zero timer then fires
    // from inside the modal loop.
    QTimer::singleShot(0, [step = std::move(step)] { step(); });
    // The window is the timer's context object, so if it is destroyed first the timer is dropped
    // and the captured form reference is not used.
    QTimer::singleShot(5000, form.window(), [&form] { form.setModalResult(-1); });
}

TEST(FrameworkForms, ModalLoopEndsWithTheResultOfHowItClosed)
{
    Dialog dialog(nullptr);
    EXPECT_EQ(dialog.window()->size(), QSize(252, 235));
    struct Case {
        const char* how;
        std::function<void()> close;
        int result;
    };
    const Case cases[] = {
        {"OK button", [&] { dialog.ok->widget()->setFocus(); static_cast<QPushButton*>(dialog.ok->widget())->click(); },
         vcl::mrOk},
        {"Enter", [&] {
             // The key goes to the window and not to the button, so mrOk can only come from the
             // button marked as default.
             QTest::keyClick(dialog.window(), Qt::Key_Return);
         },
         vcl::mrOk},
        {"close box", [&] { dialog.Close(); }, vcl::mrCancel},
    };
    // One form is shown three times in a row, so a result left over from one run must not end the
    // next or become its answer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        whileModal(dialog, [&] {
            EXPECT_TRUE(dialog.window()->isVisible());
            EXPECT_EQ(dialog.window()->windowModality(), Qt::ApplicationModal);
            c.close();
        });
        EXPECT_EQ(dialog.ShowModal(), c.result);
        EXPECT_FALSE(dialog.window()->isVisible());
    }
}

TEST(FrameworkForms, HeadlessAnswerSeesTheFilledForm)
{
    Dialog dialog(nullptr);
    dialog.memo->setLines({"first", "second"});
    std::vector<vcl::ModalRequest> seen;
    vcl::ScopedModalHandler answer([&](const vcl::ModalRequest& r) {
        seen.push_back(r);
        return vcl::mrOk;
    });
    EXPECT_EQ(dialog.ShowModal(), vcl::mrOk);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, vcl::ModalRequest::Kind::Form);
    EXPECT_EQ(seen[0].caption, "Dialog");
    EXPECT_EQ(seen[0].form, &dialog);
    // Lines are joined with CR LF, with no line break after the last one.
    EXPECT_EQ(dialog.memo->Text(), "first\r\nsecond");
}

TEST(FrameworkForms, LabelClickAndHiddenControls)
{
    Dialog dialog(nullptr);
    int clicks = 0;
    dialog.link->OnClick = [&](vcl::TObject*) { ++clicks; };
    const QPointF inside(2, 2);
    // The buttons argument gives the state after the event: the left button is down for the press,
    // and none is down for the release.
    QMouseEvent press(QEvent::MouseButtonPress, inside, inside, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, inside, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(dialog.link->widget(), &press);
    QApplication::sendEvent(dialog.link->widget(), &release);
    EXPECT_EQ(clicks, 1);

    // A control's own visibility holds while its form is hidden.
    EXPECT_TRUE(dialog.link->Visible());
    dialog.link->setVisible(false);
    EXPECT_FALSE(dialog.link->Visible());
}

}  // namespace
