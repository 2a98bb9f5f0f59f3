// Surfaces, the surface stack, the surface_* built-ins, read-back and upload, and the
// textured-quad emitters, on a real OpenGL context; every pixel check is a read-back
// of exact bytes.
#include "SurfaceTestSupport.h"

#include "BuiltinCall.h"
#include "CodeFunction.h"
#include "GPUStateCache.h"
#include "GPUTexture.h"
#include "Legacy3D.h"
#include "MemoryManager.h"
#include "PixelTransfer.h"
#include "RefString.h"
#include "RenderBatchLink.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "StateManager.h"
#include "SurfaceBuiltins.h"
#include "Surfaces.h"
#include "TargetStack.h"
#include "TextureEmitters.h"
#include "TexturePage.h"
#include "TextureStages.h"
#include "TransformState.h"
#include "ValueConvert.h"
#include "VertexBuilder.h"
#include "ViewArea.h"
#include "ViewportClear.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using ::testing::HasSubstr;

// Pixels are 32-bit values with alpha in the top byte, then blue, green and red, so 0xFFFF0000 is
// opaque blue, not red.
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFFFF0000u;

// The raise hook is a plain function pointer with no context argument, so its messages land in
// this global. It grows until cleared; a test that checks an exact count or g_raised[0] depends on
// the clear in SetUp or on its own clear just before.
std::vector<std::string> g_raised;

// Copies the text, so the message buffer need not outlive the call. A null message is kept as an
// empty string and still counts as one raise.
bool KeepRaise(const char* message)
{
    g_raised.emplace_back(message ? message : "");
    return true;
}

// Fixture that adds the surface built-ins and the raise hook to the device set-up of its base.
// Errors reach the tests by two routes: raised messages through g_raised, reported ones through
// LastReport().
class SurfaceTest : public SurfaceDeviceTest {
protected:
    void SetUp() override
    {
        // The base goes first because it decides whether the test is skipped; after a skip nothing
        // below is installed, and TearDown makes the same check.
        SurfaceDeviceTest::SetUp();
        if (IsSkipped())
            return;
        // The function table is freed before registering, and again in TearDown, so that the
        // lookups in Call() find this test's own registration.
        Code_Function_Free();
        RegisterSurfaceBuiltins();
        g_raised.clear();
        ErrorHooks.raiseHandler = &KeepRaise;
    }

    void TearDown() override
    {
        // Undoes SetUp while the device still stands; the base is torn down last, skipped or not.
        if (!IsSkipped()) {
            ErrorHooks.raiseHandler = nullptr;
            Code_Function_Free();
        }
        SurfaceDeviceTest::TearDown();
    }

    // Runs a built-in by name, as a script would, and returns its result. A text goes in as the
    // second argument: {a, b} with "t" is passed as a, "t", b. It is placed when the loop reaches
    // the second number, so a text needs at least two numbers.
    ScriptValue Call(const char* name, std::vector<double> numbers, const char* text = nullptr)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        // Sized once, with room for the text, because pointers to the elements are collected below
        // and a reallocation would leave them dangling.
        std::vector<ScriptValue> values(numbers.size() + (text ? 1 : 0));
        std::vector<ScriptValue*> pointers;
        size_t n = 0;
        for (double number : numbers) {
            if (text && n == 1) {
                MakeStringValue(&values[n], text);
                pointers.push_back(&values[n++]);
            }
            SetReal(&values[n], number);
            pointers.push_back(&values[n++]);
        }
        ScriptValue result;
        // A built-in that writes no result is then seen as VALUE_UNDEFINED, which is how the
        // refused resize is recognised.
        SetUndefined(&result);
        // Clearing the old report first ties whatever LastReport() returns afterwards to this
        // call.
        ClearReport();
        CallBuiltinByIndex(nullptr, nullptr, &result, static_cast<int32_t>(pointers.size()), id, pointers.data());
        // Only the arguments are released here; the result goes to the caller with its payload
        // intact.
        for (ScriptValue& value : values)
            if (IsReleasingKind(value.kind))
                FreeValuePayload(&value);
        return result;
    }

    // Gives an empty string when there is no last error or it has no text, so a substring check
    // fails cleanly instead of reading through null.
    static std::string LastReport()
    {
        return ErrorState.lastError && ErrorState.lastError->text ? ErrorState.lastError->text : "";
    }
    // Cuts the text to zero length in place; the error record and its buffer stay allocated.
    static void ClearReport()
    {
        if (ErrorState.lastError && ErrorState.lastError->text)
            ErrorState.lastError->text[0] = 0;
    }

    // Every pixel of a surface, as 32-bit values (red in the low byte).
    std::vector<uint32_t> Pixels(int32_t surface)
    {
        // Quads may still be queued in the vertex builder; without the flush the read-back would
        // miss the latest draws.
        VertexBuilder_Flush();
        // The surface must exist: the width of a missing one is -1, which is no use as a buffer
        // size.
        const int32_t w = Surface_GetWidth(surface), h = Surface_GetHeight(surface);
        uint8_t* block = GR_D3D_ReadTextureRegion(GR_Texture_GetTexture(Surface_GetTexture(surface)), 0, 0, w, h);
        std::vector<uint32_t> out(static_cast<size_t>(w) * static_cast<size_t>(h));
        // When the read gives null the vector keeps its zeros, so a failed read looks like a
        // transparent black surface.
        if (block)
            std::memcpy(out.data(), block, out.size() * 4);
        MEM_FREE(block);
        return out;
    }

    // A cleared surface made the target.
    int32_t Target(int32_t w, int32_t h, uint32_t clear = 0)
    {
        // Leaves one entry on the surface stack. A test that copies or draws elsewhere afterwards
        // has to pop it with Surface_ResetTarget().
        const int32_t s = Surface_Create(w, h, -1);
        EXPECT_TRUE(Surface_SetTarget(0, s));
        GR_D3D_Clear(clear, 1.0f, 0, kClearColour | kClearDepth);
        return s;
    }

};

TEST_F(SurfaceTest, IdsOnlyGrowAndTheStackHasItsLimitsAndMessages)
{
    // Ids count up from 0 in each test. After 0 is freed the next id is 2, so a stale id held by a
    // script cannot come to mean another surface.
    EXPECT_EQ(Surface_Create(8, 8, -1), 0);
    EXPECT_EQ(Surface_Create(8, 8, -1), 1);
    Surface_Free(0, false);
    EXPECT_FALSE(Surface_Exists(0));
    EXPECT_EQ(Surface_Create(8, 8, -1), 2);
    EXPECT_EQ(Surface_GetWidth(0), -1);
    EXPECT_EQ(Surface_GetTarget(), -1);

    // The same surface 17 times fills the stack but only one back-end level.
    for (int32_t i = 0; i < kSurfaceStackSize; ++i)
        ASSERT_TRUE(Surface_SetTarget(0, 1)) << i;
    // Pushing the surface that is already bound adds a stack entry but no back-end level, so the
    // two depths differ and each has its own limit.
    EXPECT_EQ(GR_D3D_TargetLevel(), 1);
    EXPECT_FALSE(Surface_SetTarget(0, 1));
    ASSERT_EQ(g_raised.size(), 1u);
    EXPECT_EQ(g_raised[0], "Surface stack is full - ensure surface_reset_target() is called for each "
                           "surface_set_target().");
    for (int32_t i = 0; i < kSurfaceStackSize; ++i)
        ASSERT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(GR_D3D_TargetLevel(), 0);
    EXPECT_EQ(Surface_GetTarget(), -1);

    // Nine different surfaces fill the back-end stack first.
    g_raised.clear();
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < 9; ++i)
        ids.push_back(Surface_Create(4, 4, -1));
    // Each different surface takes a level of its own; eight fit and the ninth is refused.
    for (int32_t i = 0; i < 8; ++i)
        ASSERT_TRUE(Surface_SetTarget(0, ids[size_t(i)]));
    EXPECT_FALSE(Surface_SetTarget(0, ids[8]));
    ASSERT_EQ(g_raised.size(), 1u);
    // The lower-case "surface" tells this back-end message from the one for the full surface stack
    // above, so the check also proves which limit was hit.
    EXPECT_EQ(g_raised[0], "surface stack is full - ensure surface_reset_target() is called for each "
                           "surface_set_target().");
    // The refused push left its entry: popping it does not touch the back end.
    EXPECT_EQ(Surface_StackDepth(), 9);
    EXPECT_TRUE(Surface_ResetTarget());
    // The level is still 8 after the first pop, since the refused ninth entry never had a level.
    // The eight pops that follow bring it to 0.
    EXPECT_EQ(GR_D3D_TargetLevel(), 8);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(GR_D3D_TargetLevel(), 0);

    // A target set at index 1 alone is not a stack entry.
    g_raised.clear();
    // The arguments are the index, then the surface; surface 1 is still alive from the start of
    // the test.
    EXPECT_EQ(Call("surface_set_target_ext", {1, 1}).real, 1.0);
    EXPECT_EQ(Call("surface_get_target_ext", {1}).real, 1.0);
    EXPECT_EQ(Call("surface_get_target_ext", {4}).real, -1.0);
    // With an empty stack the built-in answers 0 and raises, although index 1 still has a target.
    EXPECT_EQ(Call("surface_reset_target", {}).real, 0.0);
    ASSERT_EQ(g_raised.size(), 1u);
    EXPECT_EQ(g_raised[0], "Unbalanced surface stack. you are trying to pop a surface that has not been set.");
    EXPECT_FALSE(Surface_SetTarget(0, 99));
    // back() is used because the unbalanced-stack message is already in the list.
    EXPECT_EQ(g_raised.back(), "Trying to set a surface target that does not exist.");
}

TEST_F(SurfaceTest, FreeResizeAndTheirMessages)
{
    const int32_t s = static_cast<int32_t>(Call("surface_create", {16, 8}).real);
    ASSERT_TRUE(Surface_Exists(s));
    EXPECT_EQ(Call("surface_get_width", {double(s)}).real, 16.0);
    EXPECT_EQ(Call("surface_get_height", {double(s)}).real, 8.0);
    EXPECT_EQ(Call("surface_exists", {double(s)}).real, 1.0);
    // The texture travels as a pointer value whose bits are the integer texture id; it is compared
    // as a number and must not be dereferenced.
    const ScriptValue texture = Call("surface_get_texture", {double(s)});
    EXPECT_EQ(texture.kind, VALUE_PTR);
    EXPECT_EQ(reinterpret_cast<intptr_t>(texture.ptr), Surface_GetTexture(s));

    // The current target is not freed: reported, kept.
    ASSERT_EQ(Call("surface_set_target", {double(s)}).real, 1.0);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // The text may come out on stdout, on stderr or in the last error, so all three are joined
    // before the check.
    Call("surface_free", {double(s)});
    const std::string out = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(out + LastReport(), HasSubstr("Surface in use via surface_set_target(). It can not be freed until it "
                                              "has been removed from the surface stack."));
    EXPECT_TRUE(Surface_Exists(s));
    // Resizing it is refused too.
    EXPECT_FALSE(Surface_Resize(s, 4, 4));
    // Unlike the refused free above, this refusal comes through the raise hook.
    EXPECT_THAT(g_raised.back(), HasSubstr("It can not be resized until it has been removed"));
    ASSERT_EQ(Call("surface_reset_target", {}).real, 1.0);

    ::testing::internal::CaptureStderr();
    // 8193 is one above the largest accepted side; the same call with 8192 x 8192 succeeds just
    // below.
    const ScriptValue refused = Call("surface_resize", {double(s), 8193, 10});
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused.kind, VALUE_UNDEFINED);
    EXPECT_THAT(LastReport(), HasSubstr("Invalid surface dimensions"));
    EXPECT_EQ(Call("surface_resize", {double(s), 8192, 8192}).real, 1.0);
    EXPECT_EQ(Surface_GetWidth(s), 8192);
    ::testing::internal::CaptureStderr();
    Call("surface_resize", {77, 10, 10});
    ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(LastReport(), HasSubstr("Surface does not exist"));
    // The application surface only remembers the size.
    Runner.applicationSurfaceId = s;
    // The call answers 1, but the new size is only parked in ApplicationSurfacePendingResize.
    EXPECT_EQ(Call("surface_resize", {double(s), 320, 180}).real, 1.0);
    EXPECT_TRUE(ApplicationSurfacePendingResize.pending);
    EXPECT_EQ(ApplicationSurfacePendingResize.width, 320);
    Surface_Free(s, false); // the application surface stays
    EXPECT_TRUE(Surface_Exists(s));
    // Once the id no longer marks the application surface, the same surface can be freed like
    // another.
    Runner.applicationSurfaceId = kApplicationSurfaceUnset;
    Call("surface_free", {double(s)});
    EXPECT_FALSE(Surface_Exists(s));

    // Depth switch and the unsupported creator.
    Call("surface_depth_disable", {1});
    EXPECT_EQ(Call("surface_get_depth_disable", {}).real, 1.0);
    // The depth switch is read when a surface is created, so it has to be set before this line; it
    // is turned back afterwards so that later surfaces are not affected.
    const int32_t flat = Surface_Create(4, 4, -1);
    EXPECT_FALSE(GR_Texture_GetTexture(Surface_GetTexture(flat))->flags & kTexWantsDepth);
    Call("surface_depth_disable", {0});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Call("surface_create_ext", {4, 4, 0}).real, -1.0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(LastReport(), HasSubstr("surface_create_ext() not supported"));
    Call("surface_create", {0, 4});
    EXPECT_EQ(g_raised.back(), "Can't create a surface with either a width or height of 0");
}

TEST_F(SurfaceTest, ReadBackPadsWithZerosAndUploadClips)
{
    const int32_t s = Surface_Create(100, 100, -1);
    GPUTexture* texture = GR_Texture_GetTexture(Surface_GetTexture(s));
    std::vector<uint32_t> block(100 * 100);
    // The index is scrambled into the colour bits so that a shifted row or column shows. Alpha is
    // forced to 255, so no pixel of the block can be mistaken for the zero padding.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    GR_D3D_WriteTextureRegion(reinterpret_cast<const uint8_t*>(block.data()), texture, 0, 0, 100, 100);

    // Starts 5 pixels outside on both axes. The result is a packed 10 x 10 block in which (5, 5)
    // holds surface pixel (0, 0), and (7, 9) holds (2, 4), which is block[402].
    uint8_t* read = GR_D3D_ReadTextureRegion(texture, -5, -5, 10, 10);
    ASSERT_NE(read, nullptr);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x) {
            uint32_t v = 0;
            std::memcpy(&v, read + (y * 10 + x) * 4, 4);
            const uint32_t expected = x < 5 || y < 5 ? 0u : block[size_t((y - 5) * 100 + (x - 5))];
            ASSERT_EQ(v, expected) << x << "," << y;
        }
    MEM_FREE(read);
    // x = 100 is one past the last column: with no overlap at all the answer is null, not a block
    // of zeros.
    EXPECT_EQ(GR_D3D_ReadTextureRegion(texture, 100, 0, 1, 1), nullptr);
    EXPECT_EQ(GR_D3D_ReadTextureRegion(texture, 0, 0, 70000, 70000), nullptr); // absurd: refused

    // A 100 x 100 block into 64 x 64: the top-left 64 x 64 of it.
    const int32_t small = Surface_Create(64, 64, -1);
    GPUTexture* smallTexture = GR_Texture_GetTexture(Surface_GetTexture(small));
    // Clipping must not change the source stride. Row 1 of the small surface starts at block[100];
    // stepping by the clipped width would take block[64].
    GR_D3D_WriteTextureRegion(reinterpret_cast<const uint8_t*>(block.data()), smallTexture, 0, 0, 100, 100);
    const std::vector<uint32_t> got = Pixels(small);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            ASSERT_EQ(got[size_t(y * 64 + x)], block[size_t(y * 100 + x)]) << x << "," << y;

    // surface_getpixel(_ext) of opaque red.
    const uint32_t red = kRed;
    GR_D3D_WriteTextureRegion(reinterpret_cast<const uint8_t*>(&red), smallTexture, 3, 4, 1, 1);
    // 0xFF0000FF is 4278190335: the _ext form includes alpha, while the plain one drops it and
    // leaves 255. Column 64 lies outside the surface and reads as 0.
    EXPECT_EQ(Call("surface_getpixel_ext", {double(small), 3, 4}).real, 4278190335.0);
    EXPECT_EQ(Call("surface_getpixel", {double(small), 3, 4}).real, 255.0);
    EXPECT_EQ(Call("surface_getpixel_ext", {double(small), 64, 4}).real, 0.0);
    // A grab outside the surface says so and pads.
    ::testing::internal::CaptureStdout();
    uint8_t* grab = Surface_GrabPixels(small, -10, 0, 20, 20);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                HasSubstr("Trying to grab data from outside surface bounds: x = -10, y = 0, w = 20, h = 20"));
    ASSERT_NE(grab, nullptr);
    // Starts at 1 so that the zero checked below can only have come from the block.
    uint32_t first = 1;
    std::memcpy(&first, grab, 4);
    EXPECT_EQ(first, 0u);
    MEM_FREE(grab);
}

TEST_F(SurfaceTest, CopyReplacesExactlyItsRectangle)
{
    const int32_t source = Target(64, 64, 0x800000FFu); // red at half alpha
    Surface_ResetTarget();
    const int32_t destination = Target(128, 128, kBlue);
    Surface_ResetTarget();
    // Blending is on before the copy. If the copy left it on, the half-transparent red would mix
    // with the blue instead of replacing it.
    GPUStateCache::SetRenderState(RS_BlendEnable, 1);
    Call("surface_copy", {double(destination), 10, 20, double(source)});
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_BlendEnable), 1u); // restored after the copy
    EXPECT_EQ(Surface_StackDepth(), 0);
    const std::vector<uint32_t> got = Pixels(destination);
    for (int32_t y = 0; y < 128; ++y)
        for (int32_t x = 0; x < 128; ++x) {
            // A 64 x 64 source placed at (10, 20) covers columns 10 to 73 and rows 20 to 83, both
            // ends included.
            const bool inside = x >= 10 && x <= 73 && y >= 20 && y <= 83;
            ASSERT_EQ(got[size_t(y * 128 + x)], inside ? 0x800000FFu : kBlue) << x << "," << y;
        }
    // A part, and a missing surface.
    Call("surface_copy_part", {double(destination), 0, 0, double(source), 60, 60, 8, 8});
    // The part asks for source columns and rows 60 to 67, of which 64 to 67 lie past the edge, yet
    // the full 8 x 8 is filled: (7, 7) is red and (8, 7) and (7, 8) are still blue.
    EXPECT_EQ(Pixels(destination)[0], 0x800000FFu);
    EXPECT_EQ(Pixels(destination)[size_t(7 * 128 + 7)], 0x800000FFu);
    EXPECT_EQ(Pixels(destination)[size_t(7 * 128 + 8)], kBlue);
    EXPECT_EQ(Pixels(destination)[size_t(8 * 128 + 7)], kBlue);
    ::testing::internal::CaptureStderr();
    Call("surface_copy", {99, 0, 0, double(source)});
    ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(LastReport(), HasSubstr("Trying to use non-existing surface."));
    // A copy to a missing surface must not leave a target bound.
    EXPECT_EQ(Surface_GetTarget(), -1);
}

// The copy projects orthographically whatever the 3D mode, and leaves the view
// area, the matrices and sprite culling as they were.
TEST_F(SurfaceTest, CopyIsOrthographicInThe3DModeAndRestoresTheView)
{
    const int32_t source = Target(64, 64, 0xFF00FF00u);
    Surface_ResetTarget();
    const int32_t destination = Target(128, 128, kBlue);
    Surface_ResetTarget();
    // Perspective, an offset view and a 30-degree angle would each move or distort the quad if the
    // copy used the current view.
    GR_Set3DMode(true);
    GR_SetPerspective(true);
    GR_SetViewArea(5, 6, 64, 64, 30);
    Matrix44 view, projection;
    // Taken after the view area is set, so that these are the matrices the copy has to put back.
    GR_GetMatrix(kMatrixView, &view);
    GR_GetMatrix(kMatrixProjection, &projection);
    const GRViewArea area = GR_GetViewArea();
    GR_3D_SetSpriteNoCull(false);
    Call("surface_copy", {double(destination), 10, 20, double(source)});
    const std::vector<uint32_t> got = Pixels(destination);
    for (int32_t y = 0; y < 128; ++y)
        for (int32_t x = 0; x < 128; ++x) {
            const bool inside = x >= 10 && x <= 73 && y >= 20 && y <= 83;
            ASSERT_EQ(got[size_t(y * 128 + x)], inside ? 0xFF00FF00u : kBlue) << x << "," << y;
        }
    Matrix44 after;
    GR_GetMatrix(kMatrixView, &after);
    // Compared byte for byte: the matrices must come back as saved, and a recomputed one with
    // rounding differences would fail.
    EXPECT_EQ(std::memcmp(after.m, view.m, sizeof view.m), 0);
    GR_GetMatrix(kMatrixProjection, &after);
    EXPECT_EQ(std::memcmp(after.m, projection.m, sizeof projection.m), 0);
    EXPECT_EQ(GR_GetViewArea().x, area.x);
    EXPECT_EQ(GR_GetViewArea().angle, area.angle);
    EXPECT_FALSE(GR_3D_SpriteNoCull());
    GR_Set3DMode(false);
}

TEST_F(SurfaceTest, EmittersPlaceColourAndClipTheirQuads)
{
    const int32_t s = Target(64, 64, 0);
    // Alpha bytes: 1.5, -0.2 and 0.5 give 255, 0 and 127 (blending off).
    const int32_t white = Page(2, 2, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
    GR_Texture_DrawExt(white, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1.5f);
    GR_Texture_DrawExt(white, 0, 0, 2, 0, 1, 1, 0, 0xFFFFFF, -0.2f);
    GR_Texture_DrawExt(white, 0, 0, 4, 0, 1, 1, 0, 0xFFFFFF, 0.5f);
    std::vector<uint32_t> got = Pixels(s);
    // Out-of-range alpha is clamped before it becomes a byte: -0.2 x 255 is -51, which would wrap
    // to 205. 0.5 x 255 is 127.5 and is cut to 127, not rounded.
    EXPECT_EQ(got[0] >> 24, 255u);
    EXPECT_EQ(got[2] >> 24, 0u);
    EXPECT_EQ(got[4] >> 24, 127u);

    // A page of width 0 draws an 8 x 8 quad (white: it has no pixels) and stays 8 x 8.
    const int32_t empty = GR_Texture_CreateEmpty(0, 0, false, false, 0);
    // The draw itself changes the page: its size becomes 8 and its texel width 1/8 = 0.125. The
    // quad covers 20 to 27 on both axes, so 28 is the first empty pixel.
    EXPECT_TRUE(GR_Texture_DrawExt(empty, 0, 0, 20, 20, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_EQ(GR_Texture_Get(empty)->width, 8);
    EXPECT_EQ(GR_Texture_Get(empty)->texelWidth, 0.125f);
    got = Pixels(s);
    EXPECT_EQ(got[size_t(20 * 64 + 20)], 0xFFFFFFFFu);
    EXPECT_EQ(got[size_t(27 * 64 + 27)], 0xFFFFFFFFu);
    EXPECT_EQ(got[size_t(28 * 64 + 27)], 0u);
    EXPECT_EQ(got[size_t(27 * 64 + 28)], 0u);
    EXPECT_FALSE(GR_Texture_DrawExt(999, 0, 0, 0, 0, 1, 1, 0, 0, 1));
    EXPECT_FALSE(GR_Texture_DrawEntryExt(nullptr, 0, 0, 0, 0, 1, 1, 0, 0, 1));

    // A 90-degree turn (counter-clockwise on a y-down screen): texel (u, v) at offset
    // (u, v) lands at (x + v, y - u - 1).
    GR_D3D_Clear(0, 1.0f, 0, kClearColour);
    // Red encodes the column and green the row, so a mirrored or wrongly turned quad cannot pass.
    // Texel (0, 0) lands at (30, 29) and texel (3, 1) at (31, 26).
    const int32_t quarter = Page(4, 2, [](int32_t x, int32_t y) { return 0xFF000000u | (x * 60 + 10) | ((y * 100 + 20) << 8); });
    GR_Texture_DrawExt(quarter, 0, 0, 30, 30, 1, 1, 1.5707964f, 0xFFFFFF, 1);
    got = Pixels(s);
    for (int32_t u = 0; u < 4; ++u)
        for (int32_t v = 0; v < 2; ++v)
            EXPECT_EQ(got[size_t((30 - u - 1) * 64 + 30 + v)], 0xFF000000u | (u * 60 + 10) | ((v * 100 + 20) << 8))
                << u << "," << v;
    // The anchor pixel stays empty because the turned image ends one row above it.
    EXPECT_EQ(got[size_t(30 * 64 + 30)], 0u);
}

TEST_F(SurfaceTest, EntriesTrimCropAndDrawParts)
{
    const int32_t s = Target(64, 32, 0);
    // An 8 x 8 page whose every texel differs.
    auto texel = [](int32_t x, int32_t y) { return 0xFF000000u | (x * 30 + 5) | ((y * 30 + 5) << 8); };
    const int32_t page = Page(8, 8, texel);
    // Source (2, 1) 3 x 2 of a 16 x 16 frame, trimmed to offset (4, 5).
    TPageEntry entry{2, 1, 3, 2, 4, 5, 3, 2, 16, 16, static_cast<int16_t>(page)};
    EXPECT_TRUE(GR_Texture_DrawEntryExt(&entry, 1, 1, 10, 10, 1, 1, 0, 0xFFFFFF, 1));
    std::vector<uint32_t> got = Pixels(s);
    // Anchor (10, 10) minus origin (1, 1) plus offset (4, 5): the image covers 13..15 x 14..15.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(got[size_t((14 + y) * 64 + 13 + x)], texel(2 + x, 1 + y)) << x << "," << y;
    // The pixels just left, right and above the image must stay clear, which catches an offset or
    // size wrong by one.
    EXPECT_EQ(got[size_t(14 * 64 + 12)], 0u);
    EXPECT_EQ(got[size_t(14 * 64 + 16)], 0u);
    EXPECT_EQ(got[size_t(13 * 64 + 13)], 0u);

    // A zero crop becomes 1 in the entry.
    TPageEntry uncropped = entry;
    // Done on a copy because the draw writes into the entry it is given; the original is used
    // again below.
    uncropped.targetWidth = 0;
    GR_Texture_DrawEntryExt(&uncropped, 0, 0, 40, 0, 1, 1, 0, 0xFFFFFF, 0);
    EXPECT_EQ(uncropped.targetWidth, 1);

    // A part from frame column 2, left of the image's offset 4: it moves right by 2 and
    // is shortened by 2; it starts at the image's first column.
    GR_D3D_Clear(0, 1.0f, 0, kClearColour);
    // The part is frame columns 2 to 7 and the image holds columns 4 to 6. The quad therefore
    // starts at 30 + 2 = 32 and is 3 wide, the end of the image cutting it short, which leaves 31
    // and 35 empty.
    EXPECT_TRUE(GR_Texture_DrawEntryPart(&entry, 2, 5, 6, 2, 30, 20, 1, 1, 0, 0xFFFFFF, 1));
    got = Pixels(s);
    for (int32_t x = 0; x < 3; ++x)
        EXPECT_EQ(got[size_t(20 * 64 + 32 + x)], texel(2 + x, 1)) << x;
    EXPECT_EQ(got[size_t(20 * 64 + 31)], 0u);
    EXPECT_EQ(got[size_t(20 * 64 + 35)], 0u);
    // A part outside the trimmed image draws nothing and answers true.
    GR_D3D_Clear(0, 1.0f, 0, kClearColour);
    // Frame columns 10 to 13 miss the image's 4 to 6. An empty overlap is a success, unlike a null
    // entry, which answers false.
    EXPECT_TRUE(GR_Texture_DrawEntryPart(&entry, 10, 5, 4, 2, 30, 20, 1, 1, 0, 0xFFFFFF, 1));
    got = Pixels(s);
    for (uint32_t v : got)
        ASSERT_EQ(v, 0u);
}

TEST_F(SurfaceTest, TiledPageColumnsAndCornerTags)
{
    const int32_t s = Target(256, 4, 0);
    // 100 x 1: column 0 red, the rest green.
    const int32_t page = Page(100, 1, [](int32_t x, int32_t) { return x == 0 ? kRed : kGreen; });
    // The position 30 sets the phase, not the start: tiles repeat every 100 pixels in both
    // directions, from -70 on, so red falls on 30, 130 and 230 and the columns left of 30 are
    // filled too.
    EXPECT_TRUE(GR_Texture_DrawTiled(page, 0, 0, 30, 0, 1, 1, true, false, 0, 0, 256, 4, 0xFFFFFF, 1));
    std::vector<uint32_t> got = Pixels(s);
    for (int32_t x = 0; x < 256; ++x)
        ASSERT_EQ(got[size_t(x)], x == 30 || x == 130 || x == 230 ? kRed : kGreen) << x;
    EXPECT_EQ(got[size_t(256 + 30)], 0u); // not tiled down
    // Scaled by 0.001 the 100-pixel page would be 0.1 pixel wide, and the call answers false.
    EXPECT_FALSE(GR_Texture_DrawTiled(page, 0, 0, 0, 0, 0.001f, 1, true, false, 0, 0, 256, 4, 0xFFFFFF, 1));

    // Corner tagging folds 0..3 into red and blue bit 0 of the entry emitters only.
    uint32_t colours[4];
    GR_SetCornerTagging(true);
    GR_GetQuadColours(0x00FFFFFF, 1, colours);
    // Bit 0 of the corner number goes to red and bit 1 to blue. Corner 1 is therefore 0xFFFEFFFF,
    // with red kept at FF and blue lowered to FE.
    EXPECT_EQ(colours[0], 0xFFFEFFFEu);
    EXPECT_EQ(colours[1], 0xFFFEFFFFu);
    EXPECT_EQ(colours[2], 0xFFFFFFFEu);
    EXPECT_EQ(colours[3], 0xFFFFFFFFu);
    // The switch is global state; left on, it would shift colours by one step in later draws.
    GR_SetCornerTagging(false);
    GR_GetQuadColours(0x00FFFFFF, 1, colours);
    EXPECT_EQ(colours[0], 0xFFFFFFFFu);
}

// A small scene of emitters, a surface copy and a clear, byte for byte equal to a
// golden image made once on llvmpipe and reviewed (golden/surface_scene.png; the
// generator gen_surface_golden.py decodes it into surface_scene.rgba with its own
// PNG decoder). SURFACE_GOLDEN_OUT=<file> writes the read-back to make it again.
TEST_F(SurfaceTest, ASceneMatchesItsGoldenImage)
{
    auto texel = [](int32_t x, int32_t y) {
        return 0xFF000000u | static_cast<uint32_t>(x * 32) | static_cast<uint32_t>(y * 32) << 8 |
               static_cast<uint32_t>((x ^ y) * 32) << 16;
    };
    const int32_t page = Page(8, 8, texel);
    // The white first row and column mark where each tile begins, so a wrong phase shows in the
    // image.
    const int32_t stripe = Page(6, 3, [](int32_t x, int32_t y) { return x == 0 || y == 0 ? 0xFFFFFFFFu : 0xFF2080F0u; });
    // The inset is finished and popped before the scene is begun, leaving the scene as the only
    // stack entry while it is drawn.
    const int32_t inset = Target(16, 16, 0xFF0000C0u);
    GR_Texture_DrawExt(page, 0, 0, 4, 4, 1, 1, 0, 0x00FFFF, 1);
    Surface_ResetTarget();

    const int32_t scene = Target(64, 48, 0xFF302010u);
    GR_Texture_DrawExt(page, 4, 4, 12, 12, 2, 2, 0, 0xFFFFFF, 1);
    GR_Texture_DrawGeneral(page, 2, 2, 4, 4, 28, 2, 2, 2, 0, kRed, kGreen, kBlue, 0xFFFFFF, 1);
    GR_Texture_DrawTiled(stripe, 0, 0, 3, 30, 1, 1, true, false, 0, 30, 40, 3, 0xFFFFFF, 1);
    TPageEntry entry{1, 1, 5, 4, 2, 1, 5, 4, 8, 8, static_cast<int16_t>(page)};
    GR_Texture_DrawEntryExt(&entry, 4, 4, 50, 12, 1, 1, 1.5707964f, 0xFFFFFF, 1);
    GR_Texture_DrawEntryPart(&entry, 1, 0, 5, 8, 4, 38, 1, 1, 0, 0xFFFFFF, 1);
    // Blending is on for the half-transparent quad alone.
    GPUStateCache::SetRenderState(RS_BlendEnable, 1);
    GR_Texture_DrawExt(page, 0, 0, 40, 36, 1, 1, 0, 0xFFFFFF, 0.5f);
    GPUStateCache::SetRenderState(RS_BlendEnable, 0);
    // The viewport is narrowed to the bottom-right 8 x 8 for the clear, then set back to the full
    // 64 x 48.
    GR_SetViewport(56, 40, 8, 8);
    GR_D3D_Clear(0xFF00FFFFu, 1.0f, 0, kClearColour);
    GR_SetViewport(0, 0, 64, 48);
    Surface_ResetTarget();
    Call("surface_copy_part", {double(scene), 20, 34, double(inset), 0, 0, 12, 12});

    const std::vector<uint32_t> got = Pixels(scene);
    // Written before the comparison, so a new file can be made even when the golden one is missing
    // or differs.
    if (const char* out = std::getenv("SURFACE_GOLDEN_OUT"))
        std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(got.data()), got.size() * 4);
    std::ifstream in(std::string(ENGINE_SOURCE_DIR) + "/tests/render/golden/surface_scene.rgba", std::ios::binary);
    const std::vector<char> golden{std::istreambuf_iterator<char>(in), {}};
    // 64 x 48 pixels of 4 bytes make 12288. A missing golden file reads as empty and stops here,
    // before the loop could run past its end.
    ASSERT_EQ(golden.size(), got.size() * 4);
    for (size_t i = 0; i < got.size(); ++i) {
        uint32_t expected = 0;
        std::memcpy(&expected, golden.data() + i * 4, 4);
        // The index is turned back into x and y for the message: index 200 is pixel 8,3.
        ASSERT_EQ(got[i], expected) << "pixel " << i % 64 << "," << i / 64;
    }
}

} // namespace
