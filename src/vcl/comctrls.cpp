#include "vcl/comctrls.h"

#include "vcl/forms.h"
#include "vcl/menus.h"
#include "vcl/text.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Shows a cell's text without its trailing blanks; the item keeps them.
class BlankTrimmingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        qsizetype end = option->text.size();
        while (end > 0 && option->text.at(end - 1) == u' ')
            --end;
        option->text.truncate(end);
    }
};

}  // namespace

namespace vcl {
namespace {

// How long the pointer rests on a row before hot tracking selects it.
constexpr int kHotTrackDelayMs = 400;

// Rows added one at a time (a scan's, one per turn of the event loop) are
// painted at most once a frame: painting the list for every row would cost
// more than the rows themselves.
constexpr int kFrameMs = 16;

}  // namespace

void TImageList::Add(const std::string& resource)
{
    icons_.emplace_back(QString::fromStdString(resource));
}

QIcon TImageList::Icon(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    return icons_[static_cast<std::size_t>(index)];
}

TListColumn* TListColumns::Add(const std::string& caption, int width)
{
    columns_.push_back(std::make_unique<TListColumn>(TListColumn{caption, width}));
    ++revision_;
    view_.columnsChanged();
    return columns_.back().get();
}

void TListColumns::Clear()
{
    columns_.clear();
    ++revision_;
    view_.columnsChanged();
}

namespace {

// A row of the list that shows the texts and picture of its item as they
// stand, instead of holding copies of them.
class ListRow : public QTreeWidgetItem {
public:
    explicit ListRow(const TListItem& item) : item_(item) {}

    QVariant data(int column, int role) const override
    {
        if (role == Qt::DisplayRole) {
            if (column == 0)
                return toQString(item_.Caption());
            if (column > 0 && column <= item_.SubItems()->Count())
                return toQString(item_.SubItems()->Strings(column - 1));
            return {};
        }
        if (role == Qt::DecorationRole)
            return icon(column);
        if ((role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole) && !item_.Hint().empty())
            return toQString(item_.Hint());
        if (role == Qt::BackgroundRole && item_.Tone() != TItemTone::Normal)
            return toneBrush();
        return QTreeWidgetItem::data(column, role);
    }

    void changed() { emitDataChanged(); }

private:
    QVariant icon(int column) const
    {
        const TListView& view = item_.view();
        if (item_.Tone() != TItemTone::Normal && column == item_.ToneColumn() && view.ToneImages())
            return view.ToneImages()->Icon(item_.Tone() == TItemTone::Warning ? 0 : 1);
        if (column == 0 && view.SmallImages() && item_.ImageIndex() >= 0)
            return view.SmallImages()->Icon(item_.ImageIndex());
        return {};
    }

    // The theme's base colour with a share of the tone's hue mixed in: light
    // on a light theme, dark on a dark one, so the theme's text colour keeps
    // its contrast on it. Asked at every paint, it follows a theme change.
    QBrush toneBrush() const
    {
        const QColor base = item_.view().widget()->palette().color(QPalette::Base);
        const QColor hue = item_.Tone() == TItemTone::Warning ? QColor(0xE0, 0x9A, 0x00) : QColor(0xE0, 0x24, 0x24);
        constexpr double kShare = 0.32;
        auto mix = [&](int b, int h) { return static_cast<int>(b * (1 - kShare) + h * kShare + 0.5); };
        return QColor(mix(base.red(), hue.red()), mix(base.green(), hue.green()), mix(base.blue(), hue.blue()));
    }

    const TListItem& item_;
};

}  // namespace

TListItem::TListItem(TListView& view)
    : view_(view), row_(new ListRow(*this)), subItems_([this](int) { changed(); })
{
}

void TListItem::changed()
{
    static_cast<ListRow*>(row_)->changed();
}

void TListItem::setCaption(std::string caption)
{
    caption_ = std::move(caption);
    changed();
}

void TListItem::setHint(std::string hint)
{
    hint_ = std::move(hint);
    changed();
}

void TListItem::setTone(TItemTone tone, int iconColumn)
{
    tone_ = tone;
    toneColumn_ = iconColumn;
    changed();
}

void TListItem::setImageIndex(int index)
{
    imageIndex_ = index;
    changed();
}

TListItems::~TListItems()
{
    for (QTreeWidgetItem* row : pending_)
        delete row;
}

TListItem* TListItems::Add()
{
    items_.push_back(std::make_unique<TListItem>(view_));
    QTreeWidgetItem* row = items_.back()->row();
    if (updating_ > 0) {
        pending_.push_back(row);
    } else {
        view_.widget()->addTopLevelItem(row);
        view_.rowAdded();
    }
    return items_.back().get();
}

void TListItems::Clear()
{
    // Rows go before the items whose texts they show.
    for (QTreeWidgetItem* row : pending_)
        delete row;
    pending_.clear();
    view_.widget()->clear();
    items_.clear();
}

void TListItems::BeginUpdate()
{
    ++updating_;
}

void TListItems::EndUpdate()
{
    if (updating_ == 0 || --updating_ > 0 || pending_.empty())
        return;
    QList<QTreeWidgetItem*> rows(pending_.begin(), pending_.end());
    pending_.clear();
    view_.widget()->addTopLevelItems(rows);
}

TListItem* TListItems::Item(int index) const
{
    if (index < 0 || index >= Count())
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
    return items_[static_cast<std::size_t>(index)].get();
}

TListItem* TListItems::ItemOf(const QTreeWidgetItem* row) const
{
    for (const auto& item : items_)
        if (item->row() == row)
            return item.get();
    return nullptr;
}

TListItem* TListView::Selected() const
{
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    return selected.isEmpty() ? nullptr : items_.ItemOf(selected.first());
}

namespace {

class ContextMenuFilter final : public QObject {
public:
    ContextMenuFilter(QObject* parent, std::function<void(const QContextMenuEvent&)> onMenu)
        : QObject(parent), onMenu_(std::move(onMenu))
    {
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::ContextMenu)
            return false;
        onMenu_(*static_cast<QContextMenuEvent*>(event));
        return true;
    }

private:
    std::function<void(const QContextMenuEvent&)> onMenu_;
};

}  // namespace

void TListView::ContextPopup(TListItem* item)
{
    if (item) {
        tree_->setCurrentItem(item->row());
        item->row()->setSelected(true);
    }
    Fire(OnContextPopup, this);
    if (!popupMenu_ || popupMenu_->Items()->Count() == 0)
        return;
    const QRect place = item ? tree_->visualItemRect(item->row()) : tree_->viewport()->rect();
    const QPoint pointer = tree_->viewport()->mapFromGlobal(QCursor::pos());
    const QPoint at = place.contains(pointer) ? pointer : place.bottomLeft();
    popupMenu_->menu()->popup(tree_->viewport()->mapToGlobal(at));
}

TListView::TListView(TForm* form)
    : TComponent(form), tree_(new QTreeWidget(form->window())), columns_(*this), items_(*this)
{
    // The list fills the window between tool bar and status bar.
    form->window()->setCentralWidget(tree_);
    tree_->setRootIsDecorated(false);
    tree_->setItemsExpandable(false);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setUniformRowHeights(true);
    // A cell too narrow for its text ends in an ellipsis, so a cut number
    // never passes for a whole one; a drive text's filler blanks are not
    // counted, so a text that fits is never dotted for them.
    tree_->setTextElideMode(Qt::ElideRight);
    tree_->setItemDelegate(new BlankTrimmingDelegate(tree_));
    tree_->setIconSize(QSize(16, 16));
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionsMovable(false);
    tree_->setColumnCount(0);
    tree_->setHeaderLabels({});

    // Hot tracking: the row under a resting pointer becomes the selected one.
    tree_->setMouseTracking(true);
    auto* hover = new QTimer(tree_);
    hover->setSingleShot(true);
    hover->setInterval(kHotTrackDelayMs);
    QObject::connect(tree_, &QTreeWidget::itemEntered, hover, qOverload<>(&QTimer::start));
    QObject::connect(hover, &QTimer::timeout, tree_, [tree = tree_] {
        if (QTreeWidgetItem* row = tree->itemAt(tree->viewport()->mapFromGlobal(QCursor::pos())))
            tree->setCurrentItem(row);
    });
    QObject::connect(tree_, &QTreeWidget::itemDoubleClicked, tree_, [this] { Fire(OnDblClick, this); });
    // A right click reaches the viewport, the Menu key the list itself.
    auto* menuEvents = new ContextMenuFilter(tree_, [this](const QContextMenuEvent& event) {
        QTreeWidgetItem* row = event.reason() == QContextMenuEvent::Keyboard
                                   ? tree_->currentItem()
                                   : tree_->itemAt(tree_->viewport()->mapFromGlobal(event.globalPos()));
        ContextPopup(row ? items_.ItemOf(row) : nullptr);
    });
    tree_->installEventFilter(menuEvents);
    tree_->viewport()->installEventFilter(menuEvents);

    paintHold_ = new QTimer(tree_);
    paintHold_->setSingleShot(true);
    QObject::connect(paintHold_, &QTimer::timeout, tree_, [this] {
        tree_->setUpdatesEnabled(true);
        sincePaint_.restart();
    });
}

void TListView::setCursor(TCursor cursor)
{
    cursor_ = cursor;
    applyCursor(tree_, cursor);
}

void TListView::rowAdded()
{
    if (paintHold_->isActive())
        return;
    const qint64 since = sincePaint_.isValid() ? sincePaint_.elapsed() : kFrameMs;
    if (since >= kFrameMs) {
        sincePaint_.restart();
        return;
    }
    tree_->setUpdatesEnabled(false);
    paintHold_->start(static_cast<int>(kFrameMs - since));
}

TListView::~TListView()
{
    // The rows show the items' texts: they go first.
    if (tree_)
        tree_->clear();
}

void TListView::columnsChanged()
{
    QStringList captions;
    for (int i = 0; i < columns_.Count(); ++i)
        captions << toQString(columns_.Items(i).Caption);
    tree_->setColumnCount(static_cast<int>(captions.size()));
    tree_->setHeaderLabels(captions);
    for (int i = 0; i < columns_.Count(); ++i)
        tree_->setColumnWidth(i, columns_.Items(i).Width);
}

TStatusBar::TStatusBar(TForm* form) : TComponent(form), label_(new QLabel)
{
    QStatusBar* bar = form->window()->statusBar();
    bar->setSizeGripEnabled(true);
    label_->setContentsMargins(2, 0, 2, 0);
    bar->addWidget(label_, 1);
}

void TStatusBar::setSimpleText(const std::string& text)
{
    text_ = text;
    label_->setText(toQString(text));
}

TToolButton::TToolButton(TToolBar* bar, const std::string& caption, int imageIndex)
    : TComponent(bar), caption_(caption), imageIndex_(imageIndex), button_(new QToolButton)
{
    button_->setText(toQString(caption));
    if (bar->Images())
        button_->setIcon(bar->Images()->Icon(imageIndex));
    button_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button_->setAutoRaise(true);
    bar->widget()->addWidget(button_);
    bar->fitButton(button_);
    QObject::connect(button_, &QToolButton::clicked, button_, [this] {
        if (!dropdown_)
            Click();
    });
}

void TToolButton::setDropdownMenu(TPopupMenu* menu)
{
    dropdown_ = menu;
    button_->setMenu(menu->menu());
    button_->setPopupMode(QToolButton::InstantPopup);
    // Pressing the button opens the menu; there is no separate arrow.
    button_->setStyleSheet("QToolButton::menu-indicator { image: none; width: 0px; }");
}

void TToolButton::setCursor(TCursor cursor)
{
    cursor_ = cursor;
    applyCursor(button_, cursor);
}

void TToolButton::Click()
{
    Fire(OnClick, this);
}

TToolBar::TToolBar(TForm* form, int buttonWidth, int buttonHeight)
    : TComponent(form), bar_(new QToolBar), buttonWidth_(buttonWidth), buttonHeight_(buttonHeight)
{
    bar_->setMovable(false);
    bar_->setFloatable(false);
    bar_->setIconSize(QSize(16, 16));
    bar_->setContextMenuPolicy(Qt::PreventContextMenu);
    form->window()->addToolBar(Qt::TopToolBarArea, bar_);
}

void TToolBar::fitButton(QToolButton* button)
{
    // Captions shown under the images widen every button to the widest one.
    const int captionWidth = button->fontMetrics().horizontalAdvance(button->text()) + 8;
    if (captionWidth > buttonWidth_) {
        buttonWidth_ = captionWidth;
        for (QToolButton* other : bar_->findChildren<QToolButton*>())
            other->setFixedWidth(buttonWidth_);
    }
    button->setFixedSize(buttonWidth_, buttonHeight_);
}

void TToolBar::AddSeparator(int width)
{
    auto* gap = new QWidget;
    gap->setFixedWidth(width);
    bar_->addWidget(gap);
}

}  // namespace vcl
