#include "scenario.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <map>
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
        if (key != "log" && key != "mode" && key != "refuse" && !seen_.insert(key).second)
            at.fail("'" + key + "' is given twice");
        const std::string_view rest = trim(text.substr(text.find(key) + key.size()));
        if (key == "vendor") scenario_.vendor = textField(at, rest, 8, key);
        else if (key == "product") scenario_.product = textField(at, rest, 16, key);
        else if (key == "revision") scenario_.revision = textField(at, rest, 4, key);
        else if (key == "serial") scenario_.serial = textField(at, rest, 64, key);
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
        else at.fail("unknown key '" + key + "'");
    }

    Scenario finish(unsigned lastLine) {
        const LineParser at(name_, lastLine);
        for (const char* required : {"vendor", "product", "revision", "serial"})
            if (!seen_.count(required)) at.fail(std::string("the scenario has no '") + required + "' line");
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
    static std::string textField(const LineParser& at, std::string_view rest, std::size_t max, const std::string& key) {
        if (rest.empty()) at.fail("'" + key + "' needs a text");
        if (rest.size() > max) at.fail("'" + key + "' holds at most " + std::to_string(max) + " characters");
        if (!std::all_of(rest.begin(), rest.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
            at.fail("'" + key + "' must be printable ASCII");
        return std::string(rest);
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

    std::string_view name_;
    Scenario scenario_;
    std::set<std::string> seen_;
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
