#include "vcl/comctrls.h"

#include "vcl/forms.h"

#include <gtest/gtest.h>

#include <QTreeWidget>

#include <algorithm>
#include <cmath>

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


double luminance(const QColor& c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// A marked row's tint comes from the theme's own base colour, so the theme's
// text stays readable on it in a light and in a dark theme; the two tones
// differ from each other and from an unmarked row in both.
TEST(ListView, TonesReadInLightAndDarkThemes)
{
    ListForm f;
    TListItem* plain = f.list->Items()->Add();
    TListItem* warning = f.list->Items()->Add();
    TListItem* alert = f.list->Items()->Add();
    warning->setTone(TItemTone::Warning, 2);
    alert->setTone(TItemTone::Alert, 2);
    struct Theme {
        const char* name;
        QColor base, text;
    };
    for (const Theme& theme : {Theme{"light", QColor(255, 255, 255), QColor(0, 0, 0)},
                               Theme{"dark", QColor(42, 42, 42), QColor(230, 230, 230)}}) {
        SCOPED_TRACE(theme.name);
        QPalette palette = f.list->widget()->palette();
        palette.setColor(QPalette::Base, theme.base);
        palette.setColor(QPalette::Text, theme.text);
        f.list->widget()->setPalette(palette);
        EXPECT_EQ(plain->row()->background(1).style(), Qt::NoBrush);
        const QColor w = warning->row()->background(1).color();
        const QColor a = alert->row()->background(1).color();
        EXPECT_NE(w, a);
        EXPECT_NE(w, theme.base);
        EXPECT_NE(a, theme.base);
        // WCAG AA for body text.
        EXPECT_GE(contrast(w, theme.text), 4.5);
        EXPECT_GE(contrast(a, theme.text), 4.5);
    }
    // Without images for tones, the marked cell shows none, and row images stay.
    EXPECT_TRUE(alert->row()->icon(2).isNull());
}

TEST(ListView, HintIsTheRowsToolTipAndAccessibleDescription)
{
    ListForm f;
    TListItem* item = f.list->Items()->Add();
    EXPECT_FALSE(item->row()->data(0, Qt::ToolTipRole).isValid());
    item->setHint("Raw value: 7\nType: old-age");
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(item->row()->data(column, Qt::ToolTipRole).toString(), "Raw value: 7\nType: old-age");
        EXPECT_EQ(item->row()->data(column, Qt::AccessibleDescriptionRole).toString(), "Raw value: 7\nType: old-age");
    }
}

}  // namespace
}  // namespace vcl
