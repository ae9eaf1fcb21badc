#pragma once
// Base classes of the framework: objects, owned components, events and the
// framework's exception class.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vcl {

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

// Binds a handler through a member pointer, so the compiler checks that the
// handler exists and has the right signature.
template <class Form>
TNotifyEvent bind(Form* form, void (Form::*handler)(TObject*))
{
    return [form, handler](TObject* sender) { (form->*handler)(sender); };
}

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

class EStringListError : public Exception {
public:
    using Exception::Exception;
};

// A component owns the components created with it as owner and frees them,
// last created first, when it goes.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    // A number of the program's own, as a handler shared by several
    // components tells them apart.
    int Tag = 0;

protected:
    void freeComponents();

private:
    TComponent* owner_;
    std::string name_;
    std::vector<std::unique_ptr<TComponent>> components_;
};

// A list of texts read back by position; an index out of range raises
// EStringListError as the framework's lists do.
class TStrings {
public:
    using Changed = std::function<void(int index)>;
    explicit TStrings(Changed changed = {}) : changed_(std::move(changed)) {}

    int Add(std::string text);
    const std::string& Strings(int index) const;
    int Count() const { return static_cast<int>(items_.size()); }
    void Clear();
    // Room for this many texts, so adding up to it allocates nothing more.
    void setCapacity(int capacity) { items_.reserve(static_cast<std::size_t>(capacity)); }

private:
    std::vector<std::string> items_;
    Changed changed_;
};

}  // namespace vcl
