#include "app/history_dialog.h"

#include "drive/nvme_health.h"
#include "drive/nvme_readings.h"
#include "drive/scsi_health.h"

#include <string>

namespace history = vantrel::history;
using vantrel::app::timeText;

namespace {

std::string tip(std::int64_t time, const std::string& what, const std::string& value)
{
    return timeText(time) + ": " + what + " " + value;
}

// Endurance is rated in TB written; three decimals keep a day's writing visible.
constexpr double kBytesPerTB = 1e12;

// "25.400": whole GB, rounded, as TB; by integers, so no locale's comma.
std::string terabytesText(std::uint64_t bytes)
{
    constexpr std::uint64_t kGB = 1000000000;
    const std::uint64_t gigabytes = bytes / kGB + (bytes % kGB >= kGB / 2 ? 1 : 0);
    const std::string thousandths = std::to_string(gigabytes % 1000);
    return std::to_string(gigabytes / 1000) + "." + std::string(3 - thousandths.size(), '0') + thousandths;
}

}  // namespace

TfrmHistory::TfrmHistory(vcl::TComponent* owner) : vcl::TForm(owner)
{
    createComponents();
}

void TfrmHistory::createComponents()
{
    setName("frmHistory");
    setBorderStyle(vcl::TFormBorderStyle::bsSizeable);
    setPosition(vcl::TPosition::poScreenCenter);
    setClientSize(680, 520);
    lvwPoints = new vcl::TListView(this);
    lvwPoints->setName("lvwPoints");
    pltHistory = new vcl::TPlot(this);
    pltHistory->setName("pltHistory");
    StatusBar1 = new vcl::TStatusBar(this);
}

void TfrmHistory::setColumns(std::initializer_list<std::pair<const char*, int>> columns)
{
    lvwPoints->Columns()->Clear();
    lvwPoints->Items()->Clear();
    for (const auto& [caption, width] : columns)
        lvwPoints->Columns()->Add(caption, width);
}

void TfrmHistory::showHistory(const vantrel::app::HistoryValue& value, const vantrel::app::HistoryStore& store)
{
    setCaption("History: " + value.name + " - " + value.model);
    if (!store.readable()) {
        showNothing(store.error());
        return;
    }
    std::string error;
    if (value.nvme) {
        if (const auto series = store.reader()->nvmeSeries(value.serial, value.code, error))
            return showNvme(value.code, *series);
    } else if (value.scsi) {
        if (const auto series = store.reader()->scsiSeries(value.serial, value.code, error))
            return showScsi(value.code, *series);
    } else if (value.endurance) {
        const auto field = static_cast<history::EnduranceField>(value.code);
        if (const auto series = store.reader()->enduranceSeries(value.serial, field, error))
            return showEndurance(field, *series);
    } else if (const auto series = store.reader()->ataSeries(value.serial, value.code, error)) {
        return showAta(*series);
    }
    showNothing(error);
}

void TfrmHistory::showAta(const history::Series<history::AtaPoint>& series)
{
    setColumns({{"Time", 150}, {"Raw Value", 130}, {"Current Value", 100}, {"Worst Value", 90},
                {"Threshold Value", 110}});
    vcl::TPlotSeries raw{"Raw value (left scale)", vcl::TPlotStyle::Value, vcl::TPlotScale::Left, {}};
    vcl::TPlotSeries current{"Current value (right scale)", vcl::TPlotStyle::Second, vcl::TPlotScale::Right, {}};
    vcl::TPlotSeries threshold{"Threshold (right scale)", vcl::TPlotStyle::Limit, vcl::TPlotScale::Right, {}};
    {
        vcl::TListUpdate update(lvwPoints->Items());
        for (const history::AtaPoint& p : series.points) {
            const std::string cells[] = {std::to_string(p.raw), std::to_string(p.current), std::to_string(p.worst),
                                         std::to_string(p.threshold)};
            vcl::TListItem* row = lvwPoints->Items()->Add();
            row->setCaption(timeText(p.time));
            for (const std::string& cell : cells)
                row->SubItems()->Add(cell);
            raw.points.push_back({p.time, static_cast<double>(p.raw), tip(p.time, "raw value", cells[0])});
            current.points.push_back({p.time, double(p.current), tip(p.time, "current value", cells[1])});
            threshold.points.push_back({p.time, double(p.threshold), tip(p.time, "threshold", cells[3])});
        }
    }
    pltHistory->setSeries({std::move(raw), std::move(current), std::move(threshold)}, series.lastSeen);
    if (series.points.empty())
        return showNothing("No values of it are stored for this drive.");
    showSpan(series.points.size(), series.points.front().time, series.lastSeen);
}

void TfrmHistory::showNvme(int code, const history::Series<history::NvmePoint>& series)
{
    // The store keeps the temperature as the log does, in kelvin; the
    // window shows degrees Celsius everywhere.
    const bool kelvin = code == vantrel::drive::kNvmeRowTemperature;
    setColumns({{"Time", 150}, {kelvin ? "Value (\xB0""C)" : "Value", 260}});
    vcl::TPlotSeries values{"Value", vcl::TPlotStyle::Value, vcl::TPlotScale::Left, {}};
    {
        vcl::TListUpdate update(lvwPoints->Items());
        for (const history::NvmePoint& p : series.points) {
            const double value = kelvin ? vantrel::drive::kelvinToCelsius(static_cast<unsigned>(p.value.low))
                                        : vantrel::drive::toDouble(p.value);
            const std::string text =
                kelvin ? std::to_string(static_cast<int>(value)) : vantrel::drive::decimalText(p.value);
            vcl::TListItem* row = lvwPoints->Items()->Add();
            row->setCaption(timeText(p.time));
            row->SubItems()->Add(text);
            values.points.push_back({p.time, value, tip(p.time, "value", text)});
        }
    }
    pltHistory->setSeries({std::move(values)}, series.lastSeen);
    if (series.points.empty())
        return showNothing("No values of it are stored for this drive.");
    showSpan(series.points.size(), series.points.front().time, series.lastSeen);
}

void TfrmHistory::showScsi(int code, const history::Series<history::ScsiPoint>& series)
{
    // Stored as the disk gave them: Celsius, minutes, counts.
    const bool celsius = code == vantrel::drive::kScsiRowTemperature;
    const bool minutes = code == vantrel::drive::kScsiRowPowerOn;
    setColumns({{"Time", 150}, {celsius ? "Value (\xB0""C)" : minutes ? "Value (hours)" : "Value", 260}});
    vcl::TPlotSeries values{"Value", vcl::TPlotStyle::Value, vcl::TPlotScale::Left, {}};
    {
        vcl::TListUpdate update(lvwPoints->Items());
        for (const history::ScsiPoint& p : series.points) {
            const std::int64_t value = minutes ? p.value / 60 : p.value;
            const std::string text = std::to_string(value);
            vcl::TListItem* row = lvwPoints->Items()->Add();
            row->setCaption(timeText(p.time));
            row->SubItems()->Add(text);
            values.points.push_back({p.time, static_cast<double>(value), tip(p.time, "value", text)});
        }
    }
    pltHistory->setSeries({std::move(values)}, series.lastSeen);
    if (series.points.empty())
        return showNothing("No values of it are stored for this drive.");
    showSpan(series.points.size(), series.points.front().time, series.lastSeen);
}

void TfrmHistory::showEndurance(history::EnduranceField field, const history::Series<history::EndurancePoint>& series)
{
    const bool bytes = field == history::EnduranceField::BytesWritten;
    if (bytes)
        setColumns({{"Time", 150}, {"Written (TB)", 130}, {"Bytes", 200}});
    else
        setColumns({{"Time", 150}, {"Life used (%)", 260}});
    vcl::TPlotSeries values{bytes ? "Written (TB)" : "Life used (%)", vcl::TPlotStyle::Value, vcl::TPlotScale::Left,
                            {}};
    {
        vcl::TListUpdate update(lvwPoints->Items());
        for (const history::EndurancePoint& p : series.points) {
            vcl::TListItem* row = lvwPoints->Items()->Add();
            row->setCaption(timeText(p.time));
            if (bytes) {
                const std::string text = terabytesText(p.value);
                row->SubItems()->Add(text);
                row->SubItems()->Add(std::to_string(p.value));
                values.points.push_back(
                    {p.time, static_cast<double>(p.value) / kBytesPerTB, tip(p.time, "written", text + " TB")});
            } else {
                const auto percent = static_cast<std::int64_t>(p.value);
                row->SubItems()->Add(std::to_string(percent));
                values.points.push_back(
                    {p.time, static_cast<double>(percent), tip(p.time, "life used", std::to_string(percent) + "%")});
            }
        }
    }
    pltHistory->setSeries({std::move(values)}, series.lastSeen);
    if (series.points.empty())
        return showNothing("No values of it are stored for this drive.");
    showSpan(series.points.size(), series.points.front().time, series.lastSeen);
}

void TfrmHistory::showSpan(std::size_t count, std::int64_t first, std::int64_t last)
{
    StatusBar1->setSimpleText(std::to_string(count) + (count == 1 ? " stored value" : " stored values") + " from "
                              + timeText(first) + " to " + timeText(last) + "; each holds until the next.");
}

void TfrmHistory::showNothing(const std::string& why)
{
    pltHistory->setEmptyText(why);
    StatusBar1->setSimpleText(why);
}
