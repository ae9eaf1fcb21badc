/*
 * Builds menus as a tree of items, each wrapping a QAction and, once it has children, a QMenu. A
 * click on the action reaches Click(), which fires OnClick. Items own their children through
 * items_, while the Qt menus merely refer to the children's actions.
 */
#include "vcl/menus.h"

#include "vcl/forms.h"
#include "vcl/text.h"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace vcl {
namespace {

constexpr int VK_F12 = 0x7B;

QKeySequence toKeySequence(TShortCut shortCut)
{
    // The low byte is the key and the higher bits are modifiers: 0x4074 splits into key 0x74 and
    // scCtrl, giving Ctrl+F5.
    const int key = shortCut & 0xFF;
    if (key == 0)
        return {};
    int qtKey = key;  // letters and digits share their codes
    if (key >= VK_F1 && key <= VK_F12)
        qtKey = Qt::Key_F1 + (key - VK_F1);
    int modifiers = 0;
    if (shortCut & scCtrl)
        modifiers |= Qt::CTRL;
    if (shortCut & scShift)
        modifiers |= Qt::SHIFT;
    if (shortCut & scAlt)
        modifiers |= Qt::ALT;
    return QKeySequence(qtKey | modifiers);
}

}  // namespace

TMenuItem::TMenuItem() : TComponent(nullptr), action_(new QAction)
{
    QObject::connect(action_, &QAction::triggered, [this] { Click(); });
}

TMenuItem::~TMenuItem()
{
    // Children go first, while the submenu listing their actions still exists. Neither setMenu nor
    // addAction takes ownership, so the submenu and the action are deleted by hand.
    items_.clear();
    delete submenu_;
    delete action_;
}

void TMenuItem::setEnabled(bool enabled)
{
    enabled_ = enabled;
    action_->setEnabled(enabled);
}

void TMenuItem::setCaption(const std::string& caption)
{
    caption_ = caption;
    // A separator with a text is drawn as a titled section by some styles.
    const bool separator = caption == "-";
    action_->setSeparator(separator);
    action_->setText(separator ? QString() : toQString(caption));
    if (submenu_)
        submenu_->setTitle(action_->text());
}

void TMenuItem::setShortCut(TShortCut shortCut)
{
    shortCut_ = shortCut;
    action_->setShortcut(toKeySequence(shortCut));
}

QMenu* TMenuItem::submenu()
{
    // Created on first demand, so an item without children remains a plain entry.
    if (!submenu_) {
        submenu_ = new QMenu(action_->text());
        action_->setMenu(submenu_);
    }
    return submenu_;
}

void TMenuItem::Add(TMenuItem* item)
{
    items_.emplace_back(item);
    submenu()->addAction(item->action());
}

void TMenuItem::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw EStringListError("Menu index out of range");
    // Destroying the item deletes its action, which Qt then removes from the submenu.
    items_.erase(items_.begin() + index);
}

TMenuItem* TMenuItem::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EStringListError("Menu index out of range");
    return items_[static_cast<std::size_t>(index)].get();
}

void TMenuItem::Click()
{
    // Click() can also be called directly, without the action's own enabled check.
    if (enabled_)
        Fire(OnClick, this);
}

TMainMenu::TMainMenu(TForm* form) : TComponent(form), bar_(form->window()->menuBar()) {}

TMenuItem* TMainMenu::AddMenu(TMenuItem* menu)
{
    menus_.emplace_back(menu);
    bar_->addMenu(menu->submenu());
    return menu;
}

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner), items_(std::make_unique<TMenuItem>()) {}

QMenu* TPopupMenu::menu() const
{
    // The root item itself is not displayed; its submenu is the popup.
    return items_->submenu();
}

}  // namespace vcl
