// The CPU copy of a grabbed surface: which drawing keeps it and which drops it, and
// every copy kept equal byte for byte to the GL read-back of the same surface.
#include "SurfaceTestSupport.h"

#include "FrameStandIn.h"
#include "GPUStateCache.h"
#include "GPUTexture.h"
#include "GraphicsPresent.h"
#include "MemoryManager.h"
#include "PixelTransfer.h"
#include "RenderBatchLink.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "StateManager.h"
#include "SurfaceCopy.h"
#include "SurfaceShadow.h"
#include "Surfaces.h"
#include "TargetStack.h"
#include "TextureEmitters.h"
#include "TexturePage.h"
#include "TextureStages.h"
#include "TransformState.h"
#include "VertexBuilder.h"
#include "ViewArea.h"
#include "ViewportClear.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kShadowWhite = 0xFFFFFF;
// Small enough for a copy to be kept; the 512 by 256 surface further down is not.
constexpr int32_t kShadowSide = 16;

// Compares each copy with the device's own pixels. That needs the device to receive the draws too,
// which is why the fixture changes the left-behind setting and puts it back afterwards.
class SurfaceShadowTest : public SurfaceDeviceTest {
protected:
    void SetUp() override
    {
        SurfaceDeviceTest::SetUp();
        if (IsSkipped())
            return;
        SurfaceShadow_SetEnabled(true);
        // The device gets every draw the copies follow, so that the two can be compared.
        SurfaceShadow_SetDeviceLeftBehind(false);
    }

    void TearDown() override
    {
        // The setting is global, and SurfaceBehindTest below depends on the device being left
        // behind.
        if (!IsSkipped())
            SurfaceShadow_SetDeviceLeftBehind(true);
        SurfaceDeviceTest::TearDown();
    }

    // The baseline under which a plain draw of a page at whole pixels can be followed exactly. A
    // case changes one thing from here, so that a dropped copy can be put down to that change.
    static void PlainStates()
    {
        GR_ResetRenderStates();
        GR_SetTextureInterpolation(false);
        GR_SetZTestEnable(false);
        GR_SetAlphaTestEnable(false);
        GR_SetFog(false, 0, 0, 1);
        GR_SetColourWriteEnable(true, true, true, true);
        GPUStateCache::SetRenderState(RS_BlendEnable, 0);
    }

    // Looked up afresh on each call, because a resize can give the surface another texture.
    GPUTexture* TextureOf(int32_t surface) { return GR_Texture_GetTexture(Surface_GetTexture(surface)); }

    // The region read back from GL and the copy's, both as a grab returns them.
    static std::vector<uint8_t> Block(uint8_t* block, int32_t w, int32_t h)
    {
        // Takes over the block: its bytes are copied, four to a pixel, and the block is freed. A
        // null block becomes an empty vector, so a failed read can be compared like a result.
        std::vector<uint8_t> out;
        if (block)
            out.assign(block, block + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        MEM_FREE(block);
        return out;
    }

    void ExpectCopyEqualsReadBack(int32_t surface, int32_t x, int32_t y, int32_t w, int32_t h, const std::string& name)
    {
        // Quads still waiting in the batch are drawn first, so that both reads describe the same
        // moment.
        VertexBuilder_Flush();
        const std::vector<uint8_t> copy = Block(SurfaceShadow_Read(TextureOf(surface), x, y, w, h), w, h);
        const std::vector<uint8_t> gl = Block(GR_D3D_ReadTextureRegion(TextureOf(surface), x, y, w, h), w, h);
        // Two failed reads would both be empty and compare equal, so the GL side must hold pixels
        // before the comparison means anything.
        ASSERT_FALSE(gl.empty()) << name;
        EXPECT_EQ(copy, gl) << name;
    }

    // A surface the target, grabbed twice (both read back; its clears start copies).
    int32_t GrabbedTarget(uint32_t clear, int32_t formatKind = 0)
    {
        // Returns with the surface still set as the target, so the caller must reset the target
        // before freeing it. The two grabs qualify the surface, but no copy exists until the
        // caller clears it once more.
        const int32_t s = formatKind ? Surface_CreateSpecial(kShadowSide, kShadowSide, -1, formatKind)
                                     : Surface_Create(kShadowSide, kShadowSide, -1);
        EXPECT_TRUE(Surface_SetTarget(0, s));
        GR_D3D_Clear(clear, 1.0f, 0, kClearColour);
        MEM_FREE(Surface_GrabPixels(s, 0, 0, kShadowSide, kShadowSide));
        MEM_FREE(Surface_GrabPixels(s, 0, 0, kShadowSide, kShadowSide));
        return s;
    }

};

// Texels with only 0 and 255 in alpha, each colour different.
uint32_t ShadowSharp(int32_t x, int32_t y)
{
    // Every third diagonal is transparent. Texel (1, 0) has alpha 255, red 48, green 7 and blue
    // 29, which packs to 0xFF1D0730; texel (1, 2) has alpha 0 and still carries a colour, so a
    // blend that wrongly lets it through shows.
    const uint32_t alpha = (x + y) % 3 == 0 ? 0u : 255u;
    return alpha << 24 | static_cast<uint32_t>(x * 37 + 11) | static_cast<uint32_t>(y * 53 + 7) << 8 |
           static_cast<uint32_t>((x ^ y) * 29) << 16;
}

// The sharp alpha is masked off before the new one is put in, since an OR would merge the two. On
// a page 8 wide the alpha runs from 60 to 130, partial at every texel.
uint32_t ShadowSoft(int32_t x, int32_t y)
{
    return (ShadowSharp(x, y) & 0x00FFFFFFu) | static_cast<uint32_t>(60 + x * 10) << 24;
}

// One drawing tried on a freshly cleared, copied surface. The callback gets the sharp page, the
// soft page and the surface, which is already the target; kept says whether the copy must survive.
struct ShadowCase {
    const char* name;
    uint32_t clear;                   // R in the low byte
    std::function<void(int32_t page, int32_t soft, int32_t surface)> draw;
    bool kept;
};

TEST_F(SurfaceShadowTest, OnlyEightBitColourSurfacesKeepACopy)
{
    // The copy holds RGBA8 bytes: a one-channel float surface read from it would come back wrong.
    for (const int32_t kind : {1, 2}) {
        PlainStates();
        const int32_t s = GrabbedTarget(0x40302010u, kind);
        // For an ordinary surface grabbed twice this clear would start a copy, so the format alone
        // explains its absence.
        GR_D3D_Clear(0x01020304u, 1.0f, 0, kClearColour);
        VertexBuilder_Flush();
        EXPECT_FALSE(SurfaceShadow_Holds(TextureOf(s))) << "format kind " << kind;
        Surface_ResetTarget();
        Surface_Free(s, true);
    }
}

TEST_F(SurfaceShadowTest, ExactDrawingKeepsTheCopyAndEverythingElseDropsItUntilTheNextClear)
{
    // The first group can be worked out on the CPU to the exact byte: each texel lands on one
    // pixel, and the blend factors come to 0 or 1. In the second group the result depends on
    // rounding, filtering or pixels the copy does not follow, so it must be given up.
    const std::vector<ShadowCase> cases = {
        {"a clear alone", 0x40302010u, [](int32_t, int32_t, int32_t) {}, true},
        {"blending off", 0x40302010u, [](int32_t p, int32_t, int32_t) { GR_Texture_Draw(p, 3, 2); }, true},
        {"one, zero", 0xFF00FF65u,
         [](int32_t p, int32_t, int32_t) {
             // Source times one plus destination times zero is the source itself, so blending may
             // be on without costing the copy.
             GPUStateCache::SetRenderState(RS_BlendEnable, 1);
             GR_SetBlendModeExt(2, 1);
             GR_Texture_Draw(p, 0, 0);
         },
         true},
        {"normal blending, alpha 0 or 255 only", 0x00000000u,
         [](int32_t p, int32_t, int32_t) {
             // At alpha 0 the destination stays and at 255 the source replaces it, so no product
             // has to be rounded.
             GPUStateCache::SetRenderState(RS_BlendEnable, 1);
             GR_SetBlendMode(0);
             GR_Texture_Draw(p, 5, 4);
         },
         true},
        {"zero, source alpha", 0x00FFFFFFu,
         [](int32_t p, int32_t, int32_t) {
             // The source adds nothing and its alpha scales what is there: transparent texels turn
             // the white to black, opaque ones leave it.
             GPUStateCache::SetRenderState(RS_BlendEnable, 1);
             GR_SetBlendModeExt(1, 5);
             GR_Texture_Draw(p, 1, 1);
         },
         true},
        {"one, one saturates", 0xC0A0C0E0u,
         [](int32_t p, int32_t, int32_t) {
             // Sums must stop at 255 and not wrap: the clear's red 224 plus the red 48 of texel
             // (1, 0) is 272 and must be stored as 255.
             GPUStateCache::SetRenderState(RS_BlendEnable, 1);
             GR_SetBlendModeExt(2, 2);
             GR_Texture_Draw(p, 2, 2);
         },
         true},
        {"destination alpha 255", 0xFF102030u,
         [](int32_t p, int32_t, int32_t) {
             // Exact because of what the surface holds, not because of the page: a destination
             // alpha of 255 makes the source factor one and the other zero. Another clear colour
             // would make the same draw inexact.
             GPUStateCache::SetRenderState(RS_BlendEnable, 1);
             GR_SetBlendModeExt(7, 8);
             GR_Texture_Draw(p, 0, 3);
         },
         true},
        {"mirrored across and down", 0x80808080u,
         [](int32_t p, int32_t, int32_t) {
             // A scale of -1 still puts one texel on one pixel, so mirroring is exact where a
             // scale of 2 is not.
             GR_Texture_DrawExt(p, 0, 0, 10, 3, -1, 1, 0, kShadowWhite, 1);
             GR_Texture_DrawExt(p, 0, 0, 4, 14, 1, -1, 0, kShadowWhite, 1);
         },
         true},
        {"a part of the page", 0x11223344u,
         [](int32_t p, int32_t, int32_t) { GR_Texture_DrawPart(p, 2, 1, 3, 4, 7, 8, 1, 1, 0, kShadowWhite, 1); }, true},
        {"overlapping quads in one batch", 0x00000000u,
         [](int32_t p, int32_t, int32_t) {
             // The quads are 8 wide and overlap, so the copy must blend them in the order drawn,
             // each over the result of the last.
             GPUStateCache::SetRenderState(RS_BlendEnable, 1);
             GR_SetBlendMode(0);
             GR_Texture_Draw(p, 2, 2);
             GR_Texture_Draw(p, 4, 3);
             GR_Texture_Draw(p, 5, 5);
         },
         true},
        {"red, green and blue written, alpha kept", 0x7F000000u,
         [](int32_t p, int32_t, int32_t) {
             // The clear's alpha of 0x7F must come through although the page's own alpha is 0 or
             // 255.
             GR_SetColourWriteEnable(true, true, true, false);
             GR_Texture_Draw(p, 1, 6);
         },
         true},
        {"another surface drawn into meanwhile", 0x10101010u,
         [](int32_t p, int32_t, int32_t) {
             // This draw is scaled, turned and tinted, more than enough to drop a copy, but it
             // goes into another target. The tested surface's copy must survive and take the exact
             // draw that follows.
             const int32_t other = Surface_Create(8, 8, -1);
             Surface_SetTarget(0, other);
             GR_Texture_DrawExt(p, 0, 0, 0.5f, 0, 2, 2, 0.3f, 0x808080, 0.5f);
             Surface_ResetTarget();
             GR_Texture_Draw(p, 0, 0);
         },
         true},
        {"partial alpha under normal blending", 0x00000000u,
         [](int32_t, int32_t soft, int32_t) {
             // Alpha 60, for instance, scales colours by 60/255, and the copy cannot be sure of
             // matching the device's rounding.
             GPUStateCache::SetRenderState(RS_BlendEnable, 1);
             GR_SetBlendMode(0);
             GR_Texture_Draw(soft, 0, 0);
         },
         false},
        {"a tint", 0u, [](int32_t p, int32_t, int32_t) { GR_Texture_DrawExt(p, 0, 0, 0, 0, 1, 1, 0, 0xFF8080, 1); },
         false},
        {"alpha one half", 0u, [](int32_t p, int32_t, int32_t) { GR_Texture_DrawExt(p, 0, 0, 0, 0, 1, 1, 0, kShadowWhite, 0.5f); },
         false},
        {"scaled", 0u, [](int32_t p, int32_t, int32_t) { GR_Texture_DrawExt(p, 0, 0, 0, 0, 2, 1, 0, kShadowWhite, 1); }, false},
        {"turned a quarter", 0u,
         [](int32_t p, int32_t, int32_t) { GR_Texture_DrawExt(p, 0, 0, 4, 10, 1, 1, 1.5707964f, kShadowWhite, 1); }, false},
        {"half a pixel across", 0u, [](int32_t p, int32_t, int32_t) { GR_Texture_Draw(p, 3.5f, 2); }, false},
        {"interpolation on", 0u,
         [](int32_t p, int32_t, int32_t) {
             // The page sits on whole pixels here, so it is the state alone that drops the copy.
             GR_SetTextureInterpolation(true);
             GR_Texture_Draw(p, 3, 2);
         },
         false},
        {"alpha test on", 0u,
         [](int32_t p, int32_t, int32_t) {
             GR_SetAlphaTestEnable(true);
             GR_SetAlphaTestRef(128);
             GR_Texture_Draw(p, 3, 2);
         },
         false},
        {"fog on", 0u,
         [](int32_t p, int32_t, int32_t) {
             GR_SetFog(true, 0x0000FF, 0, 100);
             GR_Texture_Draw(p, 3, 2);
         },
         false},
        {"partly outside the surface", 0u, [](int32_t p, int32_t, int32_t) { GR_Texture_Draw(p, -2, 3); }, false},
        {"the surface drawn into itself", 0u,
         [](int32_t, int32_t, int32_t s) { GR_Texture_Draw(Surface_GetTexture(s), 1, 1); }, false},
        {"a clear inside a smaller viewport", 0u,
         [](int32_t, int32_t, int32_t) {
             // A clear limited to 8 by 8 pixels is no fresh start for the whole surface. The full
             // viewport is put back so that the recovery check below clears everything.
             GR_SetViewport(2, 2, 8, 8);
             GR_D3D_Clear(0xFF0000FFu, 1.0f, 0, kClearColour);
             GR_SetViewport(0, 0, kShadowSide, kShadowSide);
         },
         false},
        {"pixels written into its storage", 0u,
         [](int32_t, int32_t, int32_t s) {
             // The write goes straight to the texture, past the batch and past the blend state, so
             // the copy no longer describes it.
             const uint32_t block[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80808080u};
             GR_D3D_WriteTextureRegion(reinterpret_cast<const uint8_t*>(block),
                                       GR_Texture_GetTexture(Surface_GetTexture(s)), 3, 3, 2, 2);
         },
         false},
    };
    for (const ShadowCase& c : cases) {
        PlainStates();
        const int32_t page = Page(8, 8, ShadowSharp);
        const int32_t soft = Page(8, 8, ShadowSoft);
        const int32_t s = GrabbedTarget(0);
        // The surface has been grabbed twice by now, so this clear starts the copy, and what the
        // case draws is judged against it.
        GR_D3D_Clear(c.clear, 1.0f, 0, kClearColour);
        c.draw(page, soft, s);
        // Waiting quads are not yet part of the copy or the surface. Asking before the flush could
        // report a copy that the batch is about to drop.
        VertexBuilder_Flush();
        EXPECT_EQ(SurfaceShadow_Holds(TextureOf(s)), c.kept) << c.name;
        // A dropped copy has nothing to compare; its absence is the whole expectation.
        if (c.kept)
            ExpectCopyEqualsReadBack(s, 0, 0, kShadowSide, kShadowSide, c.name);
        // Whatever came before, a whole clear starts the copy again.
        PlainStates();
        GR_D3D_Clear(0x01020304u, 1.0f, 0, kClearColour);
        // An exact draw after the clear shows that the new copy is also followed, not merely
        // created.
        GR_Texture_Draw(page, 6, 6);
        VertexBuilder_Flush();
        EXPECT_TRUE(SurfaceShadow_Holds(TextureOf(s))) << c.name;
        ExpectCopyEqualsReadBack(s, 0, 0, kShadowSide, kShadowSide, c.name);
        Surface_ResetTarget();
        Surface_Free(s, false);
        GR_Texture_Free(page);
        GR_Texture_Free(soft);
    }
}

TEST_F(SurfaceShadowTest, OnlyAGrabbedSmallSurfaceIsCopiedAndItsGrabsMatchTheReadBack)
{
    const int32_t page = Page(8, 8, ShadowSharp);
    // Never grabbed: cleared and drawn, no copy.
    const int32_t s = Surface_Create(kShadowSide, kShadowSide, -1);
    ASSERT_TRUE(Surface_SetTarget(0, s));
    GR_D3D_Clear(0, 1.0f, 0, kClearColour);
    GR_Texture_Draw(page, 1, 1);
    VertexBuilder_Flush();
    EXPECT_FALSE(SurfaceShadow_Holds(TextureOf(s)));
    // One grab in a frame is left to the read-back; after a second, the next clear
    // starts the copy.
    MEM_FREE(Surface_GrabPixels(s, 0, 0, kShadowSide, kShadowSide));
    // The same clear comes again after the second grab, so the number of grabs is what makes the
    // difference.
    GR_D3D_Clear(0x80FF0000u, 1.0f, 0, kClearColour);
    EXPECT_FALSE(SurfaceShadow_Holds(TextureOf(s)));
    MEM_FREE(Surface_GrabPixels(s, 0, 0, kShadowSide, kShadowSide));
    EXPECT_FALSE(SurfaceShadow_Holds(TextureOf(s)));
    GR_D3D_Clear(0x80FF0000u, 1.0f, 0, kClearColour);
    GR_Texture_Draw(page, 4, 5);
    // Grabs through the copy, inside, across the edges and outside, as GL reads them.
    for (const auto& r : std::vector<std::vector<int32_t>>{{0, 0, kShadowSide, kShadowSide}, {3, 4, 6, 9}, {-3, 10, 8, 9}, {14, -2, 5, 5}}) {
        VertexBuilder_Flush();
        ASSERT_TRUE(SurfaceShadow_Holds(TextureOf(s)));
        ::testing::internal::CaptureStdout();
        // The third region hangs over the left and bottom edges, the fourth over the right and
        // top. Whatever the grab prints about that is captured and thrown away.
        const std::vector<uint8_t> copy = Block(Surface_GrabPixels(s, r[0], r[1], r[2], r[3]), r[2], r[3]);
        ::testing::internal::GetCapturedStdout();
        const std::vector<uint8_t> gl = Block(GR_D3D_ReadTextureRegion(TextureOf(s), r[0], r[1], r[2], r[3]), r[2], r[3]);
        EXPECT_EQ(copy, gl) << r[0] << "," << r[1];
    }
    // The region starts at x = 16, one past the last column, so no pixel lies inside and the
    // answer is null, not a blank block.
    EXPECT_EQ(SurfaceShadow_Read(TextureOf(s), kShadowSide, 0, 4, 4), nullptr);
    Surface_ResetTarget();

    // Too large to copy: grabbed, cleared, still read back.
    const int32_t large = Surface_Create(512, 256, -1);
    ASSERT_TRUE(Surface_SetTarget(0, large));
    GR_D3D_Clear(0, 1.0f, 0, kClearColour);
    // Two grabs and then a clear would be enough for a small surface, so size is the one thing
    // left to refuse it.
    MEM_FREE(Surface_GrabPixels(large, 0, 0, 4, 4));
    MEM_FREE(Surface_GrabPixels(large, 0, 0, 4, 4));
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, kClearColour);
    EXPECT_FALSE(SurfaceShadow_Holds(TextureOf(large)));
    Surface_ResetTarget();

    // Off, nothing is copied.
    SurfaceShadow_SetEnabled(false);
    // The same steps that started a copy above, so the switch alone accounts for the result.
    ASSERT_TRUE(Surface_SetTarget(0, s));
    MEM_FREE(Surface_GrabPixels(s, 0, 0, kShadowSide, kShadowSide));
    MEM_FREE(Surface_GrabPixels(s, 0, 0, kShadowSide, kShadowSide));
    GR_D3D_Clear(0, 1.0f, 0, kClearColour);
    EXPECT_FALSE(SurfaceShadow_Holds(TextureOf(s)));
    Surface_ResetTarget();
    SurfaceShadow_SetEnabled(true);

    // Followed through the next frame; after a frame with fewer than two grabs, no more.
    ASSERT_TRUE(Surface_SetTarget(0, s));
    MEM_FREE(Surface_GrabPixels(s, 0, 0, kShadowSide, kShadowSide));
    MEM_FREE(Surface_GrabPixels(s, 0, 0, kShadowSide, kShadowSide));
    // Frames are played by moving the counter by hand. The grabs belong to this frame: one frame
    // later the surface still qualifies, but two frames later the frame just passed had no grabs
    // and the copying stops.
    const uint64_t frame = FramePresent.presentedFrames;
    FramePresent.presentedFrames = frame + 1;
    GR_D3D_Clear(0, 1.0f, 0, kClearColour);
    EXPECT_TRUE(SurfaceShadow_Holds(TextureOf(s)));
    FramePresent.presentedFrames = frame + 2;
    GR_D3D_Clear(0, 1.0f, 0, kClearColour);
    EXPECT_FALSE(SurfaceShadow_Holds(TextureOf(s)));
    // The real count is put back, since the counter is shared with the code that presents frames.
    FramePresent.presentedFrames = frame;

    // Freed and resized surfaces leave nothing behind.
    MEM_FREE(Surface_GrabPixels(s, 0, 0, kShadowSide, kShadowSide));
    MEM_FREE(Surface_GrabPixels(s, 0, 0, kShadowSide, kShadowSide));
    GR_D3D_Clear(0, 1.0f, 0, kClearColour);
    EXPECT_TRUE(SurfaceShadow_Holds(TextureOf(s)));
    Surface_ResetTarget();
    // Kept from before the resize, so that the old texture can be asked about as well as the new
    // one. Even a resize to the same size must drop the copy.
    GPUTexture* before = TextureOf(s);
    ASSERT_TRUE(Surface_Resize(s, kShadowSide, kShadowSide));
    EXPECT_FALSE(SurfaceShadow_Holds(before));
    EXPECT_FALSE(SurfaceShadow_Holds(TextureOf(s)));
}

// A use of a surface whose clears and draws its copy took: what the use leaves, read
// back from GL.
struct BehindCase {
    const char* name;
    // Returns pixels seen somewhere other than the surface, or nothing when the surface itself,
    // read afterwards, is the evidence.
    std::function<std::vector<uint8_t>(int32_t page, int32_t surface)> use;
};

constexpr int32_t kBehindSide = 64; // the frame's size: the frame can stand in for it

// Flushes first so that waiting quads are included, then returns the bytes and frees the block.
// The texture must be readable.
std::vector<uint8_t> ReadWhole(GPUTexture* texture)
{
    VertexBuilder_Flush();
    const int32_t w = texture->width, h = texture->height;
    uint8_t* block = GR_D3D_ReadTextureRegion(texture, 0, 0, w, h);
    std::vector<uint8_t> out(block, block + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    MEM_FREE(block);
    return out;
}

std::vector<uint8_t> ReadSurface(int32_t surface)
{
    return ReadWhole(GR_Texture_GetTexture(Surface_GetTexture(surface)));
}

class SurfaceBehindTest : public SurfaceDeviceTest {
protected:
    // The case played from a surface grabbed twice, then cleared (colour and depth) and
    // drawn into with two exact blends. With the copies on, those reach the device not at
    // all; off, all of it is drawn by GL. What the use leaves, and the surface
    // afterwards, read back.
    std::vector<uint8_t> Play(const BehindCase& c, bool copies)
    {
        // The same scene is played with the copies off, as the reference, and on; the caller
        // compares the two results.
        SurfaceShadow_SetEnabled(copies);
        GR_ResetRenderStates();
        GR_SetTextureInterpolation(false);
        GR_SetZTestEnable(false);
        GR_SetAlphaTestEnable(false);
        GPUStateCache::SetRenderState(RS_BlendEnable, 0);
        const int32_t page = Page(8, 8, ShadowSharp);
        const int32_t s = Surface_Create(kBehindSide, kBehindSide, -1);
        EXPECT_TRUE(Surface_SetTarget(0, s));
        GR_D3D_Clear(0xFF00FF00u, 1.0f, 0, kClearColour);
        // The first clear and both grabs come before the draw count is taken, so they do not
        // disturb the check that nothing was drawn.
        MEM_FREE(Surface_GrabPixels(s, 0, 0, 4, 4));
        MEM_FREE(Surface_GrabPixels(s, 0, 0, 4, 4));
        // With copies on, the count must be unchanged after three draws; with copies off it must
        // have moved, which proves that the reference really came from GL.
        const uint64_t drawsBefore = device.DrawCalls();
        GR_D3D_Clear(0x40302010u, 1.0f, 0, kClearColour | kClearDepth);
        GPUStateCache::SetRenderState(RS_BlendEnable, 1);
        GR_SetBlendMode(0);
        GR_Texture_Draw(page, 3, 2);
        GR_Texture_Draw(page, 50, 40);
        GR_SetBlendModeExt(1, 5);
        // Overlaps the first quad in columns 6 to 10 and rows 7 to 9, so the held-back draws must
        // be replayed in order to give the right pixels.
        GR_Texture_Draw(page, 6, 7);
        // The case starts from normal factors with blending off, whichever blends were used here.
        GR_SetBlendMode(0);
        GPUStateCache::SetRenderState(RS_BlendEnable, 0);
        VertexBuilder_Flush();
        GPUTexture* texture = GR_Texture_GetTexture(Surface_GetTexture(s));
        // A texture without a device object counts as not behind.
        const bool behind = texture->gpu && (texture->gpu->state & kTexDeviceBehind);
        EXPECT_EQ(behind, copies) << c.name;
        EXPECT_EQ(device.DrawCalls() == drawsBefore, copies) << c.name;
        // Grabs are served from the copy, the device untouched.
        if (copies) {
            const std::vector<uint8_t> grabbed = Block(Surface_GrabPixels(s, 0, 0, kBehindSide, kBehindSide),
                                                       kBehindSide, kBehindSide);
            EXPECT_FALSE(grabbed.empty()) << c.name;
            // Checked again after the grab: if the grab had gone to the device, the held-back
            // drawing would have been carried out and the flag cleared.
            EXPECT_TRUE(texture->gpu && (texture->gpu->state & kTexDeviceBehind)) << c.name;
        }
        std::vector<uint8_t> seen = c.use(page, s);
        VertexBuilder_Flush();
        // Some cases reset the target themselves and others leave it set, so the stack is emptied
        // here before the surface is read and freed.
        while (Surface_StackDepth() > 0)
            Surface_ResetTarget();
        const std::vector<uint8_t> after = ReadSurface(s);
        // The surface's own pixels follow those the case saw, so a fault in either makes the two
        // runs differ.
        seen.insert(seen.end(), after.begin(), after.end());
        Surface_Free(s, false);
        GR_Texture_Free(page);
        // One case and the reference run leave the copies off, so they are switched on again for
        // the next.
        SurfaceShadow_SetEnabled(true);
        return seen;
    }

    static std::vector<uint8_t> Block(uint8_t* block, int32_t w, int32_t h)
    {
        std::vector<uint8_t> out;
        if (block)
            out.assign(block, block + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        MEM_FREE(block);
        return out;
    }
};

// Every way the device's pixels of a surface are used (sampled, read, copied, drawn or
// cleared into some other way, written, swapped with the frame, given up), with the
// copy's clears and draws kept from the device, sees the pixels GL drew itself.
TEST_F(SurfaceBehindTest, EveryUseOfTheDevicePixelsSeesWhatGLWouldHaveDrawn)
{
    const std::vector<BehindCase> cases = {
        {"nothing but the read-back", [](int32_t, int32_t) { return std::vector<uint8_t>(); }},
        {"a part read back", [](int32_t, int32_t s) {
             uint8_t* block = GR_D3D_ReadTextureRegion(GR_Texture_GetTexture(Surface_GetTexture(s)), 5, 3, 9, 11);
             std::vector<uint8_t> out(block, block + 9 * 11 * 4);
             MEM_FREE(block);
             return out;
         }},
        {"a pixel of the current target read", [](int32_t, int32_t) {
             // Pixel (7, 8) lies under both the first quad and the last one, so it depends on the
             // held-back draws. Its four bytes are split out for the comparison.
             const uint32_t pixel = GR_GetPixel(7, 8);
             return std::vector<uint8_t>{static_cast<uint8_t>(pixel), static_cast<uint8_t>(pixel >> 8),
                                         static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 24)};
         }},
        {"sampled by a tinted draw into another surface", [](int32_t, int32_t s) {
             // The surface must stop being the target before it is sampled.
             Surface_ResetTarget();
             const int32_t other = Surface_Create(kBehindSide, kBehindSide, -1);
             Surface_SetTarget(0, other);
             GR_D3D_Clear(0xFF000080u, 1.0f, 0, kClearColour);
             GPUStateCache::SetRenderState(RS_BlendEnable, 1);
             // The tint and the alpha of 0.75 cannot be followed by a copy, so GL has to sample
             // the surface, and its texture must be up to date by then.
             Surface_DrawExt(s, 2, 1, 1, 1, 0, 0x80FFC0, 0.75f);
             Surface_ResetTarget();
             std::vector<uint8_t> out = ReadSurface(other);
             Surface_Free(other, false);
             return out;
         }},
        {"copied into another surface", [](int32_t, int32_t s) {
             Surface_ResetTarget();
             const int32_t other = Surface_Create(kBehindSide, kBehindSide, -1);
             Surface_SetTarget(0, other);
             GR_D3D_Clear(0, 1.0f, 0, kClearColour);
             Surface_ResetTarget();
             Surface_SetTarget(0, other);
             GR_D3D_CopyTextureRegion(GR_Texture_GetTexture(Surface_GetTexture(other)), 4, 4,
                                      GR_Texture_GetTexture(Surface_GetTexture(s)), 1, 2, 30, 20);
             Surface_ResetTarget();
             std::vector<uint8_t> out = ReadSurface(other);
             Surface_Free(other, false);
             return out;
         }},
        {"another surface copied into it", [](int32_t p, int32_t s) {
             Surface_ResetTarget();
             const int32_t other = Surface_Create(16, 16, -1);
             Surface_SetTarget(0, other);
             GR_D3D_Clear(0xFF336699u, 1.0f, 0, kClearColour);
             GR_Texture_Draw(p, 4, 4);
             Surface_ResetTarget();
             Surface_SetTarget(0, s);
             // The copy covers just 16 by 16 pixels at (10, 12). What was held back must reach the
             // device first, or the rest of the surface would be lost or drawn over the new
             // pixels.
             GR_D3D_CopyTextureRegion(GR_Texture_GetTexture(Surface_GetTexture(s)), 10, 12,
                                      GR_Texture_GetTexture(Surface_GetTexture(other)), 0, 0, 16, 16);
             Surface_ResetTarget();
             Surface_Free(other, false);
             return std::vector<uint8_t>();
         }},
        {"drawn into with a tint", [](int32_t p, int32_t) {
             GR_Texture_DrawExt(p, 0, 0, 4, 4, 1, 1, 0, 0xFF8080, 1);
             return std::vector<uint8_t>();
         }},
        {"drawn into scaled, then an exact draw", [](int32_t p, int32_t) {
             GR_Texture_DrawExt(p, 0, 0, 20, 20, 3, 2, 0, 0xFFFFFF, 1);
             // The exact draw comes after one the copy could not follow, so it must land on top of
             // it on the device.
             GR_Texture_Draw(p, 1, 1);
             return std::vector<uint8_t>();
         }},
        {"an exact quad, then an inexact one in the same batch", [](int32_t p, int32_t) {
             // Alpha 0 or 255 under the first quad, the clear's 0x40 under the second:
             // the first adds, the second cannot be followed, and the batch goes to GL.
             GR_Texture_Draw(p, 40, 40);
             // Flushed by itself, so that the texels' alpha of 0 or 255 is in place before the
             // blended batch reads it as destination alpha.
             VertexBuilder_Flush();
             GPUStateCache::SetRenderState(RS_BlendEnable, 1);
             GR_SetBlendModeExt(7, 2);
             GR_Texture_Draw(p, 40, 40);
             GR_Texture_Draw(p, 20, 45);
             return std::vector<uint8_t>();
         }},
        {"drawn into with the depth test on", [](int32_t p, int32_t) {
             // The depth that the test reads comes from the clear in Play, so that clear has to
             // reach the device along with the colour.
             GR_SetZTestEnable(true);
             GR_Texture_Draw(p, 12, 12);
             GR_SetZTestEnable(false);
             return std::vector<uint8_t>();
         }},
        {"a clear inside a smaller viewport", [](int32_t, int32_t) {
             GR_SetViewport(2, 2, 8, 8);
             GR_D3D_Clear(0xFF0000FFu, 1.0f, 0, kClearColour);
             GR_SetViewport(0, 0, kBehindSide, kBehindSide);
             return std::vector<uint8_t>();
         }},
        {"a whole clear of depth alone, then a depth-tested draw", [](int32_t p, int32_t) {
             // Covers the whole surface but leaves its colour alone, so it must not be taken as a
             // reason to discard the held-back colour. The next draw is then tested against 0.5.
             GR_D3D_Clear(0, 0.5f, 0, kClearDepth);
             GR_SetZTestEnable(true);
             GR_Texture_Draw(p, 20, 2);
             GR_SetZTestEnable(false);
             return std::vector<uint8_t>();
         }},
        {"a second target bound beside it and drawn into", [](int32_t p, int32_t) {
             // The built-in program writes the first target only: the second's pixels
             // are the driver's to choose, so only the surface is compared.
             const int32_t other = Surface_Create(kBehindSide, kBehindSide, -1);
             Surface_SetTarget(1, other);
             GR_Texture_Draw(p, 5, 5);
             Surface_ResetTarget();
             Surface_Free(other, false);
             return std::vector<uint8_t>();
         }},
        {"a vertex buffer of the device drawn into it", [](int32_t, int32_t) {
             // Two coloured triangles straight from a GPU buffer, not through the batch.
             const VertexColoured v[6] = {{-1, -1, 0.5f, 0xFF0000FFu}, {1, -1, 0.5f, 0xFF00FF00u},
                                          {-1, 1, 0.5f, 0xFFFF0000u}, {1, -1, 0.5f, 0x80FFFFFFu},
                                          {1, 1, 0.5f, 0xFF000000u}, {-1, 1, 0.5f, 0xFF808080u}};
             GPUVertexBuffer buffer;
             EXPECT_TRUE(buffer.Create(kVertexFormatColour, 6, 0));
             buffer.Update(v, sizeof v);
             Matrix44 identity;
             Matrix_Identity(&identity);
             // With identity matrices the corners at -1 and 1 are already clip positions, so the
             // two triangles cover the whole surface.
             for (int32_t type : {kMatrixWorld, kMatrixView, kMatrixProjection})
                 GR_SetMatrix(type, identity);
             VertexBuilder_DrawBuffer(kPrimTriangleList, 6, 0, kVertexFormatColour, nullptr, &buffer);
             GR_ResetMatrices();
             buffer.Release();
             return std::vector<uint8_t>();
         }},
        {"pixels written into its storage", [](int32_t, int32_t s) {
             const uint32_t block[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80808080u};
             GR_D3D_WriteTextureRegion(reinterpret_cast<const uint8_t*>(block),
                                       GR_Texture_GetTexture(Surface_GetTexture(s)), 3, 3, 2, 2);
             return std::vector<uint8_t>();
         }},
        {"the frame standing in for it", [](int32_t p, int32_t s) {
             EXPECT_TRUE(FrameStandIn_BeginRoom(s));
             GR_Texture_Draw(p, 40, 3);
             // The quad has to be drawn while the frame still stands in for the surface, hence the
             // flush before the room ends.
             VertexBuilder_Flush();
             FrameStandIn_EndRoom();
             FrameStandIn_Realise();
             return ReadWhole(GraphicsDisplay.frameTexture);
         }},
        {"the copies switched off", [](int32_t, int32_t) {
             // Switching off must first bring the device up to date, or the held-back drawing
             // would vanish with the copy.
             SurfaceShadow_SetEnabled(false);
             return std::vector<uint8_t>();
         }},
        {"resized", [](int32_t, int32_t s) {
             Surface_ResetTarget();
             EXPECT_TRUE(Surface_Resize(s, kBehindSide, kBehindSide));
             return std::vector<uint8_t>();
         }},
    };
    for (const BehindCase& c : cases) {
        const std::vector<uint8_t> gl = Play(c, false);
        const std::vector<uint8_t> copied = Play(c, true);
        // Even a case that returns nothing yields the surface's 64 * 64 * 4 = 16384 bytes, so two
        // empty results cannot pass as equal.
        ASSERT_GE(gl.size(), size_t{kBehindSide} * kBehindSide * 4) << c.name;
        // Compared as one truth value, so that a failure names the case and does not list
        // thousands of bytes.
        EXPECT_TRUE(copied == gl) << c.name;
    }
}

} // namespace
