#include "drive/smart_files.h"

#include <algorithm>
#include <cstring>

namespace vantrel::drive {
namespace {

template <std::size_t N>
void putField(char (&slot)[N], const std::string& text)
{
    const std::size_t length = std::min(text.size(), N - 1);
    std::memcpy(slot, text.data(), length);
}

template <std::size_t N>
std::string takeField(const char (&slot)[N])
{
    const char* end = std::find(slot, slot + N, '\0');
    return std::string(slot, end);
}

// The file format's line end, whatever the platform's own is.
constexpr const char* kLineEnd = "\r\n";

}  // namespace

SmtRecord encodeSmtRecord(const AttributeCells& cells)
{
    SmtRecord record;
    std::memset(&record, 0, sizeof record);
    putField(record.code, cells.code);
    putField(record.name, cells.name);
    putField(record.current, cells.current);
    putField(record.threshold, cells.threshold);
    putField(record.worst, cells.worst);
    putField(record.status, cells.status);
    return record;
}

void appendSmtRecord(std::string& file, const AttributeCells& cells)
{
    const SmtRecord record = encodeSmtRecord(cells);
    file.append(reinterpret_cast<const char*>(&record), sizeof record);
}

SmtRecordBytes smtRecordAt(std::span<const BYTE> file, std::size_t index)
{
    return file.subspan(index * kSmtRecordSize).first<kSmtRecordSize>();
}

AttributeCells decodeSmtRecord(SmtRecordBytes bytes)
{
    SmtRecord record;
    std::memcpy(&record, bytes.data(), sizeof record);
    return {takeField(record.code),      takeField(record.name),  takeField(record.current),
            takeField(record.threshold), takeField(record.worst), takeField(record.status)};
}

std::string textExportHeading()
{
    return std::string("Parameter Code\tParameter Name\t\tCurrent Value\t\tThreshold Value\t\tWorst Value") + kLineEnd;
}

void appendTextExportLine(std::string& file, const AttributeCells& cells)
{
    for (const std::string* field : {&cells.code, &cells.name, &cells.current, &cells.threshold}) {
        file += *field;
        file += "\t\t";
    }
    file += cells.worst;
    file += kLineEnd;
}

}  // namespace vantrel::drive
