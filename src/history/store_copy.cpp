#include "history/store_copy.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vantrel::history::detail {
namespace {

// The temporary file, removed unless it was renamed into place.
class TemporaryFile {
public:
    // A dot-name: nothing that watches the target's name sees it come and go.
    explicit TemporaryFile(const std::filesystem::path& target)
    {
        std::string pattern = (target.parent_path() / ("." + target.filename().string() + "-XXXXXX")).string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ >= 0)
            path_ = name.data();
    }
    ~TemporaryFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    void renamedTo() { path_.clear(); }

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace

void writeCopy(Database& db, const std::string& target, mode_t mode)
{
    const std::filesystem::path to(target);
    const auto failed = [&](const char* step) {
        return StoreError("the history store " + db.path() + " cannot be published as " + target + ": " + step + ": "
                          + std::strerror(errno));
    };
    TemporaryFile file(to);
    if (file.fd() < 0)
        throw failed("no temporary file");
    // Explicitly: the umask must not decide who may read the history.
    if (::fchmod(file.fd(), mode) != 0)
        throw failed("its mode");
    // SQLite writes a whole, consistent database into an empty file.
    Statement copy(db.handle(), "VACUUM INTO ?1", db.path());
    copy.reset().bind(1, file.path()).run();
    if (::fsync(file.fd()) != 0)
        throw failed("writing it out");
    if (::rename(file.path().c_str(), target.c_str()) != 0)
        throw failed("renaming it into place");
    file.renamedTo();
    // The rename itself outlives a crash only once the folder is written out.
    const std::string folder = to.parent_path().empty() ? "." : to.parent_path().string();
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace vantrel::history::detail
