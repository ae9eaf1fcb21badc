// The drive statistics dialog as a screen reader reads it: an AT-SPI table
// whose cells are the dialog's own rows (page, statistic, value, flags).

#include "accessible_cells.h"

#include "app/Unit1.h"
#include "app/startup.h"
#include "modal_window.h"
#include "program_application.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QTreeWidget>

#include <vector>

namespace vantrel::testing {
namespace {

constexpr int kRunTimeoutMs = 60'000;
constexpr std::size_t kColumns = 4;

TEST(AccessibleStatistics, DialogIsATableOfEveryStatistic)
{
    SampleDrives drives("ssd-statistics");
    ProgramApplication application;
    startUp(VANTREL_BUILD_HELP_FILE);

    std::vector<AccessibleCell> cells;
    std::vector<QString> shown;  // the dialog's cells, row by row
    application.run(
        [&] {
            Form1->lvwData->ContextPopup(Form1->lvwData->Items()->Item(0));
            vcl::TMenuItem* entry = nullptr;
            for (int i = 0; i < Form1->popDrive->Items()->Count(); ++i)
                if (Form1->popDrive->Items()->Items(i)->Caption() == "Drive statistics...")
                    entry = Form1->popDrive->Items()->Items(i);
            Form1->popDrive->menu()->hide();
            ASSERT_TRUE(entry);
            inspectModalWindow([&] { entry->Click(); },
                               [&](QWidget* dialog) {
                                   const auto* list = dialog->findChild<QTreeWidget*>();
                                   ASSERT_TRUE(list);
                                   for (int r = 0; r < list->topLevelItemCount(); ++r)
                                       for (int c = 0; c < static_cast<int>(kColumns); ++c)
                                           shown.push_back(list->topLevelItem(r)->text(c));
                                   cells = accessibleCells("Drive statistics");
                               });
        },
        kRunTimeoutMs);

    std::vector<QString> read;
    for (const AccessibleCell& cell : cells)
        if (!cell.role.contains("header"))
            read.push_back(cell.name);
    ASSERT_EQ(shown.size(), 17 * kColumns);
    EXPECT_EQ(read, shown);
    EXPECT_EQ(shown[6 * kColumns + 3], "not valid");  // Date and Time Timestamp
}

}  // namespace
}  // namespace vantrel::testing
