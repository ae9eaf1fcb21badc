#pragma once
// The gauge of the sample component pack: a progress value drawn as a pie
// (the only kind the program shows), with the percentage written across it.

#include "vcl/controls.h"

#include <string>

namespace vcl {

enum class TGaugeKind { gkPie };

// Border styles as form descriptions name them; a gauge frames itself only
// for the single-line one.
enum class TBorderStyle { bsNone, bsSingle, bsDialog };

class TCGauge : public TControl {
public:
    explicit TCGauge(TForm* form);

    void setKind(TGaugeKind kind);
    TGaugeKind Kind() const { return kind_; }
    void setForeColor(TColor color);
    TColor ForeColor() const { return foreColor_; }
    void setBackColor(TColor color);
    TColor BackColor() const { return backColor_; }
    // The control's own colour, not its parent's.
    void setColor(TColor color);
    TColor Color() const { return color_; }
    void setBorderStyle(TBorderStyle style);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void setShowText(bool show);
    bool ShowText() const { return showText_; }

    void setMinValue(int value);
    int MinValue() const { return minValue_; }
    void setMaxValue(int value);
    int MaxValue() const { return maxValue_; }
    // Held between MinValue and MaxValue.
    void setProgress(int value);
    int Progress() const { return progress_; }
    int PercentDone() const;
    // "45%": what the gauge writes, and what screen readers are told.
    std::string Text() const;

private:
    void changed();

    TGaugeKind kind_ = TGaugeKind::gkPie;
    TColor foreColor_ = clBlack;
    TColor backColor_ = clWhite;
    TColor color_ = clBtnFace;
    TBorderStyle borderStyle_ = TBorderStyle::bsSingle;
    bool showText_ = true;
    int minValue_ = 0;
    int maxValue_ = 100;
    int progress_ = 0;
};

}  // namespace vcl
