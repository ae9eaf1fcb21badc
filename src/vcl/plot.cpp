/*
 * Draws time series as stepped lines over a shared time axis, with a left value scale and an
 * optional right one. TPlot places a PlotWidget above the form's existing content and passes it
 * series, end time and empty text. Painting, hover tips and PointPosition all obtain a Frame from
 * frame(), which works out the ranges and margins from the current data, font and size, so they
 * agree on where each point lies. Nothing is cached between calls, hence a change needs only
 * update().
 */
#include "vcl/plot.h"

#include "vcl/forms.h"
#include "vcl/text.h"

#include <QDateTime>
#include <QHelpEvent>
#include <QLocale>
#include <QMainWindow>
#include <QPainter>
#include <QPainterPath>
#include <QSplitter>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>

namespace vcl {
namespace {

constexpr int kMargin = 8;
constexpr int kTickLength = 4;
constexpr int kReachPx = 6;  // how near the pointer must be to a point
constexpr int kMinLabelGapPx = 100;

struct Range {
    double low = 0, high = 1, step = 1;
    double span() const { return high - low; }
};

// Ticks at 1, 2 or 5 times a power of ten, about `count` of them.
Range niceRange(double low, double high, int count)
{
    // A flat range is padded so that the logarithm and later divisions have a positive width:
    // 100..100 becomes 90..110, and 0..0 becomes -1..1.
    if (high <= low) {
        const double pad = std::max(1.0, std::abs(high) * 0.1);
        low -= pad;
        high += pad;
    }
    // For 3..47 and a count of 5, rough is 8.8 and power is 1. Factors 1, 2 and 5 fall short, so
    // the step is 10.
    const double rough = (high - low) / std::max(count, 1);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    for (const double factor : {1.0, 2.0, 5.0, 10.0})
        if (power * factor >= rough) {
            step = power * factor;
            break;
        }
    // The ends move outward to whole steps, so no value falls outside and ticks start exactly at
    // the low end: 3..47 with step 10 becomes 0..50.
    return {std::floor(low / step) * step, std::ceil(high / step) * step, step};
}

QString numberLabel(double value)
{
    // The size limit is tested first because the cast to qlonglong is valid only for values that
    // fit. Fractions get four significant digits, so 12.3456 is shown as 12.35 in the locale's
    // format.
    if (std::abs(value) < 1e15 && value == std::floor(value))
        return QLocale().toString(static_cast<qlonglong>(value));
    return QLocale().toString(value, 'g', 4);
}

bool darkTheme(const QPalette& palette)
{
    return palette.color(QPalette::Base).lightness() < 128;
}

// Each style's colour, deep on a light background and light on a dark one.
QColor seriesColour(TPlotStyle style, bool dark)
{
    switch (style) {
    case TPlotStyle::Value:
        return dark ? QColor(0x6f, 0xa8, 0xff) : QColor(0x1f, 0x5f, 0xbf);
    case TPlotStyle::Second:
        return dark ? QColor(0x7e, 0xd6, 0x8f) : QColor(0x2a, 0x80, 0x3a);
    case TPlotStyle::Limit:
        break;
    }
    return dark ? QColor(0xff, 0x7b, 0x6b) : QColor(0xc0, 0x39, 0x2b);
}

// Steps of the time axis, shortest first; the first that leaves room for
// its labels is taken.
constexpr std::array<std::int64_t, 14> kTimeSteps{60,        300,        900,        3600,       3 * 3600,
                                                  6 * 3600,  12 * 3600,  86400,      2 * 86400,  7 * 86400,
                                                  14 * 86400, 30 * 86400, 91 * 86400, 365 * 86400};

}  // namespace

// Holds the data that TPlot assigns and does all the drawing. The owner pointer lets TPlot::FindIn
// get from a widget back to its plot.
class PlotWidget : public QWidget {
public:
    explicit PlotWidget(TPlot* owner) : owner(owner) { setMinimumSize(320, 180); }

    TPlot* owner;
    std::vector<TPlotSeries> series;
    std::int64_t endTime = 0;
    QString emptyText;

    QPoint position(std::size_t s, std::size_t i) const
    {
        const Frame f = frame();
        // The at() calls throw std::out_of_range for a bad index. They check the same indexes that
        // the plain brackets use.
        return f.at(series.at(s).points.at(i).time, series[s].points[i].value, series[s].scale);
    }

    std::string tipAt(QPoint at) const
    {
        const Frame f = frame();
        // Distances are compared squared, and the start of 37 lets exactly six pixels pass the
        // strict test. An offset of (3, 5) gives 34 and counts; (5, 4) gives 41 and does not. On a
        // tie the earlier point wins.
        int best = kReachPx * kReachPx + 1;
        std::string tip;
        for (const TPlotSeries& s : series)
            for (const TPlotPoint& p : s.points) {
                const QPoint d = f.at(p.time, p.value, s.scale) - at;
                if (const int dist = d.x() * d.x() + d.y() * d.y(); dist < best) {
                    best = dist;
                    tip = p.tip;
                }
            }
        return tip;
    }

protected:
    bool event(QEvent* e) override
    {
        // Tips are looked up at the moment Qt asks for one, so they match the current data.
        // Returning true also for an empty tip keeps QWidget's own tooltip handling out.
        if (e->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(e);
            const std::string tip = tipAt(help->pos());
            if (tip.empty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), toQString(tip), this);
            return true;
        }
        return QWidget::event(e);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), palette().color(QPalette::Base));
        painter.setPen(palette().color(QPalette::Text));
        // Leaves before any axis is drawn, since without points there is no meaningful range.
        if (!hasPoints()) {
            painter.drawText(rect().adjusted(kMargin, kMargin, -kMargin, -kMargin), Qt::AlignCenter | Qt::TextWordWrap,
                             emptyText);
            return;
        }
        const Frame f = frame();
        drawLegend(painter);
        drawTimeAxis(painter, f);
        drawValueAxis(painter, f, f.left, TPlotScale::Left);
        if (f.hasRight)
            drawValueAxis(painter, f, f.right, TPlotScale::Right);
        // Widened beyond the plot area so that markers centred on its edge are not cut in half.
        painter.setClipRect(f.area.adjusted(-kReachPx, -kReachPx, kReachPx, kReachPx));
        // The limit first, so the values are drawn over it.
        for (const TPlotStyle style : {TPlotStyle::Limit, TPlotStyle::Second, TPlotStyle::Value})
            for (const TPlotSeries& s : series)
                if (s.style == style)
                    drawSeries(painter, f, s);
    }

private:
    // The mapping from time and value to pixels. It relies on end being greater than start and on
    // ranges of positive span, which frame() and niceRange() provide.
    struct Frame {
        QRect area;  // where the values are drawn
        std::int64_t start = 0, end = 1;
        Range left, right;
        bool hasRight = false;

        int x(std::int64_t time) const
        {
            // With start 0, end 3600, left edge 50 and width 400, time 900 is a quarter of the way
            // and lands on x = 150.
            const double share = double(time - start) / double(end - start);
            return area.left() + static_cast<int>(std::lround(share * area.width()));
        }
        int y(double value, TPlotScale scale) const
        {
            const Range& r = scale == TPlotScale::Left ? left : right;
            // Pixels grow downward, so the height is subtracted from the bottom: 10 on a 0..50
            // scale, 200 pixels high with its bottom at 230, gives y = 190.
            return area.bottom() - static_cast<int>(std::lround((value - r.low) / r.span() * area.height()));
        }
        QPoint at(std::int64_t time, double value, TPlotScale scale) const { return {x(time), y(value, scale)}; }
    };

    bool hasPoints() const
    {
        return std::any_of(series.begin(), series.end(), [](const TPlotSeries& s) { return !s.points.empty(); });
    }

    // `any` reports whether a series on this scale has points. It also marks the first point,
    // whose value replaces the initial zeros; otherwise zero would be drawn into every range.
    Range scaleRange(TPlotScale scale, bool& any) const
    {
        double low = 0, high = 0;
        any = false;
        for (const TPlotSeries& s : series) {
            if (s.scale != scale)
                continue;
            for (const TPlotPoint& p : s.points) {
                low = any ? std::min(low, p.value) : p.value;
                high = any ? std::max(high, p.value) : p.value;
                any = true;
            }
        }
        // The right scale reaches down to zero at least, so values of 40..90 are shown from 0. The
        // left scale fits its data more closely.
        if (scale == TPlotScale::Right)
            low = std::min(low, 0.0);
        // Aims at one tick per 50 pixels of widget height, with at least two intervals: 300 pixels
        // ask for six.
        return niceRange(low, high, std::max(2, height() / 50));
    }

    QString label(double value) const { return numberLabel(value); }

    int labelWidth(const Range& r) const
    {
        const QFontMetrics fm = fontMetrics();
        return std::max(fm.horizontalAdvance(label(r.low)), fm.horizontalAdvance(label(r.high)));
    }

    // The scales come first because the width of their labels decides the side margins, and so the
    // area left for drawing.
    Frame frame() const
    {
        Frame f;
        bool any = false;
        f.left = scaleRange(TPlotScale::Left, any);
        f.right = scaleRange(TPlotScale::Right, f.hasRight);
        // The end time can extend the axis past the last point but not cut it short. The start
        // comes from the points alone once one is seen.
        std::int64_t first = 0, last = endTime;
        bool seen = false;
        for (const TPlotSeries& s : series)
            for (const TPlotPoint& p : s.points) {
                first = seen ? std::min(first, p.time) : p.time;
                last = std::max(last, p.time);
                seen = true;
            }
        // Equal ends would make x() divide by zero.
        if (last <= first) {  // one run: an hour either side
            first -= 3600;
            last += 3600;
        }
        f.start = first;
        f.end = last;
        const QFontMetrics fm = fontMetrics();
        // Leaves one line of text above the area for the legend.
        const int top = kMargin + fm.height() + kMargin;
        const int leftWidth = labelWidth(f.left) + kTickLength + kMargin;
        // Without a right scale, room for half of the last date's label.
        const int rightWidth =
            f.hasRight ? labelWidth(f.right) + kTickLength + kMargin : kMargin + fm.averageCharWidth() * 5;
        const int bottom = fm.height() + kTickLength + kMargin;
        f.area = QRect(QPoint(leftWidth, top), QPoint(width() - rightWidth, height() - bottom));
        return f;
    }

    void drawLegend(QPainter& painter) const
    {
        const bool dark = darkTheme(palette());
        const QFontMetrics fm = fontMetrics();
        int x = kMargin;
        for (const TPlotSeries& s : series) {
            const int mid = kMargin + fm.height() / 2;
            painter.setPen(linePen(s.style, dark));
            painter.drawLine(x, mid, x + 18, mid);
            // 18 pixels of sample line plus a gap of 4 before the name.
            x += 22;
            painter.setPen(palette().color(QPalette::Text));
            const QString name = toQString(s.name);
            painter.drawText(QPoint(x, kMargin + fm.ascent()), name);
            x += fm.horizontalAdvance(name) + 16;
        }
    }

    QPen linePen(TPlotStyle style, bool dark) const
    {
        QPen pen(seriesColour(style, dark), style == TPlotStyle::Value ? 2.0 : 1.5);
        if (style == TPlotStyle::Limit)
            pen.setStyle(Qt::DashLine);
        return pen;
    }

    void drawTimeAxis(QPainter& painter, const Frame& f) const
    {
        const QColor text = palette().color(QPalette::Text);
        QColor grid = palette().color(QPalette::Mid);
        grid.setAlpha(90);
        painter.setPen(text);
        painter.drawLine(f.area.bottomLeft(), f.area.bottomRight());
        const std::int64_t span = f.end - f.start;
        const int room = std::max(1, f.area.width() / kMinLabelGapPx);
        // The longest step stands if even that gives more ticks than there is room for.
        std::int64_t step = kTimeSteps.back();
        // A span of 86400 on 600 pixels has room for 6 labels. Hourly steps would give 24 and
        // three-hour steps 8, so six-hour steps, giving 4, are taken.
        for (const std::int64_t candidate : kTimeSteps)
            if (span / candidate <= room) {
                step = candidate;
                break;
            }
        // Steps of a day or more need only the date. Shorter steps show the time alone while the
        // span is within one day, and add month and day beyond that.
        const QString format = step >= 86400 ? "yyyy-MM-dd" : span <= 86400 ? "HH:mm" : "MM-dd HH:mm";
        // Ticks on local whole steps: days start at local midnight.
        const std::int64_t offset = QDateTime::fromSecsSinceEpoch(f.start).offsetFromUtc();
        // Rounds the start up to a whole step in local time, then converts back. With start 5000,
        // offset 3600 and step 3600, 12199 / 3600 is 3, so the first tick is 10800 - 3600 = 7200.
        std::int64_t tick = ((f.start + offset + step - 1) / step) * step - offset;
        const QFontMetrics fm = fontMetrics();
        for (; tick <= f.end; tick += step) {
            const int x = f.x(tick);
            painter.setPen(grid);
            painter.drawLine(x, f.area.top(), x, f.area.bottom());
            painter.setPen(text);
            painter.drawLine(x, f.area.bottom(), x, f.area.bottom() + kTickLength);
            const QString date = QDateTime::fromSecsSinceEpoch(tick).toString(format);
            const int w = fm.horizontalAdvance(date);
            painter.drawText(QPoint(x - w / 2, f.area.bottom() + kTickLength + fm.ascent()), date);
        }
    }

    void drawValueAxis(QPainter& painter, const Frame& f, const Range& r, TPlotScale scale) const
    {
        const QColor text = palette().color(QPalette::Text);
        QColor grid = palette().color(QPalette::Mid);
        grid.setAlpha(90);
        const bool left = scale == TPlotScale::Left;
        const int edge = left ? f.area.left() : f.area.right();
        painter.setPen(text);
        painter.drawLine(edge, f.area.top(), edge, f.area.bottom());
        const QFontMetrics fm = fontMetrics();
        // Rounded rather than truncated, because floating-point division can fall just short: 0.3
        // / 0.1 comes out below 3 and would lose the last tick.
        const int ticks = static_cast<int>(std::lround(r.span() / r.step));
        for (int k = 0; k <= ticks; ++k) {
            // Multiplied from the low end each time, so rounding errors do not add up from tick to
            // tick.
            const double value = r.low + k * r.step;
            const int y = f.y(value, scale);
            // Only the left scale draws grid lines, as two sets would not line up in general. The
            // lowest is skipped because the time axis already runs there.
            if (left && k > 0) {
                painter.setPen(grid);
                painter.drawLine(f.area.left(), y, f.area.right(), y);
                painter.setPen(text);
            }
            painter.drawLine(edge, y, edge + (left ? -kTickLength : kTickLength), y);
            const QString number = label(value);
            const int w = fm.horizontalAdvance(number);
            // Labels sit outside the area: those on the left end just before their tick, those on
            // the right begin just after it.
            const int x = left ? edge - kTickLength - 2 - w : edge + kTickLength + 2;
            painter.drawText(QPoint(x, y + fm.ascent() / 2 - 1), number);
        }
    }

    // Draws a staircase in which each value holds until the next point. Points are joined in the
    // order given, so they need to be sorted by time.
    void drawSeries(QPainter& painter, const Frame& f, const TPlotSeries& s) const
    {
        if (s.points.empty())
            return;
        const bool dark = darkTheme(palette());
        QPainterPath path(f.at(s.points.front().time, s.points.front().value, s.scale));
        for (std::size_t i = 1; i < s.points.size(); ++i) {
            // First across at the old value, then up or down to the new one: from 5 at time 0 to 8
            // at time 10, the line stays at 5 until time 10 and then jumps.
            path.lineTo(f.x(s.points[i].time), f.y(s.points[i - 1].value, s.scale));
            path.lineTo(f.at(s.points[i].time, s.points[i].value, s.scale));
        }
        // The last value is carried on to the end time. Taking the maximum stops the line from
        // running backwards when the last point is later.
        path.lineTo(f.x(std::max(endTime, s.points.back().time)), f.y(s.points.back().value, s.scale));
        painter.setPen(linePen(s.style, dark));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        // Markers while they stand apart; a year of runs is a line.
        if (s.points.size() > static_cast<std::size_t>(f.area.width() / 4))
            return;
        // Reached only with at most one point per four pixels of width, so an area 400 pixels wide
        // shows up to 100 markers. The outline in the background colour sets them off from the
        // line.
        painter.setBrush(seriesColour(s.style, dark));
        painter.setPen(QPen(palette().color(QPalette::Base), 1));
        const int radius = s.style == TPlotStyle::Value ? 4 : 3;
        for (const TPlotPoint& p : s.points)
            painter.drawEllipse(f.at(p.time, p.value, s.scale), radius, radius);
    }
};

TPlot::TPlot(TForm* form) : TComponent(form), plot_(new PlotWidget(this))
{
    QMainWindow* window = form->window();
    auto* split = new QSplitter(Qt::Vertical);
    split->setChildrenCollapsible(false);
    split->addWidget(plot_);
    // Must happen before setCentralWidget below, which would delete the old central widget if it
    // were still in place. A form's content therefore has to exist before its plot is created in
    // order to appear beneath it.
    if (QWidget* below = window->takeCentralWidget())
        split->addWidget(below);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    window->setCentralWidget(split);
}

// Replaces all series at once; nothing is merged with the earlier ones.
void TPlot::setSeries(std::vector<TPlotSeries> series, std::int64_t endTime)
{
    plot_->series = std::move(series);
    plot_->endTime = endTime;
    plot_->update();
}

void TPlot::setEmptyText(const std::string& text)
{
    plot_->emptyText = toQString(text);
    plot_->update();
}

// The reference is to the widget's own vector, so its contents change with the next setSeries.
const std::vector<TPlotSeries>& TPlot::Series() const
{
    return plot_->series;
}

// The result is in the widget's coordinates, the same ones TipAt takes, and is valid only until
// the size, font or data changes.
QPoint TPlot::PointPosition(std::size_t series, std::size_t index) const
{
    return plot_->position(series, index);
}

std::string TPlot::TipAt(QPoint at) const
{
    return plot_->tipAt(at);
}

QWidget* TPlot::widget() const
{
    return plot_;
}

TPlot* TPlot::FindIn(QWidget* window)
{
    // PlotWidget declares no meta-object of its own, so findChildren cannot select it by type and
    // each child is tested with dynamic_cast. The search is recursive and so looks inside the
    // splitter; the first plot found is returned.
    for (QWidget* child : window->findChildren<QWidget*>())
        if (auto* plot = dynamic_cast<PlotWidget*>(child))
            return plot->owner;
    return nullptr;
}

}  // namespace vcl
