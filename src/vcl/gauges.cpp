/*
 * Paints a progress value as a pie with its percentage across it, and gives screen readers the
 * same text. The setters store their value and end in changed(), which renames the widget for
 * accessibility and schedules a repaint. The widget keeps no state of its own: it holds a
 * reference to the gauge and reads colours, border and percentage while painting.
 */
#include "vcl/gauges.h"

#include <QAccessible>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace vcl {
namespace {

class GaugeWidget : public QWidget {
public:
    explicit GaugeWidget(const TCGauge& gauge) : gauge_(gauge) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QRect area = rect();
        painter.fillRect(area, toQColor(gauge_.Color()));
        if (gauge_.BorderStyle() == TBorderStyle::bsSingle) {
            painter.setPen(toQColor(clBlack));
            // drawRect paints its right and bottom edges one pixel beyond the given size, so the
            // frame is shrunk by one to stay inside the widget.
            painter.drawRect(area.adjusted(0, 0, -1, -1));
            area.adjust(1, 1, -1, -1);
        }
        const QRectF pie = QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(toQColor(gauge_.ForeColor()));
        painter.setBrush(toQColor(gauge_.BackColor()));
        painter.drawEllipse(pie);
        // The filled share runs clockwise from twelve o'clock; Qt counts
        // sixteenths of a degree, anticlockwise.
        const int span = -gauge_.PercentDone() * 360 * 16 / 100;
        // At 45 percent the span is -45 * 360 * 16 / 100 = -2592 sixteenths, or 162 degrees
        // clockwise.
        if (span != 0) {
            painter.setBrush(toQColor(gauge_.ForeColor()));
            painter.drawPie(pie, 90 * 16, span);
        }
        if (gauge_.ShowText()) {
            painter.setPen(toQColor(clBlack));
            painter.drawText(area, Qt::AlignCenter, QString::fromStdString(gauge_.Text()));
        }
    }

private:
    const TCGauge& gauge_;
};

}  // namespace

TCGauge::TCGauge(TForm* form) : TControl(form, new GaugeWidget(*this))
{
    changed();
}

void TCGauge::setKind(TGaugeKind kind)
{
    kind_ = kind;
    changed();
}

void TCGauge::setForeColor(TColor color)
{
    foreColor_ = color;
    changed();
}

void TCGauge::setBackColor(TColor color)
{
    backColor_ = color;
    changed();
}

void TCGauge::setColor(TColor color)
{
    color_ = color;
    changed();
}

void TCGauge::setBorderStyle(TBorderStyle style)
{
    borderStyle_ = style;
    changed();
}

void TCGauge::setShowText(bool show)
{
    showText_ = show;
    changed();
}

void TCGauge::setMinValue(int value)
{
    minValue_ = value;
    // Raising the minimum past the maximum drags the maximum along, because std::clamp in
    // setProgress needs low <= high. From 0..100, a minimum of 150 gives 150..150.
    maxValue_ = std::max(maxValue_, value);
    setProgress(progress_);
}

void TCGauge::setMaxValue(int value)
{
    maxValue_ = value;
    minValue_ = std::min(minValue_, value);
    setProgress(progress_);
}

void TCGauge::setProgress(int value)
{
    progress_ = std::clamp(value, minValue_, maxValue_);
    changed();
}

int TCGauge::PercentDone() const
{
    // Widened before subtracting, since the distance between two ints may not fit an int. An empty
    // range counts as 0 percent.
    const long long range = static_cast<long long>(maxValue_) - minValue_;
    if (range <= 0)
        return 0;
    // The division drops the fraction: 2 of 3 gives 66.
    return static_cast<int>((static_cast<long long>(progress_) - minValue_) * 100 / range);
}

std::string TCGauge::Text() const
{
    return std::to_string(PercentDone()) + "%";
}

void TCGauge::changed()
{
    QWidget* w = widget();
    const QString text = QString::fromStdString(Text());
    if (w->accessibleName() != text) {
        w->setAccessibleName(text);
        QAccessibleEvent event(w, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    w->update();
}

}  // namespace vcl
