// Sprite and background draws as a table of what reaches the emitters (recorded
// here): frame selection, culling, the refusal message, and the arguments each
// emitter gets.
#include "SpriteTestSupport.h"

#include "BackgroundImage.h"
#include "CBackground.h"
#include "CInstance.h"
#include "Console.h"
#include "DrawEmitters.h"
#include "SpriteDraw.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// One recorded emitter call. The meaning of an index in args depends on kind, because each
// recorder stores its own parameter list: index 4 is the x scale for "ext" and "tiled" but the x
// position for "general".
struct Emitted {
    std::string kind;
    QuadSource source;
    std::vector<float> args;
};
std::vector<Emitted> g_emitted;
// Left, top, right and bottom of the view handed out by the cullRect hook. The edges are
// inclusive: a sprite whose extent just touches x = 255 is still drawn. SetUp does not restore
// these values, so a test that changes them has to put them back.
int32_t g_cull[4] = {0, 0, 255, 143};
bool g_noCull = false;
bool g_perspective = false;
// Makes the emitters return false. The recorders push before they return, so a refused draw still
// adds to g_emitted.
bool g_refuse = false;

class SpriteDrawTest : public SpriteHooksTest {
protected:
    void SetUp() override
    {
        SpriteHooksTest::SetUp();
        BackgroundHooks_Install();
        g_emitted.clear();
        g_noCull = g_perspective = g_refuse = false;
        // The recorders capture nothing and work through the globals above. Here args holds origin
        // (0, 1), position (2, 3), scale (4, 5), angle (6), colour (7) and alpha (8). The colour
        // survives the cast because 0xFFFFFF fits a float's 24-bit precision exactly.
        DrawEmitters.drawExt = [](const QuadSource& s, float ox, float oy, float x, float y, float xs, float ys,
                                  float a, uint32_t c, float alpha) {
            g_emitted.push_back({"ext", s, {ox, oy, x, y, xs, ys, a, static_cast<float>(c), alpha}});
            return !g_refuse;
        };
        DrawEmitters.draw = [](const QuadSource& s, float x, float y) {
            g_emitted.push_back({"draw", s, {x, y}});
            return !g_refuse;
        };
        // The four corner colours and alpha are not recorded, so a test cannot check them through
        // args.
        DrawEmitters.drawGeneral = [](const QuadSource& s, float l, float t, float w, float h, float x, float y,
                                      float xs, float ys, float a, uint32_t, uint32_t, uint32_t, uint32_t, float) {
            g_emitted.push_back({"general", s, {l, t, w, h, x, y, xs, ys, a}});
            return !g_refuse;
        };
        DrawEmitters.drawTiled = [](const QuadSource& s, float ox, float oy, float x, float y, float xs, float ys,
                                    bool ht, bool vt, float, float, float, float, uint32_t, float) {
            g_emitted.push_back({"tiled", s, {ox, oy, x, y, xs, ys, static_cast<float>(ht), static_cast<float>(vt)}});
            return !g_refuse;
        };
        DrawEmitters.cullRect = [](int32_t out[4]) {
            std::copy_n(g_cull, 4, out);
            return true;
        };
        DrawEmitters.noCull = [] { return g_noCull; };
        DrawEmitters.perspectiveCamera = [] { return g_perspective; };
    }
    void TearDown() override
    {
        // Default hooks go back in before the base teardown, undoing SetUp in reverse, so no
        // recorder stays active for a later test in the same process.
        DrawEmitters = DrawEmitterHooks();
        BackgroundHooks_Remove();
        SpriteHooksTest::TearDown();
    }
};

// Four 1 x 1 frames with owned entries; frame n's entry is told apart by its page.
std::unique_ptr<CSprite> FourFrames()
{
    auto sprite = MakeSprite({{"#"}, {"#"}, {"#"}, {"#"}});
    // Creates the entries that the loop below tags, so it has to run first.
    SpriteFrames_CreateTexturePageEntries(sprite.get());
    SpriteRuntime* rt = SpriteFrames_Of(sprite.get());
    for (int i = 0; i < 4; ++i)
        rt->ownedEntries[i].page = static_cast<int16_t>(10 + i);
    return sprite;
}

TEST_F(SpriteDrawTest, FrameSelection)
{
    auto sprite = FourFrames();
    Sprite_Draw(sprite.get(), -1.5, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    // An assert rather than an expect, since the next line indexes element 0 and must not run on
    // an empty vector.
    ASSERT_EQ(g_emitted.size(), 1u);
    EXPECT_EQ(g_emitted[0].source.entry.page, 12) << "floor(-1.5) = -2 wraps to frame 2";
    CInstance instance(10.0f, 10.0f, 1, -1, false);
    instance.imageIndex = -1.5f;
    Sprite_DrawInstance(sprite.get(), &instance);
    EXPECT_EQ(g_emitted.back().source.entry.page, 13) << "trunc(-1.5) = -1 wraps to frame 3";
    // Index 6 of 4 frames wraps to 6 - 4 = 2, hence page 12.
    Sprite_DrawSimple(sprite.get(), 6, 10, 10);
    EXPECT_EQ(g_emitted.back().kind, "draw");
    EXPECT_EQ(g_emitted.back().source.entry.page, 12);
    // The ext emitter gets radians in single precision.
    Sprite_Draw(sprite.get(), 0, 10, 10, 1, 1, 0.05f, 0xFFFFFF, 1);
    EXPECT_FLOAT_EQ(g_emitted.back().args[6], 0.05f * 3.1415927f / 180.0f);
    // 0.05 degrees is about 0.00087 radians, so this bound fails if the angle arrives in degrees.
    EXPECT_LT(std::fabs(g_emitted.back().args[6]), 0.001f);
}

TEST_F(SpriteDrawTest, CullingAndRefusals)
{
    auto sprite = FourFrames();
    sprite->cullRadius = 10;
    // Radius 10 at scales (0.5, -3) culls with 30: x = 255 + 30 is the last drawn.
    Sprite_Draw(sprite.get(), 0, 285, 50, 0.5f, -3, 0, 0xFFFFFF, 1);
    // The larger scale magnitude counts, so the sign of -3 is irrelevant: 286 - 30 = 256 lies past
    // the right edge at 255.
    Sprite_Draw(sprite.get(), 0, 286, 50, 0.5f, -3, 0, 0xFFFFFF, 1);
    EXPECT_EQ(g_emitted.size(), 1u);
    // A perspective camera bypasses culling, so the position just rejected now reaches the
    // emitter.
    g_perspective = true;
    Sprite_Draw(sprite.get(), 0, 286, 50, 0.5f, -3, 0, 0xFFFFFF, 1);
    EXPECT_EQ(g_emitted.size(), 2u);
    g_perspective = false;
    g_noCull = true;
    Sprite_Draw(sprite.get(), 0, 5000, 50, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(g_emitted.size(), 3u);
    g_noCull = false;
    // 266 - 10 = 256 is just outside the view, so the count stays at 3.
    Sprite_DrawSimple(sprite.get(), 0, 266, 50);
    EXPECT_EQ(g_emitted.size(), 3u) << "the simple draw culls with the unscaled radius";

    // DrawGeneral with both scales negative at the view's right edge still draws.
    g_emitted.clear();
    // Negative scales extend the 16 x 16 part left and up: x runs from 250 - 32 = 218 to 250,
    // inside the view. At x = 400 below, it spans 368 to 400 and is culled.
    Sprite_DrawGeneral(sprite.get(), 0, 0, 0, 16, 16, 250, 70, -2, -2, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(g_emitted.size(), 1u);
    Sprite_DrawGeneral(sprite.get(), 0, 0, 0, 16, 16, 400, 70, -2, -2, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(g_emitted.size(), 1u);

    // A refused draw writes its message and carries on.
    const std::filesystem::path log = std::filesystem::temp_directory_path() /
                                      ("draw_sprite_output_" + std::to_string(::getpid()) + ".txt");
    Console_SetFile(0, log.string());
    sprite->name = "spr_test";
    g_refuse = true;
    // The position must lie inside the view, since a culled draw would never reach the emitter
    // that refuses it.
    Sprite_Draw(sprite.get(), 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    Console_SetFile(0, "");
    // The name points to a string literal, so it is cleared before the sprite is destroyed.
    sprite->name = nullptr;
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Error attempting to draw sprite spr_test\n"), std::string::npos);
    std::filesystem::remove(log);
}

TEST_F(SpriteDrawTest, StretchedTiledAndBackgrounds)
{
    auto sprite = MakeSprite({{"##", "##"}}, 1, 1);
    SpriteFrames_CreateTexturePageEntries(sprite.get());
    Sprite_DrawStretched(sprite.get(), 0, 5, 6, 8, 2, 0xFFFFFF, 1);
    ASSERT_EQ(g_emitted.size(), 1u);
    // The 2 x 2 frame stretched to 8 x 2 gives scales 4 and 1. The origin is passed as 0, 0
    // although the sprite's own is 1, 1.
    EXPECT_EQ(g_emitted[0].args, (std::vector<float>{0, 0, 5, 6, 4, 1, 0, 16777215.0f, 1}));
    // A zero width emits nothing, so the count does not move.
    Sprite_DrawStretched(sprite.get(), 0, 5, 6, 0, 2, 0xFFFFFF, 1);
    EXPECT_EQ(g_emitted.size(), 1u);
    Sprite_DrawTiled(sprite.get(), 0, 3, 4, 1, 1, true, false, 0, 0, 100, 100, 0xFFFFFF, 1);
    EXPECT_EQ(g_emitted.back().kind, "tiled");
    EXPECT_EQ(g_emitted.back().args[0], 1.0f); // the sprite's origin

    CBackground background;
    BackgroundImage_CreateFromColour(&background, 4, 2, 0x0000FF, true);
    EXPECT_TRUE(Background_DrawExt(&background, 1, 2, 2, 2, 90, 0xFFFFFF, 1));
    EXPECT_TRUE(g_emitted.back().source.hasEntry);
    EXPECT_EQ(g_emitted.back().source.entry.width, 4);
    EXPECT_FLOAT_EQ(g_emitted.back().args[6], 90.0f * 3.1415927f / 180.0f);
    EXPECT_TRUE(Background_DrawStretched(&background, 0, 0, 8, 8, 0xFFFFFF, 1));
    // The 4 x 2 image stretched to 8 x 8 gives scales 8 / 4 = 2 and 8 / 2 = 4.
    EXPECT_EQ(g_emitted.back().args[4], 2.0f);
    EXPECT_EQ(g_emitted.back().args[5], 4.0f);
    // A negative width makes the call return false.
    EXPECT_FALSE(Background_DrawStretched(&background, 0, 0, -1, 8, 0xFFFFFF, 1));
    EXPECT_TRUE(Background_DrawTiled(&background, 0, 0, 1, 1, true, true, 0, 0, 256, 144, 0xFFFFFF, 1));
    EXPECT_EQ(g_emitted.back().args[0], 0.0f);
    CBackground empty;
    EXPECT_TRUE(Background_Draw(&empty, 0, 0)) << "the emitter decides; a background without an entry passes its page";
    EXPECT_FALSE(g_emitted.back().source.hasEntry);
    EXPECT_EQ(g_emitted.back().source.page, -1);
}

} // namespace
