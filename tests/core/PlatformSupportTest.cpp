/*
 * Checks the platform helpers that round up to a power of two, convert dialog text in place and
 * read environment variables. The text conversion depends on the global Format2Game, so its test
 * sets the flag before each group of calls and leaves it false at the end.
 */
#include "MemoryManager.h"
#include "PlatformSupport.h"
#include "RunnerHooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(PlatformSupport, NextPowerOfTwo)
{
    // Zero stays zero and exact powers stay as they are. The largest inputs round to 0x80000000,
    // the highest power that 32 bits can hold.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 0}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {64, 64}, {65, 128}, {0x40000001u, 0x80000000u}, {0x80000000u, 0x80000000u},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(NextPowerOfTwo(in), out) << in;
}

TEST(PlatformSupport, ConvertDialogText)
{
    struct Case {
        const char* in;
        const char* out;
        // Counts characters after conversion, not bytes: the text with the two-byte C3 A9 sequence
        // has six bytes and gives 5.
        int count;
    };
    const Case cases[] = {
        {"a#b", "a\nb", 3},
        {"a\\#b", "a#b", 3},
        {"##", "\n\n", 2},
        {"\\", "\\", 1},
        {"caf\xC3\xA9#", "caf\xC3\xA9\n", 5},
        {"", "", 0},
    };
    Format2Game = false;
    for (const Case& c : cases) {
        // The conversion writes into its argument, so it needs a mutable copy of the literal.
        std::string text = c.in;
        EXPECT_EQ(ConvertDialogText(text.data()), c.count) << c.in;
        EXPECT_STREQ(text.c_str(), c.out);
    }
    EXPECT_EQ(ConvertDialogText(nullptr), 0);

    Format2Game = true;
    std::string untouched = "x#\xC3\xA9";
    // The count is still taken when the text is left alone: x, # and one two-byte character make
    // 3.
    EXPECT_EQ(ConvertDialogText(untouched.data()), 3);
    EXPECT_EQ(untouched, "x#\xC3\xA9");
    Format2Game = false;
}

TEST(PlatformSupport, EnvironmentVariableComesBackAsOwnedCopy)
{
    setenv("SPRINDLE_TEST_VARIABLE", "caf\xC3\xA9", 1);
    char* value = GetEnvironmentVariableUTF8("SPRINDLE_TEST_VARIABLE");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "caf\xC3\xA9");
    MEM_FREE(value);
    unsetenv("SPRINDLE_TEST_VARIABLE");
    EXPECT_EQ(GetEnvironmentVariableUTF8("SPRINDLE_TEST_VARIABLE"), nullptr);
    EXPECT_FALSE(Platform_VertexDataNeedsFixup());
}

} // namespace
