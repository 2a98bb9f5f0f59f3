// The string table: entries resolve to their texts in the image; an entry that
// is not a whole string inside the file is damage for both walks.
#include "DataTestSupport.h"

#include "StringTable.h"

#include <gmock/gmock.h>

using testing::HasSubstr;

namespace {

using StringTableTest = GameDataTest;

TEST_F(StringTableTest, EntriesResolveToTheirTextsAndEmptySlotsToNull)
{
    DataFile file;
    file.StringTable({"alpha", "", "gamma \xC3\xA9"});
    std::vector<uint8_t> bytes = file.Bytes();
    PutU32(bytes, 8 + 8 + 4 + 4, 0); // entry 1 becomes an empty slot
    const Image image(bytes);
    EXPECT_TRUE(ReadHeaderChunks(image.Base(), image.Size()));
    EXPECT_EQ(progress.text, "ID_STRG\n");
    ASSERT_EQ(StringTable_Count(), 3u);
    EXPECT_STREQ(StringTable_Get(0), "alpha");
    EXPECT_EQ(StringTable_Get(1), nullptr);
    EXPECT_STREQ(StringTable_Get(2), "gamma \xC3\xA9");
    EXPECT_EQ(StringTable_Get(3), nullptr);
    // The texts are the image's own bytes, not copies.
    EXPECT_GE(StringTable_Get(0), reinterpret_cast<const char*>(image.Base()));
    EXPECT_LT(StringTable_Get(0), reinterpret_cast<const char*>(image.Base() + image.Size()));
}

TEST_F(StringTableTest, DamagedEntriesFailBothWalks)
{
    const std::vector<uint8_t> good = DataFile().StringTable({"abc", "de"}).Bytes();
    // Body at 16: count, two offsets, then {3, "abc\0"} at 28 and {2, "de\0"} at 36.
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
    };
    const Case cases[] = {
        {"offset outside the file", 20, 5000},
        {"length word past the end", 24, static_cast<uint32_t>(good.size() - 2)},
        {"length longer than the text", 28, 4},
        {"length reaching past the file", 36, 0xFFFFFFF0u},
        {"count larger than the chunk", 16, 0x10000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        debug.text.clear();
        std::vector<uint8_t> bytes = good;
        PutU32(bytes, c.at, c.value);
        const Image image(bytes);
        EXPECT_FALSE(ReadHeaderChunks(image.Base(), image.Size()));
        EXPECT_EQ(debug.text, ""); // the pre-pass is quiet: the main loop reports
        EXPECT_FALSE(ProcessChunks(image.Base(), image.Size()));
        EXPECT_THAT(debug.text, HasSubstr("Corrupt game data: chunk STRG at offset 8: "));
    }
}

} // namespace
