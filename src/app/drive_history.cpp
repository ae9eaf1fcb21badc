/*
 * Compares a drive's present readings with the earliest values in the history store and words the
 * differences as short lines. HistoryStore opens one reader; its change methods look up the first
 * value by serial and code, and most hand both values to changeLine as 128-bit numbers. The
 * watched methods run this over a fixed set of codes and join the lines that are not empty. A
 * missing reader, a failed read and an absent value all end the same way, in empty text or false.
 */
#include "app/drive_history.h"

#include "drive/nvme_attributes.h"
#include "drive/nvme_readings.h"
#include "drive/raw_readings.h"
#include "drive/verdicts.h"
#include "history/store_path.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace vantrel::app {
namespace {

using drive::UInt128;

bool less(const UInt128& a, const UInt128& b)
{
    return a.high != b.high ? a.high < b.high : a.low < b.low;
}

// a - b for a >= b.
UInt128 minus(const UInt128& a, const UInt128& b)
{
    // The low halves wrap when a.low is smaller, and the high half then pays the borrow: high 1,
    // low 0 minus 1 gives low 2^64 - 1 and high 1 - 0 - 1 = 0.
    return {a.low - b.low, a.high - b.high - (a.low < b.low ? 1 : 0)};
}

UInt128 wide(std::uint64_t value)
{
    return {value, 0};
}

std::string localText(std::int64_t time, const char* format)
{
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    // Starts empty so that a time localtime_r cannot convert gives an empty text. The longer
    // format used here needs 19 characters and a terminator.
    char text[32] = "";
    if (::localtime_r(&t, &local))
        std::strftime(text, sizeof text, format, &local);
    return text;
}

std::string capitalised(std::string text)
{
    // The cast to unsigned char is needed because std::toupper is undefined for negative char
    // values.
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

bool isTemperature(BYTE id, std::uint64_t raw)
{
    const auto reading = drive::readRawValue(id, raw);
    return reading && reading->unit == drive::RawUnit::Celsius;
}

// The count a watched ATA attribute shows (for 05 its low word only).
std::uint64_t countOf(BYTE id, std::uint64_t raw)
{
    // A raw value that readRawValue has no reading for is used whole.
    const auto reading = drive::readRawValue(id, raw);
    return reading ? static_cast<std::uint64_t>(reading->value) : raw;
}

// Empty lines are skipped, so callers can pass the result of changeLine unchecked. The break goes
// before every line but the first kept one, which leaves none at the end.
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        if (!line.empty())
            text += (text.empty() ? "" : "\n") + line;
    return text;
}

}  // namespace

// The drive's kind picks the code list and the flags that holds later uses to choose a table; any
// kind other than NVMe and SCSI is treated as ATA. The order of the result is the counts first,
// then life used, then bytes written.
std::vector<HistoryValue> watchedValues(const reading::DriveReading& d)
{
    const std::string model = withoutFiller(d.model);
    std::vector<HistoryValue> values;
    if (d.kind == platform::DriveKind::Nvme)
        for (const BYTE code : drive::kWatchedNvmeRows)
            values.push_back({d.serial, true, code, drive::nvmeRowName(code), model});
    else if (d.kind == platform::DriveKind::Scsi)
        for (const BYTE code : drive::kWatchedScsiRows)
            values.push_back({d.serial, false, code, drive::scsiRowName(code), model, true});
    else
        for (const BYTE id : drive::kDamageCounts)
            values.push_back({d.serial, false, id, withoutFiller(drive::GetAttributeName(id)), model});
    const reading::Endurance endurance = reading::enduranceOf(d);
    // These keys leave `nvme` and `scsi` false even for such drives; `endurance` alone marks them,
    // and the code is then an EnduranceField and not a row or attribute number.
    if (endurance.lifeUsed)
        values.push_back({d.serial, false, static_cast<int>(history::EnduranceField::LifeUsed), "Life Used", model,
                          false, true});
    if (endurance.bytesWritten)
        values.push_back({d.serial, false, static_cast<int>(history::EnduranceField::BytesWritten), "Bytes Written",
                          model, false, true});
    return values;
}

std::string withoutFiller(const std::string& text)
{
    // Only trailing blanks go; leading and inner ones stay. A text of blanks alone has no last
    // character to keep and becomes empty.
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string dayText(std::int64_t time)
{
    return localText(time, "%Y-%m-%d");
}

std::string timeText(std::int64_t time)
{
    return localText(time, "%Y-%m-%d %H:%M:%S");
}

// The values are unsigned, so the smaller is always taken from the larger and the direction is put
// in words: 5 then and 8 now gives "up by 3", 100 then and 98 now gives "down by 2".
std::string changeLine(const std::string& what, UInt128 then, UInt128 now, std::int64_t since)
{
    if (then == now)
        return {};
    const bool up = less(then, now);
    const UInt128 by = up ? minus(now, then) : minus(then, now);
    return what + (up ? " up by " : " down by ") + drive::decimalText(by) + " since " + dayText(since);
}

// In the body: `error_` is made after `reader_`.
HistoryStore::HistoryStore()
{
    reader_ = history::Reader::open(history::storePath(), error_);
}
HistoryStore::~HistoryStore() = default;

// Raw and current value are compared separately against the same stored point, so the result has
// two lines, one or none.
std::string HistoryStore::ataChanges(const std::string& serial, const drive::AttributeReading& reading) const
{
    if (!reader_ || isTemperature(reading.id, reading.raw))
        return {};
    std::string error;
    const auto first = reader_->earliestAta(serial, reading.id, error);
    // The outer test is for a read that failed, the inner one for a read that found nothing
    // stored. The error text is dropped, as a hover text has no place for it.
    if (!first || !*first)
        return {};
    const history::AtaPoint& then = **first;
    return joined({changeLine("Raw value", wide(then.raw), wide(reading.raw), then.time),
                   changeLine("Current value", wide(then.current), wide(reading.current), then.time)});
}

std::string HistoryStore::nvmeChanges(const std::string& serial, BYTE code, const drive::NvmeHealth& health) const
{
    const auto reading = drive::readNvmeRow(code, health);
    if (!reader_ || !reading || reading->unit == drive::NvmeUnit::WarningBits
        || reading->unit == drive::NvmeUnit::Celsius)
        return {};
    std::string error;
    const auto first = reader_->earliestNvme(serial, code, error);
    if (!first || !*first)
        return {};
    // The quantity is capitalised because it opens the line here.
    return changeLine(capitalised(reading->quantity), (*first)->value, reading->raw, (*first)->time);
}

std::string HistoryStore::watchedAtaChanges(const std::string& serial,
                                            const std::vector<drive::AttributeReading>& readings) const
{
    if (!reader_)
        return {};
    std::vector<std::string> lines;
    // The outer loop runs over the watched IDs, so the lines keep that order whatever order the
    // drive lists its attributes in.
    for (const BYTE id : drive::kDamageCounts)
        for (const drive::AttributeReading& reading : readings) {
            if (reading.id != id)
                continue;
            std::string error;
            // Both sides go through countOf, so that counts are compared with counts. For 05 a
            // change in the upper words alone gives equal values and no line.
            if (const auto first = reader_->earliestAta(serial, id, error); first && *first)
                lines.push_back(changeLine(withoutFiller(drive::GetAttributeName(id)), wide(countOf(id, (*first)->raw)),
                                           wide(countOf(id, reading.raw)), (*first)->time));
            break;  // the first slot of an ID, as the store keeps it
        }
    return joined(lines);
}

std::string HistoryStore::watchedNvmeChanges(const std::string& serial, const drive::NvmeHealth& health) const
{
    std::vector<std::string> lines;
    for (const BYTE code : drive::kWatchedNvmeRows)
        lines.push_back(nvmeChanges(serial, code, health));
    return joined(lines);
}

// A line needs three things: a watched code, a value for it in this reading and a stored first
// value.
std::string HistoryStore::scsiChanges(const std::string& serial, BYTE code, const drive::ScsiHealth& health) const
{
    const auto watched = std::find(std::begin(drive::kWatchedScsiRows), std::end(drive::kWatchedScsiRows), code);
    if (!reader_ || watched == std::end(drive::kWatchedScsiRows))
        return {};
    const std::vector<drive::ScsiRowValue> values = drive::scsiRowValues(health);
    // The present reading may lack this row; the search then ends at values.end(), which must be
    // ruled out before `now` is used.
    const auto now = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.code == code; });
    std::string error;
    const auto first = reader_->earliestScsi(serial, code, error);
    if (now == values.end() || !first || !*first)
        return {};
    return changeLine(drive::scsiRowName(code), wide(static_cast<std::uint64_t>((*first)->value)),
                      wide(static_cast<std::uint64_t>(now->value)), (*first)->time);
}

std::string HistoryStore::watchedScsiChanges(const std::string& serial, const drive::ScsiHealth& health) const
{
    std::vector<std::string> lines;
    for (const BYTE code : drive::kWatchedScsiRows)
        lines.push_back(scsiChanges(serial, code, health));
    return joined(lines);
}

std::string HistoryStore::lifeUsedChange(const std::string& serial, const reading::Endurance& now) const
{
    if (!reader_ || !now.lifeUsed)
        return {};
    std::string error;
    const auto first = reader_->earliestEndurance(serial, history::EnduranceField::LifeUsed, error);
    if (!first || !*first)
        return {};
    const auto then = static_cast<std::int64_t>((*first)->value);
    // Signed values are compared before subtracting, so `by` is at least 1 below: 3 then and 4 now
    // gives "1 point", 3 and 5 gives "2 points".
    if (*now.lifeUsed <= then)
        return {};
    const std::int64_t by = *now.lifeUsed - then;
    return "Life used up by " + std::to_string(by) + (by == 1 ? " point" : " points") + " since "
           + dayText((*first)->time);
}

// The health data present in the reading decides the class here, not its kind; with neither NVMe
// nor SCSI data the ATA attributes are used.
std::string HistoryStore::watchedChanges(const reading::DriveReading& d) const
{
    const std::string counts = d.nvme   ? watchedNvmeChanges(d.serial, *d.nvme)
                               : d.scsi ? watchedScsiChanges(d.serial, *d.scsi)
                                        : watchedAtaChanges(d.serial, d.attributes);
    return joined({counts, lifeUsedChange(d.serial, reading::enduranceOf(d))});
}

bool HistoryStore::holds(const HistoryValue& value) const
{
    if (!reader_)
        return false;
    std::string error;
    // Must come before the class flags: an endurance key has both of them false and would
    // otherwise be looked up as an ATA attribute with the field's number.
    if (value.endurance) {
        const auto first =
            reader_->earliestEndurance(value.serial, static_cast<history::EnduranceField>(value.code), error);
        return first && first->has_value();
    }
    if (value.nvme) {
        const auto first = reader_->earliestNvme(value.serial, value.code, error);
        return first && first->has_value();
    }
    if (value.scsi) {
        const auto first = reader_->earliestScsi(value.serial, value.code, error);
        return first && first->has_value();
    }
    const auto first = reader_->earliestAta(value.serial, value.code, error);
    return first && first->has_value();
}

}  // namespace vantrel::app
