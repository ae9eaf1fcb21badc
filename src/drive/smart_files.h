#pragma once
// SMART data files: the .smt file of 330-byte records, one per row of the
// attribute table, and the tab-separated text export. Bytes only; reading and
// writing the files is the caller's.

#include "drive/smart_attributes.h"

#include <cstddef>
#include <span>
#include <string>

namespace vantrel::drive {

#pragma pack(push, 1)
// Each field: the cell's characters, then zero bytes to the end of its slot.
struct SmtRecord {
    char code[10];
    char name[50];
    char current[5];
    char threshold[5];
    char worst[5];
    char status[255];
};
#pragma pack(pop)
static_assert(sizeof(SmtRecord) == 330);

constexpr std::size_t kSmtRecordSize = sizeof(SmtRecord);
using SmtRecordBytes = std::span<const BYTE, kSmtRecordSize>;

// A text longer than its slot is cut to the slot less one, keeping the zero.
SmtRecord encodeSmtRecord(const AttributeCells& cells);
// Appends the record of `cells` to `file`.
void appendSmtRecord(std::string& file, const AttributeCells& cells);

// Whole records only: 1 to 329 trailing bytes do not make a record.
constexpr std::size_t smtRecordCount(std::size_t fileSize) { return fileSize / kSmtRecordSize; }
// Record `index` of a file's bytes; `index` must be below smtRecordCount.
SmtRecordBytes smtRecordAt(std::span<const BYTE> file, std::size_t index);
// A field's text ends at its first zero byte, or at the end of its slot when
// it has none; no byte outside the record is read.
AttributeCells decodeSmtRecord(SmtRecordBytes record);

// The export's heading line and one line per row (code, name, current,
// threshold, worst: no status). Lines end with CR LF on every platform.
std::string textExportHeading();
void appendTextExportLine(std::string& file, const AttributeCells& cells);

}  // namespace vantrel::drive
