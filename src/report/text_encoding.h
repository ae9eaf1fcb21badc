#pragma once
// Drive texts are single bytes, one byte one character, as the window shows
// them (Latin-1). Every output of the report is UTF-8.

#include "drive/cell_text.h"

#include <string>
#include <string_view>

namespace vantrel::report {

inline std::string latin1ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

// For a terminal: a control character from a drive (C0 with tab, LF and CR,
// DEL, C1) becomes '?', so a drive's text can neither send an escape
// sequence nor start a line of its own. One byte stays one character, which
// keeps the columns.
inline std::string printableLatin1ToUtf8(std::string_view text)
{
    std::string printable(text);
    for (char& c : printable) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || (byte >= 0x7F && byte <= 0x9F))
            c = '?';
    }
    return latin1ToUtf8(printable);
}

using drive::trimBlanks;

}  // namespace vantrel::report
