#include "drive/scsi_health.h"

#include "drive/raw_readings.h"

#include <algorithm>
#include <cstdio>

namespace vantrel::drive {
namespace {

constexpr std::uint8_t kPageWriteErrors = 0x02;
constexpr std::uint8_t kPageReadErrors = 0x03;
constexpr std::uint8_t kPageVerifyErrors = 0x05;
constexpr std::uint8_t kPageNonMediumErrors = 0x06;
constexpr std::uint8_t kPageTemperature = 0x0D;
constexpr std::uint8_t kPageStartStop = 0x0E;
constexpr std::uint8_t kPageSelfTests = 0x10;
constexpr std::uint8_t kPageSolidState = 0x11;
constexpr std::uint8_t kPageBackgroundScan = 0x15;
constexpr std::uint8_t kPageInformationalExceptions = 0x2F;
constexpr std::uint8_t kModePageIeControl = 0x1C;

// A temperature the disk cannot tell.
constexpr std::uint8_t kNoTemperature = 0xFF;
// The informational exception of a disk predicting its own failure, and the
// test mode's false prediction.
constexpr std::uint8_t kAscFailurePrediction = 0x5D;
constexpr std::uint8_t kAscqFalsePrediction = 0xFF;
constexpr std::uint8_t kTestExtended = 2;

std::uint64_t bigEndian(std::span<const std::uint8_t> bytes)
{
    std::uint64_t value = 0;
    for (const std::uint8_t b : bytes.first(std::min<std::size_t>(bytes.size(), 8)))
        value = (value << 8) | b;
    return value;
}

// Each parameter of a log page: its code and its value bytes.
template <typename Take>
void forEachParameter(std::span<const std::uint8_t> page, Take take)
{
    if (page.size() < 4)
        return;
    const std::size_t end = std::min(page.size(), 4 + ((std::size_t{page[2]} << 8) | page[3]));
    for (std::size_t at = 4; at + 4 <= end;) {
        const unsigned code = (unsigned{page[at]} << 8) | page[at + 1];
        const std::size_t length = page[at + 3];
        const std::size_t available = std::min(length, end - (at + 4));
        take(code, page.subspan(at + 4, available));
        at += 4 + length;
    }
}

void takeCounter(ScsiErrorCounter& counter, std::span<const std::uint8_t> page)
{
    forEachParameter(page, [&](unsigned code, std::span<const std::uint8_t> value) {
        if (value.empty())
            return;
        if (code == 0x0003)
            counter.corrected = bigEndian(value);
        else if (code == 0x0005)
            counter.bytesProcessed = bigEndian(value);
        else if (code == 0x0006)
            counter.uncorrected = bigEndian(value);
    });
}

std::optional<int> temperatureIn(std::span<const std::uint8_t> value)
{
    if (value.size() < 2 || value[1] == kNoTemperature)
        return std::nullopt;
    return value[1];
}

void takeSelfTests(ScsiHealth& h, std::span<const std::uint8_t> page)
{
    forEachParameter(page, [&](unsigned code, std::span<const std::uint8_t> v) {
        if (code < 1 || code > 20 || v.size() < 16)
            return;
        ScsiSelfTest t;
        t.code = v[0] >> 5;
        t.result = v[0] & 0x0F;
        t.entry = static_cast<std::uint8_t>(code);
        t.segment = v[1];
        t.powerOnHours = static_cast<std::uint16_t>((v[2] << 8) | v[3]);
        const std::uint64_t address = bigEndian(v.subspan(4, 8));
        if (address != ~std::uint64_t{0})
            t.firstFailure = address;
        t.senseKey = v[12] & 0x0F;
        t.asc = v[13];
        t.ascq = v[14];
        // An unused slot is all zeros.
        if (v[0] == 0 && t.segment == 0 && t.powerOnHours == 0 && address == 0)
            return;
        h.selfTests.push_back(t);
    });
}

std::string codeText(unsigned number)
{
    char text[4];
    std::snprintf(text, sizeof text, "%02X", number & 0xFFu);
    return text;
}

std::string hexText(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", value & 0xFFu);
    return text;
}

std::string ieText(std::uint8_t asc, std::uint8_t ascq)
{
    return "ASC " + hexText(asc) + "/ASCQ " + hexText(ascq);
}

// Whether the newest failed self-test still counts: no newer extended test passed.
const ScsiSelfTest* standingFailure(const std::vector<ScsiSelfTest>& tests)
{
    for (const ScsiSelfTest& t : tests) {
        if (t.code == kTestExtended && t.result == 0)
            return nullptr;
        if (scsiSelfTestFailed(t.result))
            return &t;
    }
    return nullptr;
}

HealthReason fine(std::string name) { return {Verdict::Fine, std::move(name), {}}; }

struct RowMaker {
    std::vector<ScsiRow> rows;
    void add(std::uint8_t code, const std::string& current, const std::string& threshold, const std::string& status,
             HealthReason verdict, std::string hint)
    {
        const std::string name = scsiRowName(code);
        verdict.name = name;
        const char* word = verdict.verdict == Verdict::Failing ? "Failing: "
                           : verdict.verdict == Verdict::Warning ? "Warning: "
                                                                 : "";
        rows.push_back({code,
                        {codeText(code), name, current, threshold, "-", std::string(word) + status},
                        std::move(verdict),
                        std::move(hint)});
    }
};

void counterRows(RowMaker& m, std::uint8_t code, const char* direction, const ScsiErrorCounter& c)
{
    const std::string processed =
        c.bytesProcessed ? "\nBytes processed: " + std::to_string(*c.bytesProcessed) : std::string();
    if (c.corrected)
        m.add(code, std::to_string(*c.corrected), "-",
              std::to_string(*c.corrected) + " errors corrected", fine({}),
              std::string("Errors the disk corrected while ") + (direction[0] == 'W' ? "writing" : direction[0] == 'R' ? "reading" : "verifying")
                  + processed);
    if (c.uncorrected) {
        HealthReason v = fine({});
        if (*c.uncorrected > 0)
            v = {Verdict::Warning, {}, std::to_string(*c.uncorrected) + " uncorrected errors"};
        m.add(static_cast<std::uint8_t>(code + 1), std::to_string(*c.uncorrected), "0",
              std::to_string(*c.uncorrected) + " uncorrected errors", v,
              "Errors the disk could not correct: data was lost" + processed);
    }
}

}  // namespace

bool ScsiHealth::any() const
{
    return temperature || startStopCycles || grownDefects || read.present() || write.present() || verify.present()
           || nonMediumErrors || percentageUsed || powerOnMinutes || ieAsc || !selfTests.empty();
}

std::vector<std::uint8_t> decodeScsiPageList(std::span<const std::uint8_t> page)
{
    std::vector<std::uint8_t> codes;
    if (page.size() < 4 || (page[0] & 0x3F) != 0)
        return codes;
    const std::size_t end = std::min(page.size(), 4 + ((std::size_t{page[2]} << 8) | page[3]));
    for (std::size_t at = 4; at < end; ++at)
        codes.push_back(page[at] & 0x3F);
    return codes;
}

void takeScsiLogPage(ScsiHealth& h, std::span<const std::uint8_t> page)
{
    if (page.size() < 4)
        return;
    switch (page[0] & 0x3F) {
    case kPageWriteErrors: takeCounter(h.write, page); break;
    case kPageReadErrors: takeCounter(h.read, page); break;
    case kPageVerifyErrors: takeCounter(h.verify, page); break;
    case kPageNonMediumErrors:
        forEachParameter(page, [&](unsigned code, std::span<const std::uint8_t> v) {
            if (code == 0 && !v.empty())
                h.nonMediumErrors = bigEndian(v);
        });
        break;
    case kPageTemperature:
        forEachParameter(page, [&](unsigned code, std::span<const std::uint8_t> v) {
            if (code == 0)
                h.temperature = temperatureIn(v);
            else if (code == 1)
                h.tripTemperature = temperatureIn(v);
        });
        break;
    case kPageStartStop:
        forEachParameter(page, [&](unsigned code, std::span<const std::uint8_t> v) {
            if (v.size() < 4)
                return;
            if (code == 3)
                h.specifiedStartStopCycles = static_cast<std::uint32_t>(bigEndian(v.first(4)));
            else if (code == 4)
                h.startStopCycles = static_cast<std::uint32_t>(bigEndian(v.first(4)));
        });
        break;
    case kPageSelfTests: takeSelfTests(h, page); break;
    case kPageSolidState:
        forEachParameter(page, [&](unsigned code, std::span<const std::uint8_t> v) {
            if (code == 1 && v.size() >= 4)
                h.percentageUsed = v[3];
        });
        break;
    case kPageBackgroundScan:
        forEachParameter(page, [&](unsigned code, std::span<const std::uint8_t> v) {
            if (code == 0 && v.size() >= 4)
                h.powerOnMinutes = bigEndian(v.first(4));
        });
        break;
    case kPageInformationalExceptions:
        forEachParameter(page, [&](unsigned code, std::span<const std::uint8_t> v) {
            if (code != 0 || v.size() < 2)
                return;
            h.ieAsc = v[0];
            h.ieAscq = v[1];
            if (v.size() >= 3 && v[2] != kNoTemperature && !h.temperature)
                h.temperature = v[2];
        });
        break;
    default: break;
    }
}

std::optional<ScsiIeControl> decodeScsiIeControl(std::span<const std::uint8_t> answer, bool tenByteHeader)
{
    const std::size_t header = tenByteHeader ? 8 : 4;
    if (answer.size() < header)
        return std::nullopt;
    const std::size_t descriptors = tenByteHeader ? (std::size_t{answer[6]} << 8) | answer[7] : answer[3];
    const std::size_t at = header + descriptors;
    if (answer.size() < at + 4 || (answer[at] & 0x3F) != kModePageIeControl)
        return std::nullopt;
    return ScsiIeControl{(answer[at + 2] & 0x08) != 0, (answer[at + 2] & 0x04) != 0,
                         static_cast<std::uint8_t>(answer[at + 3] & 0x0F)};
}

std::optional<std::pair<std::uint8_t, std::uint8_t>> decodeSenseCodes(std::span<const std::uint8_t> sense)
{
    if (sense.empty())
        return std::nullopt;
    const std::uint8_t format = sense[0] & 0x7F;
    if ((format == 0x70 || format == 0x71) && sense.size() >= 14)
        return std::pair{sense[12], sense[13]};
    if ((format == 0x72 || format == 0x73) && sense.size() >= 4)
        return std::pair{sense[2], sense[3]};
    return std::nullopt;
}

std::optional<std::uint64_t> decodeGrownDefects(std::span<const std::uint8_t> header, bool twelveByteForm)
{
    if (header.size() < (twelveByteForm ? 8u : 4u))
        return std::nullopt;
    const std::uint64_t length =
        twelveByteForm ? bigEndian(header.subspan(4, 4)) : (std::uint64_t{header[2]} << 8) | header[3];
    // Short block descriptors are 4 bytes; every other format's are 8.
    const std::uint64_t size = (header[1] & 0x07) == 0 ? 4 : 8;
    return length / size;
}

std::string scsiSelfTestCodeText(std::uint8_t code)
{
    switch (code) {
    case 0: return "Default";
    case 1: return "Background short";
    case 2: return "Background extended";
    case 5: return "Foreground short";
    case 6: return "Foreground extended";
    default: return "Code " + std::to_string(code);
    }
}

bool scsiSelfTestFailed(std::uint8_t result) { return result >= 3 && result <= 7; }

std::string scsiSelfTestResultText(std::uint8_t result)
{
    switch (result) {
    case 0: return "Completed";
    case 1: return "Aborted by the host";
    case 2: return "Aborted by a reset";
    case 3: return "Failed: unknown error";
    case 4: return "Failed in an unknown segment";
    case 5: return "Failed in the first segment";
    case 6: return "Failed in the second segment";
    case 7: return "Failed in another segment";
    case kScsiSelfTestInProgress: return "In progress";
    default: return "Result " + std::to_string(result);
    }
}

std::vector<ScsiRow> scsiHealthRows(const ScsiHealth& h)
{
    RowMaker m;
    if (h.ieAsc) {
        const std::uint8_t asc = *h.ieAsc, ascq = h.ieAscq.value_or(0);
        HealthReason v = fine({});
        std::string status = asc == 0 ? "no exception" : ieText(asc, ascq);
        std::string hint = "The informational exception the disk reports: " + status;
        if (asc == kAscFailurePrediction) {
            v = {Verdict::Failing, {}, "the drive predicts its own failure (" + ieText(asc, ascq) + ")"};
            if (ascq == kAscqFalsePrediction)
                hint += "\nASCQ FFh is the false prediction of the disk's test mode (mode page 1Ch TEST)";
        } else if (asc != 0) {
            v = {Verdict::Warning, {}, "the drive reports an informational exception (" + ieText(asc, ascq) + ")"};
            if (asc == 0x0B)
                v.because = "the drive reports its temperature exceeded (" + ieText(asc, ascq) + ")";
        }
        m.add(kScsiRowException, asc == 0 ? "0" : hexText(asc), "-", status, v, hint);
    }
    if (h.temperature) {
        HealthReason v = fine({});
        if (h.tripTemperature && *h.temperature >= *h.tripTemperature)
            v = {Verdict::Warning, {},
                 "temperature " + std::to_string(*h.temperature) + " " + kDegreesCelsius
                     + " is at or above the trip temperature " + std::to_string(*h.tripTemperature) + " "
                     + kDegreesCelsius};
        m.add(kScsiRowTemperature, std::to_string(*h.temperature),
              h.tripTemperature ? std::to_string(*h.tripTemperature) : "-", std::to_string(*h.temperature) + " Celsius",
              v, "Current temperature (log page 0Dh)" + (h.tripTemperature
                                                           ? "; the trip temperature is " + std::to_string(*h.tripTemperature) + " Celsius"
                                                           : std::string()));
    }
    if (h.startStopCycles)
        m.add(kScsiRowStartStopCycles, std::to_string(*h.startStopCycles),
              h.specifiedStartStopCycles ? std::to_string(*h.specifiedStartStopCycles) : "-",
              std::to_string(*h.startStopCycles) + " cycles", fine({}),
              "Accumulated start-stop cycles"
                  + (h.specifiedStartStopCycles
                         ? "; the disk is specified for " + std::to_string(*h.specifiedStartStopCycles) + " over its life"
                         : std::string()));
    if (h.grownDefects) {
        HealthReason v = fine({});
        if (*h.grownDefects > 0)
            v = {Verdict::Warning, {}, "grown defects above zero: " + std::to_string(*h.grownDefects)};
        m.add(kScsiRowGrownDefects, std::to_string(*h.grownDefects), "0",
              std::to_string(*h.grownDefects) + " defects", v,
              "Defects the disk found after it left the factory (its grown defect list); any means it is remapping");
    }
    counterRows(m, kScsiRowReadErrors, "Read", h.read);
    counterRows(m, kScsiRowWriteErrors, "Write", h.write);
    counterRows(m, kScsiRowVerifyErrors, "Verify", h.verify);
    if (h.nonMediumErrors)
        m.add(kScsiRowNonMediumErrors, std::to_string(*h.nonMediumErrors), "-",
              std::to_string(*h.nonMediumErrors) + " errors", fine({}),
              "Errors not of the medium: transport, firmware, recovered and unrecovered alike");
    if (h.percentageUsed) {
        HealthReason v = fine({});
        if (*h.percentageUsed >= 100)
            v = {Verdict::Warning, {}, std::to_string(*h.percentageUsed) + "% of the rated life used"};
        m.add(kScsiRowPercentageUsed, std::to_string(*h.percentageUsed), "100",
              std::to_string(*h.percentageUsed) + "% of the rated endurance used", v,
              "How much of its rated endurance the solid state disk has used (log page 11h)");
    }
    if (h.powerOnMinutes)
        m.add(kScsiRowPowerOn, std::to_string(*h.powerOnMinutes / 60), "-",
              std::to_string(*h.powerOnMinutes / 60) + " hours", fine({}),
              "Accumulated power-on time: " + std::to_string(*h.powerOnMinutes) + " minutes (log page 15h)");
    if (!h.selfTests.empty()) {
        const ScsiSelfTest& last = h.selfTests.front();
        HealthReason v = fine({});
        if (const ScsiSelfTest* failed = standingFailure(h.selfTests))
            v = {Verdict::Failing, {},
                 "self-test " + std::to_string(failed->entry) + " " + scsiSelfTestResultText(failed->result)
                     + " at " + std::to_string(failed->powerOnHours) + " hours"};
        m.add(kScsiRowSelfTest, std::to_string(last.result), "-", scsiSelfTestResultText(last.result), v,
              "The newest entry of the self-test results (log page 10h), at "
                  + std::to_string(last.powerOnHours) + " power-on hours");
    }
    return m.rows;
}

std::string scsiRowName(std::uint8_t code)
{
    switch (code) {
    case kScsiRowException: return "Informational Exception";
    case kScsiRowTemperature: return "Temperature";
    case kScsiRowStartStopCycles: return "Start-Stop Cycles";
    case kScsiRowGrownDefects: return "Grown Defects";
    case kScsiRowReadErrors: return "Read Errors Corrected";
    case kScsiRowReadErrors + 1: return "Read Errors Uncorrected";
    case kScsiRowWriteErrors: return "Write Errors Corrected";
    case kScsiRowWriteErrors + 1: return "Write Errors Uncorrected";
    case kScsiRowVerifyErrors: return "Verify Errors Corrected";
    case kScsiRowVerifyErrors + 1: return "Verify Errors Uncorrected";
    case kScsiRowNonMediumErrors: return "Non-Medium Errors";
    case kScsiRowPercentageUsed: return "Percentage Used";
    case kScsiRowPowerOn: return "Power On Hours";
    case kScsiRowSelfTest: return "Last Self-Test";
    default: return {};
    }
}

std::vector<ScsiRowValue> scsiRowValues(const ScsiHealth& h)
{
    std::vector<ScsiRowValue> values;
    const auto put = [&](std::uint8_t code, const auto& value) {
        if (value)
            values.push_back({code, static_cast<std::int64_t>(*value)});
    };
    if (h.ieAsc)
        values.push_back({kScsiRowException, std::int64_t{*h.ieAsc} << 8 | h.ieAscq.value_or(0)});
    put(kScsiRowTemperature, h.temperature);
    put(kScsiRowStartStopCycles, h.startStopCycles);
    put(kScsiRowGrownDefects, h.grownDefects);
    for (const auto& [code, counter] : {std::pair{kScsiRowReadErrors, &h.read}, std::pair{kScsiRowWriteErrors, &h.write},
                                        std::pair{kScsiRowVerifyErrors, &h.verify}}) {
        put(code, counter->corrected);
        put(static_cast<std::uint8_t>(code + 1), counter->uncorrected);
    }
    put(kScsiRowNonMediumErrors, h.nonMediumErrors);
    put(kScsiRowPercentageUsed, h.percentageUsed);
    put(kScsiRowPowerOn, h.powerOnMinutes);
    if (!h.selfTests.empty())
        values.push_back({kScsiRowSelfTest, h.selfTests.front().result});
    return values;
}

std::vector<HealthReason> scsiReasons(const ScsiHealth& h)
{
    std::vector<HealthReason> reasons;
    for (const ScsiRow& row : scsiHealthRows(h))
        if (row.verdict.verdict != Verdict::Fine)
            reasons.push_back(row.verdict);
    std::stable_sort(reasons.begin(), reasons.end(),
                     [](const HealthReason& a, const HealthReason& b) { return a.verdict > b.verdict; });
    return reasons;
}

}  // namespace vantrel::drive
