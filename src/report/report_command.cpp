#include "report/report_command.h"

#include "platform/drive_bus.h"
#include "report/atomic_file.h"
#include "report/drive_report.h"
#include "report/history_record.h"
#include "report/json_output.h"
#include "report/prometheus_output.h"
#include "report/text_output.h"

#include <optional>

namespace vantrel::report {
namespace {

constexpr const char* kUsage =
    "Usage: vantrel-report [--json] [--prometheus FILE] [--history FILE]\n"
    "       vantrel-report --help | --version\n"
    "Reads the SMART data of every drive and reports it.\n"
    "  (no option)        a readable table of the drives and their attributes\n"
    "  --json             the report as a JSON document on standard output\n"
    "  --prometheus FILE  the report as Prometheus metrics, replacing FILE whole\n"
    "  --history FILE     adds the run to root's private history store FILE (SQLite),\n"
    "                     made if missing, and publishes a copy for readers beside it\n"
    "  --help             this text\n"
    "  --version          the program's name and version\n"
    "Exit status (bits): 0 all read, none failing; 1 a drive is failing; 2 a drive\n"
    "could not be read; 4 nothing was written; 8 the history was not written, the\n"
    "other outputs were.\n";

constexpr const char* kPrometheusEquals = "--prometheus=";
constexpr const char* kHistoryEquals = "--history=";

struct Options {
    bool json = false;
    std::optional<std::string> prometheus;
    std::optional<std::string> history;
    bool help = false;
    bool version = false;
};

std::optional<Options> parse(const std::vector<std::string>& args, std::string& error)
{
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--json") {
            options.json = true;
        } else if (a == "--help" || a == "-h") {
            options.help = true;
        } else if (a == "--version") {
            options.version = true;
        } else if (a == "--prometheus" || a.starts_with(kPrometheusEquals)) {
            std::string file = a == "--prometheus" ? (i + 1 < args.size() ? args[++i] : "")
                                                   : a.substr(std::string_view(kPrometheusEquals).size());
            if (file.empty()) {
                error = "--prometheus needs a file name";
                return std::nullopt;
            }
            options.prometheus = file;
        } else if (a == "--history" || a.starts_with(kHistoryEquals)) {
            std::string file = a == "--history" ? (i + 1 < args.size() ? args[++i] : "")
                                                : a.substr(std::string_view(kHistoryEquals).size());
            if (file.empty()) {
                error = "--history needs a file name";
                return std::nullopt;
            }
            options.history = file;
        } else {
            error = "unknown option '" + a + "'";
            return std::nullopt;
        }
    }
    return options;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& n : names)
        text += (text.empty() ? "" : " and ") + n;
    return text;
}

}  // namespace

int runReport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::string error;
    const std::optional<Options> options = parse(args, error);
    if (!options) {
        err << "vantrel-report: " << error << "\n" << kUsage;
        return kExitNothingWritten;
    }
    if (options->help) {
        out << kUsage;
        return 0;
    }
    if (options->version) {
        out << "vantrel-report " VANTREL_VERSION "\n";
        return 0;
    }
    if (const std::string busError = platform::prepareDefaultBus(); !busError.empty()) {
        err << "vantrel-report: " << busError << "; nothing was written\n";
        return kExitNothingWritten;
    }
    if (const auto missing = platform::missingDriveCapabilities(); !missing.empty()) {
        const bool several = missing.size() > 1;
        err << "vantrel-report: reading the drives needs the " << (several ? "capabilities " : "capability ")
            << joined(missing) << ", which this process lacks (run it as root or grant "
            << (several ? "them" : "it") << "); nothing was written\n";
        return kExitNothingWritten;
    }

    const std::optional<Report> report = readDrives(error);
    if (!report) {
        err << "vantrel-report: " << error << "; nothing was written\n";
        return kExitNothingWritten;
    }
    // The run's lasting record: kept whatever becomes of the other outputs
    // (a desktop has no textfile folder for the metrics).
    std::optional<HistoryState> history;
    if (options->history) {
        history = writeHistory(*options->history, *report, error);
        if (!history->stored) {
            const bool alone = !options->prometheus && !options->json;
            err << "vantrel-report: " << error << (alone ? "; nothing was written\n" : "; the history was not written\n");
            if (alone)
                return kExitNothingWritten;
        }
    }
    const bool historyWritten = history && history->stored;
    const int status = findingsStatus(*report) | (history && !historyWritten ? kExitHistoryNotWritten : 0);
    if (options->prometheus
        && !replaceFileAtomically(*options->prometheus, formatPrometheus(*report, history), error)) {
        err << "vantrel-report: " << error << (historyWritten ? "; " : "; nothing was written, ")
            << *options->prometheus << " is left as it was\n";
        return historyWritten ? status : kExitNothingWritten;
    }
    if (options->json)
        out << formatJson(*report);
    else if (!options->prometheus && !options->history)
        out << formatText(*report);
    out.flush();
    if (!out) {
        err << "vantrel-report: cannot write to standard output\n";
        return options->prometheus || historyWritten ? status : kExitNothingWritten;
    }
    return status;
}

}  // namespace vantrel::report
