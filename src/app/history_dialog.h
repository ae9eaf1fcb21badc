#pragma once
// One value of one drive over time, as the history store holds it: a plot
// (the raw value, and for ATA the current value and the threshold; bytes
// written in TB) and a table of the same points, for the keyboard and screen
// readers.

#include "app/drive_history.h"
#include "vcl/comctrls.h"
#include "vcl/forms.h"
#include "vcl/plot.h"

#include <string>

class TfrmHistory : public vcl::TForm {
public:
    explicit TfrmHistory(vcl::TComponent* owner);

    vcl::TListView* lvwPoints;
    vcl::TPlot* pltHistory;
    vcl::TStatusBar* StatusBar1;

    // Reads the value's series from the store; a store or a read that fails
    // leaves the plot and table empty and says why.
    void showHistory(const vantrel::app::HistoryValue& value, const vantrel::app::HistoryStore& store);

private:
    void createComponents();
    void setColumns(std::initializer_list<std::pair<const char*, int>> columns);
    void showAta(const vantrel::history::Series<vantrel::history::AtaPoint>& series);
    void showNvme(int code, const vantrel::history::Series<vantrel::history::NvmePoint>& series);
    void showScsi(int code, const vantrel::history::Series<vantrel::history::ScsiPoint>& series);
    void showEndurance(vantrel::history::EnduranceField field,
                       const vantrel::history::Series<vantrel::history::EndurancePoint>& series);
    void showSpan(std::size_t count, std::int64_t first, std::int64_t last);
    void showNothing(const std::string& why);
};
