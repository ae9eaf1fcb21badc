#include "vcl/comctrls.h"

#include "vcl/forms.h"

#include <gtest/gtest.h>

#include <QTreeWidget>

namespace vcl {
namespace {

QStringList shownRow(const TListView& list, int row)
{
    QStringList texts;
    const QTreeWidgetItem* item = list.widget()->topLevelItem(row);
    for (int column = 0; column < list.widget()->columnCount(); ++column)
        texts << item->text(column);
    return texts;
}

struct ListForm {
    ListForm()
    {
        images->Add(":/icons/imagelist/09-memory.svg");
        list->setSmallImages(images);
        list->Columns()->Add("Code", 50);
        list->Columns()->Add("Name", 50);
        list->Columns()->Add("Value", 50);
    }
    TForm form{nullptr};
    TImageList* images = new TImageList(&form);
    TListView* list = new TListView(&form);
};

// The list shows what the items hold, also when they change after the row
// is on screen; a missing subitem shows as an empty cell.
TEST(ListView, RowsShowTheirItemsAsTheyStand)
{
    ListForm f;
    TListItem* item = f.list->Items()->Add();
    item->setCaption("C2");
    item->setImageIndex(0);
    item->SubItems()->Add("Temperature");
    EXPECT_EQ(shownRow(*f.list, 0), (QStringList{"C2", "Temperature", ""}));
    EXPECT_FALSE(f.list->widget()->topLevelItem(0)->icon(0).isNull());

    item->setCaption("C3");
    item->SubItems()->Add("40");
    EXPECT_EQ(shownRow(*f.list, 0), (QStringList{"C3", "Temperature", "40"}));
}

TEST(ListView, RowsAddedInAnUpdateArriveTogetherInOrder)
{
    ListForm f;
    {
        TListUpdate update(f.list->Items());
        for (const char* caption : {"a", "b", "c"})
            f.list->Items()->Add()->setCaption(caption);
        EXPECT_EQ(f.list->Items()->Count(), 3);
        EXPECT_EQ(f.list->widget()->topLevelItemCount(), 0);
    }
    ASSERT_EQ(f.list->widget()->topLevelItemCount(), 3);
    EXPECT_EQ(shownRow(*f.list, 2)[0], "c");

    // Cleared while updating: neither the shown rows nor the waiting ones stay.
    f.list->Items()->BeginUpdate();
    f.list->Items()->Add()->setCaption("d");
    f.list->Items()->Clear();
    f.list->Items()->Add()->setCaption("e");
    f.list->Items()->EndUpdate();
    ASSERT_EQ(f.list->widget()->topLevelItemCount(), 1);
    EXPECT_EQ(shownRow(*f.list, 0)[0], "e");
    EXPECT_EQ(f.list->Items()->Count(), 1);

    // A list destroyed in the middle of an update frees what waits.
    f.list->Items()->BeginUpdate();
    f.list->Items()->Add()->setCaption("f");
}

}  // namespace
}  // namespace vcl
