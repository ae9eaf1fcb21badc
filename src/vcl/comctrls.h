#pragma once
// Common controls: image list, report list view, status bar, tool bar.

#include "vcl/classes.h"
#include "vcl/graphics.h"

#include <QElapsedTimer>
#include <QIcon>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace vcl {

class TForm;
class TPopupMenu;

class TImageList : public TComponent {
public:
    explicit TImageList(TComponent* owner) : TComponent(owner) {}
    void Add(const std::string& resource);
    int Count() const { return static_cast<int>(icons_.size()); }
    QIcon Icon(int index) const;

private:
    std::vector<QIcon> icons_;
};

class TListView;

class TListColumn {
public:
    std::string Caption;
    int Width = 50;
};

class TListColumns {
public:
    explicit TListColumns(TListView& view) : view_(view) {}
    TListColumn* Add(const std::string& caption, int width);
    void Clear();
    int Count() const { return static_cast<int>(columns_.size()); }
    const TListColumn& Items(int index) const { return *columns_.at(static_cast<std::size_t>(index)); }
    // Counts every change, so a caller can tell that its table was replaced.
    unsigned Revision() const { return revision_; }

private:
    TListView& view_;
    unsigned revision_ = 0;
    std::vector<std::unique_ptr<TListColumn>> columns_;
};

// One row: caption in column 0, subitems in columns 1 and on.
class TListItem {
public:
    TListItem(TListView& view, QTreeWidgetItem* row);

    void setCaption(const std::string& caption);
    const std::string& Caption() const { return caption_; }
    void setImageIndex(int index);
    int ImageIndex() const { return imageIndex_; }
    TStrings* SubItems() { return &subItems_; }
    const TStrings* SubItems() const { return &subItems_; }
    QTreeWidgetItem* row() const { return row_; }

private:
    TListView& view_;
    QTreeWidgetItem* row_;
    std::string caption_;
    int imageIndex_ = -1;
    TStrings subItems_;
};

class TListItems {
public:
    explicit TListItems(TListView& view) : view_(view) {}
    TListItem* Add();
    void Clear();
    int Count() const { return static_cast<int>(items_.size()); }
    TListItem* Item(int index) const;
    TListItem* ItemOf(const QTreeWidgetItem* row) const;

private:
    TListView& view_;
    std::vector<std::unique_ptr<TListItem>> items_;
};

class TListView : public TComponent {
public:
    explicit TListView(TForm* form);

    TListColumns* Columns() { return &columns_; }
    TListItems* Items() { return &items_; }
    const TListItems* Items() const { return &items_; }
    // The selected row, or null.
    TListItem* Selected() const;
    void setSmallImages(TImageList* images) { images_ = images; }
    TImageList* SmallImages() const { return images_; }
    TNotifyEvent OnDblClick;
    void setCursor(TCursor cursor);
    TCursor Cursor() const { return cursor_; }

    QTreeWidget* widget() const { return tree_; }

private:
    friend class TListColumns;
    friend class TListItems;
    void columnsChanged();
    void rowAdded();

    QTreeWidget* tree_ = nullptr;
    TImageList* images_ = nullptr;
    TCursor cursor_ = crDefault;
    QTimer* paintHold_ = nullptr;
    QElapsedTimer sincePaint_;
    TListColumns columns_;
    TListItems items_;
};

class TStatusBar : public TComponent {
public:
    explicit TStatusBar(TForm* form);
    void setSimpleText(const std::string& text);
    const std::string& SimpleText() const { return text_; }

private:
    QLabel* label_ = nullptr;
    std::string text_;
};

class TToolBar;

class TToolButton : public TComponent {
public:
    TToolButton(TToolBar* bar, const std::string& caption, int imageIndex);
    const std::string& Caption() const { return caption_; }
    int ImageIndex() const { return imageIndex_; }
    TNotifyEvent OnClick;
    void setDropdownMenu(TPopupMenu* menu);
    TPopupMenu* DropdownMenu() const { return dropdown_; }
    void Click();
    void setCursor(TCursor cursor);
    TCursor Cursor() const { return cursor_; }
    QToolButton* widget() const { return button_; }

private:
    std::string caption_;
    TCursor cursor_ = crDefault;
    int imageIndex_;
    TPopupMenu* dropdown_ = nullptr;
    QToolButton* button_ = nullptr;
};

class TToolBar : public TComponent {
public:
    TToolBar(TForm* form, int buttonWidth, int buttonHeight);
    void setImages(TImageList* images) { images_ = images; }
    TImageList* Images() const { return images_; }
    void AddSeparator(int width);
    QToolBar* widget() const { return bar_; }
    void fitButton(QToolButton* button);

private:
    QToolBar* bar_ = nullptr;
    TImageList* images_ = nullptr;
    int buttonWidth_;
    int buttonHeight_;
};

}  // namespace vcl
