// Vertex buffers drawn on a real OpenGL context: submitted through the batch (in
// pieces when large) or frozen into a GPU buffer, read back.
#include "RenderTestSupport.h"

#include "BuiltinCall.h"
#include "CodeFunction.h"
#include "GPUStateCache.h"
#include "GPUTexture.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "ScratchText.h"
#include "ScriptValue.h"
#include "StateManager.h"
#include "TargetStack.h"
#include "TexturePage.h"
#include "TextureStages.h"
#include "TransformState.h"
#include "ValueConvert.h"
#include "VertexBuffer.h"
#include "VertexBuilder.h"
#include "VertexFormat.h"
#include "VertexFormatBuiltins.h"
#include "ViewArea.h"
#include "ViewportClear.h"

#include <array>
#include <string>
#include <vector>

namespace {

// Fills vertex buffers through the script built-ins, submits them to a real OpenGL device and
// checks the pixels, the batch state and the reported errors. A test makes a format, writes
// vertices between vertex_begin and vertex_end, then submits; unfrozen buffers go into the shared
// VertexBuilder batch, which Pixel flushes before it reads the 32 x 32 target. Errors from both
// hooks collect in g_messages, which is cleared once per test, so the expected counts grow as a
// test goes on.
std::vector<std::string> g_messages;

bool CatchRaise(const char* message)
{
    g_messages.emplace_back(message ? message : "");
    return true;
}

int CatchDialog()
{
    g_messages.emplace_back(ErrorDialog.text ? ErrorDialog.text : "");
    return 0;
}

using Bytes = std::array<uint8_t, 4>;

class VertexSubmitTest : public GLRenderTest {
protected:
    void SetUp() override
    {
        // The base may skip the test; nothing is saved or set up in that case, and TearDown makes
        // the same check so it does not restore values never saved.
        GLRenderTest::SetUp();
        if (IsSkipped())
            return;
        m_headless = RunnerHeadless;
        RunnerHeadless = false;
        RuntimeError_ResetState();
        ErrorHooks = RuntimeErrorHooks{};
        ErrorHooks.showErrorDialog = &CatchDialog;
        ErrorHooks.raiseHandler = &CatchRaise;
        g_messages.clear();
        m_room = PendingRoomChange;
        StateManager_InstallAsCacheSink();
        ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 64, 0));
        VertexBuilder_SetTextureBinder(&GR_D3D_SetTexture);
        GPUStateCache::SetDefaults();
        GR_ResetRenderStates();
        Code_Function_Free();
        RegisterVertexFormatBuiltins();
        RegisterVertexBufferBuiltins();
        VertexFormat_Shutdown();
        VertexFormat_ResetIdsForTest();
        m_target = GPUTexture_CreateEmpty(32, 32, 0, kTexCreateRenderTarget | kTexCreateDepth, kTexFormatRGBA8);
        // Vertices still in the batch are drawn before the target changes, or they would land in
        // the new one.
        VertexBuilder_Flush();
        GR_D3D_SetColourTarget(0, m_target);
        GR_D3D_SetViewport(0, 0, 32, 32);
        GR_SetViewArea(0, 0, 32, 32, 0);
        // Opaque black: pixels a test leaves undrawn read back as (0, 0, 0, 255).
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, kClearColour | kClearDepth);
    }

    void TearDown() override
    {
        if (!IsSkipped()) {
            // Flushed first, while the target, formats and textures that pending vertices may need
            // still exist.
            VertexBuilder_Flush();
            VertexBuffer_FreeAll();
            VertexFormatBuiltins_Reset();
            VertexFormat_Shutdown();
            Code_Function_Free();
            VertexBuilder_SetTextureBinder(nullptr);
            // The target is taken off the device before it is destroyed.
            GR_D3D_SetColourTarget(0, nullptr);
            GR_D3D_UnbindAllTextures();
            GPUTexture_Destroy(m_target);
            GR_ResetMatrices();
            ErrorHooks = RuntimeErrorHooks{};
            RuntimeError_ResetState();
            PendingRoomChange = m_room;
            RunnerHeadless = m_headless;
        }
        GLRenderTest::TearDown();
    }

    // Calls a built-in by name with numeric arguments and returns its number, or -99 when it gives
    // none.
    double Call(const char* name, std::vector<double> numbers = {})
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        std::vector<ScriptValue> values(numbers.size());
        std::vector<ScriptValue*> pointers;
        for (size_t i = 0; i < numbers.size(); ++i) {
            SetReal(&values[i], numbers[i]);
            pointers.push_back(&values[i]);
        }
        ScriptValue result{};
        SetReal(&result, -99.0);
        CallBuiltinByIndex(nullptr, nullptr, &result, static_cast<int32_t>(pointers.size()), id, pointers.data());
        ScratchText_Reset();
        // A reported error may leave the abort flag or a room change behind; both are undone so
        // that the next call starts afresh.
        ErrorState.aborting = false;
        PendingRoomChange = m_room;
        return ValueKindOf(&result) == VALUE_NUMBER ? ValueToReal(&result) : -99.0;
    }

    // Counts messages, not occurrences: a message holding the text twice still adds one.
    static int Count(const std::string& text)
    {
        int n = 0;
        for (const std::string& m : g_messages)
            n += m.find(text) != std::string::npos;
        return n;
    }

    // A position (x, y, z) + colour format: 16 bytes, as the built-in colour layout.
    double ColourFormat()
    {
        Call("vertex_format_begin");
        Call("vertex_format_add_position_3d");
        Call("vertex_format_add_colour");
        return Call("vertex_format_end");
    }

    // A quad of two triangles in the colour.
    void Quad(double vb, float x, float y, float w, float h, double colour)
    {
        // Corners in order: top left, top right, bottom right, then bottom right, bottom left, top
        // left, so the two triangles share a diagonal.
        const float xs[6] = {x, x + w, x + w, x + w, x, x};
        const float ys[6] = {y, y, y + h, y + h, y + h, y};
        for (int i = 0; i < 6; ++i) {
            Call("vertex_position_3d", {vb, xs[i], ys[i], 0});
            Call("vertex_colour", {vb, colour, 1});
        }
    }

    Bytes Pixel(int32_t x, int32_t y)
    {
        VertexBuilder_Flush();
        // Zeroed so that a failed read gives alpha 0, which matches none of the colours the tests
        // expect.
        Bytes p{};
        EXPECT_TRUE(device.ReadTexture(GPUTexture_Object(m_target), x, y, 1, 1, p.data()));
        return p;
    }

    GPUTexture* m_target = nullptr;
    bool m_headless = false;
    int32_t m_room = 0;
};

TEST_F(VertexSubmitTest, ABufferDrawsThroughTheBatchAndFrozenFromItsGPUBuffer)
{
    const double format = ColourFormat();
    const double vb = Call("vertex_create_buffer");
    Call("vertex_begin", {vb, format});
    Quad(vb, 0, 0, 16, 32, 0x0000FF);
    Call("vertex_end", {vb});
    Call("vertex_submit", {vb, 4, -1});
    EXPECT_EQ(VertexBuffer_LastSubmitPieces().count, 1);
    EXPECT_EQ(VertexBuffer_LastSubmitPieces().sizes[0], 6);
    // The script colour keeps red in its low byte, so 0x0000FF reads back as red and 0xFF0000,
    // further down, as blue.
    EXPECT_EQ(Pixel(4, 20), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(20, 20), (Bytes{0, 0, 0, 255}));

    const double frozen = Call("vertex_create_buffer");
    Call("vertex_begin", {frozen, format});
    Quad(frozen, 16, 0, 16, 32, 0x00FF00);
    Call("vertex_end", {frozen});
    Call("vertex_freeze", {frozen});
    // Freezing drops the vertices from main memory; the vertex count checked below still has to
    // survive.
    EXPECT_EQ(VertexBuffer_Get(static_cast<int64_t>(frozen))->data, nullptr);
    // Pixel has just flushed the batch, so no earlier vertices can add a draw call to the one
    // expected here.
    const uint32_t draws = device.DrawCalls();
    Call("vertex_submit", {frozen, 4, -1});
    EXPECT_EQ(device.DrawCalls(), draws + 1); // drawn at once, no copy into the batch
    EXPECT_EQ(device.LastDrawCount(), 6);
    EXPECT_EQ(Pixel(20, 20), (Bytes{0, 255, 0, 255}));
    EXPECT_EQ(Call("vertex_get_number", {frozen}), 6.0);

    // Frozen: no fans, no more writing, no second freeze.
    Call("vertex_submit", {frozen, 6, -1});
    EXPECT_EQ(Count("vertex_submit: Primitive type error."), 1);
    Call("vertex_begin", {frozen, format});
    // This text is also part of the vertex_freeze message, so it has to be counted before the
    // second freeze is tried.
    EXPECT_EQ(Count("Illegal vertex buffer specified"), 1);
    Call("vertex_freeze", {frozen});
    EXPECT_EQ(Count("vertex_freeze: Illegal vertex buffer specified."), 1);
    Call("vertex_submit", {vb, 7, -1});
    // An unfrozen buffer refuses type 7 with the same message, which brings the total to two.
    EXPECT_EQ(Count("vertex_submit: Primitive type error."), 2);
    Call("vertex_delete_buffer", {frozen});
    EXPECT_EQ(VertexBuffer_Get(static_cast<int64_t>(frozen)), nullptr);
}

// Checks how a triangle list too large for one piece is split, using a vertex count that is not a
// multiple of three.
TEST_F(VertexSubmitTest, TwentyThousandVerticesGoInPiecesOfWholeTriangles)
{
    const double format = ColourFormat();
    const double vb = Call("vertex_create_buffer");
    VertexBuffer_SetReleaseMode(true); // the fast writers fill it quickly
    Call("vertex_begin", {vb, format});
    // 20000 / 6 is 3333 quads, or 19998 vertices; the loop after it adds the last two.
    for (int i = 0; i < 20000 / 6; ++i)
        Quad(vb, 0, 0, 32, 32, 0xFF0000);
    for (int i = 0; i < 20000 - 20000 / 6 * 6; ++i) {
        Call("vertex_position_3d", {vb, 0, 0, 0});
        Call("vertex_colour", {vb, 0xFF0000, 1});
    }
    Call("vertex_end", {vb});
    // The mode is global, so it is switched back before any check can end the test early.
    VertexBuffer_SetReleaseMode(false);
    EXPECT_EQ(Call("vertex_get_number", {vb}), 20000.0);
    Call("vertex_submit", {vb, 4, -1});
    const VertexSubmitPieces& pieces = VertexBuffer_LastSubmitPieces();
    ASSERT_EQ(pieces.count, 2);
    // 16383 is 5461 whole triangles, so no triangle is cut between pieces. The other 3617 vertices
    // are 1205 triangles and the two left over.
    EXPECT_EQ(pieces.sizes[0], 16383);
    EXPECT_EQ(pieces.sizes[1], 3617);
    EXPECT_EQ(Pixel(16, 16), (Bytes{0, 0, 255, 255}));
    // A strip that large is not drawn.
    Call("vertex_submit", {vb, 5, -1});
    // Zero rather than the 2 of the submit before: a refused submit also resets the record.
    EXPECT_EQ(VertexBuffer_LastSubmitPieces().count, 0);
}

TEST_F(VertexSubmitTest, TexturesAreCheckedAndFormatsMustSuitTheBuiltInShaders)
{
    Call("vertex_format_begin");
    Call("vertex_format_add_position");
    Call("vertex_format_add_texcoord");
    const double noColour = Call("vertex_format_end");
    const double vb = Call("vertex_create_buffer");
    Call("vertex_begin", {vb, noColour});
    Call("vertex_position", {vb, 0, 0});
    Call("vertex_texcoord", {vb, 0, 0});
    Call("vertex_end", {vb});
    Call("vertex_submit", {vb, 1, -1});
    EXPECT_EQ(Count("vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need "
                    "position and colour)"),
              1);
    // The error alone is not enough; the refused vertex must not have entered the batch either.
    EXPECT_EQ(VertexBuilder_PendingCount(), 0);

    const double format = ColourFormat();
    const double quad = Call("vertex_create_buffer");
    Call("vertex_begin", {quad, format});
    Quad(quad, 0, 0, 32, 32, 0xFFFFFF);
    Call("vertex_end", {quad});
    // A page-entry value that names nothing draws nothing.
    Call("vertex_submit", {quad, 4, 5e8});
    // Unlike -1, this value does not fall back to drawing untextured.
    EXPECT_EQ(VertexBuilder_PendingCount(), 0);
    const int32_t page = GR_Texture_CreateEmpty(4, 4, false, false, 0);
    ASSERT_GE(page, 0);
    Call("vertex_submit", {quad, 4, static_cast<double>(page)});
    EXPECT_EQ(VertexBuilder_CurrentTexture(), GR_Texture_GetTexture(page));
    // Draws the six vertices while their texture still exists, and leaves the batch empty so the
    // count below belongs to the next submit alone.
    VertexBuilder_Flush();
    GR_Texture_Free(page);
    // The freed page's number now names no texture: drawn untextured.
    Call("vertex_submit", {quad, 4, static_cast<double>(page)});
    EXPECT_EQ(VertexBuilder_PendingCount(), 6);
    EXPECT_EQ(VertexBuilder_CurrentTexture(), nullptr);
    EXPECT_EQ(Pixel(16, 16), (Bytes{255, 255, 255, 255}));
    // The format deleted after the buffer was ended.
    Call("vertex_format_delete", {format});
    Call("vertex_submit", {quad, 4, -1});
    // The buffer still holds its vertices, but its format is needed again at each submit, so
    // deleting the format makes the buffer undrawable.
    EXPECT_EQ(Count("vertex_submit: vertex format invalid"), 1);
}

} // namespace
