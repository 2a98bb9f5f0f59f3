// Colour conversions: the hue, saturation and value table, HSV to RGB, mixing.
#include "ColourHelpers.h"

#include <gtest/gtest.h>

namespace {

TEST(ColourHelpersTest, HueSaturationValueTable)
{
    struct Case {
        uint32_t colour;
        float h, s, v;
    };
    const Case cases[] = {
        {0x0000FF, 0.0f, 255.0f, 255.0f},  // red
        {0x00FF00, 85.0f, 255.0f, 255.0f}, // green
        {0xFF0000, 170.0f, 255.0f, 255.0f}, // blue
        {0x00FFFF, 42.5f, 255.0f, 255.0f}, // yellow: red tested first
        {0x808080, 0.0f, 0.0f, 128.0f},    // grey
        {0x000000, 0.0f, 0.0f, 0.0f},
        {0xFF00FF, 212.5f, 255.0f, 255.0f}, // magenta: the red formula, -60 + 360 = 300 degrees
    };
    for (const Case& c : cases) {
        const HSVColour hsv = ColourToHSV(c.colour);
        EXPECT_FLOAT_EQ(hsv.h, c.h) << std::hex << c.colour;
        EXPECT_FLOAT_EQ(hsv.s, c.s) << std::hex << c.colour;
        EXPECT_FLOAT_EQ(hsv.v, c.v) << std::hex << c.colour;
    }
    // The top byte is ignored.
    EXPECT_FLOAT_EQ(ColourToHSV(0xFF0000FF).s, 255.0f);
}

TEST(ColourHelpersTest, MakeColourHSV)
{
    EXPECT_EQ(MakeColourHSV(ColourClamp(0, 0, 255)), 16777215u);
    EXPECT_EQ(MakeColourHSV(ColourClamp(255, 255, 255)), 0x0000FFu); // hue 255 is 360, then 0
    EXPECT_EQ(MakeColourHSV(ColourClamp(85, 255, 255)), 0x00FF00u);
    EXPECT_EQ(MakeColourHSV(ColourClamp(170, 255, 255)), 0xFF0000u);
    EXPECT_EQ(MakeColourHSV(ColourClamp(-40, 900, 300)), 0x0000FFu); // clamped to (0, 255, 255)
    EXPECT_EQ(MakeColourHSV(ColourClamp(0, 0, 128)), 0x808080u);
    // Round trips through the byte grid.
    for (uint32_t colour : {0x123456u, 0xFEDCBAu, 0x00FFFFu, 0x7F007Fu}) {
        const HSVColour hsv = ColourToHSV(colour);
        EXPECT_EQ(MakeColourHSV(hsv), colour) << std::hex << colour;
    }
    const HSVColour clamped = ColourClamp(-1.0f, 256.0f, 12.5f);
    EXPECT_EQ(clamped.h, 0.0f);
    EXPECT_EQ(clamped.s, 255.0f);
    EXPECT_EQ(clamped.v, 12.5f);
}

TEST(ColourHelpersTest, MergeAndTriples)
{
    EXPECT_EQ(MergeColour(0x000000, 0xFFFFFF, 0.5f), 0x808080u); // 127.5 rounds to even
    EXPECT_EQ(MergeColour(0x000000, 0x010101, 0.5f), 0x000000u); // 0.5 rounds to even 0
    EXPECT_EQ(MergeColour(0x0000FF, 0xFF0000, 0.0f), 0x0000FFu);
    EXPECT_EQ(MergeColour(0x0000FF, 0xFF0000, 1.0f), 0xFF0000u);
    // Extrapolation keeps the low 8 bits: 300 gives 44 and -100 gives 156.
    EXPECT_EQ(MergeColour(0x000064, 0x0000C8, 2.0f), 44u);
    EXPECT_EQ(MergeColour(0x000064, 0x000000, 2.0f), 156u);
    EXPECT_EQ(MergeColour(0xFF000000, 0x00000000, 0.0f), 0u); // top byte 0 on output

    ColourTriple triple;
    RGB_Set(&triple, 1, 2, 3);
    EXPECT_EQ(triple.blue, 3);
    EXPECT_EQ(triple.red, 1);
    EXPECT_EQ(RGB_ToColour(triple), 0x030201u);
    EXPECT_EQ(Colour_Lerp(0x000000, 0x0000FF, 0.5), 0x000080u);
}

} // namespace
