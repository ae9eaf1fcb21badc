#pragma once
// Pictures, bevels and timers.

#include "vcl/controls.h"

#include <string>

class QLabel;
class QTimer;

namespace vcl {

// Shows a picture; it sizes itself to the picture.
class TImage : public TControl {
public:
    explicit TImage(TForm* form);
    // A picture from the program's resources (SVG, PNG or JPEG), drawn at
    // `width` x `height`, or at its own size when those are 0.
    void LoadPicture(const std::string& resource, int width = 0, int height = 0);
    bool HasPicture() const;

private:
    QLabel* label_;
};

enum class TBevelShape { bsTopLine };

// A lowered line along the bevel's top edge.
class TBevel : public TControl {
public:
    explicit TBevel(TForm* form, TBevelShape shape = TBevelShape::bsTopLine);
};

// Fires OnTimer every Interval milliseconds while enabled, on the window's
// thread; a modal form's own event loop keeps it running.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;
    void setInterval(int milliseconds);
    int Interval() const { return interval_; }
    void setEnabled(bool enabled);
    bool Enabled() const { return enabled_; }
    TNotifyEvent OnTimer;

private:
    QTimer* timer_;
    int interval_ = 1000;
    bool enabled_ = false;
};

}  // namespace vcl
