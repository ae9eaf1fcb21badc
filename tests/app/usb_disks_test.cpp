// Disks in USB enclosures in the disk table: one read through SAT is a disk
// like any other, Type "USB"; one whose enclosure passes nothing through gets
// a row of the enclosure's own texts and a plain word why.

#include "app/Unit1.h"
#include "app_harness.h"
#include "ata_blocks.h"
#include "sim_drives.h"

#include <QMenu>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace vantrel::testing {
namespace {

sim::SimDrive usbDisk(sim::SimDrive disk, sim::PassThrough form)
{
    disk.usb = true;
    disk.passThrough = form;
    disk.scsiVendor = "Kestrel";
    disk.scsiModel = "SATA Bridge";
    disk.scsiRev = "0508";
    return disk;
}

class UsbDisks : public ::testing::Test {
protected:
    UsbDisks()
    {
        sim::SimBusModel model;
        model.drives[0] = ataDisk({"INTERNAL DISK"});
        model.drives[1] = usbDisk(ataDisk({"SAT DISK", "SF01", "SN-SAT"}, 1000, 16, 63), sim::PassThrough::Sixteen);
        model.drives[2] = usbDisk(ataDisk({"TWELVE DISK"}), sim::PassThrough::Twelve);
        model.drives[3] = usbDisk(ataDisk({"HIDDEN DISK"}), sim::PassThrough::None);
        bus = busOf(std::move(model));
    }
    std::shared_ptr<sim::SimBus> bus;
};

TEST_F(UsbDisks, ReadThroughSatTheyAreDisksOfTypeUsb)
{
    AppHarness app(bus);
    const auto rows = app.rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][1], "IDE");
    EXPECT_EQ(rows[1], (Row{"Drive 1", "USB", "SAT DISK" + std::string(32, ' '), "SF01    ", "SN-SAT              ",
                            "Yes", "1000", "16", "63"}));
    EXPECT_EQ(rows[2][1], "USB");
    EXPECT_EQ(rows[2][5], "Yes");
    // Counted, with an entry in both menus, and a verdict like any disk.
    EXPECT_EQ(app.status(), "3 IDE disks found");
    EXPECT_EQ(app.popDisksCaptions().size(), 3u);
    EXPECT_EQ(app.smartsCaptions().size(), 3u);
    for (int k : {1, 2}) {
        SCOPED_TRACE(k);
        const std::string hint = app.form().lvwData->Items()->Item(k)->Hint();
        EXPECT_TRUE(hint.starts_with("Fine")) << hint;
    }
}

TEST_F(UsbDisks, AnEnclosurePassingNothingShowsItsOwnTextsAndWhy)
{
    AppHarness app(bus);
    const auto rows = app.rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3], (Row{"Drive 3", "USB", "Kestrel SATA Bridge", "0508", "", "No", "null", "null", "null"}));
    EXPECT_EQ(app.form().lvwData->Items()->Item(3)->Hint(),
              "This USB enclosure does not pass ATA commands through, so its drive's health cannot be read");
    for (const std::string& caption : app.popDisksCaptions())
        EXPECT_EQ(caption.find("HIDDEN"), std::string::npos);
    // Nothing beyond the listing's CHECK POWER MODE, ENABLE and IDENTIFY
    // was sent its way.
    std::vector<std::string> sent;
    for (const std::string& c : commandsSent(*bus))
        if (c.starts_with("3 "))
            sent.push_back(c);
    EXPECT_EQ(sent, (std::vector<std::string>{"3 check-power", "3 smart-enable", "3 identify"}));
}

// A disk read through SAT can run self-tests and show its logs as any ATA
// disk; one its enclosure hides says why not, in one disabled entry.
TEST_F(UsbDisks, ContextMenuFollowsWhatTheEnclosurePasses)
{
    sim::SimDrive& sat = *bus->model().drives[1];
    sat.smartData[367] = 0x5B;  // short and extended self-tests
    sat.smartData[370] = 0x01;  // error logging
    sat.smartData[372] = 2;
    sat.smartData[373] = 90;
    AppHarness app(bus);
    TForm1& f = app.form();
    const auto menu = [&f](int row) {
        f.lvwData->ContextPopup(f.lvwData->Items()->Item(row));
        std::vector<std::string> captions = AppHarness::captions(*f.popDrive->Items());
        f.popDrive->menu()->hide();
        captions.erase(std::find(captions.begin(), captions.end(), "-"), captions.end());
        return captions;
    };
    EXPECT_EQ(menu(1), (std::vector<std::string>{"Start short self-test (2 min)", "Start extended self-test (90 min)",
                                                 "Self-test log...", "Error log...",
                                                 "This drive gives no statistics"}));
    EXPECT_EQ(menu(3), std::vector<std::string>{"Self-tests and drive logs cannot be reached through this enclosure"});
    EXPECT_FALSE(f.popDrive->Items()->Items(0)->Enabled());
}

// Unplugged while its SMART view is open: the rows stay as read, the next
// Check SMART finds no data as for any vanished drive (an empty table, no
// box), and the Disks command lists what is there now, also once it is back.
TEST_F(UsbDisks, UnpluggedWhileShownThenListedAgain)
{
    sim::SimDrive& sat = *bus->model().drives[1];
    putAttribute(sat.smartData, 0, 0x09, 0x0032, 99, 99);
    putThreshold(sat.smartThresholds, 0, 0x09, 0);
    AppHarness app(bus);
    TForm1& f = app.form();
    f.popDisks->Items()->Items(1)->Click();  // the SAT disk
    ASSERT_EQ(TForm1Inspector::currentDrive(f), 1);
    const auto shown = app.rows();
    ASSERT_FALSE(shown.empty());

    std::optional<sim::SimDrive> unplugged;
    std::swap(unplugged, bus->model().drives[1]);
    EXPECT_EQ(app.rows(), shown);
    app.clearModals();
    f.mnuFileCheckSmartClick(nullptr);
    EXPECT_TRUE(app.modals().empty());
    EXPECT_TRUE(app.rows().empty());
    EXPECT_EQ(app.status(), "Finished getting S.M.A.R.T. information");

    f.btnDisksClick(nullptr);
    EXPECT_EQ(app.rows().size(), 3u);
    EXPECT_EQ(app.status(), "2 IDE disks found");
    for (const std::string& caption : app.popDisksCaptions())
        EXPECT_EQ(caption.find("SAT DISK"), std::string::npos);

    std::swap(unplugged, bus->model().drives[1]);
    f.btnDisksClick(nullptr);
    EXPECT_EQ(app.rows().size(), 4u);
    EXPECT_EQ(app.status(), "3 IDE disks found");
}

TEST(UsbDisksSample, InternalDrivesKeepTheirPlacesAndUsbDisksFillTheRest)
{
    AppHarness app(AppHarness::sample("usb-disks"));
    const auto rows = app.rows();
    ASSERT_EQ(rows.size(), 5u);
    Row types;
    for (const Row& row : rows)
        types.push_back(row[1]);
    EXPECT_EQ(types, (Row{"IDE", "USB", "ATAPI", "USB", "USB"}));
    EXPECT_EQ(rows[4][2], "Lowland Portable Drive");
    EXPECT_EQ(app.status(), "3 IDE disks found");
}

}  // namespace
}  // namespace vantrel::testing
