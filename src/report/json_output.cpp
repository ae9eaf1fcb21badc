#include "report/json_output.h"

#include "report/text_encoding.h"

#include <cstdio>

namespace vantrel::report {
namespace {

// Keys and values of one object, written in the order they are added.
class Object {
public:
    Object& add(const char* key, const std::string& jsonValue)
    {
        text_ += (text_.empty() ? "{" : ",") + std::string("\"") + key + "\":" + jsonValue;
        return *this;
    }
    Object& add(const char* key, std::uint64_t value) { return add(key, std::to_string(value)); }
    Object& add(const char* key, bool value) { return add(key, std::string(value ? "true" : "false")); }
    Object& add(const char* key, const char* text) { return add(key, jsonString(text)); }
    std::string done() const { return text_.empty() ? "{}" : text_ + "}"; }

private:
    std::string text_;
};

std::string array(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? "," : "") + items[i];
    return out + "]";
}

std::string number(const std::optional<unsigned>& value)
{
    return value ? std::to_string(*value) : "null";
}

const char* unitText(drive::RawUnit unit)
{
    switch (unit) {
    case drive::RawUnit::Hours: return "hours";
    case drive::RawUnit::PowerCycles: return "power cycles";
    case drive::RawUnit::Sectors: return "sectors";
    case drive::RawUnit::Events: return "events";
    case drive::RawUnit::Errors: return "errors";
    case drive::RawUnit::Celsius: return "celsius";
    }
    return "";
}

std::string reading(const std::optional<drive::RawReading>& r)
{
    if (!r)
        return "null";
    const auto optional = [](const std::optional<int>& v) { return v ? std::to_string(*v) : "null"; };
    return Object()
        .add("value", std::to_string(r->value))
        .add("unit", unitText(r->unit))
        .add("quantity", r->quantity)
        .add("minimum", optional(r->minimum))
        .add("maximum", optional(r->maximum))
        .add("text", jsonString(r->text))
        .done();
}

std::string reasonText(const drive::RowVerdict& v)
{
    return v.verdict == Verdict::Fine ? "null" : jsonString(v.because);
}

std::string attribute(const AttributeRecord& a, bool thresholdsRead)
{
    return Object()
        .add("slot", std::uint64_t{a.reading.slot})
        .add("id", std::uint64_t{a.reading.id})
        .add("code", jsonString(a.cells.code))
        .add("name", jsonString(a.cells.name))
        .add("current", std::uint64_t{a.reading.current})
        .add("worst", std::uint64_t{a.reading.worst})
        .add("threshold", thresholdsRead ? std::to_string(a.reading.threshold) : "null")
        .add("flags", std::uint64_t{a.reading.flagsLow})
        .add("status", jsonString(a.cells.status))
        .add("raw", std::uint64_t{a.reading.raw})
        .add("reading", reading(a.rawReading))
        .add("verdict", verdictText(a.verdict.verdict))
        .add("reason", reasonText(a.verdict))
        .done();
}

// Counters stay exact decimal numbers, whatever their size.
std::string nvme(const DriveRecord& d)
{
    const drive::NvmeHealth& h = *d.nvme;
    const auto big = [](drive::UInt128 v) { return drive::decimalText(v); };
    const auto kelvin = [](unsigned k) { return k ? std::to_string(drive::kelvinToCelsius(k)) : "null"; };
    return Object()
        .add("critical_warning", std::uint64_t{h.criticalWarning})
        .add("temperature_celsius", kelvin(h.temperatureKelvin))
        .add("warning_temperature_celsius", kelvin(d.nvmeThresholds.warningKelvin))
        .add("critical_temperature_celsius", kelvin(d.nvmeThresholds.criticalKelvin))
        .add("available_spare_percent", std::uint64_t{h.availableSpare})
        .add("available_spare_threshold_percent", std::uint64_t{h.spareThreshold})
        .add("percentage_used", std::uint64_t{h.percentageUsed})
        .add("data_units_read", big(h.dataUnitsRead))
        .add("data_units_written", big(h.dataUnitsWritten))
        .add("host_read_commands", big(h.hostReadCommands))
        .add("host_write_commands", big(h.hostWriteCommands))
        .add("controller_busy_minutes", big(h.controllerBusyMinutes))
        .add("power_cycles", big(h.powerCycles))
        .add("power_on_hours", big(h.powerOnHours))
        .add("unsafe_shutdowns", big(h.unsafeShutdowns))
        .add("media_errors", big(h.mediaErrors))
        .add("error_log_entries", big(h.errorLogEntries))
        .done();
}

template <typename T>
std::string optionalNumber(const std::optional<T>& value)
{
    return value ? std::to_string(*value) : "null";
}

std::string counter(const drive::ScsiErrorCounter& c)
{
    if (!c.present())
        return "null";
    return Object()
        .add("corrected", optionalNumber(c.corrected))
        .add("uncorrected", optionalNumber(c.uncorrected))
        .add("bytes_processed", optionalNumber(c.bytesProcessed))
        .done();
}

// A SCSI disk's values as its pages gave them; null where it gave none.
std::string scsi(const DriveRecord& d)
{
    const drive::ScsiHealth& h = *d.scsi;
    std::vector<std::string> tests;
    for (const drive::ScsiSelfTest& t : h.selfTests)
        tests.push_back(Object()
                            .add("code", std::uint64_t{t.code})
                            .add("result", std::uint64_t{t.result})
                            .add("result_text", jsonString(drive::scsiSelfTestResultText(t.result)))
                            .add("number", std::uint64_t{t.entry})
                            .add("segment", std::uint64_t{t.segment})
                            .add("power_on_hours", std::uint64_t{t.powerOnHours})
                            .add("first_failure_lba", optionalNumber(t.firstFailure))
                            .done());
    return Object()
        .add("transport", d.transport.empty() ? std::string("null") : jsonString(d.transport))
        .add("informational_exceptions_enabled",
             std::string(h.ieControl ? (h.ieControl->dexcpt ? "false" : "true") : "null"))
        .add("informational_exception_asc", optionalNumber(h.ieAsc))
        .add("informational_exception_ascq", optionalNumber(h.ieAscq))
        .add("temperature_celsius", optionalNumber(h.temperature))
        .add("trip_temperature_celsius", optionalNumber(h.tripTemperature))
        .add("start_stop_cycles", optionalNumber(h.startStopCycles))
        .add("specified_start_stop_cycles", optionalNumber(h.specifiedStartStopCycles))
        .add("grown_defects", optionalNumber(h.grownDefects))
        .add("read_errors", counter(h.read))
        .add("write_errors", counter(h.write))
        .add("verify_errors", counter(h.verify))
        .add("non_medium_errors", optionalNumber(h.nonMediumErrors))
        .add("percentage_used", optionalNumber(h.percentageUsed))
        .add("power_on_minutes", optionalNumber(h.powerOnMinutes))
        .add("self_tests", array(tests))
        .done();
}

// The newest test that ran to an end; null when the log holds none.
std::string selfTest(const DriveRecord& d)
{
    if (!d.logs.selfTests)
        return "null";
    std::string last = "null";
    if (const auto entry = drive::lastSelfTest(*d.logs.selfTests)) {
        const auto lba = entry->errorLba();
        last = Object()
                   .add("type", jsonString(drive::selfTestTypeText(entry->type)))
                   .add("status", std::uint64_t{entry->status.status})
                   .add("status_text", jsonString(drive::selfTestStatusText(entry->status.status)))
                   .add("hours", std::uint64_t{entry->powerOnHours})
                   .add("lba", lba ? std::to_string(*lba) : "null")
                   .done();
    }
    const bool running = d.selfTestNow && d.selfTestNow->running();
    return Object()
        .add("last", last)
        .add("running", running)
        .add("remaining_percent", running ? std::to_string(d.selfTestNow->remainingPercent()) : "null")
        .done();
}

// The kept entries as the error log dialog words them, the raw registers beside.
std::string errorLog(const DriveRecord& d)
{
    if (!d.logs.errors)
        return "null";
    std::vector<std::string> entries;
    for (const drive::ErrorLogEntry& e : d.logs.errors->entries) {
        const drive::ErrorCells cells = drive::formatError(e);
        entries.push_back(Object()
                              .add("number", std::uint64_t{e.number})
                              .add("hours", std::uint64_t{e.powerOnHours})
                              .add("command", jsonString(cells.command))
                              .add("error", jsonString(cells.error))
                              .add("error_register", std::uint64_t{e.errorRegister})
                              .add("status_register", std::uint64_t{e.statusRegister})
                              .add("lba", std::uint64_t{e.lba})
                              .add("unreadable", e.unreadable())
                              .done());
    }
    return Object().add("count", std::uint64_t{d.logs.errors->errorCount}).add("entries", array(entries)).done();
}

std::string optionalNumber(const std::optional<std::uint64_t>& value)
{
    return value ? std::to_string(*value) : "null";
}

// Life used and bytes moved for every class that gives them; an ATA disk's
// Device Statistics besides, each with its flags. Null when none is given.
std::string statistics(const DriveRecord& d)
{
    const reading::Endurance e = reading::enduranceOf(d);
    if (!e.any() && d.statistics.empty())
        return "null";
    std::vector<std::string> entries;
    for (const drive::DeviceStatistic& s : d.statistics)
        entries.push_back(Object()
                              .add("page", std::uint64_t{s.page})
                              .add("offset", std::uint64_t{s.offset})
                              .add("name", jsonString(s.name))
                              .add("value", s.flags.valid ? std::to_string(s.value) : "null")
                              .add("valid", s.flags.valid)
                              .add("normalized", s.flags.normalized)
                              .add("notification_supported", s.flags.notificationSupported)
                              .add("monitored_condition_met", s.flags.conditionMet)
                              .done());
    return Object()
        .add("life_used_percent", e.lifeUsed ? std::to_string(*e.lifeUsed) : "null")
        .add("bytes_written", optionalNumber(e.bytesWritten))
        .add("bytes_read", optionalNumber(e.bytesRead))
        .add("device_statistics", array(entries))
        .done();
}

std::string drive(const DriveRecord& d)
{
    Object o;
    o.add("position", std::uint64_t(d.position))
        .add("type", typeText(d))
        .add("identified", d.identified)
        .add("model", jsonString(d.model))
        .add("firmware", jsonString(d.firmware))
        .add("serial", jsonString(d.serial))
        .add("device", jsonString(d.device))
        .add("smart_enabled", d.hasSmart() && d.smartEnabled)
        .add("cylinders", number(d.cylinders))
        .add("heads", number(d.heads))
        .add("sectors_per_track", number(d.sectorsPerTrack))
        .add("smart", d.hasSmart())
        .add("asleep", d.asleep)
        .add("assessment", assessmentText(d.assessment) ? jsonString(assessmentText(d.assessment)) : "null")
        .add("readable", d.readable())
        .add("smart_data_read", d.dataRead)
        .add("thresholds_read", d.thresholdsRead)
        .add("verdict", d.verdict() ? jsonString(verdictText(*d.verdict())) : "null");
    std::vector<std::string> reasons;
    for (const std::string& r : d.reasons())
        reasons.push_back(jsonString(r));
    o.add("reasons", array(reasons));
    std::vector<std::string> attributes;
    for (const AttributeRecord& a : d.rows)
        attributes.push_back(attribute(a, d.thresholdsRead));
    o.add("attributes", array(attributes));
    o.add("nvme", d.nvme ? nvme(d) : "null");
    o.add("scsi", d.scsi ? scsi(d) : "null");
    o.add("statistics", statistics(d));
    o.add("self_test", selfTest(d));
    o.add("error_log", errorLog(d));
    return o.done();
}

}  // namespace

std::string jsonString(std::string_view latin1)
{
    std::string out = "\"";
    for (const char c : latin1ToUtf8(latin1)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string formatJson(const Report& report)
{
    std::vector<std::string> drives;
    for (const DriveRecord& d : report.drives)
        drives.push_back(drive(d));
    return Object()
               .add("format_version", std::uint64_t{kJsonFormatVersion})
               .add("program", "vantrel-report")
               .add("time", std::to_string(report.time))
               .add("success", findingsStatus(report) & kExitUnreadable ? false : true)
               .add("status", std::uint64_t(findingsStatus(report)))
               .add("drives", array(drives))
               .done()
           + "\n";
}

}  // namespace vantrel::report
