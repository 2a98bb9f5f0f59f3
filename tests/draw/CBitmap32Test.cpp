// 32-bit bitmaps: constructors, the conversions from bitmap objects, gradients
// against hand values, and the pixel operations.
#include "CBitmap32.h"

#include "MemoryManager.h"
#include "TBitmap.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Rows follow each other without padding, so the index is y * width + x. Coordinates are not
// checked: the caller keeps them inside a valid bitmap.
uint32_t At(const CBitmap32& b, int32_t x, int32_t y)
{
    return b.Pixels()[y * b.GetWidth() + x];
}

TEST(CBitmap32Test, ColourBitmapsHoldRedFirst)
{
    // A width of 0 is raised to 1, so the bitmap is valid and holds 1 * 5 pixels of 4 bytes, 20 in
    // all.
    CBitmap32 red(0, 5, 0x0000FF);
    EXPECT_TRUE(red.IsValid());
    EXPECT_EQ(red.GetWidth(), 1);
    EXPECT_EQ(red.GetHeight(), 5);
    EXPECT_EQ(red.GetData().byteSize, 20);
    EXPECT_EQ(At(red, 0, 4), 0xFF0000FFu);
    // The top byte of the colour is replaced by full alpha.
    CBitmap32 blue(2, 2, 0x12FF0000);
    EXPECT_EQ(At(blue, 1, 1), 0xFFFF0000u);
}

TEST(CBitmap32Test, BitmapObjectsKeepTheSourceByteOrder)
{
    TBitmap rgb;
    rgb.SetPixelFormat(kPixelFormat24);
    rgb.SetWidth(2);
    rgb.SetHeight(1);
    uint8_t* pixels = rgb.Lock(0, nullptr, nullptr);
    const uint8_t bytes[6] = {10, 20, 30, 1, 2, 3};
    std::memcpy(pixels, bytes, 6);
    CBitmap32 opaque(&rgb, false, false);
    ASSERT_TRUE(opaque.IsValid());
    // The first byte of a pixel becomes the lowest of the word: 10, 20, 30 gives 0A, 14, 1E from
    // the low end, with full alpha on top.
    EXPECT_EQ(At(opaque, 0, 0), 0xFF1E140Au);
    EXPECT_EQ(At(opaque, 1, 0), 0xFF030201u);

    TBitmap rgba;
    rgba.SetWidth(1);
    rgba.SetHeight(1);
    const uint8_t pixel[4] = {10, 20, 30, 40};
    std::memcpy(rgba.Lock(0, nullptr, nullptr), pixel, 4);
    // Without the fourth argument the stored alpha of 40 is replaced by 0xFF; with it, as on the
    // next line, 40 stays as 0x28.
    EXPECT_EQ(At(CBitmap32(&rgba, false, false), 0, 0), 0xFF1E140Au);
    EXPECT_EQ(At(CBitmap32(&rgba, false, false, true), 0, 0), 0x281E140Au);
    // Alpha is kept only from 32-bit objects; other formats give invalid bitmaps.
    EXPECT_FALSE(CBitmap32(&rgb, false, false, true).IsValid());
    TBitmap grey;
    grey.SetPixelFormat(kPixelFormat8);
    grey.SetWidth(1);
    grey.SetHeight(1);
    EXPECT_FALSE(CBitmap32(&grey, false, false).IsValid());
}

TEST(CBitmap32Test, CopiesAndSubRectangles)
{
    CBitmap32 source(4, 3, 0);
    // Each pixel carries its own index in the low byte, so a copied pixel tells where it came
    // from.
    for (int i = 0; i < 12; ++i)
        source.Pixels()[i] = 0xFF000000u | static_cast<uint32_t>(i);
    CBitmap32 copy(source);
    EXPECT_NE(copy.Pixels(), source.Pixels());
    EXPECT_EQ(At(copy, 3, 2), 0xFF00000Bu);
    // The arguments are left, top, width and height. The part's (0, 0) is source (1, 1), index 1 *
    // 4 + 1 = 5, and its (2, 1) is source (3, 2), index 11, which touches the source's far corner
    // and still fits.
    CBitmap32 part(source, 1, 1, 3, 2);
    ASSERT_TRUE(part.IsValid());
    EXPECT_EQ(At(part, 0, 0), 0xFF000005u);
    EXPECT_EQ(At(part, 2, 1), 0xFF00000Bu);
    // Rectangles that do not fit, or with a negative corner or size, are invalid.
    const int32_t bad[][4] = {{2, 0, 3, 1}, {0, 2, 1, 2}, {-1, 0, 2, 2}, {0, -1, 2, 2}, {1, 1, -1, 1}, {1, 1, 1, -2}};
    for (const auto& r : bad)
        EXPECT_FALSE(CBitmap32(source, r[0], r[1], r[2], r[3]).IsValid()) << r[0] << " " << r[1] << " " << r[2];
    // A rectangle cannot be cut from a bitmap that has no pixels, even if its numbers are in
    // order.
    CBitmap32 invalid;
    EXPECT_FALSE(CBitmap32(invalid, 0, 0, 1, 1).IsValid());
    CBitmap32 assigned(1, 1, 0);
    // Assign replaces the size as well as the pixels: 1 x 1 becomes 4 x 3.
    assigned.Assign(source);
    EXPECT_EQ(assigned.GetWidth(), 4);
    EXPECT_EQ(At(assigned, 1, 0), 0xFF000001u);
}

// Gradients from black to red (255) on 8 x 4; each row of the table is the red
// channel of one row of pixels.
TEST(CBitmap32Test, GradientsAgainstHandValues)
{
    // The share is x / 8, not x / 7, so the end colour is never reached: x = 1 gives 31.875,
    // rounded to 32, and x = 7 gives 223.125, rounded to 223.
    const std::vector<std::vector<int>> horizontal(4, {0, 32, 64, 96, 128, 159, 191, 223});
    const std::vector<std::vector<int>> vertical = {
        {0, 0, 0, 0, 0, 0, 0, 0}, {64, 64, 64, 64, 64, 64, 64, 64},
        {128, 128, 128, 128, 128, 128, 128, 128}, {191, 191, 191, 191, 191, 191, 191, 191}};
    // One pixel in from the border is already half way, 127.5 rounded to 128, and 4 rows leave no
    // pixel deeper than that.
    const std::vector<std::vector<int>> rectangle = {
        {0, 0, 0, 0, 0, 0, 0, 0}, {0, 128, 128, 128, 128, 128, 128, 0},
        {0, 128, 128, 128, 128, 128, 128, 0}, {0, 0, 0, 0, 0, 0, 0, 0}};
    const std::vector<std::vector<int>> ellipse = {
        {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 128, 0, 0, 0},
        {0, 128, 128, 128, 128, 128, 128, 0}, {0, 0, 0, 0, 0, 0, 0, 0}};
    // The share climbs by quarters to the middle and falls back the same way, so both middle
    // columns hold 191 and both edges 0.
    const std::vector<std::vector<int>> hMirror(4, {0, 64, 128, 191, 191, 128, 64, 0});
    const std::vector<std::vector<int>> vMirror = {
        {0, 0, 0, 0, 0, 0, 0, 0}, {128, 128, 128, 128, 128, 128, 128, 128},
        {128, 128, 128, 128, 128, 128, 128, 128}, {0, 0, 0, 0, 0, 0, 0, 0}};
    const std::vector<std::vector<int>> none(4, std::vector<int>(8, 0));
    // The position in this array is the gradient kind passed to the constructor, so the order
    // matters. Kind 6 is no gradient and stays at the start colour.
    const std::vector<std::vector<int>>* tables[] = {&horizontal, &vertical, &rectangle, &ellipse,
                                                     &hMirror, &vMirror, &none};
    for (int kind = 0; kind < 7; ++kind) {
        CBitmap32 gradient(8, 4, 0x000000, 0x0000FF, kind);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x) {
                const uint32_t expected = 0xFF000000u | static_cast<uint32_t>((*tables[kind])[y][x]);
                EXPECT_EQ(At(gradient, x, y), expected) << "kind " << kind << " at " << x << "," << y;
            }
        }
    }
    // The other two channels follow their own colours (here green and blue, 0 to 200).
    CBitmap32 mixed(2, 1, 0xC80000, 0x00C800, kGradientHorizontal);
    // x = 1 of 2 is half way: blue falls from 200 to 100 while green climbs from 0 to 100, and 100
    // is 0x64.
    EXPECT_EQ(At(mixed, 1, 0), 0xFF646400u);
}

TEST(CBitmap32Test, RemoveBackgroundBleedsAndSmooths)
{
    // Magenta background (bottom-left) around one opaque green pixel.
    const uint32_t magenta = 0xFFFF00FF;
    const uint32_t green = 0xFF00FF00;
    CBitmap32 bitmap(3, 3, 0);
    for (int i = 0; i < 9; ++i)
        bitmap.Pixels()[i] = magenta;
    bitmap.Pixels()[4] = green;
    // Pixels of the background colour lose their alpha but keep their colour, unless an opaque
    // neighbour lends them its own. That keeps the magenta from bleeding into the green when the
    // image is filtered.
    bitmap.RemoveBackground();
    EXPECT_EQ(At(bitmap, 1, 1), green);
    // The centre's neighbours take its colour; the corners keep theirs, as a pixel
    // that took a colour still counts as transparent.
    EXPECT_EQ(At(bitmap, 1, 0), 0x0000FF00u);
    EXPECT_EQ(At(bitmap, 0, 1), 0x0000FF00u);
    EXPECT_EQ(At(bitmap, 0, 0), 0x00FF00FFu);
    EXPECT_EQ(At(bitmap, 2, 2), 0x00FF00FFu);

    // SmoothEdges: an opaque pixel with two transparent neighbours drops to 191.
    CBitmap32 edge(3, 1, 0);
    edge.Pixels()[0] = 0x00000000;
    edge.Pixels()[1] = 0xFF112233;
    edge.Pixels()[2] = 0x00000000;
    edge.SmoothEdges();
    // Each transparent neighbour takes off 32: 255 - 2 * 32 = 191, which is 0xBF. The colour bytes
    // stay.
    EXPECT_EQ(At(edge, 1, 0), 0xBF112233u);
    // A pixel lowered to 0 counts as transparent when it is visited.
    CBitmap32 chain(3, 1, 0);
    chain.Pixels()[0] = 0x00000000;
    chain.Pixels()[1] = 0x20000000;
    chain.Pixels()[2] = 0xFF000000;
    // The pass works in place from left to right. Pixel 1 falls from 32 to 0 because of pixel 0,
    // and pixel 2 then sees a transparent neighbour and falls from 255 to 223, 0xDF. Working from
    // a copy would leave pixel 2 at 255.
    chain.SmoothEdges();
    EXPECT_EQ(At(chain, 1, 0), 0x00000000u);
    EXPECT_EQ(At(chain, 2, 0), 0xDF000000u);
}

TEST(CBitmap32Test, AlphaFromAnotherBitmap)
{
    CBitmap32 bitmap(3, 2, 0x123456);
    CBitmap32 white(3, 2, 0xFFFFFF);
    bitmap.SetAlphaFromBitmap(&white);
    EXPECT_EQ(At(bitmap, 2, 1), 0xFF123456u);
    CBitmap32 black(3, 2, 0x000000);
    // Black gives alpha 0 and the bitmap's own colour survives, so a later mask could show it
    // again.
    bitmap.SetAlphaFromBitmap(&black);
    EXPECT_EQ(At(bitmap, 2, 1), 0x00123456u);
    // Only the common area changes; (r + g + b) / 3 with integer division.
    CBitmap32 target(3, 2, 0xFFFFFF);
    CBitmap32 small(2, 1, 0x0A0B0C); // (12 + 11 + 10) / 3 = 11
    target.SetAlphaFromBitmap(&small);
    EXPECT_EQ(At(target, 1, 0), 0x0BFFFFFFu);
    EXPECT_EQ(At(target, 2, 0), 0xFFFFFFFFu);
    EXPECT_EQ(At(target, 0, 1), 0xFFFFFFFFu);
    // A null mask is accepted; getting past the call is the whole check.
    target.SetAlphaFromBitmap(nullptr);
}

TEST(CBitmap32Test, OpaqueBoundsAndResize)
{
    CBitmap32 empty(10, 10, 0);
    std::fill_n(empty.Pixels(), 100, 0x00FFFFFFu);
    int32_t* bounds = empty.GetOpaqueBounds();
    // With no pixel of any alpha the box stays inverted, left 9 above right 0, which is how a
    // caller can tell that nothing was found.
    EXPECT_EQ(std::vector<int32_t>(bounds, bounds + 4), (std::vector<int32_t>{9, 9, 0, 0}));
    // The four numbers come in an allocated array that the caller frees, also when the bitmap is
    // invalid.
    MEM_FREE(bounds);
    // An alpha of 1 is enough to count. The two pixels lie at (2, 3) and (5, 7), and the right and
    // bottom edges are inclusive.
    empty.Pixels()[3 * 10 + 2] = 0x01000000;
    empty.Pixels()[7 * 10 + 5] = 0xFF000000;
    bounds = empty.GetOpaqueBounds();
    EXPECT_EQ(std::vector<int32_t>(bounds, bounds + 4), (std::vector<int32_t>{2, 3, 5, 7}));
    MEM_FREE(bounds);
    bounds = CBitmap32().GetOpaqueBounds();
    EXPECT_EQ(std::vector<int32_t>(bounds, bounds + 4), (std::vector<int32_t>{0, 0, 0, 0}));
    MEM_FREE(bounds);

    CBitmap32 four(4, 4, 0);
    for (int i = 0; i < 16; ++i)
        four.Pixels()[i] = static_cast<uint32_t>(i);
    // Picks the nearest source pixel without blending: columns 0 and 2 of rows 0 and 2.
    four.Resize(2, 2);
    EXPECT_EQ(four.GetData().byteSize, 16);
    EXPECT_EQ(std::vector<uint32_t>(four.Pixels(), four.Pixels() + 4), (std::vector<uint32_t>{0, 2, 8, 10}));
    // Enlarging repeats pixels: the columns are x * 2 / 3 rounded down, so 0, 0, 1 of the row 0,
    // 2.
    four.Resize(3, 1);
    EXPECT_EQ(std::vector<uint32_t>(four.Pixels(), four.Pixels() + 3), (std::vector<uint32_t>{0, 0, 2}));
}

TEST(CBitmap32Test, CreateTBitmapWritesTheWordsLowByteFirst)
{
    CBitmap32 bitmap(2, 1, 0);
    bitmap.Pixels()[0] = 0x44332211;
    bitmap.Pixels()[1] = 0x88776655;
    std::unique_ptr<TBitmap> object(bitmap.CreateTBitmap());
    ASSERT_TRUE(object);
    EXPECT_EQ(object->GetPixelFormat(), kPixelFormat32);
    EXPECT_EQ(object->GetWidth(), 2);
    const uint8_t* pixels = object->Lock(0, nullptr, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 8), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    EXPECT_EQ(CBitmap32().CreateTBitmap(), nullptr);
    // Round trip with alpha.
    CBitmap32 back(object.get(), false, false, true);
    EXPECT_EQ(At(back, 1, 0), 0x88776655u);
}

} // namespace
