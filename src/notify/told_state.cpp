#include "notify/told_state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <tuple>
#include <vector>

namespace vantrel::notify {
namespace {

// The first line says how serials are written. A file of the first format
// (its header without the note) wrote them raw.
constexpr std::string_view kHeader = "# vantrel-notify: what the user was told, per drive (serials percent-encoded)";
constexpr const char* kFileName = "notify-told";
// A drive's line is a few hundred bytes (a serial may take three times its
// length), and no one has thousands of drives: a file past these was not
// written by the agent, and is read no further.
constexpr qint64 kMostBytes = 1 << 20;
constexpr int kMostLines = 4096;
constexpr std::size_t kLongestLine = 2048;

// A serial is the drive's own text: any byte that could end its field or
// line, or start a comment, is written as %XX, and so are '%' and bytes
// outside printable ASCII.
bool escapedInFile(unsigned char c) { return c < 0x20 || c >= 0x7f || c == '%' || c == '#'; }

std::string encoded(std::string_view serial)
{
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : serial) {
        const auto byte = static_cast<unsigned char>(c);
        if (escapedInFile(byte))
            text += {'%', kHex[byte >> 4], kHex[byte & 0xf]};
        else
            text += c;
    }
    return text;
}

std::optional<std::string> decoded(std::string_view text)
{
    std::string serial;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            serial += text[i];
            continue;
        }
        unsigned byte = 0;
        if (text.size() - i < 3)
            return std::nullopt;
        const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, byte, 16);
        if (error != std::errc() || end != text.data() + i + 3)
            return std::nullopt;
        serial += static_cast<char>(byte);
        i += 2;
    }
    return serial;
}

template <typename Number>
bool read(std::string_view field, Number& value)
{
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return error == std::errc() && end == field.data() + field.size() && !field.empty();
}

std::string lineOf(const DriveKey& key, const Told& told)
{
    std::ostringstream line;
    line << encoded(key.serial) << '\t' << key.position << '\t' << levelName(told.level);
    for (std::uint64_t count : told.counts.sectors)
        line << '\t' << count;
    line << '\t' << told.counts.mediaErrors << '\t' << unsigned(told.counts.criticalWarning) << '\t'
         << (told.counts.lifeUsedUp ? 1 : 0) << '\t' << told.counts.grownDefects << '\t'
         << told.counts.uncorrectedErrors << '\t' << told.counts.nonMediumErrors << '\t' << told.wearMark << '\n';
    return line.str();
}

// A line's fields, split at its tabs.
std::vector<std::string_view> fieldsOf(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (std::size_t from = 0;;) {
        const std::size_t tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
        if (tab == std::string_view::npos)
            return fields;
        from = tab + 1;
    }
}

std::optional<std::pair<DriveKey, Told>> parse(std::string_view line, bool serialEncoded)
{
    const std::vector<std::string_view> fields = fieldsOf(line);
    constexpr std::size_t kSectors = std::tuple_size_v<decltype(WatchedCounts::sectors)>;
    // The SCSI counts came later, and the wear mark after them: a line
    // without them told none.
    constexpr std::size_t kBefore = 3 + kSectors + 3, kScsi = kBefore + 3, kFields = kScsi + 1;
    if (fields.size() != kBefore && fields.size() != kScsi && fields.size() != kFields)
        return std::nullopt;
    DriveKey key;
    if (serialEncoded) {
        const auto serial = decoded(fields[0]);
        if (!serial)
            return std::nullopt;
        key.serial = *serial;
    } else {
        key.serial = std::string(fields[0]);
    }
    const auto level = levelFrom(std::string(fields[2]));
    if (key.serial.empty() || !read(fields[1], key.position) || key.position < 0 || !level)
        return std::nullopt;
    Told told;
    told.level = *level;
    for (std::size_t i = 0; i < kSectors; ++i)
        if (!read(fields[3 + i], told.counts.sectors[i]))
            return std::nullopt;
    unsigned warning = 0, lifeUsedUp = 0;
    if (!read(fields[3 + kSectors], told.counts.mediaErrors) || !read(fields[4 + kSectors], warning) || warning > 0xFF
        || !read(fields[5 + kSectors], lifeUsedUp) || lifeUsedUp > 1)
        return std::nullopt;
    told.counts.criticalWarning = static_cast<std::uint8_t>(warning);
    told.counts.lifeUsedUp = lifeUsedUp != 0;
    if (fields.size() >= kScsi
        && (!read(fields[kBefore], told.counts.grownDefects) || !read(fields[kBefore + 1], told.counts.uncorrectedErrors)
            || !read(fields[kBefore + 2], told.counts.nonMediumErrors)))
        return std::nullopt;
    if (fields.size() == kFields) {
        if (!read(fields[kScsi], told.wearMark)
            || (told.wearMark != 0 && std::find(std::begin(kWearMarks), std::end(kWearMarks), told.wearMark)
                                          == std::end(kWearMarks)))
            return std::nullopt;
    } else if (told.counts.lifeUsedUp) {
        // Percentage used at 100 was told as a warning before wear had marks.
        told.wearMark = kWearMarks[std::size(kWearMarks) - 1];
    }
    return std::make_pair(key, told);
}

}  // namespace

std::string toldStatePath()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    // XDG base directories: a relative path is invalid and ignored.
    if (state && state[0] == '/')
        return std::string(state) + "/vantrel/" + kFileName;
    return QDir::homePath().toStdString() + "/.local/state/vantrel/" + kFileName;
}

ToldState loadToldState(const std::string& path, std::string& warning)
{
    ToldState state;
    QFile file(QString::fromStdString(path));
    if (!file.exists())
        return state;
    if (!file.open(QIODevice::ReadOnly)) {
        warning = "cannot read " + path + ": " + file.errorString().toStdString();
        return state;
    }
    QByteArray bytes = file.read(kMostBytes + 1);
    if (bytes.size() > kMostBytes) {
        warning = path + " is longer than " + std::to_string(kMostBytes) + " bytes; only its lines within them are read";
        bytes.truncate(bytes.lastIndexOf('\n', kMostBytes - 1) + 1);
    }
    const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    bool serialEncoded = false;
    // In the first format a serial's line feed split its line: what follows a
    // damaged line may be the rest of it, so it is not taken for a drive.
    bool afterDamage = false;
    int number = 0, entries = 0;
    for (std::size_t from = 0; from < text.size();) {
        std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(from, end - from);
        from = end + 1;
        ++number;
        if (number == 1 && line == kHeader)
            serialEncoded = true;
        if (line.empty() || line[0] == '#')
            continue;
        if (++entries > kMostLines) {
            warning = path + " holds more than " + std::to_string(kMostLines) + " drives; the rest count as not told";
            break;
        }
        const auto entry = line.size() <= kLongestLine ? parse(line, serialEncoded) : std::nullopt;
        const std::string where = path + ", line " + std::to_string(number);
        if (!entry)
            warning = where + ": not a told state; that drive counts as not told";
        else if (afterDamage && !serialEncoded)
            warning = where + ": may be the rest of the damaged line before it; that drive counts as not told";
        else
            state[entry->first] = entry->second;
        afterDamage = !entry;
    }
    return state;
}

bool saveToldState(const std::string& path, const ToldState& state, std::string& error)
{
    const QString name = QString::fromStdString(path);
    const QString folder = QFileInfo(name).absolutePath();
    if (!QDir().mkpath(folder)) {
        error = "cannot create the folder " + folder.toStdString();
        return false;
    }
    std::string text = std::string(kHeader) + '\n';
    for (const auto& [key, told] : state)
        text += lineOf(key, told);
    // QSaveFile writes a temporary beside the file and renames it over.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size())
        || !file.commit()) {
        error = "cannot write " + path + ": " + file.errorString().toStdString();
        return false;
    }
    return true;
}

}  // namespace vantrel::notify
