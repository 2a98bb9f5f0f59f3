// The GL layer's colour copies between targets and into the windowless back buffer are
// made only when something needs them; whatever comes after one, every read sees the
// pixels a copy made at once would have left.
#include "RenderTestSupport.h"

#include <algorithm>
#include <functional>
#include <vector>

// A namespace of its own: the unity build puts this file beside others' helpers.
namespace device_copy_test {

constexpr int32_t kSide = 16;
// The corner's alpha is 0x80 while fill A's is 0xFF, so a copy that loses or forces alpha shows as
// well as one that mixes up colours.
constexpr uint32_t kFillA = 0xFF2040C0u, kCornerA = 0x80FF00FFu, kFillB = 0xFF00FF00u, kFillC = 0x00000000u;
constexpr uint32_t kPart = 0xFFFFFFFFu, kWhole = 0xFF0000FFu;
// Off centre on purpose of the comparison: rows 5 to 8 turned upside down would be rows 7 to 10,
// so a flipped clear or upload does not match.
constexpr int32_t kPartRect[4] = {3, 5, 6, 4}; // x, y, width, height
constexpr int32_t kCornerRect[4] = {0, 0, 4, 2};

using Picture = std::vector<uint32_t>;

// One 32-bit value per texel, rows one after another, red in the low byte, so that it compares
// directly with what the reads return.
Picture Filled(uint32_t colour)
{
    return Picture(kSide * kSide, colour);
}

// Takes the picture by value, so the caller's copy stays as it was. The rectangle must lie inside
// the 16 by 16 picture, since nothing here clips it.
Picture With(Picture p, const int32_t rect[4], uint32_t colour)
{
    for (int32_t y = rect[1]; y < rect[1] + rect[3]; ++y)
        for (int32_t x = rect[0]; x < rect[0] + rect[2]; ++x)
            p[static_cast<size_t>(y * kSide + x)] = colour;
    return p;
}

// A's first picture: a corner of another colour, so that a flipped copy would show.
Picture PictureA()
{
    // The corner covers rows 0 and 1; a copy turned upside down would have it in rows 14 and 15.
    return With(Filled(kFillA), kCornerRect, kCornerA);
}

const char kSampleVertex[] = "#version 330 core\n"
                             "in vec2 position;\n"
                             "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n";
// texelFetch takes the texel under the pixel without filtering or scaling, so the drawn picture
// can be compared for equality.
const char kSamplePixel[] = "#version 330 core\n"
                            "uniform sampler2D source;\n"
                            "out vec4 colour;\n"
                            "void main() { colour = texelFetch(source, ivec2(gl_FragCoord.xy), 0); }\n";

// The cases' lambdas work on the fixture through a DeviceCopyTest reference, which gives them no
// access to protected members. The helpers and the re-exported device are therefore public.
class DeviceCopyTest : public GLRenderTest {
public:
    using GLRenderTest::device;

protected:
    void SetUp() override
    {
        GLRenderTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_EQ(device.CreateDevice(nullptr), GPU_OK);
        ASSERT_EQ(device.CreateSwapChain(kSide, kSide, false), GPU_OK);
        device.SetViewport(0, 0, kSide, kSide);
        // Blending is off so that Sample replaces the destination's texels; otherwise the corner's
        // alpha of 0x80 could mix with what was there before.
        GPUBlendDesc opaque;
        opaque.enable = false;
        device.SetBlendState(opaque);
    }

    // Textures a test did not destroy itself, for instance after a failed assertion, are still in
    // made and go here. The drawing objects exist only if Sample ran. All of it happens before the
    // base class tears down.
    void TearDown() override
    {
        for (GPUTextureObject* t : made)
            device.DestroyTexture(t);
        if (layout)
            device.DestroyInputLayout(layout);
        if (triangle)
            device.DestroyBuffer(triangle);
        if (sampler)
            device.DestroyShader(sampler);
        GLRenderTest::TearDown();
    }

public:
    // Registers the new texture in made and fills it through Clear, which leaves it bound as the
    // current render target.
    GPUTextureObject* Target(uint32_t fill)
    {
        GPUTextureDesc desc;
        desc.width = desc.height = kSide;
        desc.renderTarget = true;
        GPUTextureObject* t = device.CreateTexture(desc, nullptr, nullptr);
        EXPECT_NE(t, nullptr);
        made.push_back(t);
        Clear(t, fill, nullptr);
        return t;
    }

    // Into t, or into the back buffer when t is null; the whole target without a rect.
    void Clear(GPUTextureObject* t, uint32_t colour, const int32_t* rect)
    {
        // Puts t in the first colour slot, and the binding stays after the clear. Depth is left
        // alone.
        GPUTextureObject* colours[4] = {t, nullptr, nullptr, nullptr};
        device.SetRenderTargets(colours, nullptr);
        device.ClearTargets(colour, true, false, 1.0f, 0, rect);
    }

    // t must be in made, as erasing the end iterator is undefined. Taking it off the list keeps
    // TearDown from destroying it a second time.
    void Destroy(GPUTextureObject* t)
    {
        made.erase(std::find(made.begin(), made.end(), t));
        device.DestroyTexture(t);
    }

    // Every texel of source drawn into destination by a program that samples it.
    void Sample(GPUTextureObject* destination, GPUTextureObject* source)
    {
        // The program, layout and triangle are made at the first call and shared by later ones
        // until TearDown.
        if (!sampler) {
            char log[512];
            sampler = device.CreateShader(kSampleVertex, kSamplePixel, log, sizeof log);
            ASSERT_NE(sampler, nullptr) << log;
            device.BindSamplerStage(sampler, "source", 0);
            const GPUInputElement element{"position", GPUElementFormat::Float2, 0};
            layout = device.CreateInputLayout(&element, 1, sampler);
            // One triangle that reaches past the screen: clip space runs from -1 to 1, and the
            // corners at 3 make the long edge pass through (1, 1), so the whole target is covered
            // without a seam.
            const float corners[6] = {-1, -1, 3, -1, -1, 3};
            triangle = device.CreateBuffer(GPUBufferKind::Vertex, GPUBufferUsage::Default, sizeof corners, corners);
        }
        GPUTextureObject* colours[4] = {destination, nullptr, nullptr, nullptr};
        device.SetRenderTargets(colours, nullptr);
        device.SetTexture(0, source);
        device.Draw(sampler, layout, triangle, 8, 0, 4, 3);
        // Unbinds the source, since a case may go on to clear or destroy it.
        device.SetTexture(0, nullptr);
    }

    // The buffer starts as 0xCDCDCDCD, a value no picture here contains, so texels a read did not
    // write fail the comparison.
    Picture Read(GPUTextureObject* t)
    {
        Picture p(kSide * kSide, 0xCDCDCDCDu);
        EXPECT_TRUE(device.ReadTexture(t, 0, 0, kSide, kSide, p.data()));
        return p;
    }

    Picture ReadBack()
    {
        Picture p(kSide * kSide, 0xCDCDCDCDu);
        EXPECT_TRUE(device.ReadBackBuffer(0, 0, kSide, kSide, p.data()));
        return p;
    }

    // The textures not yet destroyed; Target adds to it and Destroy removes.
    std::vector<GPUTextureObject*> made;
    GPUShaderObject* sampler = nullptr;
    GPUInputLayoutObject* layout = nullptr;
    GPUBufferObject* triangle = nullptr;
};

// After B takes a copy of A, each case does something and reads; what it reads is what
// it would have read had the copy been made at once.
TEST_F(DeviceCopyTest, ATargetCopyLeftForLaterReadsAsIfMadeAtOnce)
{
    // The function gets A, B and C once B has taken its copy of A; a and b are what A and B must
    // hold afterwards. A case that cares about C reads it itself.
    struct Case {
        const char* what;
        std::function<void(DeviceCopyTest&, GPUTextureObject*, GPUTextureObject*, GPUTextureObject*)> then;
        Picture a, b;
    };
    const Picture a = PictureA();
    const Case cases[] = {
        {"nothing", [](auto&, auto*, auto*, auto*) {}, a, a},
        {"A cleared in part", [](auto& t, auto* A, auto*, auto*) { t.Clear(A, kPart, kPartRect); },
         With(a, kPartRect, kPart), a},
        {"A cleared whole", [](auto& t, auto* A, auto*, auto*) { t.Clear(A, kWhole, nullptr); }, Filled(kWhole), a},
        {"B cleared in part", [](auto& t, auto*, auto* B, auto*) { t.Clear(B, kPart, kPartRect); }, a,
         With(a, kPartRect, kPart)},
        {"B cleared whole", [](auto& t, auto*, auto* B, auto*) { t.Clear(B, kWhole, nullptr); }, a, Filled(kWhole)},
        {"B uploaded to in part",
         [](auto& t, auto*, auto* B, auto*) {
             // 6 * 4 = 24 texels, just the rectangle's own. The rest of B must still come from A's
             // copy.
             const Picture part(static_cast<size_t>(kPartRect[2] * kPartRect[3]), kPart);
             t.device.UpdateTexture(B, 0, kPartRect[0], kPartRect[1], kPartRect[2], kPartRect[3], part.data(), 0);
         },
         a, With(a, kPartRect, kPart)},
        {"B sampled into C, then B cleared whole",
         [](auto& t, auto*, auto* B, auto* C) {
             // Sampling needs B's pixels while its copy may still be outstanding, and C must keep
             // them once B is cleared.
             t.Sample(C, B);
             EXPECT_EQ(t.Read(C), PictureA());
             t.Clear(B, kWhole, nullptr);
         },
         a, Filled(kWhole)},
        {"C sampled into A", [](auto& t, auto* A, auto*, auto* C) { t.Sample(A, C); }, Filled(kFillC), a},
        {"C takes B's copy, then B cleared whole",
         [](auto& t, auto*, auto* B, auto* C) {
             // A copy of a copy: C has to hold A's picture although B, which it was taken from, is
             // cleared before C is read.
             EXPECT_TRUE(t.device.CopyColour(C, B));
             t.Clear(B, kWhole, nullptr);
             EXPECT_EQ(t.Read(C), PictureA());
         },
         a, Filled(kWhole)},
        {"A and B swapped, then A cleared in part",
         [](auto& t, auto* A, auto* B, auto*) {
             // Both textures show the same picture after the swap, so only the clear tells them
             // apart: it must land in A and leave B whole.
             EXPECT_TRUE(t.device.SwapColour(A, B));
             t.Clear(A, kPart, kPartRect);
         },
         With(a, kPartRect, kPart), a},
    };
    // Fresh textures for each case, so that nothing outstanding from one reaches the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GPUTextureObject* A = Target(kFillA);
        Clear(A, kCornerA, kCornerRect);
        GPUTextureObject* B = Target(kFillB);
        GPUTextureObject* C = Target(kFillC);
        // The destination comes first: B takes A's colours, and its own green fill must not show
        // in any case.
        ASSERT_TRUE(device.CopyColour(B, A));
        c.then(*this, A, B, C);
        EXPECT_EQ(Read(A), c.a);
        EXPECT_EQ(Read(B), c.b);
        for (GPUTextureObject* t : {A, B, C})
            Destroy(t);
    }
    // Deleted before its copy was needed, the source leaves its pixels in the copy.
    GPUTextureObject* A = Target(kFillA);
    Clear(A, kCornerA, kCornerRect);
    GPUTextureObject* B = Target(kFillB);
    ASSERT_TRUE(device.CopyColour(B, A));
    // A goes before anything has read B, so B's pixels can no longer be fetched from A afterwards.
    Destroy(A);
    EXPECT_EQ(Read(B), a);
}

// The windowless back buffer holds the last presented frame, however the frame's
// texture changes or goes afterwards.
TEST_F(DeviceCopyTest, TheWindowlessBackBufferHoldsThePresentedFrameWhateverComesAfter)
{
    // The function runs after A was presented; back is the picture the back buffer must then hold.
    struct Case {
        const char* what;
        std::function<void(DeviceCopyTest&, GPUTextureObject*, GPUTextureObject*)> then;
        Picture back;
    };
    const Picture a = PictureA();
    const Case cases[] = {
        {"nothing", [](auto&, auto*, auto*) {}, a},
        {"A cleared in part", [](auto& t, auto* A, auto*) { t.Clear(A, kPart, kPartRect); }, a},
        {"A cleared whole", [](auto& t, auto* A, auto*) { t.Clear(A, kWhole, nullptr); }, a},
        {"A sampled into", [](auto& t, auto* A, auto* B) { t.Sample(A, B); }, a},
        {"A deleted", [](auto& t, auto* A, auto*) { t.Destroy(A); }, a},
        {"A swapped with B, then B cleared whole",
         [](auto& t, auto* A, auto* B) {
             // The swap moves the presented pixels into B, so clearing B hits the storage the
             // frame came from, and the back buffer must still show A's picture.
             EXPECT_TRUE(t.device.SwapColour(A, B));
             t.Clear(B, kWhole, nullptr);
         },
         a},
        {"B presented after", [](auto& t, auto*, auto* B) { t.device.BlitToBackBuffer(B, false); }, Filled(kFillB)},
        {"the back buffer cleared in part", [](auto& t, auto*, auto*) { t.Clear(nullptr, kPart, kPartRect); },
         With(a, kPartRect, kPart)},
        {"B takes A's copy and is presented, then cleared whole",
         [](auto& t, auto* A, auto* B) {
             // The presented texture is itself a fresh copy. Clearing B and then A changes both
             // places the frame could still be read from.
             EXPECT_TRUE(t.device.CopyColour(B, A));
             t.device.BlitToBackBuffer(B, false);
             t.Clear(B, kWhole, nullptr);
             t.Clear(A, kWhole, nullptr);
         },
         a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GPUTextureObject* A = Target(kFillA);
        Clear(A, kCornerA, kCornerRect);
        GPUTextureObject* B = Target(kFillB);
        device.BlitToBackBuffer(A, false);
        c.then(*this, A, B);
        EXPECT_EQ(ReadBack(), c.back);
        // Destroy erases from made, so the loop walks a copy of it. Going by made rather than by A
        // and B also copes with the case that has already destroyed A.
        for (GPUTextureObject* t : std::vector<GPUTextureObject*>(made))
            Destroy(t);
    }
}

} // namespace device_copy_test
