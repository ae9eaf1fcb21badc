/*
 * Each control hands a new Qt widget to TControl and keeps a typed pointer to that same widget for
 * its own calls. Captions and memo text are held in the widget alone and pass through toQString
 * and fromQString on the way in and out. A button press runs Click first and then hands a non-zero
 * modal result to the form.
 */
#include "vcl/stdctrls.h"

#include "vcl/forms.h"
#include "vcl/text.h"

#include <QLabel>
#include <QMainWindow>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>

namespace vcl {

TLabel::TLabel(TForm* form) : TControl(form, new QLabel), label_(static_cast<QLabel*>(widget()))
{
    fireOnMouseRelease();
}

void TLabel::setCaption(const std::string& caption)
{
    label_->setText(toQString(caption));
    // Without auto-size the label keeps its size, however long the new caption is.
    if (autoSize_)
        label_->resize(label_->sizeHint());
}

void TLabel::setAutoSize(bool autoSize)
{
    autoSize_ = autoSize;
    if (autoSize_)
        label_->resize(label_->sizeHint());
}

std::string TLabel::Caption() const
{
    return fromQString(label_->text());
}

void TLabel::setFontColor(TColor color)
{
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, toQColor(color));
    label_->setPalette(palette);
}

TMemo::TMemo(TForm* form) : TControl(form, new QPlainTextEdit), edit_(static_cast<QPlainTextEdit*>(widget()))
{
    edit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TMemo::setLines(const std::vector<std::string>& lines)
{
    std::string text;
    // The break goes before each line but the first, so "a" and "b" give "a\r\nb", and an empty
    // list clears the memo.
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\r\n" : "") + lines[i];
    setText(text);
}

void TMemo::setText(const std::string& text)
{
    QString shown = toQString(text);
    shown.replace("\r\n", "\n");
    edit_->setPlainText(shown);
}

std::string TMemo::Text() const
{
    QString text = edit_->toPlainText();
    // Qt gives line feeds alone, so a bare line feed passed to setText also reads back as CR LF.
    text.replace("\n", "\r\n");
    return fromQString(text);
}

void TMemo::setReadOnly(bool readOnly)
{
    edit_->setReadOnly(readOnly);
}

void TMemo::setBorderNone()
{
    edit_->setFrameShape(QFrame::NoFrame);
}

void TMemo::setColor(TColor color)
{
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Base, toQColor(color));
    edit_->setPalette(palette);
}

void TMemo::setScrollBars(TScrollStyle style)
{
    edit_->setVerticalScrollBarPolicy(style == TScrollStyle::ssVertical ? Qt::ScrollBarAlwaysOn
                                                                        : Qt::ScrollBarAlwaysOff);
}

TButton::TButton(TForm* form)
    : TControl(form, new QPushButton), form_(form), button_(static_cast<QPushButton*>(widget()))
{
    QObject::connect(button_, &QPushButton::clicked, button_, [this] {
        // modalResult_ is read after Click, so a result set during the click counts for that same
        // press.
        Click();
        if (modalResult_ != 0)
            form_->setModalResult(modalResult_);
    });
}

void TButton::setCaption(const std::string& caption)
{
    button_->setText(toQString(caption));
}

std::string TButton::Caption() const
{
    return fromQString(button_->text());
}

void TButton::setDefault(bool isDefault)
{
    button_->setDefault(isDefault);
    if (!isDefault)
        return;
    // Forms are not Qt dialogs, so Enter is routed to the default button here.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // The window owns the shortcut; click() emits clicked as the mouse does, so Enter also
        // applies the modal result.
        auto* shortcut = new QShortcut(QKeySequence(key), form_->window());
        QObject::connect(shortcut, &QShortcut::activated, button_, &QPushButton::click);
    }
}

}  // namespace vcl
