#pragma once
// Colours and cursors as form descriptions name them.

#include <cstdint>

class QColor;
class QWidget;

namespace vcl {

// Plain colours are 0x00BBGGRR; system colours have the top bit set and
// follow the desktop's palette.
using TColor = std::int32_t;
constexpr TColor clBlack = 0x00000000;
constexpr TColor clBlue = 0x00FF0000;
constexpr TColor clFuchsia = 0x00FF00FF;
constexpr TColor clWhite = 0x00FFFFFF;
constexpr TColor clBtnFace = static_cast<TColor>(0x8000000Fu);
constexpr TColor clWindowText = static_cast<TColor>(0x80000008u);

QColor toQColor(TColor color);

enum TCursor : int { crDefault = 0, crHourGlass = -11, crHandPoint = -21 };

// A control's own cursor, shown while the pointer is over that control.
void applyCursor(QWidget* widget, TCursor cursor);

}  // namespace vcl
