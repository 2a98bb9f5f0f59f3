// How a URL is tidied before the opener gets it, and the wide units the
// unicode digests cover.
#include "UrlText.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlText, BackslashesTurnAndSlashRunsShrinkExceptAfterAColon)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"http://x//a\\b?q=1;rm -rf &", "http://x/a/b?q=1;rm -rf &"},
        {"https://example.org/a", "https://example.org/a"},
        {"http:///x", "http://x"},
        {"//server/share", "/server/share"},
        {"mailto:a@b", "mailto:a@b"},
        {"a\\\\b", "a/b"},
        {"x:////y", "x://y"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Url_Normalise(c.in), c.out) << c.in;
}

TEST(UrlText, WideUnitsAreLittleEndianLowWordThenHighWord)
{
    EXPECT_EQ(WideUnitBytes("a"), (std::vector<uint8_t>{0x61, 0x00}));
    // The value is split as 0x0001F600, low word F600 and then 0001, and not into a UTF-16
    // surrogate pair.
    EXPECT_EQ(WideUnitBytes("\xF0\x9F\x98\x80"), (std::vector<uint8_t>{0x00, 0xF6, 0x01, 0x00})); // U+1F600
    EXPECT_EQ(WideUnitBytes("\xC3\xA9\xE2\x82\xAC"), (std::vector<uint8_t>{0xE9, 0x00, 0xAC, 0x20}));
    EXPECT_TRUE(WideUnitBytes("").empty());
    EXPECT_TRUE(WideUnitBytes(nullptr).empty());
}

} // namespace
