#include "history/store_path.h"

#include <cstdlib>

namespace vantrel::history {

std::string storePath()
{
    const char* set = std::getenv("VANTREL_HISTORY");
    return set && *set ? set : kDefaultStorePath;
}

}  // namespace vantrel::history
