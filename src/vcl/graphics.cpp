/*
 * Translates form colours and cursors into Qt's. The two system colours are looked up in the
 * application palette at each call.
 */
#include "vcl/graphics.h"

#include <QApplication>
#include <QColor>
#include <QCursor>
#include <QPalette>
#include <QWidget>

namespace vcl {

QColor toQColor(TColor color)
{
    switch (color) {
    case clBtnFace:
        return QApplication::palette().color(QPalette::Window);
    case clWindowText:
        return QApplication::palette().color(QPalette::WindowText);
    default:
        // Red is the lowest byte: clBlue, 0x00FF0000, becomes red 0, green 0, blue 255.
        return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    }
}

void applyCursor(QWidget* widget, TCursor cursor)
{
    switch (cursor) {
    case crHourGlass:
        widget->setCursor(Qt::WaitCursor);
        break;
    case crHandPoint:
        widget->setCursor(Qt::PointingHandCursor);
        break;
    // Without a cursor of its own the widget shows its parent's.
    case crDefault:
        widget->unsetCursor();
        break;
    }
}

}  // namespace vcl
