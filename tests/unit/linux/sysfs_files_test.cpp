#include "platform/linux/sysfs_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vantrel::linuxdev::sysfs {
namespace {

namespace fs = std::filesystem;

class SysfsFilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "vantrel-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = fs::canonical(pattern);
        fs::create_directories(root / "a" / "b" / "c");
        fs::create_directories(root / "links");
    }
    void TearDown() override { fs::remove_all(root); }

    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(root / name, std::ios::binary) << text;
    }

    fs::path root;
};

// canonical() is the oracle: a link read once and walked by name must land
// where the kernel's own resolution does.
TEST_F(SysfsFilesTest, ResolveAgreesWithCanonical)
{
    write("a/f", "x");
    const std::string targets[] = {
        "../a/b/c", "../a/b/c/", "../a/./b//c", "../a/b/c/..", "../a/b/.", ".", "..",
        "../../../../../../../../../../..", "../a/f", (root / "a" / "b").string(),
    };
    int n = 0;
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        const fs::path link = root / "links" / std::to_string(n++);
        fs::create_symlink(target, link);
        EXPECT_EQ(resolve(link.string()), fs::canonical(link).string());
    }
    // Not links: the long way gives the same; nothing there gives nothing.
    EXPECT_EQ(resolve((root / "a" / "b").string()), (root / "a" / "b").string());
    EXPECT_EQ(resolve((root / "links" / ".." / "a").string()), (root / "a").string());
    EXPECT_EQ(resolve((root / "missing").string()), std::nullopt);
}

TEST_F(SysfsFilesTest, AttributeIsItsFirstLineTrimmed)
{
    struct Case {
        const char* content;
        const char* expected;
    };
    const Case cases[] = {
        {"ata\n", "ata"}, {"  0x01018a \t\r\nsecond\n", "0x01018a"}, {"no newline", "no newline"},
        {"", ""},         {" \t\n", ""},                              {"\nsecond", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        write("attr", c.content);
        EXPECT_EQ(readAttribute((root / "attr").string()), c.expected);
    }
    EXPECT_EQ(readAttribute((root / "a").string()), "");  // a folder
    EXPECT_EQ(readAttribute((root / "missing").string()), "");
}

}  // namespace
}  // namespace vantrel::linuxdev::sysfs
