#include "vcl/accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMessageBox>
#include <QString>
#include <QWidget>

namespace vcl {
namespace {

// A top-level window that is a modal dialog while it is shown modally, and
// what Qt makes of its kind otherwise (frame, dialog or alert).
class WindowAccessible : public QAccessibleWidget {
public:
    WindowAccessible(QWidget* window, QAccessible::Role unlessModal) : QAccessibleWidget(window, unlessModal) {}

    QAccessible::Role role() const override
    {
        return widget()->isModal() ? QAccessible::Dialog : QAccessibleWidget::role();
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.modal = widget()->isModal();
        return state;
    }
};

// Keeps the texts Qt gives a message box: the message as its value, the
// message as its name when the box has no title.
class MessageBoxAccessible : public WindowAccessible {
public:
    explicit MessageBoxAccessible(QMessageBox* box) : WindowAccessible(box, QAccessible::AlertMessage) {}

    QString text(QAccessible::Text t) const override
    {
        const auto* box = static_cast<const QMessageBox*>(widget());
        switch (t) {
        case QAccessible::Name: {
            const QString title = QAccessibleWidget::text(t);
            return title.isEmpty() ? box->text() : title;
        }
        case QAccessible::Value:
            return box->text();
        case QAccessible::Help:
            return box->informativeText();
        default:
            return QAccessibleWidget::text(t);
        }
    }
};

// Asked before Qt's own factory for each class of an object, most derived first.
QAccessibleInterface* windowFactory(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || !widget->isWindow())
        return nullptr;
    if (className == QLatin1String("QMessageBox"))
        return new MessageBoxAccessible(static_cast<QMessageBox*>(widget));
    if (className == QLatin1String("QDialog"))
        return new WindowAccessible(widget, QAccessible::Dialog);
    if (className == QLatin1String("QMainWindow"))
        return new WindowAccessible(widget, QAccessible::Window);
    return nullptr;
}

}  // namespace

void installAccessibleWindows()
{
    // Qt's application object installs Qt's factory and drops every factory
    // when it goes; the last one installed is asked first.
    QAccessible::installFactory(windowFactory);
}

}  // namespace vcl
