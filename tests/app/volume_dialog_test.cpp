#include "app/Unit4.h"

#include "app_harness.h"
#include "fake_volumes.h"
#include "sim_drives.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTreeWidget>
#include <QWidget>

namespace vantrel::testing {
namespace {

using platform::VolumeInformation;
using platform::VolumeSpace;

constexpr ULONGLONG MB = 1024 * 1024;

// What the dialog showed when it was opened.
struct Shown {
    std::string text;
    int progress = -1;
    std::vector<std::string> pictures;
};

class VolumeDialog : public ::testing::Test {
protected:
    VolumeDialog()
        : source(std::make_shared<FakeVolumeSource>(std::vector<FakeVolume>{
              FakeVolume{"/", DRIVE_FIXED, VolumeInformation{"ROOT", 0x89ABCDEFu, 255, 0, "ext4"},
                         VolumeSpace{0, 1000 * MB, 350 * MB}},
              FakeVolume{"/media/usb", DRIVE_REMOVABLE, VolumeInformation{"USB", 1, 255, 0, "vfat"},
                         VolumeSpace{0, 100 * MB, 100 * MB}},
              FakeVolume{"/media/cd", DRIVE_CDROM, std::nullopt, std::nullopt},
              FakeVolume{"/net", DRIVE_REMOTE, VolumeInformation{"", 0, 255, 0, "nfs4"}, VolumeSpace{0, 10 * MB, 0}},
              FakeVolume{"/tmp", DRIVE_RAMDISK, VolumeInformation{"", 0, 255, 0, "tmpfs"}, VolumeSpace{0, 10 * MB, 5 * MB}},
              FakeVolume{"/odd", DRIVE_UNKNOWN, VolumeInformation{"", 0, 255, 0, "fuse"}, std::nullopt},
          })),
          installed(source), app(busOf(sim::SimBusModel{}))
    {
    }
    ~VolumeDialog() override
    {
        app.destroyForm();
        EXPECT_TRUE(waitForWorkers());
    }

    void scan()
    {
        TForm1& f = app.form();
        f.btnVolumesClick(f.btnVolumes);
        ASSERT_TRUE(processEventsUntil([&] { return !TForm1Inspector::busy(f); }));
    }

    // Double-clicks row `index` (or nothing when negative) and reads the dialog
    // as the modal loop would show it.
    std::optional<Shown> doubleClick(int index)
    {
        TForm1& f = app.form();
        f.lvwData->widget()->clearSelection();
        if (index >= 0)
            f.lvwData->Items()->Item(index)->row()->setSelected(true);
        app.clearModals();
        std::optional<Shown> shown;
        vcl::ScopedModalHandler handler([&](const vcl::ModalRequest& request) {
            EXPECT_EQ(request.kind, vcl::ModalRequest::Kind::Form);
            EXPECT_EQ(request.form, frmVolume);
            Shown s{frmVolume->txtInfo->Text(), frmVolume->gagSpace->Progress(), {}};
            const std::pair<vcl::TImage*, const char*> pictures[] = {
                {frmVolume->imgFixed, "fixed"}, {frmVolume->imgRemovable, "removable"}, {frmVolume->imgCD, "cd"},
                {frmVolume->imgRamDisk, "ramdisk"}, {frmVolume->imgRemote, "remote"}};
            for (const auto& [image, name] : pictures)
                if (image->Visible())
                    s.pictures.push_back(name);
            shown = s;
            return vcl::mrOk;
        });
        f.lvwDataDblClick(f.lvwData);
        return shown;
    }

    std::shared_ptr<FakeVolumeSource> source;
    platform::ScopedVolumeSource installed;
    AppHarness app;
};

TEST_F(VolumeDialog, NineLinesGaugeAndOnePicturePerKind)
{
    scan();
    struct Case {
        int row;
        const char* text;
        int progress;
        std::vector<std::string> pictures;
    };
    const Case cases[] = {
        {0,
         "Drive : /\r\nType : Fixed\r\nVolume Name : ROOT\r\nSerial No : -1985229329\r\nFile System : ext4\r\n"
         "Total Space : 1000 MB\r\nFree Space : 350 MB\r\nPercent Free Space : 35%\r\nCompressed : No",
         35, {"fixed"}},
        // A failed query: null in place of the values, the gauge at 0.
        {2,
         "Drive : /media/cd\r\nType : CD ROM\r\nVolume Name : null\r\nSerial No : null\r\nFile System : null\r\n"
         "Total Space : null MB\r\nFree Space : null MB\r\nPercent Free Space : null\r\nCompressed : No",
         0, {"cd"}},
        {1, nullptr, 100, {"removable"}},
        {3, nullptr, 0, {"remote"}},
        {5, nullptr, 0, {}},  // "Unknown": no picture
        {4, nullptr, 50, {"ramdisk"}},
        // The same kind again after another: only the second's picture.
        {0, nullptr, 35, {"fixed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const std::optional<Shown> shown = doubleClick(c.row);
        ASSERT_TRUE(shown);
        if (c.text) {
            EXPECT_EQ(shown->text, c.text);
        }
        EXPECT_EQ(shown->progress, c.progress);
        EXPECT_EQ(shown->pictures, c.pictures);
    }
}

TEST_F(VolumeDialog, DoubleClickOutsideVolumeRowsDoesNothing)
{
    scan();
    TForm1& f = app.form();
    EXPECT_FALSE(doubleClick(-1));  // the empty part of the list

    // A SMART table loaded or checked while the view is still the volumes.
    f.mnuFileCheckSmartClick(f.mnuFileCheckSmart);
    vcl::TListItem* item = f.lvwData->Items()->Add();
    item->setCaption("9");
    for (const char* cell : {"Power-On Hours", "100", "0", "100", " OK "})
        item->SubItems()->Add(cell);
    EXPECT_FALSE(doubleClick(0));
    EXPECT_TRUE(app.modals().empty());  // no list-index error either

    // A volume row, once the view is the disks again.
    scan();
    f.btnDisksClick(f.btnDisks);
    scan();
    TForm1Inspector::viewMode(f) = vmDisks;
    EXPECT_FALSE(doubleClick(0));
}

TEST(VolumeDialogForm, LayoutAndPicturesOnOneSpot)
{
    TfrmVolume dialog(nullptr);
    dialog.AfterConstruction();
    EXPECT_EQ(dialog.Caption(), "Volume Information");
    EXPECT_EQ(dialog.window()->size(), QSize(252, 235));
    for (vcl::TImage* image :
         {dialog.imgFixed, dialog.imgRemovable, dialog.imgCD, dialog.imgRamDisk, dialog.imgRemote}) {
        EXPECT_EQ(image->Left(), 5);
        EXPECT_EQ(image->Top(), 3);
        EXPECT_EQ(image->Width(), 32);
        EXPECT_TRUE(image->HasPicture());
    }
    EXPECT_EQ(dialog.txtInfo->Text(), "Memo1");
    EXPECT_EQ(dialog.Label1->Caption(), "Free Space : ");
    EXPECT_EQ(dialog.btnOK->Caption(), "OK");
    EXPECT_EQ(dialog.btnOK->ModalResult(), vcl::mrOk);
    EXPECT_EQ(dialog.gagSpace->Progress(), 45);
    EXPECT_EQ(QRect(dialog.gagSpace->Left(), dialog.gagSpace->Top(), dialog.gagSpace->Width(),
                    dialog.gagSpace->Height()),
              QRect(67, 153, 103, 28));
}

TEST(Gauge, ProgressHeldToItsRangeWithText)
{
    TfrmVolume dialog(nullptr);
    vcl::TCGauge& gauge = *dialog.gagSpace;
    const std::pair<int, int> cases[] = {{0, 0}, {35, 35}, {100, 100}, {-5, 0}, {150, 100}};
    for (auto [set, held] : cases) {
        SCOPED_TRACE(set);
        gauge.setProgress(set);
        EXPECT_EQ(gauge.Progress(), held);
        EXPECT_EQ(gauge.Text(), std::to_string(held) + "%");
        // What a screen reader is told.
        EXPECT_EQ(gauge.widget()->accessibleName().toStdString(), gauge.Text());
    }
}

TEST(Gauge, PieFillsItsShareInForeColor)
{
    TfrmVolume dialog(nullptr);
    vcl::TCGauge& gauge = *dialog.gagSpace;
    gauge.setShowText(false);
    auto pixel = [&](int progress, QPoint at) {
        gauge.setProgress(progress);
        QImage image(gauge.widget()->size(), QImage::Format_RGB32);
        gauge.widget()->render(&image);
        return image.pixelColor(at);
    };
    const QPoint rightHalf(51 + 8, 14);  // just right of the centre
    const QPoint leftHalf(51 - 8, 14);
    const QColor fuchsia(255, 0, 255), blue(0, 0, 255);
    EXPECT_EQ(pixel(0, rightHalf), blue);
    EXPECT_EQ(pixel(50, rightHalf), fuchsia);
    EXPECT_EQ(pixel(50, leftHalf), blue);
    EXPECT_EQ(pixel(100, leftHalf), fuchsia);
    EXPECT_EQ(pixel(100, QPoint(1, 1)), vcl::toQColor(vcl::clBtnFace));  // the corner keeps Color
}

}  // namespace
}  // namespace vantrel::testing
