#pragma once
// A plot of values over time, drawn with QPainter: each series a line of
// steps (a value holds until the next one), on a left or a right scale, with
// dates along the time axis. The pointer resting on a point shows the point's
// own text. Colours follow the theme, so light and dark themes both read.

#include "vcl/classes.h"

#include <QPoint>

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace vcl {

class TForm;
class PlotWidget;

struct TPlotPoint {
    std::int64_t time = 0;  // seconds since the epoch
    double value = 0;
    std::string tip;  // shown when the pointer rests on the point
};

enum class TPlotStyle { Value, Second, Limit };  // the limit is dashed
enum class TPlotScale { Left, Right };

struct TPlotSeries {
    std::string name;  // in the legend
    TPlotStyle style = TPlotStyle::Value;
    TPlotScale scale = TPlotScale::Left;
    // A right scale starting at zero suits values on a fixed range (0..253).
    std::vector<TPlotPoint> points;
};

class TPlot : public TComponent {
public:
    // Goes above the form's central control (its list), in a splitter with it.
    explicit TPlot(TForm* form);

    // The series end at `endTime`, where the last values still held.
    void setSeries(std::vector<TPlotSeries> series, std::int64_t endTime);
    // Shown instead of a plot when there are no points.
    void setEmptyText(const std::string& text);
    const std::vector<TPlotSeries>& Series() const;

    // Where point `index` of series `series` is drawn, in the widget.
    QPoint PointPosition(std::size_t series, std::size_t index) const;
    // The tip of the point nearest `at`, if one is within reach; else empty.
    std::string TipAt(QPoint at) const;

    QWidget* widget() const;
    // The plot a window shows, or null: tools reach it through its window.
    static TPlot* FindIn(QWidget* window);

private:
    PlotWidget* plot_;
};

}  // namespace vcl
