#pragma once
// Common controls: image list, report list view, status bar, tool bar.

#include "vcl/classes.h"
#include "vcl/graphics.h"

#include <any>
#include <QElapsedTimer>
#include <QIcon>
#include <QPointer>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QTimer;
class QToolBar;
class QToolButton;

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

// How a row stands out from the others: a tint of the theme's own base colour
// (so it reads in light and dark themes alike) and an icon in one column.
enum class TItemTone { Normal, Warning, Alert };

// One row: caption in column 0, subitems in columns 1 and on. The list shows
// these texts themselves; the row holds no copy of them.
class TListItem {
public:
    explicit TListItem(TListView& view);

    void setCaption(std::string caption);
    const std::string& Caption() const { return caption_; }
    void setImageIndex(int index);
    int ImageIndex() const { return imageIndex_; }
    TStrings* SubItems() { return &subItems_; }
    const TStrings* SubItems() const { return &subItems_; }
    // Shown when the pointer rests on the row, and told to assistive
    // technology as the description of each of its cells.
    void setHint(std::string hint);
    const std::string& Hint() const { return hint_; }
    // What the row stands for, as the program's own typed value: menus and
    // dialogs read it, never the row's texts.
    void setData(std::any data) { data_ = std::move(data); }
    template <class T>
    const T* DataAs() const
    {
        return std::any_cast<T>(&data_);
    }
    // A tone other than Normal shows its image from the view's ToneImages
    // (Warning 0, Alert 1) in `iconColumn`; the cell keeps its text.
    void setTone(TItemTone tone, int iconColumn);
    TItemTone Tone() const { return tone_; }
    int ToneColumn() const { return toneColumn_; }
    QTreeWidgetItem* row() const { return row_; }
    TListView& view() const { return view_; }

private:
    void changed();

    TListView& view_;
    QTreeWidgetItem* row_;
    std::string caption_;
    int imageIndex_ = -1;
    TStrings subItems_;
    std::string hint_;
    std::any data_;
    TItemTone tone_ = TItemTone::Normal;
    int toneColumn_ = -1;
};

class TListItems {
public:
    explicit TListItems(TListView& view) : view_(view) {}
    ~TListItems();
    TListItem* Add();
    void Clear();
    int Count() const { return static_cast<int>(items_.size()); }
    TListItem* Item(int index) const;
    TListItem* ItemOf(const QTreeWidgetItem* row) const;

    // Rows added between these reach the list together, at the last
    // EndUpdate: one insertion instead of one per row.
    void BeginUpdate();
    void EndUpdate();

private:
    TListView& view_;
    std::vector<std::unique_ptr<TListItem>> items_;
    std::vector<QTreeWidgetItem*> pending_;  // added while updating, not yet in the list
    int updating_ = 0;
};

// Holds a list in update for a scope, also when the scope ends by an exception.
class TListUpdate {
public:
    explicit TListUpdate(TListItems* items) : items_(items) { items_->BeginUpdate(); }
    ~TListUpdate() { items_->EndUpdate(); }
    TListUpdate(const TListUpdate&) = delete;
    TListUpdate& operator=(const TListUpdate&) = delete;

private:
    TListItems* items_;
};

class TListView : public TComponent {
public:
    explicit TListView(TForm* form);
    ~TListView() override;

    TListColumns* Columns() { return &columns_; }
    TListItems* Items() { return &items_; }
    const TListItems* Items() const { return &items_; }
    // The selected row, or null.
    TListItem* Selected() const;
    void setSmallImages(TImageList* images) { images_ = images; }
    TImageList* SmallImages() const { return images_; }
    void setToneImages(TImageList* images) { toneImages_ = images; }
    TImageList* ToneImages() const { return toneImages_; }
    TNotifyEvent OnDblClick;
    // A right click on the list or its Menu key: the row there (the current
    // row for the key) becomes the selected one, OnContextPopup runs (it may
    // fill PopupMenu), and PopupMenu opens there unless it is empty.
    void setPopupMenu(TPopupMenu* menu) { popupMenu_ = menu; }
    TPopupMenu* PopupMenu() const { return popupMenu_; }
    TNotifyEvent OnContextPopup;
    // What the click does on `item` (null: the empty area); tests call it.
    void ContextPopup(TListItem* item);
    void setCursor(TCursor cursor);
    TCursor Cursor() const { return cursor_; }

    QTreeWidget* widget() const { return tree_; }

private:
    friend class TListColumns;
    friend class TListItems;
    void columnsChanged();
    void rowAdded();

    QPointer<QTreeWidget> tree_;
    TImageList* images_ = nullptr;
    TImageList* toneImages_ = nullptr;
    TPopupMenu* popupMenu_ = nullptr;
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
