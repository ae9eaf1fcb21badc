#pragma once
// A control placed at a fixed position in a form's client area.

#include "vcl/classes.h"
#include "vcl/graphics.h"

class QWidget;

namespace vcl {

class TForm;

class TControl : public TComponent {
public:
    // The control takes `widget` into the form's client area.
    TControl(TForm* form, QWidget* widget);

    void setBounds(int left, int top, int width, int height);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void setLeft(int left);
    void setTop(int top);

    void setVisible(bool visible);
    // The control's own flag: true even while its form is hidden.
    bool Visible() const;

    void setCursor(TCursor cursor);
    TCursor Cursor() const { return cursor_; }

    // Makes the next control the one after this in the keyboard order.
    void setTabOrderBefore(TControl* next);

    TNotifyEvent OnClick;
    void Click();

    QWidget* widget() const { return widget_; }

protected:
    // For controls Qt gives no click of their own (labels, pictures).
    void fireOnMouseRelease();

private:
    QWidget* widget_;
    TCursor cursor_ = crDefault;
};

}  // namespace vcl
