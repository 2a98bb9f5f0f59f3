// Particles drawn with a sprite on a real OpenGL context (Mesa through SDL's
// offscreen driver), read back and held against a golden image made once and
// reviewed (golden/particle_draw.png, decoded by particle_golden.py into
// golden/particle_draw.rgba). PARTICLE_GOLDEN_OUT=<file> writes the read-back to
// make it again.
#include "CPhysicsFixture.h"
#include "CPhysicsWorld.h"
#include "PhysicsModule.h"
#include "PhysicsTestSupport.h"
#include "SoftParticles.h"

#include "CInstance.h"
#include "DrawState.h"
#include "GPUStateCache.h"
#include "MemoryManager.h"
#include "PixelTransfer.h"
#include "RenderBatchLink.h"
#include "RenderLink.h"
#include "StateManager.h"
#include "Surfaces.h"
#include "TargetStack.h"
#include "TexturePage.h"
#include "TextureStages.h"
#include "TransformState.h"
#include "VertexBuilder.h"
#include "ViewportClear.h"
#include "draw/SpriteTestSupport.h"
#include "render/RenderTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

// Size of the render targets and of the golden image, whose file must hold 128 x 96 x 4 = 49152
// bytes.
constexpr int32_t kWidth = 128;
constexpr int32_t kHeight = 96;

// Sets up the batched device, the render hooks and the physics module around each test, and takes
// them down in an order that also copes with a test that stopped halfway.
class ParticleDrawGLTest : public GLRenderTest {
protected:
    void SetUp() override
    {
        GLRenderTest::SetUp();
        // A skip in the base class only leaves its own function, so this one has to stop as well.
        // TearDown makes the same check.
        if (IsSkipped())
            return;
        ASSERT_TRUE(StartBatchedDevice());
        Surfaces_Reset();
        RenderLink_Install();
        SpriteHooks_Install();
        Physics_Install();
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            Physics_Remove();
            SpriteHooks_Remove();
            RenderLink_Remove();
            // A failed assertion can leave a test with its target still set, so the stack is
            // emptied before the surfaces are freed.
            while (Surface_StackDepth() > 0)
                Surface_ResetTarget();
            // Sends out queued vertices while the textures they use still exist.
            VertexBuilder_Flush();
            Surface_FreeAll();
            GR_Texture_FreeAll();
            Surfaces_Reset();
            VertexBuilder_SetTextureBinder(nullptr);
            RenderBatchLink = {};
            GR_ResetMatrices();
        }
        GLRenderTest::TearDown();
    }

    // Flushes first, since draws still in the batch would be missing from the read-back. If the
    // read gives nothing, the result stays all zero.
    std::vector<uint32_t> Pixels(int32_t surface)
    {
        VertexBuilder_Flush();
        uint8_t* block = GR_D3D_ReadTextureRegion(GR_Texture_GetTexture(Surface_GetTexture(surface)), 0, 0, kWidth,
                                                  kHeight);
        std::vector<uint32_t> out(static_cast<size_t>(kWidth) * kHeight);
        if (block)
            std::memcpy(out.data(), block, out.size() * 4);
        MEM_FREE(block);
        return out;
    }

    ReportCapture reports;
};

TEST_F(ParticleDrawGLTest, ThreeThousandParticlesMatchTheGoldenImage)
{
    // A 4 x 4 page: white with a red top row and a blue left column.
    uint32_t texels[16];
    // The row test comes first, so the corner texel is red. Red is in the lowest byte.
    for (int32_t i = 0; i < 16; ++i)
        texels[i] = i < 4 ? 0xFF0000FFu : i % 4 == 0 ? 0xFFFF0000u : 0xFFFFFFFFu;
    const int32_t page = GR_Texture_CreateFromPixels(4, 4, reinterpret_cast<const uint8_t*>(texels), sizeof texels);
    ASSERT_GE(page, 0);
    // Its lower-right 3 x 3 as the frame, drawn from its origin (1, 1), crop height 0.
    auto sprite = MakeSprite({{"###", "###", "###"}}, 1, 1, false);
    SpriteFrames_CreateTexturePageEntries(sprite.get());
    // The entries must have been created by the call above. Starting at (1, 1) leaves out the red
    // row and the blue column, so a sampling error of one texel would show as a wrong colour.
    SpriteFrames_Of(sprite.get())->ownedEntries[0] = TPageEntry{1, 1, 3, 3, 0, 0, 3, 0, 3, 3, static_cast<int16_t>(page)};

    const int32_t target = Surface_Create(kWidth, kHeight, -1);
    ASSERT_TRUE(Surface_SetTarget(0, target));
    GR_D3D_Clear(0xFF402010u, 1.0f, 0, kClearColour | kClearDepth);

    CPhysicsWorld world(0.1f, 60);
    // Sixty columns and fifty rows, 2 pixels apart: x runs from 2 to 120 and y from 2 to 100, so
    // the last rows start beyond the bottom edge at 96.
    for (int32_t i = 0; i < 3000; ++i) {
        const float x = static_cast<float>(2 + (i % 60) * 2);
        const float y = static_cast<float>(2 + (i / 60) * 2);
        // The unsigned product wraps, and its low 24 bits give each particle a repeatable colour.
        // Every seventh particle is viscous. The world is not updated, so they are drawn where
        // they were created.
        world.CreateParticle(i % 7 == 0 ? kParticleViscous : 0, x, y, 0, 0, (i * 2654435761u) & 0xFFFFFF, 1.0, 0);
    }
    world.DrawParticles(0, 0, sprite.get(), 0);
    // Drawing must leave the page entry's crop height at 0.
    EXPECT_EQ(SpriteFrames_Of(sprite.get())->ownedEntries[0].targetHeight, 0);
    Surface_ResetTarget();

    const std::vector<uint32_t> got = Pixels(target);
    // Written before the golden file is opened, so a new image can be made even when the old one
    // is absent or differs.
    if (const char* out = std::getenv("PARTICLE_GOLDEN_OUT"))
        std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(got.data()), got.size() * 4);
    std::ifstream in(std::string(PHYSICS_TEST_DIR) + "/golden/particle_draw.rgba", std::ios::binary);
    const std::vector<char> golden{std::istreambuf_iterator<char>(in), {}};
    // A golden file that cannot be opened reads as empty and fails here, before the loop indexes
    // it.
    ASSERT_EQ(golden.size(), got.size() * 4);
    for (size_t i = 0; i < got.size(); ++i) {
        uint32_t expected = 0;
        std::memcpy(&expected, golden.data() + i * 4, 4);
        for (int32_t shift = 0; shift < 32; shift += 8) {
            const int32_t a = static_cast<int32_t>((got[i] >> shift) & 0xFF);
            const int32_t b = static_cast<int32_t>((expected >> shift) & 0xFF);
            // Each channel, alpha included, may differ by 1 for rounding; the first pixel beyond
            // that ends the test.
            ASSERT_LE(std::abs(a - b), 1) << "pixel " << i % kWidth << "," << i / kWidth;
        }
    }
}

// The library's debug colours through the drawing primitives, on the same context.
class DebugDrawGLTest : public ParticleDrawGLTest {};

TEST_F(DebugDrawGLTest, StaticBodyColourReadsBackFromTheFrame)
{
    const int32_t target = Surface_Create(kWidth, kHeight, -1);
    ASSERT_TRUE(Surface_SetTarget(0, target));
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, kClearColour | kClearDepth);
    Draw_ResetState();

    // A static box of 40 x 30 px in the middle: the library draws it (0.5, 0.9, 0.5).
    CPhysicsWorld world(0.1f, 60);
    CInstance instance(64, 48, 100001, 0, false);
    CPhysicsFixture* box = CPhysicsFixture::Create();
    // Half extents of 2 and 1.5 at scale 0.1 make 40 x 30 pixels, covering x 44 to 84 and y 33 to
    // 63.
    box->SetBoxShape(2.0f, 1.5f);
    ASSERT_EQ(world.BindFixture(box, &instance, 0, 0), 0);
    // The bound body no longer needs the definition, which can go before drawing.
    CPhysicsFixture::Delete(box->Id());
    world.DrawDebug(1);
    Surface_ResetTarget();

    const std::vector<uint32_t> got = Pixels(target);
    const uint32_t inside = got[static_cast<size_t>(48) * kWidth + 64];
    // 0.5 and 0.9 of 255 are 127.5 and 229.5, rounded up; the tolerance of 1 accepts rounding down
    // too.
    const int32_t want[3] = {128, 230, 128};
    for (int32_t c = 0; c < 3; ++c)
        EXPECT_LE(std::abs(static_cast<int32_t>((inside >> (8 * c)) & 0xFF) - want[c]), 1) << "channel " << c;
    // Outside the box the clear colour stays.
    EXPECT_EQ(got[static_cast<size_t>(5) * kWidth + 5] & 0xFFFFFFu, 0u);
    // The local instance is destroyed before the world, so its body is removed and the pointer
    // cleared first.
    world.DestroyBody(instance.physicsObject);
    instance.physicsObject = nullptr;
}

} // namespace
