#include "drive/raw_readings.h"

#include <array>
#include <utility>

namespace vantrel::drive {
namespace {

constexpr BYTE kReallocatedSectors = 0x05;
constexpr BYTE kPowerOnHours = 0x09;
constexpr BYTE kPowerCycles = 0x0C;
constexpr BYTE kReportedUncorrectable = 0xBB;
constexpr BYTE kAirflowTemperature = 0xBE;
constexpr BYTE kTemperature = 0xC2;
constexpr BYTE kReallocationEvents = 0xC4;
constexpr BYTE kPendingSectors = 0xC5;
constexpr BYTE kOfflineUncorrectable = 0xC6;
constexpr BYTE kCrcErrors = 0xC7;

struct Bytes {
    std::array<unsigned, 6> b;  // b[0] least significant
    std::array<unsigned, 3> w;  // little-endian words
    explicit Bytes(std::uint64_t raw)
    {
        for (std::size_t k = 0; k < b.size(); ++k)
            b[k] = static_cast<unsigned>((raw >> (8 * k)) & 0xFF);
        for (std::size_t k = 0; k < w.size(); ++k)
            w[k] = b[2 * k] | (b[2 * k + 1] << 8);
    }
};

RawReading count(RawUnit unit, const char* quantity, std::uint64_t value, std::string text)
{
    return {unit, quantity, static_cast<std::int64_t>(value), std::nullopt, std::nullopt, std::move(text)};
}

// The whole 48 bits are the count.
RawReading whole(RawUnit unit, const char* quantity, std::uint64_t raw)
{
    return count(unit, quantity, raw, std::to_string(raw));
}

// Counts of 05 and C4 sit in the low word; some drives keep other counts in
// the two words above, shown after it, high word first.
RawReading lowWord(RawUnit unit, const char* quantity, std::uint64_t raw)
{
    const Bytes r(raw);
    std::string text = std::to_string(r.w[0]);
    if (r.w[1] || r.w[2])
        text += " (" + std::to_string(r.w[2]) + " " + std::to_string(r.w[1]) + ")";
    return count(unit, quantity, r.w[0], std::move(text));
}

// Hours in the low 24 bits; the bytes above, if any, highest first (some
// drives keep minutes or milliseconds there).
RawReading hours(std::uint64_t raw)
{
    const Bytes r(raw);
    const std::uint64_t value = raw & 0xFFFFFF;
    std::string text = std::to_string(value);
    if (r.b[3] || r.b[4] || r.b[5])
        text += " (" + std::to_string(r.b[5]) + " " + std::to_string(r.b[4]) + " " + std::to_string(r.b[3]) + ")";
    return count(RawUnit::Hours, "power-on time", value, std::move(text));
}

int signedByte(unsigned byte)
{
    return static_cast<int>(static_cast<signed char>(static_cast<unsigned char>(byte)));
}

// How a word can hold a temperature: as a byte (the word's high byte zero),
// or sign-extended to a word.
constexpr unsigned kTempByte = 0x01;
constexpr unsigned kTempWord = 0x10;
unsigned temperatureWord(unsigned word)
{
    if (word <= 0x7F)
        return kTempByte | kTempWord;
    if (word <= 0xFF)
        return kTempByte;
    if (word >= 0xFF80)
        return kTempWord;
    return 0;
}

// Two bytes make a minimum and maximum only when they bracket the current
// temperature within what a drive can live through.
bool bracket(int t, unsigned a, unsigned b, int& lo, int& hi)
{
    int x = signedByte(a), y = signedByte(b);
    if (x > y)
        std::swap(x, y);
    if (-60 <= x && x <= t && t <= y && y <= 120 && !(x == -1 && y <= 0)) {
        lo = x;
        hi = y;
        return true;
    }
    return false;
}

// The current temperature is the low byte; drives pack a minimum and maximum
// in one of a few places, or an over-temperature count in the high word.
// Anything else leaves the other bytes unexplained.
RawReading temperature(std::uint64_t raw)
{
    const Bytes r(raw);
    const int t = signedByte(r.b[0]);
    int lo = 0, hi = 0;
    const unsigned low = temperatureWord(r.w[0]);
    enum { Alone, MinMax, MinMaxCount, Unexplained } layout = Unexplained;
    if (r.w[2] == 0) {
        if (r.w[1] == 0 && low)
            layout = Alone;  // 00 00 00 00 xx TT
        else if (low && bracket(t, r.b[2], r.b[3], lo, hi))
            layout = MinMax;  // 00 00 HL LH xx TT
        else if (r.b[3] == 0 && bracket(t, r.b[1], r.b[2], lo, hi))
            layout = MinMax;  // 00 00 00 HL LH TT
    } else if (low) {
        if ((low & temperatureWord(r.w[1]) & temperatureWord(r.w[2])) && bracket(t, r.b[2], r.b[4], lo, hi))
            layout = MinMax;  // xx HL xx LH xx TT
        else if (r.w[2] < 0x7FFF && bracket(t, r.b[2], r.b[3], lo, hi) && hi >= 40)
            layout = MinMaxCount;  // CC CC HL LH xx TT
    }

    RawReading reading{RawUnit::Celsius, "temperature", t, std::nullopt, std::nullopt, {}};
    switch (layout) {
    case Alone:
        reading.text = std::to_string(t);
        break;
    case MinMax:
    case MinMaxCount:
        reading.minimum = lo;
        reading.maximum = hi;
        reading.text = std::to_string(t) + " (Min/Max " + std::to_string(lo) + "/" + std::to_string(hi);
        if (layout == MinMaxCount)
            reading.text += " #" + std::to_string(r.w[2]);
        reading.text += ")";
        break;
    case Unexplained:
        // smartctl shows the low byte unsigned here; so do we.
        reading.value = r.b[0];
        reading.text = std::to_string(r.b[0]) + " (";
        for (std::size_t k = 5; k >= 1; --k)
            reading.text += std::to_string(r.b[k]) + (k > 1 ? " " : ")");
        break;
    }
    return reading;
}

}  // namespace

std::optional<RawReading> readRawValue(BYTE id, std::uint64_t raw)
{
    raw &= kRawValueMask;
    switch (id) {
    case kPowerOnHours:
        return hours(raw);
    case kPowerCycles:
        return whole(RawUnit::PowerCycles, "power cycles", raw);
    case kReallocatedSectors:
        return lowWord(RawUnit::Sectors, "reallocated sectors", raw);
    case kReallocationEvents:
        return lowWord(RawUnit::Events, "reallocation events", raw);
    case kPendingSectors:
        return whole(RawUnit::Sectors, "pending sectors", raw);
    case kOfflineUncorrectable:
        return whole(RawUnit::Sectors, "offline-uncorrectable sectors", raw);
    case kReportedUncorrectable:
        return whole(RawUnit::Errors, "reported-uncorrectable errors", raw);
    case kCrcErrors:
        return whole(RawUnit::Errors, "interface CRC errors", raw);
    case kTemperature:
    case kAirflowTemperature:
        return temperature(raw);
    default:
        return std::nullopt;
    }
}

}  // namespace vantrel::drive
