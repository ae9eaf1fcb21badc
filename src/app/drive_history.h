#pragma once
// The history store as the window reads it: what changed in a drive's values
// since the earliest the store holds (for the hover texts), and whether a
// value has any history (for the context menu). The reads are single rows
// found by key, quick enough for the window's thread.

#include "drive/nvme_health.h"
#include "drive/scsi_health.h"
#include "drive/smart_attributes.h"
#include "history/reader.h"
#include "reading/drive_reading.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantrel::app {

// One value of one drive as the store keys it: an ATA attribute by its ID, an
// NVMe health log field or a SCSI disk's value by its row code, or the
// drive's life used or bytes written by its history::EnduranceField.
struct HistoryValue {
    std::string serial;
    bool nvme = false;
    int code = 0;
    std::string name;   // as the SMART view names the row
    std::string model;  // of the drive, for the dialog's title
    bool scsi = false;  // a SCSI disk's value, by the SMART view's row code
    bool endurance = false;  // life used or bytes written, of any drive class
};

// The disk table's values with a history, as its hover text names them: the
// watched counts of the drive's class, then its life used and bytes written
// where the drive gives them.
std::vector<HistoryValue> watchedValues(const reading::DriveReading& drive);

// Without the blanks a name or IDENTIFY text is padded with.
std::string withoutFiller(const std::string& text);

// Local time: "2026-11-02" and "2026-11-02 14:00:05".
std::string dayText(std::int64_t time);
std::string timeText(std::int64_t time);

// "<what> up by N since <day of since>" or "... down by N ...", empty when
// the two are equal.
std::string changeLine(const std::string& what, drive::UInt128 then, drive::UInt128 now, std::int64_t since);

class HistoryStore {
public:
    // The store at history::storePath(); one that cannot be read keeps why.
    HistoryStore();
    ~HistoryStore();

    bool readable() const { return reader_ != nullptr; }
    const std::string& error() const { return error_; }
    const history::Reader* reader() const { return reader_.get(); }

    // The SMART view's lines: raw and current value of an ATA row, the value
    // of an NVMe row; empty when nothing changed or nothing is stored.
    // Temperatures and the warning bits are left out: where they started
    // tells nothing of the drive's wear.
    std::string ataChanges(const std::string& serial, const drive::AttributeReading& reading) const;
    std::string nvmeChanges(const std::string& serial, BYTE code, const drive::NvmeHealth& health) const;
    // The disk table's lines, of the watched counts only.
    std::string watchedAtaChanges(const std::string& serial,
                                  const std::vector<drive::AttributeReading>& readings) const;
    std::string watchedNvmeChanges(const std::string& serial, const drive::NvmeHealth& health) const;
    // A SCSI row's line, of the watched values only.
    std::string scsiChanges(const std::string& serial, BYTE code, const drive::ScsiHealth& health) const;
    // Grown defects, each direction's uncorrected errors, non-medium errors.
    std::string watchedScsiChanges(const std::string& serial, const drive::ScsiHealth& health) const;
    // "Life used up by N points since ...", only when it rose: wear that
    // seems to fall is a drive's own reckoning, not news.
    std::string lifeUsedChange(const std::string& serial, const reading::Endurance& now) const;
    // The disk table's lines: the watched counts of the drive's class, then
    // its life used.
    std::string watchedChanges(const reading::DriveReading& drive) const;

    // Whether the store holds a value of it; a failed read counts as none.
    bool holds(const HistoryValue& value) const;

private:
    std::unique_ptr<history::Reader> reader_;
    std::string error_;
};

}  // namespace vantrel::app
