#pragma once
// The maker's web page and mail address, opened from the main window's Help
// menu and from the About dialog's links. Reserved example addresses.

#include <string>

namespace vantrel {

inline constexpr char kMakerWebsite[] = "https://www.example.org/";
inline constexpr char kMakerMail[] = "vantrel@example.org";

inline std::string makerMailAddress()
{
    return std::string("mailto:") + kMakerMail;
}

}  // namespace vantrel
