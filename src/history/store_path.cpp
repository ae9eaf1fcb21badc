#include "history/store_path.h"

#include <cstdlib>
#include <filesystem>

namespace vantrel::history {

std::string publishedPath(const std::string& store)
{
    const std::filesystem::path path(store);
    std::filesystem::path name = path.stem();
    name += ".public";
    name += path.extension();
    return (path.parent_path() / name).string();
}

std::string storePath()
{
    const char* set = std::getenv("VANTREL_HISTORY");
    return set && *set ? set : publishedPath(kServiceStorePath);
}

}  // namespace vantrel::history
