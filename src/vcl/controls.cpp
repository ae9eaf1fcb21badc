#include "vcl/controls.h"

#include "vcl/forms.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

namespace vcl {
namespace {

// Turns a left-button release inside the widget into a click.
class ReleaseFilter : public QObject {
public:
    ReleaseFilter(QObject* parent, TControl& control) : QObject(parent), control_(control) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            auto* widget = static_cast<QWidget*>(watched);
            if (mouse->button() == Qt::LeftButton && widget->rect().contains(mouse->position().toPoint()))
                control_.Click();
        }
        return false;
    }

private:
    TControl& control_;
};

}  // namespace

TControl::TControl(TForm* form, QWidget* widget) : TComponent(form), widget_(widget)
{
    widget_->setParent(form->client());
}

void TControl::setBounds(int left, int top, int width, int height)
{
    widget_->setGeometry(left, top, width, height);
}

int TControl::Left() const
{
    return widget_->x();
}

int TControl::Top() const
{
    return widget_->y();
}

int TControl::Width() const
{
    return widget_->width();
}

int TControl::Height() const
{
    return widget_->height();
}

void TControl::setLeft(int left)
{
    widget_->move(left, widget_->y());
}

void TControl::setTop(int top)
{
    widget_->move(widget_->x(), top);
}

void TControl::setVisible(bool visible)
{
    widget_->setVisible(visible);
}

bool TControl::Visible() const
{
    return !widget_->isHidden();
}

void TControl::setCursor(TCursor cursor)
{
    cursor_ = cursor;
    applyCursor(widget_, cursor);
}

void TControl::setTabOrderBefore(TControl* next)
{
    QWidget::setTabOrder(widget_, next->widget_);
}

void TControl::Click()
{
    Fire(OnClick, this);
}

void TControl::fireOnMouseRelease()
{
    widget_->installEventFilter(new ReleaseFilter(widget_, *this));
}

}  // namespace vcl
