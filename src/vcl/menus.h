#pragma once
// Main menu, popup menus and their items.

#include "vcl/classes.h"

#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace vcl {

class TForm;

// Key code plus modifier bits, as form descriptions store shortcuts.
using TShortCut = int;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;
constexpr int VK_F1 = 0x70;
constexpr int VK_F5 = 0x74;
constexpr TShortCut ShortCut(int key, TShortCut modifiers) { return key | modifiers; }

// Items belong to the item or menu they are added to, not to a form.
class TMenuItem : public TComponent {
public:
    TMenuItem();
    ~TMenuItem() override;

    void setCaption(const std::string& caption);
    const std::string& Caption() const { return caption_; }
    // A disabled item is shown greyed and does nothing when chosen.
    void setEnabled(bool enabled);
    bool Enabled() const { return enabled_; }
    void setShortCut(TShortCut shortCut);
    TShortCut ShortCut() const { return shortCut_; }
    TNotifyEvent OnClick;

    // Takes ownership of `item` and appends it.
    void Add(TMenuItem* item);
    // Removes and frees the item at `index`.
    void Delete(int index);
    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int index) const;

    // What a user's click does.
    void Click();

    QAction* action() const { return action_; }
    QMenu* submenu();

private:
    std::string caption_;
    TShortCut shortCut_ = 0;
    bool enabled_ = true;
    QAction* action_ = nullptr;
    QMenu* submenu_ = nullptr;
    std::vector<std::unique_ptr<TMenuItem>> items_;
};

class TMainMenu : public TComponent {
public:
    explicit TMainMenu(TForm* form);
    // Appends a top-level menu (owned) to the menu bar.
    TMenuItem* AddMenu(TMenuItem* menu);
    QMenuBar* menuBar() const { return bar_; }

private:
    QMenuBar* bar_ = nullptr;
    std::vector<std::unique_ptr<TMenuItem>> menus_;
};

class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* owner);
    TMenuItem* Items() const { return items_.get(); }
    QMenu* menu() const;

private:
    std::unique_ptr<TMenuItem> items_;
};

}  // namespace vcl
