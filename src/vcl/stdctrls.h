#pragma once
// Standard controls: label, memo and push button.

#include "vcl/controls.h"

#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vcl {

class TLabel : public TControl {
public:
    explicit TLabel(TForm* form);
    void setCaption(const std::string& caption);
    std::string Caption() const;
    void setFontColor(TColor color);
    // An auto-sized label follows its caption's width and height.
    void setAutoSize(bool autoSize);

private:
    QLabel* label_;
    bool autoSize_ = false;
};

enum class TScrollStyle { ssNone, ssVertical };

// Several lines of text; each stored line wraps to the memo's width.
class TMemo : public TControl {
public:
    explicit TMemo(TForm* form);
    void setLines(const std::vector<std::string>& lines);
    // Lines separated by CR LF, as the framework's memo text reads.
    void setText(const std::string& text);
    std::string Text() const;
    void setReadOnly(bool readOnly);
    void setBorderNone();
    void setColor(TColor color);
    void setScrollBars(TScrollStyle style);

private:
    QPlainTextEdit* edit_;
};

class TButton : public TControl {
public:
    explicit TButton(TForm* form);
    void setCaption(const std::string& caption);
    std::string Caption() const;
    // The default button is pressed by Enter anywhere in its form.
    void setDefault(bool isDefault);
    // A non-zero result closes the form when the button is pressed.
    void setModalResult(int result) { modalResult_ = result; }
    int ModalResult() const { return modalResult_; }

private:
    TForm* form_;
    QPushButton* button_;
    int modalResult_ = 0;
};

}  // namespace vcl
