#include "report/text_output.h"

#include "drive/cell_text.h"
#include "drive/scsi_health.h"
#include "report/text_encoding.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>

namespace vantrel::report {
namespace {

using Row = std::vector<std::string>;

const Row kDiskHeader{"Drive No.", "Type", "Model No.", "FirmWare Rev.", "Serial No.",
                      "SMART Enabled", "Cylinders", "Heads", "Sectors/Track"};
const Row kAttributeHeader{"Parameter Code", "Parameter Name", "Current Value", "Threshold Value",
                           "Worst Value", "Raw Value", "Verdict", "Status"};

// Columns padded to their widest cell, counted in characters (bytes before
// the UTF-8 conversion); trailing blanks of a line dropped. The line feed is
// the table's own: none comes from a cell.
std::string table(const Row& header, const std::vector<Row>& rows)
{
    std::vector<std::size_t> width(header.size());
    for (std::size_t c = 0; c < header.size(); ++c)
        width[c] = header[c].size();
    for (const Row& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c)
            width[c] = std::max(width[c], row[c].size());

    std::string out;
    const auto line = [&](const Row& row) {
        std::string text;
        for (std::size_t c = 0; c < row.size(); ++c) {
            text += row[c];
            if (c + 1 < row.size())
                text.append(width[c] - row[c].size() + 2, ' ');
        }
        text.erase(text.find_last_not_of(' ') + 1);
        out += printableLatin1ToUtf8(text) + '\n';
    };
    line(header);
    for (const Row& row : rows)
        line(row);
    return out;
}

// The SMART view's rows of the health log, as the window shows them.
std::string nvmeSection(const DriveRecord& d)
{
    // The Current Value holds the whole field: there is no separate raw value.
    std::vector<Row> rows;
    for (std::size_t k = 0; k < d.nvmeRows.size(); ++k) {
        const drive::AttributeCells& c = d.nvmeRows[k];
        rows.push_back({c.code, c.name, c.current, c.threshold, c.worst, "", verdictText(d.nvmeVerdicts.at(k).verdict),
                        c.status});
    }
    return table(kAttributeHeader, rows);
}

// A SCSI disk's values, one row each, as its SMART view shows them.
std::string scsiSection(const DriveRecord& d)
{
    std::vector<Row> rows;
    for (const drive::ScsiRow& r : drive::scsiHealthRows(*d.scsi)) {
        const drive::AttributeCells& c = r.cells;
        rows.push_back({c.code, c.name, c.current, c.threshold, c.worst, "", verdictText(r.verdict.verdict), c.status});
    }
    return table(kAttributeHeader, rows);
}

// The drive's own word, after its rows.
std::string assessmentLine(const DriveRecord& d)
{
    if (!platform::isAtaDisk(d.kind))
        return {};
    const char* text = assessmentText(d.assessment);
    return std::string("SMART RETURN STATUS: ") + (text ? text : "unknown") + '\n';
}

// The drive's logs in a line or two, where they were read; which of their
// entries count against the drive the reasons below say.
std::string logLines(const DriveRecord& d)
{
    std::string out;
    if (d.logs.selfTests) {
        out += "Last self-test: ";
        if (const auto last = drive::lastSelfTest(*d.logs.selfTests)) {
            out += drive::selfTestTypeText(last->type) + ", " + drive::selfTestStatusText(last->status.status)
                   + ", at " + std::to_string(last->powerOnHours) + " hours";
            if (const auto lba = last->errorLba())
                out += ", first error at LBA " + std::to_string(*lba);
        } else {
            out += d.logs.selfTests->entries.empty() ? "none logged" : "none ran to its end";
        }
        if (d.selfTestNow && d.selfTestNow->running())
            out += "; one in progress, " + std::to_string(d.selfTestNow->remainingPercent()) + "% left";
        out += '\n';
    }
    if (d.logs.errors) {
        const unsigned count = d.logs.errors->errorCount;
        out += "Error log: " + std::to_string(count) + (count == 1 ? " error\n" : " errors\n");
    }
    return out;
}

// Life used and bytes written, as the disk table's hover text words them.
std::string enduranceLines(const DriveRecord& d)
{
    const reading::Endurance e = reading::enduranceOf(d);
    std::string out;
    if (e.lifeUsed)
        out += drive::lifeUsedText(*e.lifeUsed) + '\n';
    if (e.bytesWritten)
        out += drive::writtenText(*e.bytesWritten) + '\n';
    return out;
}

std::string driveSection(const DriveRecord& d)
{
    const bool named = d.identified || (d.asleep && !d.model.empty());
    const std::string head = "Drive " + std::to_string(d.position) + (named ? ": " + printableLatin1ToUtf8(trimBlanks(d.model)) : "");
    if (d.asleep)
        return head + ": asleep; not read, so as not to spin it up\n";
    if (d.passesNothing)
        return "Drive " + std::to_string(d.position) + ": " + printableLatin1ToUtf8(trimBlanks(d.model)) + ": "
               + kUsbPassesNothing + "\n";
    std::string reasons;
    for (const std::string& reason : d.reasons())
        reasons += printableLatin1ToUtf8(reason) + '\n';
    if (!d.identified)
        return head + ": no answer to IDENTIFY; the drive could not be read\n" + assessmentLine(d) + reasons;
    if (!d.dataRead)
        return head + ": SMART READ DATA failed; the drive could not be read\n" + assessmentLine(d) + reasons;
    if (d.reportsNoHealth())
        return head + ": " + reading::kScsiNoHealth + "\n";
    std::string out = head + ": " + (d.verdict() ? verdictText(*d.verdict()) : "thresholds could not be read") + '\n';
    if (d.nvme) {
        out += nvmeSection(d);
    } else if (d.scsi) {
        out += scsiSection(d);
    } else {
        std::vector<Row> rows;
        for (const AttributeRecord& a : d.rows) {
            const auto& c = a.cells;
            rows.push_back({c.code, c.name, c.current, c.threshold, c.worst, rawValueText(a),
                            verdictText(a.verdict.verdict), c.status});
        }
        out += table(kAttributeHeader, rows);
    }
    return out + assessmentLine(d) + logLines(d) + enduranceLines(d) + reasons;
}

}  // namespace

std::string formatText(const Report& report)
{
    std::vector<Row> rows;
    for (const DriveRecord& d : report.drives)
        rows.push_back(diskCells(d));
    std::string out = table(kDiskHeader, rows);
    out += std::to_string(report.drives.size()) + (report.drives.size() == 1 ? " drive found\n" : " drives found\n");
    for (const DriveRecord& d : report.drives)
        if (d.hasSmart() || d.passesNothing)
            out += '\n' + driveSection(d);
    return out;
}

}  // namespace vantrel::report
