#pragma once
// Failure messages show a widget's text, and its characters' code points.

#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << "\" (" << text.size() << " characters:" << std::hex;
    for (const QChar c : text)
        *os << ' ' << static_cast<unsigned>(c.unicode());
    *os << std::dec << ')';
}
