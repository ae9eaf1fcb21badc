// The SMART view's rows as a screen reader reads them: each cell of a row
// carries the row's raw value, reading and verdict as its description.

#include "accessible_cells.h"

#include "app/Unit1.h"
#include "app/startup.h"
#include "program_application.h"
#include "vcl/text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vantrel::testing {
namespace {

constexpr int kRunTimeoutMs = 60'000;

TEST(AccessibleSmartRows, CellsDescribeTheirRowsVerdictAndRawValue)
{
    SampleDrives drives("worn-disk");
    ProgramApplication application;
    startUp(VANTREL_BUILD_HELP_FILE);

    std::vector<AccessibleCell> cells;
    std::vector<QString> hints;
    application.run(
        [&] {
            Form1->popDisks->Items()->Items(0)->Click();
            for (int i = 0; i < Form1->lvwData->Items()->Count(); ++i)
                hints.push_back(vcl::toQString(Form1->lvwData->Items()->Item(i)->Hint()));
            cells = accessibleCells();
        },
        kRunTimeoutMs);

    // Header cells have no description; every other cell belongs to a row,
    // six in a row, in row order.
    std::vector<AccessibleCell> rowCells;
    for (const AccessibleCell& cell : cells)
        if (cell.role != "column header" && cell.role != "table column header")
            rowCells.push_back(cell);
    ASSERT_EQ(hints.size(), 13u);
    ASSERT_EQ(rowCells.size(), hints.size() * 6);
    for (std::size_t i = 0; i < rowCells.size(); ++i) {
        SCOPED_TRACE(rowCells[i / 6 * 6].name.toStdString() + " column " + std::to_string(i % 6));
        EXPECT_EQ(rowCells[i].description, hints[i / 6]);
    }
    EXPECT_TRUE(rowCells[3 * 6].description.startsWith("Failing: current value 3 is at or below the threshold 36"));
    EXPECT_TRUE(rowCells[10 * 6].description.startsWith("Warning: pending sectors above zero: 16"));
    EXPECT_TRUE(rowCells[8 * 6].description.contains(QString::fromUtf8("Temperature: 46 °C")));
}

}  // namespace
}  // namespace vantrel::testing
