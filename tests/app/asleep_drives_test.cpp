// A sleeping disk stays asleep through the listing: CHECK POWER MODE is all
// that reaches it, its row is named from the kernel's copy of its IDENTIFY,
// and only opening its SMART view wakes it.

#include "app/Unit1.h"
#include "app_harness.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace vantrel::testing {
namespace {

constexpr int kAsleepDrive = 6;  // samples/many-drives: an IDE disk in standby

// The traced requests of one position, in order.
std::vector<std::string> traceOf(const std::string& file, int position)
{
    std::vector<std::string> requests;
    std::istringstream in(readFile(file));
    int at = 0;
    for (std::string request; in >> at >> request;)
        if (at == position)
            requests.push_back(request);
    return requests;
}

class AsleepDrives : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("VANTREL_SIM_TRACE", trace.c_str(), 1); }
    void TearDown() override { ::unsetenv("VANTREL_SIM_TRACE"); }

    TempDir dir;
    std::string trace = dir / "requests.trace";
};

TEST_F(AsleepDrives, TheListingSendsCheckPowerModeAndNothingElse)
{
    AppHarness app(AppHarness::sample("many-drives"));
    TForm1& f = app.form();
    EXPECT_EQ(traceOf(trace, kAsleepDrive), std::vector<std::string>{"check-power"});

    const vcl::TListItem* row = f.lvwData->Items()->Item(kAsleepDrive);
    EXPECT_EQ(row->Hint(), reading::kAsleepHint);
    EXPECT_EQ(row->Tone(), vcl::TItemTone::Normal);
    const Row cells = app.rows()[kAsleepDrive];
    EXPECT_EQ(cells[1], "IDE");
    EXPECT_EQ(cells[2].substr(0, 17), "Meridian MD2502-A") << "named from the kernel's copy";
    EXPECT_EQ(cells[5], "Yes") << "SMART Enabled from the copy's word 85";
    EXPECT_EQ(app.bus().model().drives[kAsleepDrive]->power, sim::PowerMode::Standby);

    // Every other ATA disk got CHECK POWER MODE first.
    for (const int disk : {0, 1, 3, 5, 8})
        EXPECT_EQ(traceOf(trace, disk).front(), "check-power") << "drive " << disk;
}

TEST_F(AsleepDrives, OpeningItsSmartViewWakesIt)
{
    AppHarness app(AppHarness::sample("many-drives"));
    TForm1& f = app.form();
    TForm1Inspector::ShowSmartInfo(f, kAsleepDrive);
    EXPECT_EQ(app.bus().model().drives[kAsleepDrive]->power, sim::PowerMode::Active);
    const std::vector<std::string> requests = traceOf(trace, kAsleepDrive);
    EXPECT_NE(std::find(requests.begin(), requests.end(), "read-data"), requests.end());

    // Awake now, the next listing reads it like any other.
    TForm1Inspector::ListIdeDisks(f);
    EXPECT_NE(f.lvwData->Items()->Item(kAsleepDrive)->Hint(), reading::kAsleepHint);
}

}  // namespace
}  // namespace vantrel::testing
