#pragma once
// A disk's answers, read from a scenario file (format in README.md).

#include <cstdint>
#include <filesystem>
#include <optional>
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

// A SMART attribute as SMART READ DATA holds it.
struct AtaAttribute {
    std::uint8_t id = 0;
    std::uint16_t flags = 0;
    std::uint8_t value = 0;
    std::uint8_t worst = 0;
    std::uint64_t raw = 0;  // 48 bits
};

struct AtaThreshold {
    std::uint8_t id = 0;
    std::uint8_t value = 0;
};

// One qword of the Device Statistics log: its flags (the top byte) and the
// 56 bits below them, as the drive stores them.
struct AtaStatistic {
    std::uint8_t page = 0;
    std::uint16_t offset = 0;
    std::uint8_t flags = 0;
    std::uint64_t value = 0;
};

// A SATA drive the SAT layer answers for itself (ata-drive and the other
// ata- keys). Its logical sector size, rotation and form factor are the
// SCSI disk's: a SAT layer reports the drive's own.
struct AtaDrive {
    std::string model;     // at most 40 characters
    std::string serial;    // at most 20
    std::string firmware;  // at most 8
    bool gpl = true;       // General Purpose Logging: READ LOG EXT answered
    bool smartLogStatistics = false;  // log 04h also through SMART READ LOG
    bool failing = false;             // SMART RETURN STATUS says threshold exceeded
    std::vector<AtaAttribute> attributes;  // in the scenario's order, at most 30
    std::vector<AtaThreshold> thresholds;
    std::vector<AtaStatistic> statistics;  // ascending page, offset
};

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
    std::optional<AtaDrive> ataDrive;  // or ATA PASS-THROUGH answered here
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
