// Runs inside the e2e guest (see volumes.sh): the main window's volume table on
// the real Linux volume source, compared with findmnt, blkid and statvfs for a
// FAT, an ext4 and an ISO 9660 volume mounted from images.

#include "app_harness.h"
#include "tsv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vantrel::testing {
namespace {

using Record = TsvRecord;

TEST(GuestVolumes, RowsAgreeWithFindmntBlkidAndStatvfs)
{
    const char* oracle = std::getenv("VANTREL_E2E_VOLUMES");
    if (!oracle)
        GTEST_SKIP() << "runs in the e2e guest only";
    const std::vector<Record> expected = readTsv(oracle);
    ASSERT_EQ(expected.size(), 3u);

    AppHarness app(platform::BusOpener{});
    TForm1& f = app.form();
    f.btnVolumesClick(f.btnVolumes);
    ASSERT_TRUE(processEventsUntil([&] { return !TForm1Inspector::busy(f); }, 60000));
    const std::vector<Row> rows = app.rows();
    EXPECT_EQ(app.status(), "Total number of volumes : " + std::to_string(rows.size()));

    const std::map<std::string, std::pair<std::string, DWORD>> kinds{
        {"/media/vantrel-fat", {"Fixed", 0xC0DE0001u}},
        {"/media/vantrel-ext4", {"Fixed", 0x5e7a3c1fu}},
        {"/media/vantrel-iso", {"CD ROM", 0}},
    };
    for (const Record& e : expected) {
        SCOPED_TRACE(e.at("target"));
        auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r[0] == e.at("target"); });
        ASSERT_NE(row, rows.end());
        const Row& r = *row;
        ASSERT_EQ(r.size(), 9u);
        EXPECT_EQ(r[1], kinds.at(e.at("target")).first);
        EXPECT_EQ(r[2], e.at("label"));
        EXPECT_EQ(r[4], e.at("fstype"));
        // The serial rule: FAT's own serial, else the UUID's first eight digits.
        if (e.at("fstype") == "iso9660") {
            std::string digits;
            for (char c : e.at("uuid"))
                if (c != '-')
                    digits += c;
            EXPECT_EQ(r[3], std::to_string(static_cast<std::int32_t>(std::stoul(digits.substr(0, 8), nullptr, 16))));
        } else {
            EXPECT_EQ(r[3], std::to_string(static_cast<std::int32_t>(kinds.at(e.at("target")).second)));
        }
        const unsigned long long bsize = std::stoull(e.at("bsize"));
        const unsigned long long totalMb = std::stoull(e.at("blocks")) * bsize / 1024 / 1024;
        const unsigned long long freeMb = std::stoull(e.at("bfree")) * bsize / 1024 / 1024;
        EXPECT_EQ(r[5], std::to_string(totalMb));
        EXPECT_EQ(r[6], std::to_string(freeMb));
        EXPECT_EQ(r[7], std::to_string(totalMb ? freeMb * 100 / totalMb : 0) + "%");
        EXPECT_EQ(r[8], "No");
    }
    // Nothing of the system's plumbing is listed.
    for (const Row& r : rows) {
        EXPECT_FALSE(r[0].starts_with("/proc") || r[0].starts_with("/sys") || r[0].starts_with("/dev")) << r[0];
        EXPECT_NE(r[3], "");
    }
    for (const Row& r : rows)
        std::printf("row: %s | %s | %s | %s | %s | %s | %s | %s | %s\n", r[0].c_str(), r[1].c_str(), r[2].c_str(),
                    r[3].c_str(), r[4].c_str(), r[5].c_str(), r[6].c_str(), r[7].c_str(), r[8].c_str());
}

}  // namespace
}  // namespace vantrel::testing
