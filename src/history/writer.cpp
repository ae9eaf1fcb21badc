#include "history/writer.h"

#include "history/database.h"
#include "history/schema.h"
#include "history/store_copy.h"
#include "history/store_path.h"
#include "history/thinning.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::history {

using detail::Database;
using detail::Statement;
using detail::StoreError;

namespace {

// Only root's own processes can open the private store; a report waits
// this long for another run's or a root reader's lock to go.
constexpr std::chrono::milliseconds kBusyTimeout{10000};

// Walks to the store's folder from / one name at a time, following no link,
// through folders of root's or the user's that no one else may write (a
// sticky one on the way aside). Anyone else who could write a folder on the
// way could put a link or a journal of their own where root writes.
void checkFolder(const std::string& path)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::absolute(path).lexically_normal().parent_path();
    const std::string store = "the history store " + path;
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    fs::path walked = "/";
    auto parts = folder.relative_path();
    for (auto part = parts.begin();; ++part) {
        if (fd < 0)
            throw StoreError(store + " cannot be opened: " + walked.string() + ": " + std::strerror(errno));
        struct stat info{};
        const bool last = part == parts.end();
        if (::fstat(fd, &info) != 0 || (info.st_uid != 0 && info.st_uid != ::geteuid())) {
            ::close(fd);
            throw StoreError(store + " is refused: its folder " + walked.string() + " belongs to another user");
        }
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) && (last || !(info.st_mode & S_ISVTX))) {
            ::close(fd);
            throw StoreError(store + " is refused: others may write in its folder " + walked.string());
        }
        if (last)
            break;
        const int next = ::openat(fd, part->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int saved = errno;
        struct stat link{};
        const bool isLink = next < 0 && ::fstatat(fd, part->c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0
                            && S_ISLNK(link.st_mode);
        ::close(fd);
        walked /= *part;
        if (isLink)
            throw StoreError(store + " is refused: its folder " + walked.string()
                             + " is a symbolic link, which is not followed");
        if (next < 0 && saved == ENOENT)
            throw StoreError(store + " cannot be made: its folder " + walked.string() + " does not exist");
        errno = saved;
        fd = next;
    }
    ::close(fd);
}

// A file descriptor, closed when it goes.
class File {
public:
    explicit File(int fd) : fd_(fd) {}
    ~File()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// What the writer opens must be the user's own, and no one else may write it:
// whoever could would choose what root's run executes (a trigger) or rolls
// back into the store (a journal of their making). `what` is empty for the
// store itself.
void checkOwnFile(const File& file, const std::string& path, const std::string& what)
{
    const std::string store = "the history store " + path;
    const std::string it = what.empty() ? "it" : "its " + what;
    struct stat info{};
    if (::fstat(file.fd(), &info) != 0)
        throw StoreError(store + " cannot be opened: " + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        throw StoreError(what.empty() ? store + " is not a regular file"
                                      : store + " is refused: " + it + " is not a regular file");
    if (info.st_uid != ::geteuid())
        throw StoreError(store + " is refused: " + it + " belongs to another user");
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        throw StoreError(store + " is refused: others may write " + it);
}

// A journal left beside the store, which SQLite would roll back into it.
void checkJournal(const std::string& path)
{
    const std::string journal = path + "-journal";
    const File file(::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.fd() < 0 && errno == ENOENT)
        return;
    if (file.fd() < 0 && errno == ELOOP)
        throw StoreError("the history store " + path + " is refused: its journal " + journal
                         + " is a symbolic link, which is not followed");
    if (file.fd() < 0)
        throw StoreError("the history store " + path + " cannot be opened: " + journal + ": " + std::strerror(errno));
    checkOwnFile(file, path, "journal " + journal);
}

// Makes sure `path` is a regular file, not reached through a link, creating
// it empty with mode 0600 whatever the umask; SQLite takes an empty file for
// a new database. True when others may read the file: anyone who can open
// it can hold a lock that stops the writer.
bool prepareFile(const std::string& path)
{
    checkFolder(path);
    const std::string store = "the history store " + path;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
            const int saved = errno;
            ::close(fd);
            throw StoreError(store + " cannot be made private: " + std::strerror(saved));
        }
    }
    if (fd < 0) {
        if (errno == ELOOP)
            throw StoreError(store + " is a symbolic link, which is not followed");
        throw StoreError(store + " cannot be opened: " + std::strerror(errno));
    }
    const File file(fd);
    checkOwnFile(file, path, "");
    checkJournal(path);
    struct stat info{};
    return ::fstat(file.fd(), &info) == 0 && (info.st_mode & (S_IRGRP | S_IROTH | S_IXGRP | S_IXOTH));
}

const char* kindName(DriveKind kind)
{
    switch (kind) {
    case DriveKind::Nvme: return "nvme";
    case DriveKind::Scsi: return "scsi";
    case DriveKind::Ata: break;
    }
    return "ata";
}

std::optional<std::string> assessmentName(Assessment assessment)
{
    switch (assessment) {
    case Assessment::ThresholdsKept: return "ok";
    case Assessment::ThresholdsExceeded: return "exceeded";
    case Assessment::Unknown: break;
    }
    return std::nullopt;
}

// A row of drive_state, compared whole to tell a change.
struct State {
    bool present = false;
    std::int64_t position = 0;
    std::string device, model, firmware;
    bool asleep = false;
    std::string verdict;
    std::optional<std::string> assessment;
    std::optional<std::string> reasons;
    friend bool operator==(const State&, const State&) = default;
};

// The lines one under the other; none is null, as in a store that kept none.
std::optional<std::string> storedReasons(const std::vector<std::string>& lines)
{
    if (lines.empty())
        return std::nullopt;
    std::string text = lines.front();
    for (std::size_t i = 1; i < lines.size(); ++i)
        text += "\n" + lines[i];
    return text;
}

State stateOf(const DriveSnapshot& drive)
{
    return {true,
            drive.position,
            drive.device,
            drive.model,
            drive.firmware,
            drive.asleep,
            verdictName(drive.verdict),
            assessmentName(drive.assessment),
            storedReasons(drive.reasons)};
}

// SQLite's integers are signed 64 bits; the low half keeps its bits.
std::int64_t asStored(std::uint64_t value) { return static_cast<std::int64_t>(value); }

// The statements of one run, prepared once for all its drives. A drive's
// previous value is its latest row: rows are keyed by drive, series and run.
class RunWriter {
public:
    explicit RunWriter(Database& db) : db_(db) {}

    void write(const Run& run)
    {
        insertRun_.reset().bind(1, run.time).run();
        run_ = db_.lastInsertId();
        std::set<std::string> seen;
        for (DriveSnapshot drive : run.drives) {
            // No key for a drive without a serial; a second drive with the same
            // one would overwrite the first's series.
            drive.serial = serialKey(drive.serial);
            if (drive.serial.empty() || !seen.insert(drive.serial).second)
                continue;
            writeDrive(drive);
        }
        markMissing(seen);
    }

private:
    void writeDrive(const DriveSnapshot& drive)
    {
        const std::int64_t id = driveId(drive);
        writeState(id, stateOf(drive));
        if (drive.asleep)
            return;
        // One ID may fill two slots of the SMART block; the first is the one shown.
        std::set<int> ids;
        for (const AtaValue& v : drive.attributes)
            if (ids.insert(v.id).second)
                writeAta(id, v);
        std::set<int> codes;
        for (const NvmeValue& v : drive.nvme)
            if (codes.insert(v.code).second)
                writeNvme(id, v);
        std::set<int> fields;
        for (const ScsiValue& v : drive.scsi)
            if (fields.insert(v.code).second)
                writeScsi(id, v);
        if (drive.endurance.lifeUsed)
            writeEndurance(id, EnduranceField::LifeUsed, *drive.endurance.lifeUsed);
        if (drive.endurance.bytesWritten)
            writeEndurance(id, EnduranceField::BytesWritten, asStored(*drive.endurance.bytesWritten));
    }

    std::int64_t driveId(const DriveSnapshot& drive)
    {
        const char* kind = kindName(drive.kind);
        findDrive_.reset().bind(1, drive.serial);
        if (findDrive_.step()) {
            const std::int64_t id = findDrive_.integer(0);
            const bool sameKind = findDrive_.text(1) == kind;
            findDrive_.reset();
            if (!sameKind)
                setKind_.reset().bind(1, kind).bind(2, id).run();
            return id;
        }
        insertDrive_.reset().bind(1, drive.serial).bind(2, kind).run();
        return db_.lastInsertId();
    }

    std::optional<State> lastState(std::int64_t drive)
    {
        lastState_.reset().bind(1, drive);
        if (!lastState_.step())
            return std::nullopt;
        State s;
        s.present = lastState_.integer(0) != 0;
        s.position = lastState_.integer(1);
        s.device = lastState_.text(2);
        s.model = lastState_.text(3);
        s.firmware = lastState_.text(4);
        s.asleep = lastState_.integer(5) != 0;
        s.verdict = lastState_.text(6);
        s.assessment = lastState_.optionalText(7);
        s.reasons = lastState_.optionalText(8);
        lastState_.reset();
        return s;
    }

    void writeState(std::int64_t drive, const State& now)
    {
        if (lastState(drive) == now)
            return;
        Statement& s = insertState_.reset();
        s.bind(1, drive).bind(2, run_).bind(3, now.present ? 1 : 0);
        if (now.present) {
            s.bind(4, now.position).bind(5, now.device).bind(6, now.model).bind(7, now.firmware);
            s.bind(8, now.asleep ? 1 : 0).bind(9, now.verdict);
            if (now.assessment)
                s.bind(10, *now.assessment);
            if (now.reasons)
                s.bind(11, *now.reasons);
        }
        s.run();
    }

    void markMissing(const std::set<std::string>& present)
    {
        std::vector<std::int64_t> missing;
        while (allDrives_.step())
            if (!present.contains(allDrives_.text(1)))
                missing.push_back(allDrives_.integer(0));
        for (const std::int64_t drive : missing) {
            const std::optional<State> last = lastState(drive);
            if (last && last->present)
                writeState(drive, State{});
        }
    }

    void writeAta(std::int64_t drive, const AtaValue& v)
    {
        lastAta_.reset().bind(1, drive).bind(2, v.id);
        if (lastAta_.step()) {
            const AtaValue last{v.id, static_cast<std::uint8_t>(lastAta_.integer(0)),
                                static_cast<std::uint8_t>(lastAta_.integer(1)),
                                static_cast<std::uint8_t>(lastAta_.integer(2)),
                                static_cast<std::uint64_t>(lastAta_.integer(3))};
            lastAta_.reset();
            if (last == v)
                return;
        }
        insertAta_.reset().bind(1, drive).bind(2, v.id).bind(3, run_).bind(4, v.current).bind(5, v.worst);
        insertAta_.bind(6, v.threshold).bind(7, asStored(v.raw)).run();
    }

    void writeNvme(std::int64_t drive, const NvmeValue& v)
    {
        lastNvme_.reset().bind(1, drive).bind(2, v.code);
        if (lastNvme_.step()) {
            const UInt128 last{static_cast<std::uint64_t>(lastNvme_.integer(0)),
                               static_cast<std::uint64_t>(lastNvme_.integer(1))};
            lastNvme_.reset();
            if (last == v.value)
                return;
        }
        insertNvme_.reset().bind(1, drive).bind(2, v.code).bind(3, run_);
        insertNvme_.bind(4, asStored(v.value.low)).bind(5, asStored(v.value.high)).run();
    }

    void writeScsi(std::int64_t drive, const ScsiValue& v)
    {
        lastScsi_.reset().bind(1, drive).bind(2, v.code);
        if (lastScsi_.step()) {
            const std::int64_t last = lastScsi_.integer(0);
            lastScsi_.reset();
            if (last == v.value)
                return;
        }
        insertScsi_.reset().bind(1, drive).bind(2, v.code).bind(3, run_).bind(4, v.value).run();
    }

    void writeEndurance(std::int64_t drive, EnduranceField field, std::int64_t value)
    {
        const int code = static_cast<int>(field);
        lastEndurance_.reset().bind(1, drive).bind(2, code);
        if (lastEndurance_.step()) {
            const std::int64_t last = lastEndurance_.integer(0);
            lastEndurance_.reset();
            if (last == value)
                return;
        }
        insertEndurance_.reset().bind(1, drive).bind(2, code).bind(3, run_).bind(4, value).run();
    }

    Database& db_;
    std::int64_t run_ = 0;
    Statement insertRun_{db_.handle(), "INSERT INTO run(time) VALUES(?1)", db_.path()};
    Statement findDrive_{db_.handle(), "SELECT id, kind FROM drive WHERE serial = ?1", db_.path()};
    Statement insertDrive_{db_.handle(), "INSERT INTO drive(serial, kind) VALUES(?1, ?2)", db_.path()};
    Statement setKind_{db_.handle(), "UPDATE drive SET kind = ?1 WHERE id = ?2", db_.path()};
    Statement allDrives_{db_.handle(), "SELECT id, serial FROM drive", db_.path()};
    Statement lastState_{db_.handle(),
                         "SELECT present, position, device, model, firmware, asleep, verdict, assessment, reasons"
                         " FROM drive_state WHERE drive = ?1 ORDER BY run DESC LIMIT 1",
                         db_.path()};
    Statement insertState_{db_.handle(),
                           "INSERT INTO drive_state(drive, run, present, position, device, model, firmware,"
                           " asleep, verdict, assessment, reasons)"
                           " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                           db_.path()};
    Statement lastAta_{db_.handle(),
                       "SELECT current, worst, threshold, raw FROM ata_value"
                       " WHERE drive = ?1 AND attribute = ?2 ORDER BY run DESC LIMIT 1",
                       db_.path()};
    Statement insertAta_{db_.handle(),
                         "INSERT INTO ata_value(drive, attribute, run, current, worst, threshold, raw)"
                         " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                         db_.path()};
    Statement lastNvme_{db_.handle(),
                        "SELECT low, high FROM nvme_value WHERE drive = ?1 AND field = ?2 ORDER BY run DESC LIMIT 1",
                        db_.path()};
    Statement insertNvme_{db_.handle(),
                          "INSERT INTO nvme_value(drive, field, run, low, high) VALUES(?1, ?2, ?3, ?4, ?5)",
                          db_.path()};
    Statement lastScsi_{db_.handle(),
                        "SELECT value FROM scsi_value WHERE drive = ?1 AND field = ?2 ORDER BY run DESC LIMIT 1",
                        db_.path()};
    Statement insertScsi_{db_.handle(), "INSERT INTO scsi_value(drive, field, run, value) VALUES(?1, ?2, ?3, ?4)",
                          db_.path()};
    Statement lastEndurance_{db_.handle(),
                             "SELECT value FROM endurance_value WHERE drive = ?1 AND field = ?2"
                             " ORDER BY run DESC LIMIT 1",
                             db_.path()};
    Statement insertEndurance_{db_.handle(),
                               "INSERT INTO endurance_value(drive, field, run, value) VALUES(?1, ?2, ?3, ?4)",
                               db_.path()};
};

// The store as the writer works on it: locks waited for, journal beside it,
// and nothing added to a damaged file.
std::unique_ptr<Database> openForWriting(const std::string& path)
{
    auto db = std::make_unique<Database>(path, SQLITE_OPEN_READWRITE);
    db->waitForLocks(kBusyTimeout);
    detail::checkSchema(*db, true);
    // The report's sandbox has no writable /tmp for temporary tables.
    db->exec("PRAGMA journal_mode = DELETE; PRAGMA temp_store = MEMORY");
    Statement check(db->handle(), "PRAGMA quick_check", path);
    if (check.step() && check.text(0) != "ok") {
        const std::string what = check.text(0);
        check.reset();
        throw StoreError("the history store " + path + " is damaged (" + what + "); it is left as it is");
    }
    return db;
}

}  // namespace

Writer::Writer(std::unique_ptr<Database> db) : db_(std::move(db)) {}
Writer::~Writer() = default;

std::unique_ptr<Writer> Writer::open(const std::string& path, std::string& error)
{
    try {
        const bool readableByOthers = prepareFile(path);
        auto db = openForWriting(path);
        if (readableByOthers) {
            // A store from before the published copy. A fresh private file in
            // its place, rather than a chmod: whoever opened the old one keeps
            // only that, and their locks with it.
            detail::writeCopy(*db, path, 0600);
            db.reset();
            prepareFile(path);
            db = openForWriting(path);
        }
        return std::unique_ptr<Writer>(new Writer(std::move(db)));
    } catch (const StoreError& e) {
        error = e.what();
        return nullptr;
    }
}

bool Writer::append(const Run& run, std::string& error)
{
    try {
        detail::Transaction transaction(*db_);
        detail::upgrade(*db_);
        RunWriter(*db_).write(run);
        detail::thin(*db_, db_->integer("SELECT max(time) FROM run"));
        transaction.commit();
    } catch (const StoreError& e) {
        error = e.what();
        return false;
    }
    try {
        // Published whole after every run; a failure here leaves the previous copy.
        detail::writeCopy(*db_, publishedPath(db_->path()), 0644);
        return true;
    } catch (const StoreError& e) {
        error = e.what();
        return false;
    }
}

}  // namespace vantrel::history
