#pragma once
// The program's texts are single-byte strings: one byte is one character, as
// drives and the system deliver them. Every text crosses into Qt here, so no
// byte sequence is ever read as UTF-8.

#include <QString>

#include <string>

namespace vcl {

inline QString toQString(const std::string& text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string fromQString(const QString& text)
{
    return text.toLatin1().toStdString();
}

}  // namespace vcl
