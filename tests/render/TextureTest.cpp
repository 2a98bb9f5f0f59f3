// Texture objects and pages on a real OpenGL context: the border copy, texel sizes,
// slot reuse, CPU mip chains against an independent box filter, "RAW " and PNG
// sources (damaged ones refused), flushes, the stages and the target stack.
#include "RenderTestSupport.h"

#include "Console.h"
#include "GPUTexture.h"
#include "MemoryManager.h"
#include "PNGImage.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "TPageEntryHandles.h"
#include "TargetStack.h"
#include "TextureCodec.h"
#include "TexturePage.h"
#include "TextureStages.h"

#include <gmock/gmock.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using ::testing::HasSubstr;

// One expected mip level: a Pattern image of width x height, halved level times, must measure
// levelWidth x levelHeight and have this CRC-32 over its packed four-byte texels.
struct MipCase {
    int32_t width, height, mipLimit, level, levelWidth, levelHeight;
    uint32_t crc;
};

// Both halves of the mip test read these rows. The GPU half also counts them: it needs seven rows
// for 1x64 and three for 256x256, one for each level it expects.
constexpr MipCase kMipCases[] = {
#include "mip_cases.inc"
};

// Four bytes a texel, row by row: texel (0,0) is 0, 61, 122, 183 and texel (1,0) is 7, 68, 129,
// 190. The x * y term keeps rows from being shifted copies of each other. The CRCs in the mip
// table depend on this formula, so changing it invalidates them.
std::vector<uint8_t> Pattern(int32_t w, int32_t h)
{
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < 4; ++c)
                out.push_back(static_cast<uint8_t>((x * 7 + y * 13 + c * 61 + (x * y) % 17) & 255));
    return out;
}

uint32_t Crc(const uint8_t* data, size_t size)
{
    return static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(size)));
}

// A memory-manager copy: a texture owns source bytes from outside the game data.
uint8_t* Owned(const std::vector<uint8_t>& bytes)
{
    // The block has exactly the source's length, so a cut source really ends at its last byte.
    auto* copy = static_cast<uint8_t*>(MEM_ALLOC(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    return copy;
}

// Builds a 16-byte header, "RAW " and three little-endian words, then the pixel bytes. pixelBytes
// is not derived from w and h, so a caller can make the header and the data disagree. A width of
// 300 is stored as 2C 01 00 00.
std::vector<uint8_t> RawBlock(uint32_t w, uint32_t h, uint32_t bits, size_t pixelBytes)
{
    std::vector<uint8_t> block = {'R', 'A', 'W', ' '};
    for (uint32_t word : {w, h, bits})
        for (int i = 0; i < 4; ++i)
            block.push_back(static_cast<uint8_t>(word >> (8 * i)));
    // The values wrap at 256: 3, 32, 61 and so on, with byte 9 being 264 - 256 = 8.
    for (size_t i = 0; i < pixelBytes; ++i)
        block.push_back(static_cast<uint8_t>(i * 29 + 3));
    return block;
}

// A file that cannot be opened gives an empty vector rather than an error, so the caller has to
// check the size.
std::vector<uint8_t> ReadSourceFile(const std::string& path)
{
    std::ifstream in(std::string(ENGINE_SOURCE_DIR) + "/" + path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class TextureTest : public GLRenderTest {
protected:
    void SetUp() override
    {
        GLRenderTest::SetUp();
        // A skip raised in the base SetUp only returns from that function; without this check the
        // code below would go on without a context.
        if (IsSkipped())
            return;
        // PNG pages are decoded through this global table, so it is filled before a test can
        // create one.
        TextureCodec = TextureImageCodec{&ReadPNGFromMemory, &GetPNGSize, &PNG_FreeImage, nullptr};
        // A fatal failure here keeps the test body from running, but TearDown still runs.
        ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 64, 0));
    }

    void TearDown() override
    {
        // Pages and handles go first, while the base fixture has not yet been torn down.
        GR_Texture_FreeAll();
        TPageEntryHandles_Clear();
        GLRenderTest::TearDown();
        // The table is global, so it is emptied to keep these functions from carrying over into
        // the next test.
        TextureCodec = TextureImageCodec{};
    }

    // The texture's level 0 as the GPU holds it.
    std::vector<uint8_t> Texels(GPUTexture* texture)
    {
        // A new or flushed texture may have nothing on the GPU yet, so it is prepared before its
        // object is asked for.
        GPUTexture_Prepare(texture, true, -1);
        GPUTextureObject* object = GPUTexture_Object(texture);
        // No object gives an empty vector, which the callers' size or content comparisons then
        // report.
        if (!object)
            return {};
        // The size comes from the GPU object, not from the source image: a 300x200 image stored as
        // 512x256 reads back as 524,288 bytes.
        const GPUTextureDesc desc = device.TextureDesc(object);
        std::vector<uint8_t> out(static_cast<size_t>(desc.width) * static_cast<size_t>(desc.height) * 4);
        EXPECT_TRUE(device.ReadTexture(object, 0, 0, desc.width, desc.height, out.data()));
        return out;
    }

    // Asks OpenGL itself which texture is bound, so the answer does not rest on the engine's own
    // record of its stages.
    GLuint BoundName(int32_t stage)
    {
        GLint name = 0;
        // The binding query answers for the active unit only, so that unit is selected first. Unit
        // 0 is active afterwards, whichever was before.
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        glActiveTexture(GL_TEXTURE0);
        return static_cast<GLuint>(name);
    }
};

TEST_F(TextureTest, PixelsGetAPowerOfTwoTextureWithAOneTexelBorder)
{
    const std::vector<uint8_t> image = Pattern(300, 200);
    const int32_t page = GR_Texture_CreateFromPixels(300, 200, image.data(), image.size());
    GPUTexture* texture = GR_Texture_GetTexture(page);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 512);
    EXPECT_EQ(texture->height, 256);
    const std::vector<uint8_t> texels = Texels(texture);
    // Fatal, because the lambda below indexes the bytes without a bounds check.
    ASSERT_EQ(texels.size(), 512u * 256u * 4u);
    // pitch is in texels: the stored image has rows of 512, the source rows of 300. Texel (300, 1)
    // of the stored one starts at byte (512 + 300) * 4 = 3248.
    auto at = [&](const std::vector<uint8_t>& p, int32_t pitch, int32_t x, int32_t y) {
        uint32_t v = 0;
        std::memcpy(&v, p.data() + (static_cast<size_t>(y) * pitch + x) * 4, 4);
        return v;
    };
    for (int32_t y = 0; y < 200; ++y) {
        for (int32_t x = 0; x < 300; ++x)
            ASSERT_EQ(at(texels, 512, x, y), at(image, 300, x, y)) << x << "," << y;
        // Column 300 repeats column 299, so filtering at the image's right edge meets the same
        // colour instead of the zero filler that starts at column 301.
        ASSERT_EQ(at(texels, 512, 300, y), at(image, 300, 299, y)) << "row " << y;
        ASSERT_EQ(at(texels, 512, 301, y), 0u) << "row " << y;
    }
    for (int32_t x = 0; x < 300; ++x) {
        ASSERT_EQ(at(texels, 512, x, 200), at(image, 300, x, 199)) << "column " << x;
        ASSERT_EQ(at(texels, 512, x, 201), 0u) << "column " << x;
    }
    // The corner of the border lies outside both loops above, so it is checked by itself.
    EXPECT_EQ(at(texels, 512, 300, 200), at(image, 300, 299, 199));
}

TEST_F(TextureTest, PageSizesTexelSizesAndSlots)
{
    const std::vector<uint8_t> image(100 * 60 * 4, 0x80);
    const int32_t page = GR_Texture_CreateFromPixels(100, 60, image.data(), image.size());
    const TexturePage* record = GR_Texture_Get(page);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->width, 100);
    EXPECT_EQ(record->height, 60);
    // Texel sizes follow the padded 128x64 texture, not the 100x60 image. Powers of two are exact
    // in a float, so plain equality holds.
    EXPECT_EQ(record->texelWidth, 1.0f / 128);
    EXPECT_EQ(record->texelHeight, 1.0f / 64);
    // The part of the texture the image covers: 100 / 128 = 0.78125 across and 60 / 64 = 0.9375
    // down.
    EXPECT_EQ(GR_Texture_GetUVWidth(page), 0.78125f);
    EXPECT_EQ(GR_Texture_GetUVHeight(page), 60.0f / 64);
    // A page number out of range, above or below, yields the full extent 1.0 rather than a
    // failure.
    EXPECT_EQ(GR_Texture_GetUVWidth(page + 100), 1.0f);
    EXPECT_EQ(GR_Texture_GetUVHeight(-1), 1.0f);
    EXPECT_FALSE(GR_Texture_Exists(page + 1));

    for (int32_t i = 1; i <= 4; ++i)
        EXPECT_EQ(GR_Texture_CreateEmpty(8, 8, false, false, 0), page + i);
    GR_Texture_Free(page + 2);
    EXPECT_FALSE(GR_Texture_Exists(page + 2));
    // The freed slot is taken before the array grows, so the count below stays at page + 5.
    EXPECT_EQ(GR_Texture_CreateEmpty(8, 8, true, false, 0), page + 2);
    EXPECT_EQ(GR_Texture_SlotCount(), page + 5);
    GR_Texture_Free(page + 2);
    GR_Texture_Free(page + 2); // a free slot is ignored
    EXPECT_EQ(GR_Texture_CreateFromAlpha(4, 4, image.data()), page + 2);
}

TEST_F(TextureTest, CpuMipChainsEqualAnIndependentBoxFilter)
{
    // The halving alone, every case.
    for (const MipCase& c : kMipCases) {
        std::vector<uint8_t> level = Pattern(c.width, c.height);
        int32_t w = c.width, h = c.height;
        for (int32_t i = 0; i < c.level; ++i) {
            // Each side is halved rounding down but never below 1, so 1x64 goes to 1x32 and ends
            // at 1x1 after six steps. The result goes to a separate buffer, swapped in afterwards.
            std::vector<uint8_t> next(static_cast<size_t>(std::max(w / 2, 1)) * std::max(h / 2, 1) * 4);
            GPUTexture_HalveLevel(level.data(), w, h, next.data());
            level.swap(next);
            w = std::max(w / 2, 1);
            h = std::max(h / 2, 1);
        }
        EXPECT_EQ(w, c.levelWidth);
        EXPECT_EQ(h, c.levelHeight);
        EXPECT_EQ(Crc(level.data(), level.size()), c.crc) << c.width << "x" << c.height << " level " << c.level;
    }
    // The levels the GPU holds, for the power-of-two cases.
    for (const auto& [w, h, limit, count] : {std::tuple{1, 64, 0, 7}, std::tuple{256, 256, 2, 3}}) {
        // With limit 0 the 1x64 chain runs down to 1x1, seven levels; with limit 2 the 256x256 one
        // stops after 256, 128 and 64.
        GPUTexture* texture = GPUTexture_CreateEmpty(w, h, limit, kTexCreateMips, kTexFormatRGBA8);
        const std::vector<uint8_t> image = Pattern(w, h);
        // Both sizes are powers of two, so there is no padding and the image can be copied in one
        // block. It must be in place before Prepare builds the chain from it.
        std::memcpy(texture->pixels, image.data(), image.size());
        GPUTexture_Prepare(texture, true, 1);
        ASSERT_NE(texture->gpu, nullptr);
        EXPECT_EQ(texture->gpu->desc.levels, count);
        EXPECT_TRUE(texture->gpu->state & kTexMipsBuilt);
        glBindTexture(GL_TEXTURE_2D, GPUTexture_Object(texture)->texture);
        int32_t checked = 0;
        for (const MipCase& c : kMipCases) {
            if (c.width != w || c.height != h)
                continue;
            // glGetTexImage writes the whole level with no length argument, so the buffer is sized
            // for it beforehand.
            std::vector<uint8_t> level(static_cast<size_t>(c.levelWidth) * c.levelHeight * 4);
            glGetTexImage(GL_TEXTURE_2D, c.level, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
            EXPECT_EQ(Crc(level.data(), level.size()), c.crc) << w << "x" << h << " GPU level " << c.level;
            ++checked;
        }
        // Without this count, missing table rows would let the loop pass having compared nothing.
        EXPECT_EQ(checked, count);
        glBindTexture(GL_TEXTURE_2D, 0);
        // Mode 0 rebuilds without the chain; mode 2 keeps it for a texture that wants it.
        GPUTexture_Prepare(texture, true, 0);
        EXPECT_EQ(texture->gpu->desc.levels, 1);
        GPUTexture_Prepare(texture, true, 2);
        EXPECT_EQ(texture->gpu->desc.levels, count);
        // These textures were made without a page, so the test destroys them itself.
        EXPECT_TRUE(GPUTexture_Destroy(texture));
    }
}

TEST_F(TextureTest, RawPagesOfEachTexelSizeReadBackExactly)
{
    // 32-bit texels: the bytes as they are.
    std::vector<uint8_t> raw32 = RawBlock(5, 3, 0, 5 * 3 * 4);
    const int32_t page32 = GR_Texture_CreateFromPNG(Owned(raw32), static_cast<uint32_t>(raw32.size()), 0, true);
    GPUTexture* t32 = GR_Texture_GetTexture(page32);
    ASSERT_NE(t32, nullptr);
    EXPECT_EQ(t32->format, kTexFormatRGBA8);
    std::vector<uint8_t> texels = Texels(t32);
    // The 16 header bytes are skipped. Equality also fixes the size at 5x3: a padded texture would
    // read back more bytes.
    EXPECT_EQ(texels, std::vector<uint8_t>(raw32.begin() + 16, raw32.end()));
    // An extent of 1.0 confirms that this page is not padded; a width of 8 would give 0.625.
    EXPECT_EQ(GR_Texture_GetUVWidth(page32), 1.0f);

    // 16-bit 4:4:4:4 texels, blue in the low nibble: each nibble n reads back as n x 17.
    std::vector<uint8_t> raw16 = RawBlock(4, 2, 1, 4 * 2 * 2);
    GPUTextureReport report;
    GPUTexture* t16 = GPUTexture_Create(Owned(raw16), static_cast<uint32_t>(raw16.size()), &report, 0, true);
    ASSERT_NE(t16, nullptr);
    EXPECT_EQ(report.bits, 16);
    EXPECT_EQ(report.format, kTexFormatRGBA4);
    texels = Texels(t16);
    ASSERT_EQ(texels.size(), 4u * 2u * 4u);
    for (size_t i = 0; i < 8; ++i) {
        // The first texel has bytes 3 and 32, so v is 0x2003: red 0, green 0, blue 3 * 17 = 51 and
        // alpha 2 * 17 = 34.
        const uint16_t v = static_cast<uint16_t>(raw16[16 + i * 2] | (raw16[17 + i * 2] << 8));
        const uint8_t expected[4] = {static_cast<uint8_t>(((v >> 8) & 15) * 17), static_cast<uint8_t>(((v >> 4) & 15) * 17),
                                     static_cast<uint8_t>((v & 15) * 17), static_cast<uint8_t>(((v >> 12) & 15) * 17)};
        EXPECT_EQ(std::memcmp(texels.data() + i * 4, expected, 4), 0) << "texel " << i;
    }
    EXPECT_TRUE(GPUTexture_Destroy(t16));
}

TEST_F(TextureTest, DamagedSourcesGiveNoGpuObjectAndBindWhite)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> png = ReadSourceFile("tests/fixtures/resources/seed.png");
    // Guards the slices below, which take the first 50 bytes and change the one 20 from the end.
    ASSERT_GT(png.size(), 60u);
    std::vector<uint8_t> corrupted = png;
    corrupted[png.size() - 20] ^= 0x5A; // inside the image data: the checksum fails
    // The first RAW is one byte short of its 64. In the second, width * height * 4 wraps to 4 in
    // 32-bit arithmetic, which its 16 bytes would seem to satisfy, so the size check must not
    // wrap.
    const std::vector<Case> cases = {
        {"truncated RAW", RawBlock(4, 4, 0, 4 * 4 * 4 - 1)},
        {"RAW of absurd size", RawBlock(0xFFFFFFFFu, 0xFFFFFFFFu, 0, 16)},
        {"RAW of width 0", RawBlock(0, 4, 0, 64)},
        {"RAW header cut", std::vector<uint8_t>{'R', 'A', 'W', ' ', 4, 0}},
        {"PNG cut", std::vector<uint8_t>(png.begin(), png.begin() + 50)},
        {"PNG corrupted", corrupted},
        {"PNG signature only", std::vector<uint8_t>(png.begin(), png.begin() + 8)},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        const int32_t page = GR_Texture_CreateFromPNG(Owned(c.bytes), static_cast<uint32_t>(c.bytes.size()), 0, false);
        GPUTexture* texture = GR_Texture_GetTexture(page);
        // Damage does not stop the page from being created; it shows when the texture is put to
        // use on a stage below.
        ASSERT_NE(texture, nullptr) << c.what;
        GR_D3D_SetTexture(0, texture);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(texture->gpu, nullptr) << c.what;
        EXPECT_EQ(GR_D3D_StageTexture(0), nullptr) << c.what;
        // Checked in OpenGL as well: the stage records no texture, yet unit 0 really holds the
        // white one.
        EXPECT_EQ(BoundName(0), GPUTexture_Object(GraphicsDisplay.whiteTexture)->texture) << c.what;
        GR_Texture_Free(page);
    }
    // Neither RAW nor PNG: no page.
    const std::vector<uint8_t> text = {'G', 'I', 'F', '8', '9', 'a'};
    // The vector's own bytes are passed here, not a memory-manager copy as for the accepted
    // sources.
    EXPECT_EQ(GR_Texture_CreateFromPNG(text.data(), 6, 0, false), -1);
    // The intact PNG decodes.
    const int32_t page = GR_Texture_CreateFromPNG(Owned(png), static_cast<uint32_t>(png.size()), 0, false);
    EXPECT_EQ(GR_Texture_Get(page)->width, 4);
    EXPECT_EQ(Texels(GR_Texture_GetTexture(page)).size(), 4u * 4u * 4u);
}

TEST_F(TextureTest, FlushAllSkipsKeptTexturesUnlessAsked)
{
    const std::vector<uint8_t> image(16 * 16 * 4, 0x40);
    GPUTexture* page = GR_Texture_GetTexture(GR_Texture_CreateFromPixels(16, 16, image.data(), image.size()));
    GPUTexture* frame = GraphicsDisplay.frameTexture;
    // The page is made resident explicitly, while the frame texture is expected to be resident
    // already; otherwise the checks after the flush would prove nothing.
    GPUTexture_Prefetch(page);
    ASSERT_TRUE(page->flags & kTexResident);
    ASSERT_TRUE(frame->flags & kTexResident);
    GR_Texture_FlushAll(false);
    EXPECT_FALSE(page->flags & kTexResident);
    EXPECT_TRUE(frame->flags & kTexResident);
    GR_Texture_FlushAll(true);
    EXPECT_FALSE(frame->flags & kTexResident);
    // Used again, a flushed texture comes back with its pixels.
    EXPECT_EQ(Texels(page), [&] {
        std::vector<uint8_t> expected(16 * 16 * 4, 0x40);
        return expected;
    }());
}

TEST_F(TextureTest, TargetStackAndStageGuards)
{
    GR_D3D_ResetTargets();
    // Eight levels fit; the ninth push is refused and leaves the level at 8.
    for (int32_t i = 1; i <= 8; ++i)
        EXPECT_TRUE(GR_D3D_PushTargets()) << i;
    EXPECT_FALSE(GR_D3D_PushTargets());
    EXPECT_EQ(GR_D3D_TargetLevel(), 8);
    while (GR_D3D_TargetLevel() > 0)
        GR_D3D_PopTargets();
    EXPECT_TRUE(GR_D3D_PopTargets()); // at level 0 it stays there
    EXPECT_EQ(GR_D3D_TargetLevel(), 0);

    const int32_t surface = GR_Texture_CreateEmpty(8, 8, true, false, 0);
    GPUTexture* target = GR_Texture_GetTexture(surface);
    // At level 0 the bind succeeds; setting it as a target unbinds it from the stage.
    GR_D3D_SetTexture(1, target);
    EXPECT_EQ(GR_D3D_StageTexture(1), target);
    ASSERT_TRUE(GR_D3D_PushTargets());
    ASSERT_TRUE(GR_D3D_SetColourTarget(0, target));
    // The same texture was just accepted in slot 0, so it is the slot number 4 that is refused.
    EXPECT_FALSE(GR_D3D_SetColourTarget(4, target));
    EXPECT_EQ(GR_D3D_StageTexture(1), nullptr);
    ::testing::internal::CaptureStdout();
    // Sampling a texture while drawing into it has undefined results in OpenGL, so the bind is
    // refused and the stage stays empty.
    GR_D3D_SetTexture(0, target);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Trying to set texture that is also bound as surface - bailing...\n");
    EXPECT_EQ(GR_D3D_StageTexture(0), nullptr);

    // A current target is not destroyed, and its page stays in use.
    ErrorCatchScope caught;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    GR_Texture_Free(surface);
    // Both streams are joined, so the check holds whichever one the error is written to.
    const std::string report = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(report, HasSubstr("Cannot free this surface - call surface_reset_target before calling surface_free"));
    EXPECT_TRUE(GR_Texture_Exists(surface));
    EXPECT_EQ(GR_Texture_GetTexture(surface), target);
    // Popping takes the surface off the current targets, and the same free call now succeeds.
    GR_D3D_PopTargets();
    GR_Texture_Free(surface);
    EXPECT_FALSE(GR_Texture_Exists(surface));

    // None binds the white texture.
    const std::vector<uint8_t> image(4 * 4 * 4, 0x22);
    GPUTexture* other = GR_Texture_GetTexture(GR_Texture_CreateFromPixels(4, 4, image.data(), image.size()));
    GR_D3D_SetTexture(2, other);
    EXPECT_EQ(BoundName(2), GPUTexture_Object(other)->texture);
    GR_D3D_SetTexture(2, nullptr);
    EXPECT_EQ(BoundName(2), GPUTexture_Object(GraphicsDisplay.whiteTexture)->texture);
}

TEST_F(TextureTest, ScriptTextureValuesAreCheckedBeforeUse)
{
    const std::vector<uint8_t> image(4 * 4 * 4, 0x10);
    const int32_t page = GR_Texture_CreateFromPixels(4, 4, image.data(), image.size());
    TPageEntry entry{};
    entry.width = entry.height = 4;
    entry.page = static_cast<int16_t>(page);
    const int32_t handle = TPageEntryHandle_Add(entry);
    // Changing the entry after it was added must not affect the first handle, which is still
    // expected to give page below. The second handle is itself valid but names a page that does
    // not exist.
    entry.page = 77;
    const int32_t stale = TPageEntryHandle_Add(entry);

    ScriptTexture out;
    // -1 is accepted as "no texture", unlike the other negative number tried below.
    EXPECT_TRUE(GR_Texture_FromScript(-1, &out));
    EXPECT_EQ(out.page, -1);
    EXPECT_TRUE(GR_Texture_FromScript(page, &out));
    EXPECT_EQ(out.page, page);
    EXPECT_FALSE(out.isEntry);
    EXPECT_TRUE(GR_Texture_FromScript(handle, &out));
    EXPECT_TRUE(out.isEntry);
    EXPECT_EQ(out.page, page);
    // Script values arrive as doubles. Converting 1e300 or NaN to an integer is undefined in C++,
    // so the range has to be checked before the cast; the others are ordinary numbers with no live
    // page or entry behind them.
    for (double forged : {-2.0, 1e300, static_cast<double>(page + 1), 16384.0, static_cast<double>(stale),
                          static_cast<double>(handle + 1000), std::nan("")})
        EXPECT_FALSE(GR_Texture_FromScript(forged, &out)) << forged;
    TPageEntryHandle_Remove(handle);
    // Validity is looked up at each call: a value accepted earlier is refused once its handle or
    // page is gone.
    EXPECT_FALSE(GR_Texture_FromScript(handle, &out));
    GR_Texture_Free(page);
    EXPECT_FALSE(GR_Texture_FromScript(page, &out));
}

} // namespace
