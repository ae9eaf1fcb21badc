// The text format of a simulated bus: bus.txt names the device's behaviour and
// the present positions; driveN.txt holds one drive's kind, refusals and blocks.

#include "platform/sim/bus_directory.h"

#include "platform/ata.h"
#include "platform/files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vantrel::sim {
namespace {

namespace fs = std::filesystem;

// A bus file is a few kilobytes; anything far larger was named by mistake.
constexpr std::uintmax_t kMaxFileSize = 1u << 20;

// One line that has words left after its comment is cut. Blank and comment-only lines are not
// stored, so numbers can jump from one entry to the next, and readers may use words[0] without a
// check.
struct Line {
    int number = 0;
    std::vector<std::string> words;  // comment removed; never empty
};

// A file cut into lines before any keyword is looked at. lastLine also counts the blank and
// comment-only lines missing from `lines`, so a message about something absent can point at the
// end of the file.
struct TextFile {
    std::string path;  // as shown in messages
    std::vector<Line> lines;
    int lastLine = 0;
    int loneCrLine = 0;  // the first line holding a CR that ends no line; 0: none
};

// Puts a word into a message: garbage bytes escaped, long words cut, so the
// message stays one readable line.
std::string shown(std::string_view word)
{
    // The limit counts input bytes, not characters put out: 24 unprintable bytes still come out as
    // 96 characters.
    constexpr std::size_t kMaxShown = 24;
    std::string out = "'";
    for (std::size_t i = 0; i < word.size() && i < kMaxShown; ++i) {
        const auto c = static_cast<unsigned char>(word[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            // An escape takes four characters and the terminating NUL. The cast to unsigned char
            // above keeps the value at FF or below, so it never prints as a sign-extended, longer
            // number.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    if (word.size() > kMaxShown)
        out += "...";
    return out + "'";
}

// Writes an offset the way a data line does, with at least three digits: 16 gives "010" and 512
// gives "200". A larger value widens the text instead of being cut.
std::string hex3(std::size_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%03zx", value);
    return text;
}

// Returns -1 for a character that is no hex digit, which callers must test before using the result
// in arithmetic.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "4f" -> 0x4F; anything but exactly two hex digits -> -1.
int byteValue(std::string_view word)
{
    if (word.size() != 2)
        return -1;
    const int high = hexDigit(word[0]);
    const int low = hexDigit(word[1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// "1f0:" -> 0x1F0: the offset a data line may start with.
std::optional<std::size_t> offsetValue(std::string_view word)
{
    // The length includes the colon, so one to four digits pass. The colon is what tells an offset
    // from a data byte: "10:" is an offset, "10" is a byte.
    if (word.size() < 2 || word.size() > 5 || word.back() != ':')
        return std::nullopt;
    std::size_t value = 0;
    for (char c : word.substr(0, word.size() - 1)) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        // For "1f0:" the value goes 1, then 1 * 16 + 15 = 31, then 31 * 16 + 0 = 496, which is
        // 0x1F0. Four digits at most keep it at 0xFFFF or below.
        value = value * 16 + static_cast<std::size_t>(digit);
    }
    return value;
}

// CR counts as a blank so that the one left over from a CR LF line end does not stick to the last
// word. LF is not listed because splitLines() has already cut the text there.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::vector<std::string> splitWords(std::string_view text)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        // Trailing blanks bring this loop to the end of the text with nothing after it; the test
        // of i against start then keeps an empty word out of the result.
        while (i < text.size() && isBlank(text[i]))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !isBlank(text[i]))
            ++i;
        if (i > start)
            words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

// Fills lines, lastLine and loneCrLine in one pass. A last line without LF still counts, while an
// LF at the very end starts no further line. Empty content leaves lastLine at 0.
void splitLines(const std::string& content, TextFile& file)
{
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        ++file.lastLine;
        std::string_view text(content.data() + start, end - start);
        // A CR is a blank only as the first half of a CR LF line end; a file
        // whose lines end in CR alone would otherwise read as one line.
        const std::size_t cr = text.find('\r');
        // "ab\r" followed by LF passes, because the CR is the last character before the line end.
        // "a\rb" is noted, and so is a CR that is the file's last byte, since no LF follows it.
        // The search runs before the comment is cut, so a CR inside a comment counts too.
        if (cr != std::string_view::npos && (cr + 1 != text.size() || end == content.size())
            && file.loneCrLine == 0)
            file.loneCrLine = file.lastLine;
        // Without a '#', find() gives npos and substr() keeps the whole line. The cut also applies
        // in the middle of a word, so "ab#cd" leaves "ab" and no value in these files can contain
        // a '#'.
        text = text.substr(0, text.find('#'));
        if (auto words = splitWords(text); !words.empty())
            file.lines.push_back({file.lastLine, std::move(words)});
        // Steps over the LF. If the last line had none, start ends up past the content and the
        // loop stops.
        start = end + 1;
    }
}

// The system's reason in the message's own case: "permission denied".
std::string systemReason(int error)
{
    std::string text = std::strerror(error);
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

using platform::Descriptor;

// Reads the whole file `name` of the bus directory; on failure `reason` says
// why, without the file name. Only a regular file is opened, and what is read
// is the file that was checked: a pipe or a device put in its place is
// refused without being opened.
std::optional<TextFile> readTextFile(int directory, const std::string& name, const std::string& shownPath,
                                     std::string& reason)
{
    mode_t kind = 0;
    const Descriptor fd = platform::openRegularFile(directory, name, kind);
    if (!fd.valid()) {
        // errno is copied at once, before a later library call can change it. The file kind is
        // then judged first, so a directory or pipe gets its own message whatever the error number
        // says.
        const int error = errno;
        if (kind != 0 && !S_ISREG(kind))
            reason = "not a regular file";
        else if (error == ENOENT)
            reason = "no such file";
        else
            reason = systemReason(error);
        return std::nullopt;
    }
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) {
        reason = systemReason(errno);
        return std::nullopt;
    }
    constexpr const char* kTooLarge = "larger than 1 MiB, not a bus file";
    // Refuses a large file before reading any of it; exactly 1 MiB is still accepted. The size is
    // only a snapshot, so the loop below checks again as the content grows.
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxFileSize) {
        reason = kTooLarge;
        return std::nullopt;
    }
    std::string content;
    char chunk[1 << 14];
    for (;;) {
        // read() may return less than a full chunk, so only 0 means the end of the file. A call
        // interrupted by a signal is repeated rather than reported.
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            reason = systemReason(errno);
            return std::nullopt;
        }
        if (got == 0)
            break;
        content.append(chunk, static_cast<std::size_t>(got));
        // Catches a file that grew after fstat(). The content can pass the limit by less than one
        // chunk before reading stops here.
        if (content.size() > kMaxFileSize) {
            reason = kTooLarge;
            return std::nullopt;
        }
    }
    TextFile file;
    file.path = shownPath;
    splitLines(content, file);
    return file;
}

// Formats "<file>:<line>: <what>" into the caller's error text.
class Reporter {
public:
    // Keeps references to both arguments, so the file and the error text must outlive the
    // reporter.
    Reporter(const TextFile& file, std::string& error) : file_(file), error_(error) {}

    // The result is false in every case, so a caller can report and give up in one return
    // statement. Each call overwrites the text; one message survives because parsing stops at the
    // first fault.
    bool fail(int line, const std::string& what)
    {
        error_ = file_.path + ":" + std::to_string(line) + ": " + what;
        return false;
    }

    // Both parsers call this before looking at any line, since a stray CR means the line numbers
    // and comments may not be what the writer of the file sees.
    bool lineEnds()
    {
        if (file_.loneCrLine == 0)
            return true;
        return fail(file_.loneCrLine, "a CR that is not followed by LF (line ends are LF or CR LF)");
    }

    // A keyword that may appear once; remembers where it first appeared.
    bool once(int& firstLine, const Line& line)
    {
        // Line numbers start at 1, so 0 can stand for "not seen yet" and one int serves as both
        // flag and place.
        if (firstLine != 0)
            return fail(line.number, "duplicate " + shown(line.words[0]) + " (first at line "
                                         + std::to_string(firstLine) + ")");
        firstLine = line.number;
        return true;
    }

    // "<keyword> <usual>|<unusual>"; `isUnusual` tells which was written.
    bool choice(const Line& line, std::string_view usual, std::string_view unusual, bool& isUnusual)
    {
        // isUnusual is written only when the word is one of the two, so a refused line leaves the
        // caller's value as it was.
        if (line.words.size() == 2 && (line.words[1] == usual || line.words[1] == unusual)) {
            isUnusual = line.words[1] == unusual;
            return true;
        }
        return fail(line.number, shown(line.words[0]) + " takes one word: " + std::string(usual) + " or "
                                     + std::string(unusual));
    }

private:
    const TextFile& file_;
    std::string& error_;
};

// ---- bus.txt ----

struct BusFile {
    // The initial values are what a bus.txt without a 'device' or 'version' line means: the device
    // opens and the version request works.
    bool deviceClosed = false;
    bool versionFails = false;
    std::array<int, ata::MAX_DRIVE_POSITIONS> driveLine{};  // line of "drive k"; 0: position empty
};

// Records the line that lists a position, not just the fact. That number later serves both as the
// "is listed" flag and as the place to blame when the drive's own file cannot be read.
bool readPosition(Reporter& report, const Line& line, BusFile& bus)
{
    if (line.words.size() != 2)
        return report.fail(line.number, "'drive' takes one word: the position 0 to 31");
    const std::string& word = line.words[1];
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
        return report.fail(line.number, "drive position " + shown(word) + " is not a number");
    // The length test comes first, so stoi() sees at most two digits and cannot overflow. A
    // leading zero is refused: "7" passes and "07" does not, which gives each position a single
    // spelling matching its file name.
    const bool inRange = word.size() <= 2 && std::stoi(word) < ata::MAX_DRIVE_POSITIONS && (word.size() == 1 || word[0] != '0');
    if (!inRange)
        return report.fail(line.number, "drive position " + shown(word) + " is out of range (0 to 31)");
    int& first = bus.driveLine[static_cast<std::size_t>(std::stoi(word))];
    if (first != 0)
        return report.fail(line.number,
                           "drive " + word + " is listed twice (first at line " + std::to_string(first) + ")");
    first = line.number;
    return true;
}

// Stops at the first fault and may leave bus partly filled, so the caller must drop it on false. A
// file with no keywords at all is accepted and describes an open device with no drives.
bool parseBusFile(const TextFile& file, std::string& error, BusFile& bus)
{
    Reporter report(file, error);
    if (!report.lineEnds())
        return false;
    int deviceLine = 0;
    int versionLine = 0;
    for (const Line& line : file.lines) {
        const std::string& key = line.words[0];
        bool ok = false;
        // once() runs before choice(), so a repeated keyword is reported as a duplicate even when
        // its value is wrong as well.
        if (key == "device")
            ok = report.once(deviceLine, line) && report.choice(line, "open", "closed", bus.deviceClosed);
        else if (key == "version")
            ok = report.once(versionLine, line) && report.choice(line, "ok", "fails", bus.versionFails);
        else if (key == "drive")
            ok = readPosition(report, line, bus);
        else
            ok = report.fail(line.number, "unknown keyword " + shown(key));
        if (!ok)
            return false;
    }
    return true;
}

// ---- driveN.txt ----

struct SectionKind {
    // Describes one fixed-size block of a drive file. block() returns a view into the drive it is
    // given, so bytes written through it land in that drive directly, and the view's size is the
    // length the section is held to.
    std::string_view name;
    std::span<BYTE> (*block)(SimDrive&);
    bool nvme;  // belongs to an NVMe drive, not to an ATA or ATAPI one
    bool wholePages = false;  // any count of 512-byte pages up to the block's size
};
// DriveFileParser::sectionLine_ is indexed in step with this table and takes its size from it. The
// sections use plain function pointers, which lambdas without captures convert to, so the table
// can be constexpr.
constexpr std::array<SectionKind, 8> kSections{{
    {"identify", [](SimDrive& d) { return std::span<BYTE>(d.identify); }, false},
    {"smart-data", [](SimDrive& d) { return std::span<BYTE>(d.smartData); }, false},
    {"smart-thresholds", [](SimDrive& d) { return std::span<BYTE>(d.smartThresholds); }, false},
    {"self-test-log", [](SimDrive& d) { return std::span<BYTE>(d.selfTestLog); }, false},
    {"error-log", [](SimDrive& d) { return std::span<BYTE>(d.errorLog); }, false},
    {"nvme-identify", [](SimDrive& d) { return std::span<BYTE>(d.nvmeIdentify); }, true},
    {"nvme-health", [](SimDrive& d) { return std::span<BYTE>(d.nvmeHealth); }, true},
    {"device-statistics", [](SimDrive& d) { return std::span<BYTE>(d.deviceStatistics); }, false, true},
}};

// The words a 'fail' line accepts. "identify" is also a section keyword, but the two do not clash:
// here it is looked up only after 'fail', there only as the first word. The list in
// readFailing()'s message is written by hand and has to follow changes here.
constexpr std::array<std::pair<std::string_view, Request>, 12> kRequestNames{{
    {"enable", Request::Enable},
    {"identify", Request::Identify},
    {"read-data", Request::ReadData},
    {"read-thresholds", Request::ReadThresholds},
    {"smart-status", Request::ReturnStatus},
    {"check-power", Request::CheckPowerMode},
    {"read-log", Request::ReadLog},
    {"self-test", Request::SelfTest},
    {"mode-sense", Request::ModeSense},
    {"request-sense", Request::RequestSense},
    {"read-defects", Request::ReadDefects},
    {"read-log-ext", Request::ReadLogExt},
}};

constexpr std::array<std::pair<std::string_view, PowerMode>, 3> kPowerNames{{
    {"active", PowerMode::Active},
    {"idle", PowerMode::Idle},
    {"standby", PowerMode::Standby},
}};

// A USB enclosure's SCSI texts, each as long as its INQUIRY field.
struct ScsiText {
    // field() gives access to the string inside the drive, so one routine, readScsiText(), can
    // serve all the texts. The length limit counts bytes.
    std::string_view name;
    std::string& (*field)(SimDrive&);
    std::size_t maxLength;
};
constexpr std::array<ScsiText, 3> kScsiTexts{{
    {"scsi-vendor", [](SimDrive& d) -> std::string& { return d.scsiVendor; }, 8},
    {"scsi-model", [](SimDrive& d) -> std::string& { return d.scsiModel; }, 16},
    {"scsi-rev", [](SimDrive& d) -> std::string& { return d.scsiRev; }, 4},
}};

// Reads a drive file in one pass. A keyword line first closes the block that is open; a line
// without a keyword is data for that block. Rules that join several lines, such as type against
// link or sections, wait until the last line, because the keywords may come in any order.
class DriveFileParser {
public:
    // The drive is written while lines are read, so after a failed parse it holds partial data and
    // must be dropped. The line and block fields are not reset, so one parser serves one file.
    DriveFileParser(const TextFile& file, std::string& error, SimDrive& drive)
        : file_(file), report_(file, error), drive_(drive)
    {
    }

    bool parse()
    {
        if (!report_.lineEnds())
            return false;
        for (const Line& line : file_.lines) {
            if (!parseLine(line))
                return false;
        }
        // The last block has no keyword after it to close it, so its length is checked here.
        if (!endSection())
            return false;
        if (typeLine_ == 0)
            return report_.fail(std::max(1, file_.lastLine), "no 'type' line (type ata, atapi, nvme or scsi)");
        if (!checkUsb())
            return false;
        // The program answers SMART ENABLE for an NVMe position itself, so
        // no refusal of the controller's could show as one.
        if (drive_.nvme && enableFailLine_ != 0)
            return report_.fail(enableFailLine_, "'fail enable' is not for a drive of type nvme: "
                                                 "SMART ENABLE sends it no command");
        // A drive of type scsi is left out because checkUsb() has already refused these sections
        // for it. The test only separates NVMe sections from the others, so an atapi drive may use
        // the same ones as an ata drive.
        for (std::size_t i = 0; i < kSections.size() && !drive_.scsi; ++i) {
            if (sectionLine_[i] != 0 && kSections[i].nvme != drive_.nvme)
                return report_.fail(sectionLine_[i], "section '" + std::string(kSections[i].name)
                                                         + "' does not belong to a drive of type "
                                                         + (drive_.nvme ? "nvme" : drive_.atapi ? "atapi" : "ata"));
        }
        return true;
    }

private:
    // Every keyword calls endSection() before its own checks, so a block of the wrong length is
    // reported ahead of faults in the line that follows it. Keywords are tried before data; none
    // of them is two hex digits or ends in a colon, so a data line cannot be taken for one.
    bool parseLine(const Line& line)
    {
        const std::string& key = line.words[0];
        if (key == "type")
            return endSection() && report_.once(typeLine_, line) && readType(line);
        if (key == "fail")
            return endSection() && readFailing(line);
        if (key == "smart-status")
            return endSection() && report_.once(statusLine_, line)
                   && report_.choice(line, "ok", "exceeded", drive_.thresholdsExceeded);
        if (key == "power")
            return endSection() && report_.once(powerLine_, line) && readPower(line);
        if (key == "link")
            return endSection() && report_.once(linkLine_, line) && report_.choice(line, "ata", "usb", drive_.usb);
        if (key == "pass-through")
            return endSection() && report_.once(passThroughLine_, line) && readPassThrough(line);
        for (std::size_t i = 0; i < kScsiTexts.size(); ++i) {
            if (key == kScsiTexts[i].name)
                return endSection() && report_.once(scsiLine_[i], line) && readScsiText(line, kScsiTexts[i]);
        }
        if (key == "serial")
            return endSection() && report_.once(serialLine_, line) && readSerial(line);
        if (key == "transport")
            return endSection() && report_.once(transportLine_, line) && readTransport(line);
        if (key == "grown-defects")
            return endSection() && report_.once(defectsLine_, line) && readDefects(line);
        if (key == "sense")
            return endSection() && report_.once(senseLine_, line) && readSense(line);
        if (key == "log-page" || key == "ie-mode-page")
            return endSection() && beginScsiBlock(line);
        for (std::size_t i = 0; i < kSections.size(); ++i) {
            if (key == kSections[i].name)
                return endSection() && beginSection(line, i);
        }
        // At most one of scsiBlock_ and section_ is set: both are opened only after endSection()
        // has closed what came before.
        if (scsiBlock_)
            return readScsiBytes(line);
        // With no block open, a word that is no keyword cannot be data either, so it is reported
        // as unknown. Inside a block, the byte readers report it instead.
        if (!section_)
            return report_.fail(line.number, "unknown keyword " + shown(key));
        return readBytes(line);
    }

    // 'ata' is the case that sets no flag to true. Since once() lets a single type line through,
    // at most one of nvme, scsi and atapi is set here.
    bool readType(const Line& line)
    {
        if (line.words.size() == 2 && line.words[1] == "nvme") {
            drive_.nvme = true;
            return true;
        }
        if (line.words.size() == 2 && line.words[1] == "scsi") {
            drive_.scsi = true;
            return true;
        }
        if (line.words.size() == 2 && (line.words[1] == "ata" || line.words[1] == "atapi")) {
            drive_.atapi = line.words[1] == "atapi";
            return true;
        }
        return report_.fail(line.number, "'type' takes one word: ata, atapi, nvme or scsi");
    }

    bool readPassThrough(const Line& line)
    {
        constexpr std::array<std::pair<std::string_view, PassThrough>, 3> kForms{{
            {"16", PassThrough::Sixteen},
            {"12", PassThrough::Twelve},
            {"none", PassThrough::None},
        }};
        for (const auto& [name, form] : kForms) {
            if (line.words.size() == 2 && line.words[1] == name) {
                drive_.passThrough = form;
                return true;
            }
        }
        return report_.fail(line.number, "'pass-through' takes one word: 16, 12 or none");
    }

    // The rest of the line, its words one blank apart, as sysfs shows the
    // texts (trailing blanks gone).
    bool readScsiText(const Line& line, const ScsiText& text)
    {
        if (line.words.size() < 2)
            return report_.fail(line.number, shown(line.words[0]) + " needs the text after it");
        // The length is checked after joining, so extra blanks in the file do not count: "Ultra
        // Disk" becomes "Ultra Disk", 10 characters, and fits a limit of 16.
        std::string joined;
        for (std::size_t i = 1; i < line.words.size(); ++i)
            joined += (i > 1 ? " " : "") + line.words[i];
        if (joined.size() > text.maxLength)
            return report_.fail(line.number, shown(line.words[0]) + " is longer than "
                                                 + std::to_string(text.maxLength) + " characters");
        text.field(drive_) = joined;
        return true;
    }

    // The USB lines belong to an ATA disk on a USB link; the SCSI texts to a
    // SCSI disk too, with the lines only a SCSI disk has.
    bool checkUsb()
    {
        // This can only run after the last line, since 'link' may stand before or after 'type'.
        // The stored line numbers let the message point back at the offending line.
        if (drive_.usb && (drive_.atapi || drive_.nvme || drive_.scsi))
            return report_.fail(linkLine_, "'link usb' is for a disk: type ata");
        if (!drive_.scsi) {
            // A nonzero number means the line was present. With several such lines the message
            // names the first in this list, which need not be the first in the file.
            for (const int at : {serialLine_, transportLine_, defectsLine_, senseLine_, scsiBlockLine_})
                if (at != 0)
                    return report_.fail(at, "this line is for a drive of type scsi");
        } else {
            for (const int at : sectionLine_)
                if (at != 0)
                    return report_.fail(at, "a drive of type scsi has no ATA or NVMe blocks: use log-page");
        }
        if (drive_.usb || drive_.scsi)
            return true;
        if (passThroughLine_ != 0)
            return report_.fail(passThroughLine_, "'pass-through' needs 'link usb'");
        for (std::size_t i = 0; i < kScsiTexts.size(); ++i)
            if (scsiLine_[i] != 0)
                return report_.fail(scsiLine_[i], "'" + std::string(kScsiTexts[i].name) + "' needs 'link usb'");
        return true;
    }

    bool readSerial(const Line& line)
    {
        if (line.words.size() != 2 || line.words[1].size() > 64)
            return report_.fail(line.number, "'serial' takes one word of at most 64 characters");
        drive_.scsiSerial = line.words[1];
        return true;
    }

    bool readTransport(const Line& line)
    {
        if (line.words.size() != 2 || (line.words[1] != "sas" && line.words[1] != "scsi"))
            return report_.fail(line.number, "'transport' takes one word: sas or scsi");
        drive_.transport = line.words[1] == "sas" ? "SAS" : "SCSI";
        return true;
    }

    bool readDefects(const Line& line)
    {
        // decimalValue() accepts digits only, so "-1" and "0x10" are refused. A wrong word count
        // gives nullopt too, which lets one test cover every bad form, and the upper limit fits
        // the 32-bit field.
        const auto count = line.words.size() == 2 ? decimalValue(line.words[1]) : std::nullopt;
        if (!count || *count > 100000)
            return report_.fail(line.number, "'grown-defects' takes a count from 0 to 100000");
        drive_.grownDefects = static_cast<std::uint32_t>(*count);
        return true;
    }

    bool readSense(const Line& line)
    {
        // The count of three includes the keyword. -1 stands for a wrong count as well as a bad
        // byte, so both end in the same message; "5d 10" gives 0x5D and 0x10.
        const int asc = line.words.size() == 3 ? byteValue(line.words[1]) : -1;
        const int ascq = line.words.size() == 3 ? byteValue(line.words[2]) : -1;
        if (asc < 0 || ascq < 0)
            return report_.fail(line.number, "'sense' takes the ASC and ASCQ REQUEST SENSE tells, two hex bytes");
        drive_.senseAsc = static_cast<BYTE>(asc);
        drive_.senseAscq = static_cast<BYTE>(ascq);
        return true;
    }

    // A log page or mode page 1Ch, whole, as the disk sends it: as long as
    // its bytes below.
    bool beginScsiBlock(const Line& line)
    {
        if (line.words.size() != 1)
            return report_.fail(line.number,
                                shown(line.words[0]) + " takes nothing after it; its bytes go on the lines below");
        // Keeps the first page's line for checkUsb(), which may have to refuse it for the drive
        // type. scsiBlockStart_ below changes with each page and is used by endSection().
        if (scsiBlockLine_ == 0)
            scsiBlockLine_ = line.number;
        if (line.words[0] == "log-page") {
            // 'log-page' may appear many times, each adding a page. The pointer goes to an element
            // of the vector and would dangle once another page made the vector move its elements;
            // parseLine() calls endSection(), which clears it, before the next page begins.
            drive_.logPages.emplace_back();
            scsiBlock_ = &drive_.logPages.back();
        } else {
            if (!drive_.ieModePage.empty() || ieLine_ != 0)
                return report_.fail(line.number, "'ie-mode-page' appears twice");
            ieLine_ = line.number;
            scsiBlock_ = &drive_.ieModePage;
        }
        scsiBlockStart_ = line.number;
        return true;
    }

    bool readScsiBytes(const Line& line)
    {
        // Unlike readBytes(), this takes no offset at the start of a line: "010:" is reported as a
        // bad byte.
        for (const std::string& word : line.words) {
            const int value = byteValue(word);
            if (value < 0)
                return report_.fail(line.number, "bad hex byte " + shown(word) + " (two hex digits expected)");
            // Checked before the byte is added, so the 4096th is stored and the 4097th refused.
            if (scsiBlock_->size() >= 4096)
                return report_.fail(line.number, "a SCSI page holds at most 4096 bytes");
            scsiBlock_->push_back(static_cast<BYTE>(value));
        }
        return true;
    }

    static std::optional<unsigned long> decimalValue(const std::string& word)
    {
        // Nine digits reach 999999999 at most, which fits even a 32-bit unsigned long, so stoul()
        // cannot throw for range. Leading zeros are allowed.
        if (word.empty() || word.size() > 9 || !std::all_of(word.begin(), word.end(), ::isdigit))
            return std::nullopt;
        return std::stoul(word);
    }

    bool readPower(const Line& line)
    {
        for (const auto& [name, mode] : kPowerNames) {
            if (line.words.size() == 2 && line.words[1] == name) {
                drive_.power = mode;
                return true;
            }
        }
        return report_.fail(line.number, "'power' takes one word: active, idle or standby");
    }

    // 'fail' does not go through once(): several lines may each add requests, and one line may
    // name more than one.
    bool readFailing(const Line& line)
    {
        constexpr const char* kKnown = "enable, identify, read-data, read-thresholds, smart-status, check-power, "
                                       "read-log, self-test, mode-sense, request-sense, read-defects or read-log-ext";
        if (line.words.size() < 2)
            return report_.fail(line.number, std::string("'fail' needs one or more of: ") + kKnown);
        for (std::size_t i = 1; i < line.words.size(); ++i) {
            const auto* known = findRequest(line.words[i]);
            if (!known)
                return report_.fail(line.number,
                                    "unknown request " + shown(line.words[i]) + " (" + kKnown + ")");
            // Remembered because parse() must refuse this for an NVMe drive, and the type line may
            // come later in the file.
            if (known->second == Request::Enable && enableFailLine_ == 0)
                enableFailLine_ = line.number;
            // A request named again is accepted and adds no second entry, instead of being
            // reported as a duplicate.
            if (!drive_.fails(known->second))
                drive_.failing.push_back(known->second);
        }
        return true;
    }

    // Returns an entry of the constant table, which lives as long as the program, or null for an
    // unknown word.
    static const std::pair<std::string_view, Request>* findRequest(std::string_view word)
    {
        for (const auto& entry : kRequestNames) {
            if (entry.first == word)
                return &entry;
        }
        return nullptr;
    }

    // Each section may appear once in a file. filled_ goes back to 0 because it belongs to the
    // open section, not to the file.
    bool beginSection(const Line& line, std::size_t index)
    {
        if (!report_.once(sectionLine_[index], line))
            return false;
        if (line.words.size() != 1)
            return report_.fail(line.number,
                                shown(line.words[0]) + " takes nothing after it; its bytes go on the lines below");
        section_ = &kSections[index];
        sectionStart_ = line.number;
        filled_ = 0;
        return true;
    }

    // Closes whichever block is open and checks its length; with none open it simply succeeds,
    // which is why every keyword can call it. Faults are reported at the line that opened the
    // block, since the missing bytes have no line of their own.
    bool endSection()
    {
        if (scsiBlock_) {
            const bool empty = scsiBlock_->empty();
            scsiBlock_ = nullptr;
            if (empty)
                return report_.fail(scsiBlockStart_, "a SCSI page needs its bytes on the lines below");
            return true;
        }
        if (!section_)
            return true;
        // The reference is to the table entry, not to the pointer, so it stays usable after
        // section_ is cleared on the next line.
        const SectionKind& section = *section_;
        section_ = nullptr;
        const std::size_t size = section.block(drive_).size();
        // 1024 bytes make 1024 / 512 = 2 pages; 0 or 700 bytes fall through to the message below.
        // There is no upper check here because readBytes() refuses bytes beyond the block.
        if (section.wholePages && filled_ > 0 && filled_ % ata::SECTOR_SIZE == 0) {
            drive_.statisticsPages = static_cast<BYTE>(filled_ / ata::SECTOR_SIZE);
            return true;
        }
        if (section.wholePages)
            return report_.fail(sectionStart_, "section '" + std::string(section.name) + "' holds "
                                                   + std::to_string(filled_) + " bytes; it needs whole pages of "
                                                   + std::to_string(ata::SECTOR_SIZE) + ", at most "
                                                   + std::to_string(size / ata::SECTOR_SIZE));
        if (filled_ == size)
            return true;
        return report_.fail(sectionStart_, "section '" + std::string(section.name) + "' holds "
                                               + std::to_string(filled_) + " bytes; it needs exactly "
                                               + std::to_string(size));
    }

    // A line may begin with its offset, which is only compared with the bytes so far and never
    // moves the write position. After 16 bytes "010:" and "10:" both match, while "020:" shows
    // that a line was lost or repeated.
    bool readBytes(const Line& line)
    {
        std::size_t i = 0;
        if (const auto offset = offsetValue(line.words[0])) {
            if (*offset != filled_)
                return report_.fail(line.number, "offset " + shown(line.words[0]) + " does not match the "
                                                     + std::to_string(filled_) + " bytes so far ("
                                                     + hex3(filled_) + ")");
            i = 1;
        } else if (byteValue(line.words[0]) < 0) {
            return report_.fail(line.number, "expected hex bytes or a keyword, found " + shown(line.words[0]));
        }
        const std::span<BYTE> block = section_->block(drive_);
        for (; i < line.words.size(); ++i) {
            const int value = byteValue(line.words[i]);
            if (value < 0)
                return report_.fail(line.number, "bad hex byte " + shown(line.words[i]) + " (two hex digits expected)");
            // Tested before the write, so filled_ never passes the block's size and nothing is
            // written beyond it.
            if (filled_ == block.size())
                return report_.fail(line.number, "section '" + std::string(section_->name) + "' holds more than "
                                                     + std::to_string(block.size()) + " bytes");
            block[filled_++] = static_cast<BYTE>(value);
        }
        return true;
    }

    const TextFile& file_;
    Reporter report_;
    SimDrive& drive_;
    // In this and the other line fields 0 means that the keyword has not appeared; otherwise they
    // hold the line to name in a message.
    int typeLine_ = 0;
    int statusLine_ = 0;
    int powerLine_ = 0;
    int linkLine_ = 0;
    int passThroughLine_ = 0;
    int enableFailLine_ = 0;  // the first 'fail' line naming enable
    std::array<int, kScsiTexts.size()> scsiLine_{};
    std::array<int, kSections.size()> sectionLine_{};
    int serialLine_ = 0, transportLine_ = 0, defectsLine_ = 0, senseLine_ = 0, scsiBlockLine_ = 0, ieLine_ = 0;
    std::vector<BYTE>* scsiBlock_ = nullptr;  // the SCSI page being read
    int scsiBlockStart_ = 0;
    const SectionKind* section_ = nullptr;  // the section being read
    int sectionStart_ = 0;                  // the line of its keyword
    // Bytes stored in the open section so far, which is also the index of the next one.
    std::size_t filled_ = 0;
};

// ---- the directory ----

std::optional<SimBusModel> readDirectory(const std::string& directory, std::string& error)
{
    if (directory.empty()) {
        error = "no bus directory given";
        return std::nullopt;
    }
    // Every file is opened in the directory that was opened here, whatever
    // its path names meanwhile.
    const Descriptor folder(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        // errno is saved before the message is built, since building strings may change it.
        const int reason = errno;
        error = directory + ": "
                + (reason == ENOENT    ? "no such directory"
                   : reason == ENOTDIR ? "not a directory"
                                       : systemReason(reason));
        return std::nullopt;
    }

    std::string reason;
    // This path is used only in messages; the file itself is opened by name relative to the folder
    // descriptor.
    const fs::path busPath = fs::path(directory) / "bus.txt";
    const auto busText = readTextFile(folder.get(), "bus.txt", busPath.string(), reason);
    if (!busText) {
        error = busPath.string() + ": " + reason + " (a bus directory needs a bus.txt)";
        return std::nullopt;
    }
    BusFile bus;
    if (!parseBusFile(*busText, error, bus))
        return std::nullopt;

    SimBusModel model;
    model.openable = !bus.deviceClosed;
    model.versionFails = bus.versionFails;
    // Goes by position, not by the order in bus.txt, so with several faulty drives the lowest
    // position is reported. A drive file whose position is not listed is not opened at all.
    for (int k = 0; k < ata::MAX_DRIVE_POSITIONS; ++k) {
        const int listedAt = bus.driveLine[static_cast<std::size_t>(k)];
        if (listedAt == 0)
            continue;
        const std::string driveName = "drive" + std::to_string(k) + ".txt";
        const fs::path drivePath = fs::path(directory) / driveName;
        const auto driveText = readTextFile(folder.get(), driveName, drivePath.string(), reason);
        if (!driveText) {
            Reporter(*busText, error)
                .fail(listedAt, "drive " + std::to_string(k) + ": " + drivePath.string() + ": " + reason);
            return std::nullopt;
        }
        // Each position starts from a fresh drive and is moved into the model only after its whole
        // file has passed, so no partly read drive gets in.
        SimDrive drive;
        if (!DriveFileParser(*driveText, error, drive).parse())
            return std::nullopt;
        model.drives[static_cast<std::size_t>(k)] = std::move(drive);
    }
    return model;
}

}  // namespace

// The result is all or nothing: one faulty file means no model, with error telling why. On success
// error is left untouched, so callers should go by the returned optional, not by whether the text
// is empty.
std::optional<SimBusModel> readBusDirectory(const std::string& directory, std::string& error)
{
    // The parser reports every fault it knows of; this catches what the
    // library may still throw (an allocation, an odd file system).
    try {
        return readDirectory(directory, error);
    } catch (const std::exception& e) {
        error = directory + ": " + e.what();
        return std::nullopt;
    }
}

}  // namespace vantrel::sim
