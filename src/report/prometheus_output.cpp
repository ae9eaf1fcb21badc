#include "report/prometheus_output.h"

#include "report/text_encoding.h"

#include <cmath>
#include <cstdio>
#include <functional>

namespace vantrel::report {
namespace {

using drive::NvmeHealth;
using drive::UInt128;

struct Family {
    const char* name;
    const char* type;
    const char* help;
};

// Every family once, with its samples below its HELP and TYPE lines.
class Exposition {
public:
    void family(const Family& f, const std::function<void()>& samples)
    {
        const std::size_t mark = text_.size();
        text_ += std::string("# HELP ") + f.name + ' ' + f.help + "\n# TYPE " + f.name + ' ' + f.type + '\n';
        const std::size_t before = text_.size();
        current_ = f.name;
        samples();
        if (text_.size() == before)
            text_.resize(mark);  // a family without samples is left out
    }
    void sample(const std::string& labels, const std::string& value)
    {
        text_ += current_ + (labels.empty() ? "" : "{" + labels + "}") + ' ' + value + '\n';
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::string current_;
};

std::string label(const char* name, const std::string& escapedValue)
{
    return std::string(name) + "=\"" + escapedValue + '"';
}

// What names a drive on every series: its position, the kernel's name and the
// serial (empty ones too), none of which a firmware update changes. Serials
// repeat (virtual machines, CDs without one), so joins take all three.
std::string driveLabels(const DriveRecord& d)
{
    return label("position", std::to_string(d.position)) + ',' + label("device", labelValue(d.device)) + ','
           + label("serial", labelValue(trimBlanks(d.serial)));
}

// The rest of the drive's identity, on vantrel_drive_info alone.
std::string infoLabels(const DriveRecord& d)
{
    return driveLabels(d) + ',' + label("type", typeText(d)) + ','
           + label("model", labelValue(trimBlanks(d.model))) + ','
           + label("firmware", labelValue(trimBlanks(d.firmware)));
}

std::string attributeLabels(const DriveRecord& d, const AttributeRecord& a)
{
    return driveLabels(d) + ',' + label("slot", std::to_string(a.reading.slot)) + ','
           + label("id", std::to_string(a.reading.id)) + ','
           + label("name", labelValue(trimBlanks(drive::GetAttributeName(a.reading.id))));
}

// Integral values as integers; the rest to 15 digits, which keeps a decimal
// fraction such as 0.07 as it was written.
std::string value(double v)
{
    char text[40];
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        std::snprintf(text, sizeof text, "%.0f", v);
    else
        std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}
std::string value(UInt128 v) { return drive::decimalText(v); }


void attributeFamilies(Exposition& out, const Report& report)
{
    struct AttributeFamily {
        Family family;
        bool needsThresholds;
        double (*get)(const AttributeRecord&);
    };
    const AttributeFamily families[] = {
        {{"vantrel_attribute_current", "gauge", "Normalised current value of a SMART attribute (1-253, higher is better)."},
         false, [](const AttributeRecord& a) -> double { return a.reading.current; }},
        {{"vantrel_attribute_worst", "gauge", "Worst normalised value of a SMART attribute the drive has kept."},
         false, [](const AttributeRecord& a) -> double { return a.reading.worst; }},
        {{"vantrel_attribute_threshold", "gauge",
          "Threshold of a SMART attribute; at or below it (when not 0) the attribute is failing."},
         true, [](const AttributeRecord& a) -> double { return a.reading.threshold; }},
        {{"vantrel_attribute_raw_value", "gauge",
          "Raw value of a SMART attribute, its six bytes as one number (what it counts depends on the attribute)."},
         false, [](const AttributeRecord& a) -> double { return double(a.reading.raw); }},
        {{"vantrel_attribute_verdict", "gauge", "Verdict of a SMART attribute: 0 fine, 1 warning, 2 failing."},
         true, [](const AttributeRecord& a) -> double { return static_cast<int>(a.verdict.verdict); }},
    };
    for (const AttributeFamily& f : families)
        out.family(f.family, [&] {
            for (const DriveRecord& d : report.drives)
                if (!f.needsThresholds || d.thresholdsRead)
                    for (const AttributeRecord& a : d.rows)
                        out.sample(attributeLabels(d, a), value(f.get(a)));
        });
}

void nvmeFamilies(Exposition& out, const Report& report)
{
    struct NvmeFamily {
        Family family;
        std::function<std::string(const DriveRecord&)> get;  // empty: not reported
    };
    const auto health = [](const DriveRecord& d) -> const NvmeHealth& { return *d.nvme; };
    const auto celsius = [](unsigned kelvin) {
        return kelvin ? value(double(drive::kelvinToCelsius(kelvin))) : std::string();
    };
    const auto bytes = [](UInt128 units) { return value(drive::toDouble(units) * drive::kBytesPerDataUnit); };
    const NvmeFamily families[] = {
        {{"vantrel_nvme_critical_warning", "gauge",
          "Critical warning bits of the NVMe health log (bit 0 spare, 1 temperature, 2 reliability, 3 read-only, 4 backup)."},
         [&](const DriveRecord& d) { return value(double(health(d).criticalWarning)); }},
        {{"vantrel_nvme_temperature_celsius", "gauge", "Composite temperature of the NVMe controller."},
         [&](const DriveRecord& d) { return celsius(health(d).temperatureKelvin); }},
        {{"vantrel_nvme_temperature_warning_celsius", "gauge", "Warning composite temperature threshold (WCTEMP)."},
         [&](const DriveRecord& d) { return celsius(d.nvmeThresholds.warningKelvin); }},
        {{"vantrel_nvme_temperature_critical_celsius", "gauge", "Critical composite temperature threshold (CCTEMP)."},
         [&](const DriveRecord& d) { return celsius(d.nvmeThresholds.criticalKelvin); }},
        {{"vantrel_nvme_available_spare_ratio", "gauge", "Remaining spare capacity, 0 to 1."},
         [&](const DriveRecord& d) { return value(health(d).availableSpare / 100.0); }},
        {{"vantrel_nvme_available_spare_threshold_ratio", "gauge", "Spare capacity below which the drive warns, 0 to 1."},
         [&](const DriveRecord& d) { return value(health(d).spareThreshold / 100.0); }},
        {{"vantrel_nvme_percentage_used_ratio", "gauge", "Estimate of the life used, 1 at the end of the rated life (may exceed 1)."},
         [&](const DriveRecord& d) { return value(health(d).percentageUsed / 100.0); }},
        {{"vantrel_nvme_data_read_bytes_total", "counter", "Bytes read by the host (data units of 512,000 bytes)."},
         [&](const DriveRecord& d) { return bytes(health(d).dataUnitsRead); }},
        {{"vantrel_nvme_data_written_bytes_total", "counter", "Bytes written by the host (data units of 512,000 bytes)."},
         [&](const DriveRecord& d) { return bytes(health(d).dataUnitsWritten); }},
        {{"vantrel_nvme_host_read_commands_total", "counter", "Read commands completed by the controller."},
         [&](const DriveRecord& d) { return value(health(d).hostReadCommands); }},
        {{"vantrel_nvme_host_write_commands_total", "counter", "Write commands completed by the controller."},
         [&](const DriveRecord& d) { return value(health(d).hostWriteCommands); }},
        {{"vantrel_nvme_controller_busy_seconds_total", "counter", "Time the controller was busy with I/O commands."},
         [&](const DriveRecord& d) { return value(drive::toDouble(health(d).controllerBusyMinutes) * 60); }},
        {{"vantrel_nvme_power_cycles_total", "counter", "Power cycles of the drive."},
         [&](const DriveRecord& d) { return value(health(d).powerCycles); }},
        {{"vantrel_nvme_power_on_seconds_total", "counter", "Time the drive was powered on (counted in hours by the drive)."},
         [&](const DriveRecord& d) { return value(drive::toDouble(health(d).powerOnHours) * 3600); }},
        {{"vantrel_nvme_unsafe_shutdowns_total", "counter", "Shutdowns without notice to the drive."},
         [&](const DriveRecord& d) { return value(health(d).unsafeShutdowns); }},
        {{"vantrel_nvme_media_errors_total", "counter", "Unrecovered data integrity errors."},
         [&](const DriveRecord& d) { return value(health(d).mediaErrors); }},
        {{"vantrel_nvme_error_log_entries_total", "counter", "Error information log entries over the drive's life."},
         [&](const DriveRecord& d) { return value(health(d).errorLogEntries); }},
    };
    for (const NvmeFamily& f : families)
        out.family(f.family, [&] {
            for (const DriveRecord& d : report.drives)
                if (d.nvme)
                    if (const std::string v = f.get(d); !v.empty())
                        out.sample(driveLabels(d), v);
        });
}

// A SCSI disk's values, each only where the disk gave it.
void scsiFamilies(Exposition& out, const Report& report)
{
    using Get = std::function<std::optional<double>(const drive::ScsiHealth&)>;
    const auto of = [](const auto& field) { return field ? std::optional<double>(double(*field)) : std::nullopt; };
    const std::pair<Family, Get> families[] = {
        {{"vantrel_scsi_temperature_celsius", "gauge", "Current temperature of the SCSI disk (log page 0Dh)."},
         [&](const drive::ScsiHealth& h) { return of(h.temperature); }},
        {{"vantrel_scsi_temperature_trip_celsius", "gauge", "Trip temperature the SCSI disk reports (log page 0Dh)."},
         [&](const drive::ScsiHealth& h) { return of(h.tripTemperature); }},
        {{"vantrel_scsi_informational_exception_asc", "gauge",
          "ASC of the SCSI disk's informational exception: 0 none, 93 (5Dh) the disk predicts its failure."},
         [&](const drive::ScsiHealth& h) { return of(h.ieAsc); }},
        {{"vantrel_scsi_grown_defects", "gauge", "Entries of the SCSI disk's grown defect list."},
         [&](const drive::ScsiHealth& h) { return of(h.grownDefects); }},
        {{"vantrel_scsi_non_medium_errors_total", "counter", "Non-medium errors of the SCSI disk (log page 06h)."},
         [&](const drive::ScsiHealth& h) { return of(h.nonMediumErrors); }},
        {{"vantrel_scsi_percentage_used_ratio", "gauge",
          "Estimate of the solid state disk's life used, 1 at the end of its rated endurance (log page 11h)."},
         [&](const drive::ScsiHealth& h) {
             return h.percentageUsed ? std::optional<double>(*h.percentageUsed / 100.0) : std::nullopt;
         }},
        {{"vantrel_scsi_start_stop_cycles_total", "counter", "Accumulated start-stop cycles of the SCSI disk."},
         [&](const drive::ScsiHealth& h) { return of(h.startStopCycles); }},
        {{"vantrel_scsi_power_on_seconds_total", "counter",
          "Time the SCSI disk was powered on (log page 15h, counted in minutes by the disk)."},
         [&](const drive::ScsiHealth& h) {
             return h.powerOnMinutes ? std::optional<double>(double(*h.powerOnMinutes) * 60) : std::nullopt;
         }},
    };
    for (const auto& [family, get] : families)
        out.family(family, [&] {
            for (const DriveRecord& d : report.drives)
                if (d.scsi)
                    if (const auto v = get(*d.scsi))
                        out.sample(driveLabels(d), value(*v));
        });
    // Per direction: the same question of three error counter pages.
    const auto counters = [&](const Family& family, auto field) {
        out.family(family, [&] {
            for (const DriveRecord& d : report.drives) {
                if (!d.scsi)
                    continue;
                const std::pair<const char*, const drive::ScsiErrorCounter*> pages[] = {
                    {"read", &d.scsi->read}, {"write", &d.scsi->write}, {"verify", &d.scsi->verify}};
                for (const auto& [direction, counter] : pages)
                    if (const auto v = counter->*field)
                        out.sample(driveLabels(d) + ',' + label("direction", direction), value(double(*v)));
            }
        });
    };
    counters({"vantrel_scsi_corrected_errors_total", "counter", "Errors the SCSI disk corrected, by direction."},
             &drive::ScsiErrorCounter::corrected);
    counters({"vantrel_scsi_uncorrected_errors_total", "counter",
              "Errors the SCSI disk could not correct, by direction: data was lost."},
             &drive::ScsiErrorCounter::uncorrected);
}

void driveFamilies(Exposition& out, const Report& report)
{
    const auto each = [&](auto&& wanted, auto&& get) {
        return [&report, &out, wanted, get] {
            for (const DriveRecord& d : report.drives)
                if (wanted(d))
                    out.sample(driveLabels(d), get(d));
        };
    };
    const auto flag = [](bool set) { return std::string(set ? "1" : "0"); };
    // An asleep drive was sent nothing that could succeed or fail.
    const auto asked = [](const DriveRecord& d) { return d.hasSmart() && !d.asleep; };
    const auto ideDisk = [](const DriveRecord& d) { return platform::isAtaDisk(d.kind); };
    const auto assessed = [](const DriveRecord& d) { return assessmentText(d.assessment) != nullptr; };
    const auto judged = [](const DriveRecord& d) { return d.verdict().has_value(); };
    out.family({"vantrel_drive_info", "gauge",
                "A drive of the disk table, with its position, kernel name, serial, type, model and firmware; always 1."},
               [&] {
                   for (const DriveRecord& d : report.drives)
                       out.sample(infoLabels(d), "1");
               });
    out.family({"vantrel_drive_smart_enabled", "gauge", "Whether SMART ENABLE OPERATIONS succeeded (1) or not (0)."},
               each(asked, [&](const DriveRecord& d) { return flag(d.smartEnabled); }));
    out.family({"vantrel_drive_smart_readable", "gauge",
                "Whether the drive's SMART data and thresholds could be read (1) or not (0)."},
               each(asked, [&](const DriveRecord& d) { return flag(d.readable()); }));
    out.family({"vantrel_drive_asleep", "gauge",
                "Whether CHECK POWER MODE found the IDE disk in standby (1), so it was not read, or awake (0)."},
               each(ideDisk, [&](const DriveRecord& d) { return flag(d.asleep); }));
    out.family({"vantrel_drive_thresholds_exceeded", "gauge",
                "The IDE disk's own assessment (SMART RETURN STATUS): 1 a threshold is exceeded, 0 none is."},
               each(assessed, [&](const DriveRecord& d) {
                   return flag(d.assessment == drive::Assessment::ThresholdsExceeded);
               }));
    const auto lastTest = [](const DriveRecord& d) {
        return d.logs.selfTests ? drive::lastSelfTest(*d.logs.selfTests) : std::nullopt;
    };
    out.family({"vantrel_self_test_last_status", "gauge",
                "Status of the IDE disk's newest self-test that ran to its end: 0 completed without error; it failed "
                "with 3 a fatal error, 4 an unknown failure, 5 an electrical, 6 a servo/seek, 7 a read failure, "
                "8 handling damage."},
               each([&](const DriveRecord& d) { return lastTest(d).has_value(); },
                    [&](const DriveRecord& d) { return value(double(lastTest(d)->status.status)); }));
    out.family({"vantrel_self_test_running", "gauge", "Whether the IDE disk is running a self-test (1) or not (0)."},
               each([](const DriveRecord& d) { return d.selfTestNow.has_value(); },
                    [&](const DriveRecord& d) { return flag(d.selfTestNow->running()); }));
    out.family({"vantrel_error_log_errors_total", "counter",
                "Errors the IDE disk has counted in its SMART error log over its life."},
               each([](const DriveRecord& d) { return d.logs.errors.has_value(); },
                    [](const DriveRecord& d) { return value(double(d.logs.errors->errorCount)); }));
    const auto endurance = [](const DriveRecord& d) { return reading::enduranceOf(d); };
    out.family({"vantrel_drive_endurance_used_ratio", "gauge",
                "How much of its rated endurance the drive has used, 1 being all of it; may exceed 1. From the ATA "
                "Device Statistics, the NVMe health log or SCSI log page 11h."},
               each([&](const DriveRecord& d) { return endurance(d).lifeUsed.has_value(); },
                    [&](const DriveRecord& d) { return value(double(*endurance(d).lifeUsed) / 100.0); }));
    out.family({"vantrel_drive_written_bytes_total", "counter", "Bytes the drive has written over its life."},
               each([&](const DriveRecord& d) { return endurance(d).bytesWritten.has_value(); },
                    [&](const DriveRecord& d) { return std::to_string(*endurance(d).bytesWritten); }));
    out.family({"vantrel_drive_read_bytes_total", "counter", "Bytes the drive has read over its life."},
               each([&](const DriveRecord& d) { return endurance(d).bytesRead.has_value(); },
                    [&](const DriveRecord& d) { return std::to_string(*endurance(d).bytesRead); }));
    out.family({"vantrel_drive_verdict", "gauge",
                "Verdict of a drive: 0 fine, 1 warning, 2 failing (a row at its threshold, the drive says so, or its last self-test failed)."},
               each(judged, [](const DriveRecord& d) { return value(double(static_cast<int>(*d.verdict()))); }));
}

}  // namespace

std::string labelValue(std::string_view latin1)
{
    std::string out;
    for (const char c : latin1ToUtf8(latin1)) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string formatPrometheus(const Report& report, const std::optional<HistoryState>& history)
{
    Exposition out;
    driveFamilies(out, report);
    attributeFamilies(out, report);
    nvmeFamilies(out, report);
    scsiFamilies(out, report);
    const bool success = !(findingsStatus(report) & kExitUnreadable);
    out.family({"vantrel_report_success", "gauge", "Whether the last report read every drive (1) or not (0)."},
               [&] { out.sample("", success ? "1" : "0"); });
    out.family({"vantrel_report_time_seconds", "gauge", "When the last report read the drives, in seconds since the epoch."},
               [&] { out.sample("", std::to_string(report.time)); });
    out.family({"vantrel_report_duration_seconds", "gauge", "How long the last report took to read the drives."},
               [&] { out.sample("", value(report.durationSeconds)); });
    if (history) {
        out.family({"vantrel_history_stored", "gauge",
                    "Whether the last report's run was added to the history store and published for readers (1) or not (0)."},
                   [&] { out.sample("", history->stored ? "1" : "0"); });
        out.family({"vantrel_history_last_stored_timestamp_seconds", "gauge",
                    "When the newest run that readers of the history store see was read, in seconds since the epoch."},
                   [&] {
                       if (history->lastStored)
                           out.sample("", std::to_string(*history->lastStored));
                   });
    }
    return out.text();
}

}  // namespace vantrel::report
