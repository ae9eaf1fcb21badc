#pragma once
// The program's version information, shown by `vantrel --version`.

#include <string>

namespace vantrel {

struct VersionEntry {
    const char* key;
    const char* value;
};

inline constexpr VersionEntry kVersionInfo[] = {
    {"FileVersion", "1.0.0.0"},
    {"ProductVersion", "1.0.0.0"},
    {"FileDescription", "System Utility"},
    {"InternalName", "VANTREL.EXE"},
    {"OriginalFilename", "VANTREL.EXE"},
    {"ProductName", "Vantrel"},
    {"CompanyName", "The Vantrel developers"},
    {"LegalCopyright", "Copyright (C) 2026 The Vantrel developers"},
    {"LegalTrademarks", "Vantrel is free to use and share"},
    {"Comments", "Dedicated to my parents"},
};

inline std::string versionText()
{
    std::string text = "Vantrel 1.0.0.0\n";
    for (const VersionEntry& entry : kVersionInfo)
        text += std::string(entry.key) + ": " + entry.value + "\n";
    return text;
}

}  // namespace vantrel
