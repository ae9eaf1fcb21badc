/*
 * Checks the fixed-size SMART record layout and the tab-separated text export. Records are built
 * by appending to a string, viewed as bytes, cut out by index and decoded again, so the encoder
 * and decoder are tested against each other as well as against literal offsets. Each record takes
 * 330 bytes: slots of 10, 50, 5, 5, 5 and 255 bytes for code, name, current, threshold, worst and
 * status. The export tests compare whole lines, tabs and line ends included.
 */
#include "drive/smart_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vantrel::drive {
namespace {

// The span points into the string and copies nothing, so the string must outlive each use of the
// span.
std::span<const BYTE> bytesOf(const std::string& file)
{
    return {reinterpret_cast<const BYTE*>(file.data()), file.size()};
}

std::string recordOf(const AttributeCells& cells)
{
    std::string file;
    appendSmtRecord(file, cells);
    return file;
}

const AttributeCells kRawReadErrorRate{" 1", "Raw Read Error Rate          ", "100", "51", "100",
                                       " Pre failure warranty  Online collection "};

TEST(SmtRecord, FieldsAtTheirOffsetsZeroFilled)
{
    const std::string record = recordOf(kRawReadErrorRate);
    ASSERT_EQ(record.size(), 330u);
    struct Field {
        std::size_t offset, slot;
        const std::string& text;
    };
    // The offsets are running sums of the slots: 0, 10, 60, 65, 70, 75, and 75 + 255 = 330.
    // Threshold comes before worst.
    const Field fields[] = {{0, 10, kRawReadErrorRate.code},     {10, 50, kRawReadErrorRate.name},
                            {60, 5, kRawReadErrorRate.current},  {65, 5, kRawReadErrorRate.threshold},
                            {70, 5, kRawReadErrorRate.worst},    {75, 255, kRawReadErrorRate.status}};
    for (const Field& f : fields) {
        SCOPED_TRACE(f.offset);
        EXPECT_EQ(record.substr(f.offset, f.text.size()), f.text);
        // The rest of the slot must be zero: the code " 1" fills 2 of its 10 bytes and leaves 8
        // zeros.
        EXPECT_EQ(record.substr(f.offset + f.text.size(), f.slot - f.text.size()),
                  std::string(f.slot - f.text.size(), '\0'));
    }
    // The 29-character name keeps its blanks and is followed by 21 zeros.
    EXPECT_EQ(record.substr(10, 29), "Raw Read Error Rate          ");
    EXPECT_EQ(record.substr(39, 21), std::string(21, '\0'));
}

TEST(SmtRecord, LongTextsCutToTheSlotLessOne)
{
    // 400 characters overflow even the 255-byte status slot, so each field has to be cut.
    const std::string longText(400, 'x');
    const AttributeCells cells{longText, longText, longText, longText, longText, longText};
    const std::string record = recordOf(cells);
    ASSERT_EQ(record.size(), 330u);
    const AttributeCells back = decodeSmtRecord(smtRecordAt(bytesOf(record), 0));
    EXPECT_EQ(back.code, std::string(9, 'x'));
    EXPECT_EQ(back.name, std::string(49, 'x'));
    EXPECT_EQ(back.current, std::string(4, 'x'));
    EXPECT_EQ(back.threshold, std::string(4, 'x'));
    EXPECT_EQ(back.worst, std::string(4, 'x'));
    EXPECT_EQ(back.status, std::string(254, 'x'));
    // Every slot still ends with its zero.
    for (std::size_t end : {9u, 59u, 64u, 69u, 74u, 329u})
        EXPECT_EQ(record[end], '\0') << "offset " << end;

    // Exactly the slot less one fits whole.
    const AttributeCells fitting{"123456789", std::string(49, 'n'), "1234", "1234", "1234", std::string(254, 's')};
    // The temporary record lives until the end of this full expression, long enough for the
    // decoder to read it through the span.
    const AttributeCells fitBack = decodeSmtRecord(smtRecordAt(bytesOf(recordOf(fitting)), 0));
    EXPECT_EQ(fitBack.code, fitting.code);
    EXPECT_EQ(fitBack.name, fitting.name);
    EXPECT_EQ(fitBack.status, fitting.status);
}

TEST(SmtRecord, RoundTripKeepsBlanksAndEmptyCells)
{
    // Blanks are data here: a cell of blanks must not come back trimmed or empty.
    const AttributeCells cases[] = {
        kRawReadErrorRate,
        {"C6", "Off-line Scan Uncorrectable Sector Count", "100", "0", "100", ""},
        {"", "", "", "", "", ""},
        {"  ", "   ", " ", " ", " ", "  "},
    };
    for (const AttributeCells& c : cases) {
        SCOPED_TRACE(c.name);
        const AttributeCells back = decodeSmtRecord(smtRecordAt(bytesOf(recordOf(c)), 0));
        EXPECT_EQ(back.code, c.code);
        EXPECT_EQ(back.name, c.name);
        EXPECT_EQ(back.current, c.current);
        EXPECT_EQ(back.threshold, c.threshold);
        EXPECT_EQ(back.worst, c.worst);
        EXPECT_EQ(back.status, c.status);
    }
}

// Fields written by others: no zero in the slot, bytes after the zero.
TEST(SmtRecord, DecodingStaysInsideEachSlot)
{
    // With no zero to stop at, a decoder that searched past its slot would run into the next
    // field; each text must end at the full slot width.
    std::vector<BYTE> file(2 * 330, 0xFF);  // not a single zero byte
    // Ten bytes fill the second record's code slot exactly; what follows the zero must not appear
    // in the text.
    std::memcpy(file.data() + 330, "AB\0garbage", 10);
    const AttributeCells first = decodeSmtRecord(smtRecordAt(file, 0));
    EXPECT_EQ(first.code, std::string(10, '\xFF'));
    EXPECT_EQ(first.name, std::string(50, '\xFF'));
    EXPECT_EQ(first.current, std::string(5, '\xFF'));
    EXPECT_EQ(first.status, std::string(255, '\xFF'));
    EXPECT_EQ(decodeSmtRecord(smtRecordAt(file, 1)).code, "AB");
}

TEST(SmtRecord, WholeRecordsOnly)
{
    struct Case {
        std::size_t size, records;
    };
    // Division rounds down: 700 bytes hold 2 records, and the 40 left over are ignored.
    const Case cases[] = {{0, 0}, {329, 0}, {330, 1}, {659, 1}, {700, 2}, {990, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(smtRecordCount(c.size), c.records);
    }
}

TEST(TextExport, HeadingIs76Bytes)
{
    const std::string heading = textExportHeading();
    // One tab follows the first heading but two follow each code in the lines below it.
    EXPECT_EQ(heading, "Parameter Code\tParameter Name\t\tCurrent Value\t\tThreshold Value\t\tWorst Value\r\n");
    EXPECT_EQ(heading.size(), 76u);
}

TEST(TextExport, LineLeavesOutTheStatus)
{
    std::string file;
    appendTextExportLine(file, kRawReadErrorRate);
    EXPECT_EQ(file, " 1\t\tRaw Read Error Rate          \t\t100\t\t51\t\t100\r\n");

    file.clear();
    appendTextExportLine(file, {"", "", "", "", "", "status"});
    // Empty cells still write their separators: four pairs of tabs, then the line end.
    EXPECT_EQ(file, "\t\t\t\t\t\t\t\t\r\n");
}

}  // namespace
}  // namespace vantrel::drive
