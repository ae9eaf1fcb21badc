#include "app/Unit3.h"

#include "app_harness.h"
#include "fake_volumes.h"
#include "sim_drives.h"
#include "vcl/thread.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <chrono>

namespace vantrel::testing {
namespace {

using platform::VolumeInformation;
using platform::VolumeSpace;

constexpr ULONGLONG MB = 1024 * 1024;
constexpr ULONGLONG TiB = MB * MB;

const std::vector<std::string> kVolumeColumns{"Drive",           "Type",            "Volume Name",
                                              "Serial Number",   "File System",     "Total Space (MB)",
                                              "Free Space (MB)", "Free Space %",    "Compressed"};

// A main window on an empty drive bus and the given volumes.
struct VolumeApp {
    explicit VolumeApp(std::vector<FakeVolume> volumes)
        : source(std::make_shared<FakeVolumeSource>(std::move(volumes))), installed(source),
          app(busOf(sim::SimBusModel{}))
    {
    }
    ~VolumeApp()
    {
        source->release();
        app.destroyForm();
        EXPECT_TRUE(waitForWorkers());
    }
    TForm1& form() { return app.form(); }
    bool busy() { return TForm1Inspector::busy(app.form()); }
    // Runs the Volumes button and lets the scan finish.
    void scan()
    {
        form().btnVolumesClick(form().btnVolumes);
        ASSERT_TRUE(processEventsUntil([this] { return !busy(); }));
    }

    std::shared_ptr<FakeVolumeSource> source;
    platform::ScopedVolumeSource installed;
    AppHarness app;
};

FakeVolume volume(std::string root, UINT type, std::optional<VolumeInformation> info,
                  std::optional<VolumeSpace> space)
{
    return FakeVolume{std::move(root), type, std::move(info), std::move(space)};
}

TEST(VolumeScan, RowsForEachKindOfRootAndQueryResult)
{
    const VolumeInformation ext4{"DATA", 0x1234ABCDu, 255, 0, "ext4"};
    const VolumeInformation fat{"STICK", 0xC0DE0001u, 255, 0, "vfat"};  // top bit set
    const VolumeInformation squashfs{"", 7, 255, FS_VOL_IS_COMPRESSED, "squashfs"};
    struct Case {
        FakeVolume volume;
        std::vector<std::string> row;
        int image;
    };
    const Case cases[] = {
        {volume("/", DRIVE_FIXED, ext4, VolumeSpace{0, 1000 * MB, 999 * MB}),
         {"/", "Fixed", "DATA", "305441741", "ext4", "1000", "999", "99%", "No"}, 6},
        {volume("/media/stick", DRIVE_REMOVABLE, fat, VolumeSpace{0, 1536 * 1024, 1536 * 1024}),
         {"/media/stick", "Removable", "STICK", "-1059192831", "vfat", "1", "1", "100%", "No"}, 5},
        // A drive without a medium: both queries fail.
        {volume("/media/cdrom", DRIVE_CDROM, std::nullopt, std::nullopt),
         {"/media/cdrom", "CD ROM", "null", "null", "null", "null", "null", "null", "No"}, 7},
        {volume("/net", DRIVE_REMOTE, ext4, std::nullopt),
         {"/net", "Remote", "DATA", "305441741", "ext4", "null", "null", "null", "No"}, 8},
        // Under 1 MB: no division by zero.
        {volume("/tmp", DRIVE_RAMDISK, VolumeInformation{"", 0, 255, 0, "tmpfs"}, VolumeSpace{0, 4096, 4096}),
         {"/tmp", "RAM Disk", "", "0", "tmpfs", "0", "0", "0%", "No"}, 9},
        {volume("/snap/core", DRIVE_UNKNOWN, squashfs, VolumeSpace{0, 64 * MB, 0}),
         {"/snap/core", "Unknown", "", "7", "squashfs", "64", "0", "0%", "Yes"}, 6},
        {volume("/gone", DRIVE_NO_ROOT_DIR, std::nullopt, std::nullopt),
         {"/gone", "Not Mounted", "null", "null", "null", "null", "null", "null", "No"}, 6},
        {volume("/odd", 7, ext4, std::nullopt),
         {"/odd", "Unknown", "DATA", "305441741", "ext4", "null", "null", "null", "No"}, 6},
        // 2 TiB and more keep their true figures.
        {volume("/big", DRIVE_FIXED, ext4, VolumeSpace{0, 3 * TiB, 2 * TiB + 5 * MB}),
         {"/big", "Fixed", "DATA", "305441741", "ext4", "3145728", "2097157", "66%", "No"}, 6},
        {volume("/huge", DRIVE_FIXED, ext4, VolumeSpace{0, 5000 * TiB, 4999 * TiB}),
         {"/huge", "Fixed", "DATA", "305441741", "ext4", "5242880000", "5241831424", "99%", "No"}, 6},
    };
    std::vector<FakeVolume> volumes;
    for (const Case& c : cases)
        volumes.push_back(c.volume);
    VolumeApp v(volumes);
    v.scan();

    EXPECT_EQ(v.app.columns(), kVolumeColumns);
    EXPECT_EQ(v.app.columnWidths(), (std::vector<int>{60, 90, 90, 100, 80, 100, 100, 80, 70}));
    const std::vector<Row> rows = v.app.rows();
    const std::vector<int> images = v.app.images();
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(cases[i].row[0]);
        EXPECT_EQ(rows[i], cases[i].row);
        EXPECT_EQ(images[i], cases[i].image);
    }
    EXPECT_EQ(v.app.status(), "Total number of volumes : 10");
    EXPECT_EQ(TForm1Inspector::volThread(v.form()), nullptr);
}

TEST(VolumeScan, CommandStateAndCursorsAroundTheScan)
{
    VolumeApp v({fixedVolume("/", 100 * MB, 50 * MB)});
    TForm1& f = v.form();
    v.source->hangOn("/");
    f.mnuViewVolsClick(f.mnuViewVols);
    // The command has only started the scan.
    EXPECT_EQ(v.app.status(), "Getting Volume information... please wait");
    EXPECT_EQ(TForm1Inspector::viewMode(f), vmVolumes);
    EXPECT_TRUE(v.busy());
    EXPECT_FALSE(TForm1Inspector::smartShown(f));
    EXPECT_NE(TForm1Inspector::volThread(f), nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return v.source->hanging(); }));
    processEventsUntil([] { return false; }, 50);
    // The opening step has run: the hourglass until the closing step.
    EXPECT_EQ(v.app.columns(), kVolumeColumns);
    EXPECT_EQ(f.btnVolumes->Cursor(), vcl::crHourGlass);
    EXPECT_EQ(f.lvwData->Cursor(), vcl::crHourGlass);
    EXPECT_EQ(f.Cursor(), vcl::crHourGlass);

    // While busy: Disks lists nothing yet switches the view; the drive entries do nothing.
    f.btnDisksClick(f.btnDisks);
    EXPECT_EQ(TForm1Inspector::viewMode(f), vmDisks);
    EXPECT_EQ(v.app.columns(), kVolumeColumns);
    TForm1Inspector::smartMenuCount(f) = 1;
    f.mnuPopDisks0(nullptr);
    EXPECT_EQ(TForm1Inspector::viewMode(f), vmDisks);
    EXPECT_EQ(v.app.columns(), kVolumeColumns);

    v.source->release();
    ASSERT_TRUE(processEventsUntil([&] { return !v.busy(); }));
    EXPECT_EQ(v.app.rows().size(), 1u);
    EXPECT_EQ(v.app.status(), "Total number of volumes : 1");
    EXPECT_EQ(f.btnVolumes->Cursor(), vcl::crDefault);
    EXPECT_EQ(f.lvwData->Cursor(), vcl::crDefault);
    EXPECT_EQ(f.Cursor(), vcl::crDefault);
}

TEST(VolumeScan, DriveListIsReadOncePerRun)
{
    VolumeApp v({fixedVolume("/", 100 * MB, 50 * MB), fixedVolume("/home", 100 * MB, 50 * MB)});
    v.scan();
    v.source->setRoots({"/", "/home", "/media/new"});
    v.scan();
    EXPECT_EQ(v.source->rootsAsked(), 1);
    ASSERT_EQ(v.app.rows().size(), 2u);
    EXPECT_EQ(v.app.status(), "Total number of volumes : 2");
}

TEST(VolumeScan, EmptyListGivesColumnsAndACountOfNone)
{
    VolumeApp v({});
    v.scan();
    EXPECT_EQ(v.app.columns(), kVolumeColumns);
    EXPECT_TRUE(v.app.rows().empty());
    EXPECT_EQ(v.app.status(), "Total number of volumes : 0");
    EXPECT_EQ(TForm1Inspector::driveStringsLen(v.form()), 0u);
    EXPECT_TRUE(TForm1Inspector::driveStringsRead(v.form()));
}

// 255 characters hold 26 drive letters, not a machine's mount points.
TEST(VolumeScan, LongListOfRootsLosesNoneAndMakesNoEmptyRoot)
{
    std::vector<FakeVolume> volumes;
    std::vector<std::string> roots;
    for (int i = 0; i < 40; ++i) {
        roots.push_back("/srv/volumes/number-" + std::to_string(i));
        volumes.push_back(fixedVolume(roots.back(), 10 * MB, 5 * MB));
    }
    VolumeApp v(volumes);
    v.scan();
    std::vector<std::string> captions;
    for (const Row& row : v.app.rows())
        captions.push_back(row[0]);
    EXPECT_EQ(captions, roots);
    EXPECT_EQ(v.app.status(), "Total number of volumes : 40");
    EXPECT_GT(TForm1Inspector::driveStringsLen(v.form()), 255u);
}

// Refresh starts the scan itself, without the command's status text and cursors.
TEST(VolumeScan, ScanStartedDirectlyKeepsTheStatusTextUntilItEnds)
{
    VolumeApp v({fixedVolume("/", 100 * MB, 50 * MB)});
    TForm1& f = v.form();
    f.StatusBar1->setSimpleText("earlier");
    TForm1Inspector::StartVolumeScan(f);
    EXPECT_EQ(v.app.status(), "earlier");
    EXPECT_EQ(f.btnVolumes->Cursor(), vcl::crDefault);
    ASSERT_TRUE(processEventsUntil([&] { return !v.busy(); }));
    EXPECT_EQ(v.app.status(), "Total number of volumes : 1");
    EXPECT_EQ(f.Cursor(), vcl::crDefault);
}

TEST(VolumeScan, NewerScanSupersedesTheOlder)
{
    VolumeApp v({fixedVolume("/", 100 * MB, 50 * MB), fixedVolume("/home", 100 * MB, 50 * MB)});
    TForm1& f = v.form();
    v.source->hangOn("/home");
    f.btnVolumesClick(f.btnVolumes);
    ASSERT_TRUE(processEventsUntil([&] { return v.source->hanging(); }));
    TVolThread* first = TForm1Inspector::volThread(f);
    v.source->hangOn("");
    v.source->release();
    f.btnVolumesClick(f.btnVolumes);
    EXPECT_NE(TForm1Inspector::volThread(f), first);
    ASSERT_TRUE(processEventsUntil([&] { return !v.busy(); }));
    ASSERT_TRUE(waitForWorkers());
    // One table, no row twice, whichever scan finished first.
    const std::vector<Row> rows = v.app.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "/");
    EXPECT_EQ(rows[1][0], "/home");
    EXPECT_EQ(v.app.status(), "Total number of volumes : 2");
    EXPECT_FALSE(v.busy());
}

TEST(VolumeScan, BusyStaysUntilTheNewestScanEnds)
{
    VolumeApp v({fixedVolume("/", 100 * MB, 50 * MB)});
    TForm1& f = v.form();
    f.btnVolumesClick(f.btnVolumes);
    v.source->hangOn("/");
    f.btnVolumesClick(f.btnVolumes);  // may overtake the first, which is not held
    ASSERT_TRUE(processEventsUntil([&] { return v.source->hanging(); }));
    processEventsUntil([] { return false; }, 50);
    EXPECT_TRUE(v.busy());
    EXPECT_EQ(f.btnVolumes->Cursor(), vcl::crHourGlass);
    v.source->release();
    ASSERT_TRUE(processEventsUntil([&] { return !v.busy(); }));
    EXPECT_EQ(v.app.rows().size(), 1u);
}

TEST(VolumeScan, ReplacedTableTakesNoMoreRows)
{
    VolumeApp v({fixedVolume("/", 100 * MB, 50 * MB), fixedVolume("/home", 100 * MB, 50 * MB)});
    TForm1& f = v.form();
    v.source->hangOn("/home");
    f.btnVolumesClick(f.btnVolumes);
    ASSERT_TRUE(processEventsUntil([&] { return v.source->hanging() && v.app.rows().size() == 1; }));
    f.mnuFileCheckSmartClick(f.mnuFileCheckSmart);  // the attribute table replaces the list
    const std::vector<std::string> smartColumns = v.app.columns();
    ASSERT_NE(smartColumns, kVolumeColumns);
    v.source->release();
    ASSERT_TRUE(processEventsUntil([&] { return !v.busy(); }));
    EXPECT_EQ(v.app.columns(), smartColumns);
    EXPECT_TRUE(v.app.rows().empty());
    EXPECT_EQ(v.app.status(), "Total number of volumes : 2");
}

// A query that hangs (a dead network mount) freezes neither the window nor its closing.
TEST(VolumeScan, HangingQueryHoldsUpNeitherWindowNorClosing)
{
    VolumeApp v({fixedVolume("/", 100 * MB, 50 * MB), fixedVolume("/net", 100 * MB, 50 * MB)});
    TForm1& f = v.form();
    v.source->hangOn("/net");
    f.btnVolumesClick(f.btnVolumes);
    ASSERT_TRUE(processEventsUntil([&] { return v.source->hanging() && v.app.rows().size() == 1; }));
    f.btnDisksClick(f.btnDisks);  // the window still answers
    EXPECT_EQ(TForm1Inspector::viewMode(f), vmDisks);

    QElapsedTimer timer;
    timer.start();
    v.app.destroyForm();
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(vcl::TThread::Count(), 1);  // still blocked, not waited for
    v.source->release();
    EXPECT_TRUE(waitForWorkers());
}

}  // namespace
}  // namespace vantrel::testing
