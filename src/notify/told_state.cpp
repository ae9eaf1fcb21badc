#include "notify/told_state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdlib>
#include <sstream>

namespace vantrel::notify {
namespace {

constexpr const char* kHeader = "# vantrel-notify: what the user was told, per drive";
constexpr const char* kFileName = "notify-told";

std::string lineOf(const DriveKey& key, const Told& told)
{
    std::ostringstream line;
    line << key.serial << '\t' << key.position << '\t' << levelName(told.level);
    for (std::uint64_t count : told.counts.sectors)
        line << '\t' << count;
    line << '\t' << told.counts.mediaErrors << '\t' << unsigned(told.counts.criticalWarning) << '\t'
         << (told.counts.lifeUsedUp ? 1 : 0) << '\n';
    return line.str();
}

std::optional<std::pair<DriveKey, Told>> parse(const std::string& line)
{
    std::istringstream in(line);
    DriveKey key;
    std::string level;
    if (!std::getline(in, key.serial, '\t') || key.serial.empty() || !(in >> key.position >> level))
        return std::nullopt;
    Told told;
    const auto parsed = levelFrom(level);
    if (!parsed)
        return std::nullopt;
    told.level = *parsed;
    for (std::uint64_t& count : told.counts.sectors)
        in >> count;
    unsigned warning = 0, lifeUsedUp = 0;
    in >> told.counts.mediaErrors >> warning >> lifeUsedUp;
    std::string rest;
    if (!in || warning > 0xFF || lifeUsedUp > 1 || (in >> rest))
        return std::nullopt;
    told.counts.criticalWarning = static_cast<std::uint8_t>(warning);
    told.counts.lifeUsedUp = lifeUsedUp != 0;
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
    int number = 0;
    while (!file.atEnd()) {
        std::string line = file.readLine().toStdString();
        ++number;
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (const auto entry = parse(line))
            state[entry->first] = entry->second;
        else
            warning = path + ", line " + std::to_string(number) + ": not a told state; that drive counts as not told";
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
