// The checked readers: unaligned reads, reads at the very end, offsets near the
// top of the range, texts without their NUL, and the list form.
#include "GameImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(GameImage, ReadsAtAnyAlignmentAndNeverPastTheEnd)
{
    std::vector<uint8_t> bytes = {0x00, 0x78, 0x56, 0x34, 0x12, 0xAA, 0x00, 0x00, 0x80, 0x3F};
    const GameImage image(bytes.data(), bytes.size());
    uint32_t word = 0;
    EXPECT_TRUE(image.Read(1, word));
    EXPECT_EQ(word, 0x12345678u);
    float one = 0;
    EXPECT_TRUE(image.Read(6, one));
    EXPECT_EQ(one, 1.0f);
    EXPECT_FALSE(image.Read(7, word));
    EXPECT_FALSE(image.Read(UINT64_MAX - 1, word));
    EXPECT_FALSE(image.Contains(4, UINT64_MAX));
    EXPECT_TRUE(image.Contains(10, 0));
    EXPECT_FALSE(image.Contains(11, 0));
    EXPECT_EQ(image.At(9, 1), bytes.data() + 9);
    EXPECT_EQ(image.At(9, 2), nullptr);

    EXPECT_TRUE(image.Write<uint16_t>(3, 0xBEEF));
    EXPECT_EQ(bytes[3], 0xEF);
    EXPECT_EQ(bytes[4], 0xBE);
    EXPECT_FALSE(image.Write<uint32_t>(8, 0));
    EXPECT_EQ(bytes[8], 0x80);
}

TEST(GameImage, TextsMustEndInsideTheImage)
{
    std::vector<uint8_t> bytes = {'F', 'O', 'R', 'M', 'a', 'b', 0, 'c', 'd'};
    const GameImage image(bytes.data(), bytes.size());
    const char* text = "unchanged";
    EXPECT_TRUE(image.Text(0, text)); // 0 means none, never the first byte
    EXPECT_EQ(text, nullptr);
    EXPECT_TRUE(image.Text(4, text));
    EXPECT_STREQ(text, "ab");
    EXPECT_TRUE(image.Text(6, text));
    EXPECT_STREQ(text, "");
    EXPECT_FALSE(image.Text(7, text)); // "cd" runs into the end
    EXPECT_FALSE(image.Text(9, text));
    EXPECT_FALSE(image.Text(UINT32_MAX, text));
    EXPECT_FALSE(GameImage().Text(4, text));
}

TEST(ChunkBody, ReadsStayInsideTheBodyAndTheListMustFit)
{
    std::vector<uint8_t> bytes(32, 0);
    bytes[12] = 2;   // list count at body offset 0
    bytes[16] = 28;  // entry 0
    bytes[24] = 0xEE; // first byte after the body
    const GameImage image(bytes.data(), bytes.size());
    const ChunkBody body(image, 0, 12, 12);
    uint32_t value = 0;
    EXPECT_TRUE(body.Read(8, value));
    EXPECT_FALSE(body.Read(9, value)); // inside the image, but past the body
    uint32_t count = 0;
    EXPECT_TRUE(body.ListCount(count));
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(body.ListEntry(0, value));
    EXPECT_EQ(value, 28u);
    EXPECT_FALSE(body.ListEntry(2, value));

    bytes[12] = 3;
    EXPECT_FALSE(body.ListCount(count));
    EXPECT_EQ(count, 0u);
    bytes[12] = 0;
    bytes[15] = 0x40; // 0x40000000 entries: the byte count does not wrap
    EXPECT_FALSE(body.ListCount(count));
}

} // namespace
