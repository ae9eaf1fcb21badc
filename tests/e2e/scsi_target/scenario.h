#pragma once
// A disk's answers, read from a scenario file (format in README.md).

#include <cstdint>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::scsi_target {

// One log parameter as the drive sends it: code, control byte and value
// (the parameter length byte is the value's size).
struct LogParameter {
    std::uint16_t code = 0;
    std::uint8_t control = 0;
    std::vector<std::uint8_t> value;
};

struct LogPage {
    std::uint8_t page = 0;
    std::uint8_t subpage = 0;
    std::vector<LogParameter> parameters;
};

// A mode page's bytes after its two-byte header (page code, page length).
struct ModePage {
    std::uint8_t page = 0;
    std::vector<std::uint8_t> content;
};

struct SenseCode {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
};

enum class Transport { None, Sas, Spi, Fc };

struct Scenario {
    std::string vendor;
    std::string product;
    std::string revision;
    std::string serial;
    std::uint64_t naa = 0;  // 0: derived from the serial
    Transport transport = Transport::None;
    std::uint64_t blocks = 131072;
    std::uint32_t blockSize = 512;
    std::uint16_t rotationRate = 0;  // VPD B1h: 0 not reported, 1 solid state
    std::uint8_t formFactor = 0;
    std::vector<LogPage> logPages;  // ascending page, subpage
    std::vector<ModePage> modePages;  // ascending page
    std::uint32_t grownDefects = 0;
    std::uint8_t defectFormat = 4;
    SenseCode requestSense;  // what REQUEST SENSE reports
    std::set<std::uint8_t> refused;  // opcodes answered as unknown
    std::string ataForward;  // libata node ATA PASS-THROUGH goes to
    unsigned extendedTestSeconds = 0;

    const LogPage* logPage(std::uint8_t page, std::uint8_t subpage) const;
    LogPage* logPage(std::uint8_t page, std::uint8_t subpage);
    const ModePage* modePage(std::uint8_t page) const;
};

// "FILE:LINE: what is wrong".
class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// name is what errors call the text (the file's path).
Scenario parseScenario(std::string_view text, std::string_view name);
Scenario loadScenario(const std::filesystem::path& path);

// The opcode a refuse line names: a command name (log-sense) or hex opcode.
bool opcodeByName(std::string_view name, std::uint8_t& opcode);

}  // namespace vantrel::scsi_target
