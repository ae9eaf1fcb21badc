#pragma once
// Pictures and bevels.

#include "vcl/controls.h"

#include <string>

class QLabel;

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

}  // namespace vcl
