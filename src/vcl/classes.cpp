/*
 * Links components to their owners, so that whichever goes first leaves no dangling entry, and
 * keeps text lists that report additions.
 */
#include "vcl/classes.h"

#include <algorithm>

namespace vcl {

TComponent::TComponent(TComponent* owner) : owner_(owner)
{
    // The owner will delete this object, so an owned component must be created with new.
    if (owner_)
        owner_->components_.emplace_back(this);
}

TComponent::~TComponent()
{
    freeComponents();
    // Freed directly: the owner must not free it a second time.
    if (owner_) {
        auto& siblings = owner_->components_;
        auto self = std::find_if(siblings.begin(), siblings.end(), [this](const auto& c) { return c.get() == this; });
        if (self != siblings.end()) {
            self->release();
            siblings.erase(self);
        }
    }
}

void TComponent::freeComponents()
{
    while (!components_.empty()) {
        // Unlisted and ownerless before it is destroyed at the end of this pass, so its destructor
        // skips the sibling search.
        std::unique_ptr<TComponent> last = std::move(components_.back());
        components_.pop_back();
        last->owner_ = nullptr;
    }
}

int TStrings::Add(std::string text)
{
    items_.push_back(std::move(text));
    const int index = Count() - 1;
    // The text is already stored, so the handler can read it at this index; Clear does not call
    // it.
    if (changed_)
        changed_(index);
    return index;
}

const std::string& TStrings::Strings(int index) const
{
    if (index < 0 || index >= Count())
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
    return items_[static_cast<std::size_t>(index)];
}

void TStrings::Clear()
{
    items_.clear();
}

}  // namespace vcl
