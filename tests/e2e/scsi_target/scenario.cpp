#include "scenario.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <map>
#include <span>
#include <sstream>

namespace vantrel::scsi_target {

namespace {

// Page 10h always holds twenty results of sixteen bytes, however many the
// drive has run: readers check that length.
constexpr std::uint8_t kSelfTestPage = 0x10;
constexpr std::uint16_t kSelfTestResults = 20;
constexpr std::uint8_t kSelfTestResultLength = 16;

struct NamedOpcode {
    std::string_view name;
    std::uint8_t opcode;
};

constexpr std::array kOpcodeNames = {
    NamedOpcode{"test-unit-ready", 0x00},      NamedOpcode{"request-sense", 0x03},
    NamedOpcode{"inquiry", 0x12},              NamedOpcode{"mode-sense-6", 0x1A},
    NamedOpcode{"send-diagnostic", 0x1D},      NamedOpcode{"read-capacity-10", 0x25},
    NamedOpcode{"read-10", 0x28},              NamedOpcode{"synchronize-cache", 0x35},
    NamedOpcode{"read-defect-data-10", 0x37},  NamedOpcode{"log-sense", 0x4D},
    NamedOpcode{"mode-sense-10", 0x5A},        NamedOpcode{"ata-pass-through-16", 0x85},
    NamedOpcode{"read-16", 0x88},              NamedOpcode{"read-capacity-16", 0x9E},
    NamedOpcode{"report-luns", 0xA0},          NamedOpcode{"ata-pass-through-12", 0xA1},
    NamedOpcode{"read-defect-data-12", 0xB7},
};

// Keys a scenario may give more than once: each line adds one item.
constexpr std::array kRepeatableKeys = {std::string_view{"log"},           std::string_view{"mode"},
                                        std::string_view{"refuse"},        std::string_view{"ata-attribute"},
                                        std::string_view{"ata-threshold"}, std::string_view{"ata-statistic"}};

// With an emulated drive the SAT layer makes these from the drive's texts.
constexpr std::array kInquiryKeys = {std::string_view{"vendor"}, std::string_view{"product"},
                                     std::string_view{"revision"}, std::string_view{"serial"}};

constexpr std::size_t kMaxAtaAttributes = 30;  // the entries of SMART READ DATA
constexpr std::uint8_t kLastStatisticsPage = 0x07;
constexpr std::uint16_t kStatisticsPageBytes = 512;

bool contains(std::span<const std::string_view> keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::vector<std::string> splitWords(std::string_view line) {
    std::vector<std::string> words;
    std::istringstream in{std::string(line)};
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

class LineParser {
public:
    LineParser(std::string_view name, unsigned line) : name_(name), line_(line) {}

    [[noreturn]] void fail(const std::string& what) const {
        throw ScenarioError(std::string(name_) + ":" + std::to_string(line_) + ": " + what);
    }

    std::uint64_t number(const std::string& word, int base, std::uint64_t max) const {
        std::uint64_t value = 0;
        const char* end = word.data() + word.size();
        const auto [ptr, ec] = std::from_chars(word.data(), end, value, base);
        if (word.empty() || ec != std::errc{} || ptr != end)
            fail("'" + word + "' is not a " + (base == 16 ? "hex" : "decimal") + " number");
        if (value > max) fail("'" + word + "' is out of range (at most " + std::to_string(max) + ")");
        return value;
    }

    std::vector<std::uint8_t> hexBytes(const std::vector<std::string>& words, std::size_t from) const {
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = from; i < words.size(); ++i) {
            const std::string& word = words[i];
            if (word.size() % 2 != 0) fail("hex block '" + word + "' has an odd number of digits");
            for (std::size_t at = 0; at < word.size(); at += 2)
                bytes.push_back(static_cast<std::uint8_t>(number(word.substr(at, 2), 16, 0xFF)));
        }
        return bytes;
    }

    std::vector<LogParameter> logParameters(const std::vector<std::uint8_t>& bytes) const {
        std::vector<LogParameter> parameters;
        std::size_t at = 0;
        while (at < bytes.size()) {
            if (bytes.size() - at < 4) fail("a log parameter needs code, control and length (4 bytes)");
            LogParameter parameter;
            parameter.code = static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
            parameter.control = bytes[at + 2];
            const std::size_t length = bytes[at + 3];
            if (bytes.size() - at - 4 < length)
                fail("log parameter " + hex4(parameter.code) + " says " + std::to_string(length) +
                     " bytes but the line holds " + std::to_string(bytes.size() - at - 4));
            parameter.value.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
            parameters.push_back(std::move(parameter));
            at += 4 + length;
        }
        if (parameters.empty()) fail("a log line needs at least one parameter");
        return parameters;
    }

    static std::string hex4(std::uint16_t value) {
        static constexpr char digits[] = "0123456789abcdef";
        std::string text(4, '0');
        for (int i = 3; i >= 0; --i, value = static_cast<std::uint16_t>(value >> 4)) text[i] = digits[value & 0xF];
        return text;
    }

private:
    std::string_view name_;
    unsigned line_;
};

void checkSelfTestPage(const LogPage& page, const LineParser& at) {
    for (const LogParameter& parameter : page.parameters) {
        if (parameter.code < 1 || parameter.code > kSelfTestResults)
            at.fail("self-test results are parameters 0001 to 0014");
        if (parameter.value.size() != kSelfTestResultLength)
            at.fail("a self-test result is 16 bytes (parameter length 10)");
    }
}

// Drives send all twenty results; the missing ones are zero.
void completeSelfTestPage(LogPage& page) {
    for (std::uint16_t code = 1; code <= kSelfTestResults; ++code) {
        const auto found = std::find_if(page.parameters.begin(), page.parameters.end(),
                                        [code](const LogParameter& p) { return p.code == code; });
        if (found == page.parameters.end())
            page.parameters.push_back({code, 0x03, std::vector<std::uint8_t>(kSelfTestResultLength, 0)});
    }
}

class ScenarioParser {
public:
    explicit ScenarioParser(std::string_view name) : name_(name) {}

    void line(std::string_view text, unsigned number) {
        const auto hash = text.find('#');
        if (hash != std::string_view::npos) text = text.substr(0, hash);
        const std::vector<std::string> words = splitWords(text);
        if (words.empty()) return;
        const LineParser at(name_, number);
        const std::string& key = words[0];
        if (!contains(kRepeatableKeys, key) && !seen_.emplace(key, number).second)
            at.fail("'" + key + "' is given twice");
        checkExclusive(at, key);
        if (key.starts_with("ata-") && key != "ata-drive" && key != "ata-forward" && !firstAtaKey_)
            firstAtaKey_ = {key, number};
        const std::string_view rest = trim(text.substr(text.find(key) + key.size()));
        if (key == "vendor") scenario_.vendor = textField(at, rest, 8, "'vendor'");
        else if (key == "product") scenario_.product = textField(at, rest, 16, "'product'");
        else if (key == "revision") scenario_.revision = textField(at, rest, 4, "'revision'");
        else if (key == "serial") scenario_.serial = textField(at, rest, 64, "'serial'");
        else if (key == "naa") scenario_.naa = naa(at, words);
        else if (key == "transport") scenario_.transport = transport(at, words);
        else if (key == "blocks") scenario_.blocks = at.number(one(at, words), 10, UINT64_MAX - 1);
        else if (key == "block-size") scenario_.blockSize = blockSize(at, words);
        else if (key == "rotation") scenario_.rotationRate = static_cast<std::uint16_t>(at.number(one(at, words), 10, 0xFFFF));
        else if (key == "form-factor") scenario_.formFactor = static_cast<std::uint8_t>(at.number(one(at, words), 10, 15));
        else if (key == "log") log(at, words);
        else if (key == "mode") mode(at, words);
        else if (key == "grown-defects") scenario_.grownDefects = static_cast<std::uint32_t>(at.number(one(at, words), 10, 8191));
        else if (key == "defect-format") scenario_.defectFormat = defectFormat(at, words);
        else if (key == "request-sense") scenario_.requestSense = sense(at, words);
        else if (key == "refuse") refuse(at, words);
        else if (key == "ata-forward") scenario_.ataForward = one(at, words);
        else if (key == "extended-test-seconds") scenario_.extendedTestSeconds = static_cast<unsigned>(at.number(one(at, words), 10, 86400));
        else if (key == "ata-drive") ataTexts(at, rest);
        else if (key == "ata-gpl") ata_.gpl = yesNo(at, words);
        else if (key == "ata-smart-log-statistics") ata_.smartLogStatistics = yesNo(at, words);
        else if (key == "ata-failing") ata_.failing = yesNo(at, words);
        else if (key == "ata-attribute") ataAttribute(at, words);
        else if (key == "ata-threshold") ataThreshold(at, words, number);
        else if (key == "ata-statistic") ataStatistic(at, words, number);
        else at.fail("unknown key '" + key + "'");
    }

    Scenario finish(unsigned lastLine) {
        const LineParser at(name_, lastLine);
        if (seen_.count("ata-drive")) finishAtaDrive();
        else if (firstAtaKey_)
            LineParser(name_, firstAtaKey_->second).fail("'" + firstAtaKey_->first + "' needs an 'ata-drive' line");
        for (const std::string_view required : kInquiryKeys)
            if (!seen_.count(std::string(required)))
                at.fail("the scenario has no '" + std::string(required) + "' line");
        if (LogPage* selfTests = scenario_.logPage(kSelfTestPage, 0)) completeSelfTestPage(*selfTests);
        for (LogPage& page : scenario_.logPages)
            std::stable_sort(page.parameters.begin(), page.parameters.end(),
                             [](const LogParameter& a, const LogParameter& b) { return a.code < b.code; });
        std::sort(scenario_.logPages.begin(), scenario_.logPages.end(), [](const LogPage& a, const LogPage& b) {
            return a.page != b.page ? a.page < b.page : a.subpage < b.subpage;
        });
        std::sort(scenario_.modePages.begin(), scenario_.modePages.end(),
                  [](const ModePage& a, const ModePage& b) { return a.page < b.page; });
        return std::move(scenario_);
    }

private:
    // An emulated drive stands where a forwarded one would, and its INQUIRY
    // texts are the SAT layer's translation of the drive's, never given.
    void checkExclusive(const LineParser& at, const std::string& key) const {
        if ((key == "ata-drive" && seen_.count("ata-forward")) || (key == "ata-forward" && seen_.count("ata-drive")))
            at.fail("'ata-drive' and 'ata-forward' exclude each other");
        if (key == "ata-drive") {
            for (const std::string_view inquiry : kInquiryKeys)
                if (seen_.count(std::string(inquiry))) at.fail(madeFromTheDrive(inquiry));
        } else if (contains(kInquiryKeys, key) && seen_.count("ata-drive")) {
            at.fail(madeFromTheDrive(key));
        }
    }

    static std::string madeFromTheDrive(std::string_view key) {
        return "with 'ata-drive' the SAT layer makes '" + std::string(key) + "' from the drive's texts";
    }

    // what: how errors name the field ("'vendor'").
    static std::string textField(const LineParser& at, std::string_view rest, std::size_t max, const std::string& what) {
        if (rest.empty()) at.fail(what + " needs a text");
        if (rest.size() > max) at.fail(what + " holds at most " + std::to_string(max) + " characters");
        if (!std::all_of(rest.begin(), rest.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
            at.fail(what + " must be printable ASCII");
        return std::string(rest);
    }

    static std::string trimRight(std::string text) {
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }

    static const std::string& one(const LineParser& at, const std::vector<std::string>& words) {
        if (words.size() != 2) at.fail("'" + words[0] + "' takes one value");
        return words[1];
    }

    static std::uint64_t naa(const LineParser& at, const std::vector<std::string>& words) {
        const std::string& value = one(at, words);
        if (value.size() != 16) at.fail("'naa' is 16 hex digits (an 8-byte NAA designator)");
        const std::uint64_t naa = at.number(value, 16, UINT64_MAX);
        if ((naa >> 60) != 5 && (naa >> 60) != 6) at.fail("'naa' must start with 5 or 6 (IEEE registered)");
        return naa;
    }

    static Transport transport(const LineParser& at, const std::vector<std::string>& words) {
        const std::string& value = one(at, words);
        if (value == "none") return Transport::None;
        if (value == "sas") return Transport::Sas;
        if (value == "spi") return Transport::Spi;
        if (value == "fc") return Transport::Fc;
        at.fail("'transport' is none, sas, spi or fc");
    }

    static std::uint32_t blockSize(const LineParser& at, const std::vector<std::string>& words) {
        const auto size = at.number(one(at, words), 10, 65536);
        if (size < 512 || (size & (size - 1)) != 0) at.fail("'block-size' is a power of two from 512");
        return static_cast<std::uint32_t>(size);
    }

    static std::uint8_t defectFormat(const LineParser& at, const std::vector<std::string>& words) {
        const auto format = at.number(one(at, words), 10, 6);
        if (format < 3) at.fail("'defect-format' is 3 (short block), 4 (bytes from index), 5 (physical sector) or 6 (long block)");
        return static_cast<std::uint8_t>(format);
    }

    static SenseCode sense(const LineParser& at, const std::vector<std::string>& words) {
        if (words.size() != 4) at.fail("'request-sense' takes KEY ASC ASCQ (hex)");
        return {static_cast<std::uint8_t>(at.number(words[1], 16, 0xF)),
                static_cast<std::uint8_t>(at.number(words[2], 16, 0xFF)),
                static_cast<std::uint8_t>(at.number(words[3], 16, 0xFF))};
    }

    void refuse(const LineParser& at, const std::vector<std::string>& words) {
        std::uint8_t opcode = 0;
        if (!opcodeByName(one(at, words), opcode)) at.fail("'" + words[1] + "' names no command this disk answers");
        scenario_.refused.insert(opcode);
    }

    void log(const LineParser& at, const std::vector<std::string>& words) {
        if (words.size() < 3) at.fail("'log' takes a page (PP or PP.SS) and hex parameters");
        const std::string& code = words[1];
        const auto dot = code.find('.');
        const auto page = static_cast<std::uint8_t>(at.number(code.substr(0, dot), 16, 0x3F));
        const auto subpage = dot == std::string::npos ? std::uint8_t{0}
                                                      : static_cast<std::uint8_t>(at.number(code.substr(dot + 1), 16, 0xFE));
        if (page == 0) at.fail("page 00h (the supported pages) is made from the other log lines");
        LogPage* target = scenario_.logPage(page, subpage);
        if (!target) {
            scenario_.logPages.push_back({page, subpage, {}});
            target = &scenario_.logPages.back();
        }
        for (LogParameter& parameter : at.logParameters(at.hexBytes(words, 2))) {
            const auto clash = std::find_if(target->parameters.begin(), target->parameters.end(),
                                            [&](const LogParameter& p) { return p.code == parameter.code; });
            if (clash != target->parameters.end())
                at.fail("log page " + code + " has parameter " + LineParser::hex4(parameter.code) + " twice");
            target->parameters.push_back(std::move(parameter));
        }
        if (page == kSelfTestPage && subpage == 0) checkSelfTestPage(*target, at);
        std::size_t length = 0;
        for (const LogParameter& parameter : target->parameters) length += 4 + parameter.value.size();
        if (length > 0xFFFF) at.fail("log page " + code + " is longer than 65535 bytes");
    }

    void mode(const LineParser& at, const std::vector<std::string>& words) {
        if (words.size() < 3) at.fail("'mode' takes a page and its hex bytes after the page length");
        const auto page = static_cast<std::uint8_t>(at.number(words[1], 16, 0x3E));
        if (page == 0) at.fail("mode page 00h is vendor specific; not served");
        if (scenario_.modePage(page)) at.fail("mode page " + words[1] + " is given twice");
        std::vector<std::uint8_t> content = at.hexBytes(words, 2);
        if (content.size() > 0xFF) at.fail("a mode page holds at most 255 bytes");
        scenario_.modePages.push_back({page, std::move(content)});
    }

    // MODEL | SERIAL | FIRMWARE, unpadded: IDENTIFY pads them with spaces.
    void ataTexts(const LineParser& at, std::string_view rest) {
        std::vector<std::string_view> fields;
        for (std::size_t from = 0;;) {
            const auto bar = rest.find('|', from);
            fields.push_back(trim(rest.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from)));
            if (bar == std::string_view::npos) break;
            from = bar + 1;
        }
        if (fields.size() != 3) at.fail("'ata-drive' takes MODEL | SERIAL | FIRMWARE");
        ata_.model = textField(at, fields[0], 40, "the 'ata-drive' model");
        ata_.serial = textField(at, fields[1], 20, "the 'ata-drive' serial");
        ata_.firmware = textField(at, fields[2], 8, "the 'ata-drive' firmware");
    }

    static bool yesNo(const LineParser& at, const std::vector<std::string>& words) {
        const std::string& value = one(at, words);
        if (value != "yes" && value != "no") at.fail("'" + words[0] + "' is yes or no");
        return value == "yes";
    }

    // ID VALUE WORST RAW in decimal and FLAGS in hex, as smartctl shows them.
    void ataAttribute(const LineParser& at, const std::vector<std::string>& words) {
        if (words.size() != 6) at.fail("'ata-attribute' takes ID FLAGS VALUE WORST RAW");
        AtaAttribute attribute;
        attribute.id = static_cast<std::uint8_t>(at.number(words[1], 10, 255));
        if (attribute.id == 0) at.fail("attribute ID 0 marks an unused entry");
        attribute.flags = static_cast<std::uint16_t>(at.number(words[2], 16, 0xFFFF));
        attribute.value = static_cast<std::uint8_t>(at.number(words[3], 10, 255));
        attribute.worst = static_cast<std::uint8_t>(at.number(words[4], 10, 255));
        attribute.raw = at.number(words[5], 10, (1ULL << 48) - 1);
        for (const AtaAttribute& other : ata_.attributes)
            if (other.id == attribute.id) at.fail("attribute " + words[1] + " is given twice");
        if (ata_.attributes.size() == kMaxAtaAttributes) at.fail("SMART READ DATA holds at most 30 attributes");
        ata_.attributes.push_back(attribute);
    }

    void ataThreshold(const LineParser& at, const std::vector<std::string>& words, unsigned number) {
        if (words.size() != 3) at.fail("'ata-threshold' takes ID VALUE (decimal)");
        const auto id = static_cast<std::uint8_t>(at.number(words[1], 10, 255));
        if (!thresholdLines_.emplace(id, number).second) at.fail("the threshold of attribute " + words[1] + " is given twice");
        ata_.thresholds.push_back({id, static_cast<std::uint8_t>(at.number(words[2], 10, 255))});
    }

    // PAGE OFFSET FLAGS VALUE, all hex: the flags byte and the 56 bits below.
    void ataStatistic(const LineParser& at, const std::vector<std::string>& words, unsigned number) {
        if (words.size() != 5) at.fail("'ata-statistic' takes PAGE OFFSET FLAGS VALUE (hex)");
        AtaStatistic statistic;
        statistic.page = static_cast<std::uint8_t>(at.number(words[1], 16, 0xFF));
        if (statistic.page == 0) at.fail("statistics page 00h (the page list) is made from the others");
        if (statistic.page > kLastStatisticsPage) at.fail("statistics pages are 01h to 07h");
        statistic.offset = static_cast<std::uint16_t>(at.number(words[2], 16, 0xFFFF));
        if (statistic.offset == 0 || statistic.offset % 8 != 0 || statistic.offset >= kStatisticsPageBytes)
            at.fail("a statistic's offset is a multiple of 8 from 008h to 1f8h (qword 0 is the page header)");
        statistic.flags = static_cast<std::uint8_t>(at.number(words[3], 16, 0xFF));
        statistic.value = at.number(words[4], 16, (1ULL << 56) - 1);
        for (const AtaStatistic& other : ata_.statistics)
            if (other.page == statistic.page && other.offset == statistic.offset)
                at.fail("statistic " + words[1] + " " + words[2] + " is given twice");
        if (ata_.statistics.empty()) firstStatisticLine_ = number;
        ata_.statistics.push_back(statistic);
    }

    // The SAT layer's INQUIRY: vendor ATA, the model's first 16 characters,
    // the firmware's last four (its first four when those are blank).
    void finishAtaDrive() {
        for (const auto& [id, line] : thresholdLines_) {
            const bool known = std::any_of(ata_.attributes.begin(), ata_.attributes.end(),
                                           [id](const AtaAttribute& a) { return a.id == id; });
            if (!known) LineParser(name_, line).fail("a threshold for attribute " + std::to_string(id) + ", which has no 'ata-attribute' line");
        }
        if (ata_.smartLogStatistics && ata_.statistics.empty())
            LineParser(name_, seen_.at("ata-smart-log-statistics")).fail("'ata-smart-log-statistics yes' but no 'ata-statistic' line");
        if (!ata_.gpl && !ata_.smartLogStatistics && !ata_.statistics.empty())
            LineParser(name_, firstStatisticLine_).fail("statistics no command reads: 'ata-gpl no' and no 'ata-smart-log-statistics yes'");
        std::sort(ata_.statistics.begin(), ata_.statistics.end(), [](const AtaStatistic& a, const AtaStatistic& b) {
            return a.page != b.page ? a.page < b.page : a.offset < b.offset;
        });
        std::string firmware = ata_.firmware;
        firmware.resize(8, ' ');
        std::string revision = trimRight(firmware.substr(4));
        if (revision.empty()) revision = trimRight(firmware.substr(0, 4));
        scenario_.vendor = "ATA";
        scenario_.product = trimRight(ata_.model.substr(0, 16));
        scenario_.revision = revision;
        scenario_.serial = ata_.serial;
        for (const std::string_view key : kInquiryKeys) seen_.emplace(key, 0);
        scenario_.ataDrive = std::move(ata_);
    }

    std::string_view name_;
    Scenario scenario_;
    AtaDrive ata_;
    std::map<std::string, unsigned> seen_;  // key, its first line
    std::optional<std::pair<std::string, unsigned>> firstAtaKey_;
    std::map<std::uint8_t, unsigned> thresholdLines_;
    unsigned firstStatisticLine_ = 0;
};

}  // namespace

const LogPage* Scenario::logPage(std::uint8_t page, std::uint8_t subpage) const {
    for (const LogPage& candidate : logPages)
        if (candidate.page == page && candidate.subpage == subpage) return &candidate;
    return nullptr;
}

LogPage* Scenario::logPage(std::uint8_t page, std::uint8_t subpage) {
    return const_cast<LogPage*>(std::as_const(*this).logPage(page, subpage));
}

const ModePage* Scenario::modePage(std::uint8_t page) const {
    for (const ModePage& candidate : modePages)
        if (candidate.page == page) return &candidate;
    return nullptr;
}

bool opcodeByName(std::string_view name, std::uint8_t& opcode) {
    for (const NamedOpcode& named : kOpcodeNames) {
        if (named.name == name) {
            opcode = named.opcode;
            return true;
        }
    }
    return false;
}

Scenario parseScenario(std::string_view text, std::string_view name) {
    ScenarioParser parser(name);
    unsigned number = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        parser.line(text.substr(0, end), ++number);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return parser.finish(number);
}

Scenario loadScenario(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ScenarioError(path.string() + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return parseScenario(text.str(), path.string());
}

}  // namespace vantrel::scsi_target
