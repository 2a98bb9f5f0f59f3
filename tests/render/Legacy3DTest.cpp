// The legacy 3D layer through its built-ins as a first-format game calls them: what
// reaches the device (a layer that keeps every draw's vertices), the accumulator's
// cuts and texture values, the recorder's lists, and the world transforms against an
// independent numpy float32 computation (legacy3d_oracle.py); models with their text
// format against the C library's printf, and the lights in both of their forms.
#include "Buffer.h"
#include "BufferTable.h"
#include "BuiltinCall.h"
#include "Console.h"
#include "FileAreas.h"
#include "CodeFunction.h"
#include "GPUBuiltins.h"
#include "GPUStateCache.h"
#include "GPUTexture.h"
#include "GraphicsDisplay.h"
#include "GraphicsRecorder.h"
#include "Legacy3D.h"
#include "Lights3D.h"
#include "Model3D.h"
#include "NullDevice.h"
#include "RunnerHooks.h"
#include "RefString.h"
#include "RuntimeError.h"
#include "StateManager.h"
#include "ScratchText.h"
#include "ScriptValue.h"
#include "TPageEntryHandles.h"
#include "TextureEmitters.h"
#include "TexturePage.h"
#include "TextureStages.h"
#include "TransformState.h"
#include "ValueConvert.h"
#include "VertexBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <locale.h>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One draw as the device received it. The vertex list stays empty when the stride is not that of
// Vertex3D, but the draw still counts.
struct DrawCall {
    int32_t primitive = 0;
    std::vector<Vertex3D> v;
};

// Keeps the vertices of every 36-byte draw.
class CaptureDevice : public NullDevice {
public:
    void Draw(GPUShaderObject*, GPUInputLayoutObject*, GPUBufferObject* buffer, uint32_t stride, uint32_t offset,
              int32_t primitive, int32_t count) override
    {
        DrawCall call;
        call.primitive = primitive;
        if (stride == sizeof(Vertex3D) && count > 0) {
            const auto* bytes =
                static_cast<const Vertex3D*>(MapBuffer(buffer, offset, static_cast<uint32_t>(count) * stride, false));
            // The vertices are copied during the call, so a test can inspect them after the buffer
            // has been filled again.
            if (bytes)
                call.v.assign(bytes, bytes + count);
        }
        draws.push_back(std::move(call));
    }
    // An indexed draw is kept as the vertices its indices name, in their order.
    void DrawIndexed(GPUShaderObject*, GPUInputLayoutObject*, GPUBufferObject* buffer, uint32_t stride,
                     uint32_t offset, int32_t primitive, GPUBufferObject* indices, uint32_t indexOffset,
                     int32_t count) override
    {
        DrawCall call;
        call.primitive = primitive;
        // Indices are 16 bits wide, hence two bytes for each. With a count of zero nothing is
        // mapped and the pointer stays null, which also keeps max_element below from running on an
        // empty range.
        const auto* index = count > 0 ? static_cast<const uint16_t*>(
                                            MapBuffer(indices, indexOffset, static_cast<uint32_t>(count) * 2, false))
                                      : nullptr;
        if (stride == sizeof(Vertex3D) && index) {
            // The call does not say how many vertices the buffer holds, so the highest index
            // decides how much to map: indices 0, 1, 2, 0, 2, 3 need four vertices.
            const uint16_t most = *std::max_element(index, index + count);
            const auto* bytes = static_cast<const Vertex3D*>(
                MapBuffer(buffer, offset, (static_cast<uint32_t>(most) + 1) * stride, false));
            for (int32_t i = 0; bytes && i < count; ++i)
                call.v.push_back(bytes[index[i]]);
        }
        draws.push_back(std::move(call));
    }
    std::vector<DrawCall> draws;
};

// Bit 0 of the red byte 0x99 is set on purpose for these tests: vertices that take the draw colour
// must come out as 0xC0336698, so a missing mask is noticed.
constexpr uint32_t kDrawColour = 0xC0336699u;

uint32_t DrawColour()
{
    return kDrawColour;
}

// Comparing bytes covers normal, colour and texture coordinates as well as the position.
bool Same(const Vertex3D& a, const Vertex3D& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Twice the signed area of a triangle in the x-y plane.
float Area(const Vertex3D& a, const Vertex3D& b, const Vertex3D& c)
{
    // For (0,0), (1,0), (0,1) this gives 1; swapping two corners gives -1, so the sign tells which
    // way the triangle faces.
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

// The sign of every non-degenerate triangle of a strip, odd ones turned back.
std::vector<int> StripFacings(const std::vector<Vertex3D>& v)
{
    std::vector<int> out;
    for (size_t k = 0; k + 2 < v.size(); ++k) {
        float area = Area(v[k], v[k + 1], v[k + 2]);
        // Triangles of a strip alternate in winding. For the points (0,0), (0,1), (1,0), (1,1) the
        // areas are -1 and 1; negating the second gives -1 for both, so an evenly facing strip
        // yields equal signs.
        if (k % 2)
            area = -area;
        // Triangles with a doubled vertex have no area and are left out, so a strip with joints
        // can be compared with one without.
        if (area != 0.0f)
            out.push_back(area > 0 ? 1 : -1);
    }
    return out;
}

// Runs the layer on a CaptureDevice. Tests call built-ins by name through Call, CallValue or
// CallArray, and then take what arrived at the device with Draws; pages and entry handles made
// through the helpers are cleaned up in TearDown.
class Legacy3DTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_headless = RunnerHeadless;
        RunnerHeadless = true;
        Format2Game = false;
        GraphicsDisplay = GraphicsDisplayState{};
        // The device has to be in place before GR_D3D_Init, which works on the current one.
        GR_SetGPUDevice(&device);
        ::testing::internal::CaptureStdout();
        // Whatever the initialisation prints is captured and dropped, to keep it out of the test
        // output.
        GR_D3D_Init(nullptr, 64, 64, 0);
        ::testing::internal::GetCapturedStdout();
        Code_Function_Free();
        RegisterD3DGroup();
        GR_ResetMatrices();
        GR_3D_Reset();
        Legacy3DHooks.drawColour = &DrawColour;
        // Anything still batched is pushed out and then forgotten, so a test counts just its own
        // draws.
        VertexBuilder_Flush();
        device.draws.clear();
    }

    void TearDown() override
    {
        // The order matters: the batch is flushed while the device still works, pages and handles
        // go before the shutdown, and the device is detached last because it is a member of this
        // fixture and dies with it.
        VertexBuilder_Flush();
        GR_3D_Reset();
        Legacy3DHooks = Legacy3DHookTable{};
        for (int32_t page : m_pages)
            GR_Texture_Free(page);
        for (int32_t handle : m_handles)
            TPageEntryHandle_Remove(handle);
        Code_Function_Free();
        GR_ResetMatrices();
        GR_D3D_Shutdown();
        GR_SetGPUDevice(nullptr);
        RunnerHeadless = m_headless;
    }

    ScriptValue CallValue(const char* name, const std::vector<double>& numbers)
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
        // The result starts as -99, so a built-in that writes no result can be told from one that
        // returns 0 or 1. The caller owns whatever payload comes back.
        SetReal(&result, -99.0);
        CallBuiltinByIndex(nullptr, nullptr, &result, static_cast<int32_t>(pointers.size()), id, pointers.data());
        ScratchText_Reset();
        return result;
    }

    double Call(const char* name, const std::vector<double>& numbers = {})
    {
        ScriptValue result = CallValue(name, numbers);
        // A result of any other kind also becomes -99, and its payload is released here, so
        // callers may ignore the return value.
        const double number = ValueKindOf(&result) == VALUE_NUMBER ? ValueToReal(&result) : -99.0;
        if (IsReleasingKind(result.kind))
            FreeValuePayload(&result);
        return number;
    }

    std::vector<double> CallArray(const char* name, const std::vector<double>& numbers)
    {
        ScriptValue result = CallValue(name, numbers);
        std::vector<double> out;
        // An empty list stands for a result that is no array; the light tests use it to recognise
        // a refused query.
        if (ValueKindOf(&result) == VALUE_ARRAY) {
            const ArrayRow& row = result.arr->rows[0];
            for (int32_t i = 0; i < row.length; ++i)
                out.push_back(ValueToReal(&row.elements[i]));
        }
        if (IsReleasingKind(result.kind))
            FreeValuePayload(&result);
        return out;
    }

    std::vector<DrawCall> Draws()
    {
        // Shapes collect in a batch until it is flushed, so without this the last ones would be
        // missing. The swap empties the device's list, so each call returns the draws since the
        // one before.
        VertexBuilder_Flush();
        std::vector<DrawCall> out;
        out.swap(device.draws);
        return out;
    }

    static std::vector<double> World()
    {
        Matrix44 m;
        GR_GetMatrix(kMatrixWorld, &m);
        // The sixteen values come in storage order, with the x, y and z translation at 12, 13 and
        // 14.
        return std::vector<double>(m.m, m.m + 16);
    }

    int32_t Page(int32_t size)
    {
        const int32_t page = GR_Texture_CreateEmpty(size, size, false, false, 0);
        m_pages.push_back(page);
        return page;
    }

    int32_t Entry(const TPageEntry& entry)
    {
        const int32_t handle = TPageEntryHandle_Add(entry);
        m_handles.push_back(handle);
        return handle;
    }

    CaptureDevice device;
    std::vector<int32_t> m_pages;
    std::vector<int32_t> m_handles;
    bool m_headless = false;
};

TEST_F(Legacy3DTest, ShapesAndFullArraysReachTheDeviceInTheirExactPieces)
{
    struct Case {
        const char* what;
        std::function<void()> draw;
        std::vector<std::pair<int32_t, size_t>> expected; // kind, vertices of each draw
    };
    // Builds a function that sends n vertices in a zigzag, (0,0), (0,1), (1,0), (1,1) and so on,
    // with z as the running number. Kind and count are captured by value, because the function
    // runs after this call has returned.
    auto strip = [](int32_t kind, int32_t n) {
        return [kind, n] {
            GR_3D_PrimitiveBegin(kind, -1);
            for (int32_t i = 0; i < n; ++i)
                GR_3D_Vertex(static_cast<float>(i / 2), static_cast<float>(i % 2), static_cast<float>(i));
            GR_3D_PrimitiveEnd();
        };
    };
    // 24 steps give 24 / 2 = 12 rings, and each ring is a strip of 2 x (24 + 1) = 50 vertices,
    // since the first column is repeated to close it.
    std::vector<std::pair<int32_t, size_t>> rings(12, {kPrimTriangleStrip, 50});
    // An open cylinder takes 2 x (steps + 1) vertices, so 8 for 2 steps and 258 for 500 show the
    // limits of 3 and 128 steps. A line strip repeats one vertex at each cut, 999 + 999 + 502 =
    // 2500; a triangle strip repeats two, so 1002 ends in a piece of 4. The fan's first 1000
    // vertices make 998 triangles, 2994 vertices, and the last one adds a single triangle. Ending
    // twice submits the same vertices again, because the end does not clear them.
    const Case cases[] = {
        {"ellipsoid of 24 steps", [this] { Call("d3d_draw_ellipsoid", {0, 0, 0, 10, 20, 30, -1, 1, 1, 24}); },
         rings},
        {"open cylinder of 2 steps", [this] { Call("d3d_draw_cylinder", {0, 0, 0, 1, 1, 1, -1, 1, 1, 0, 2}); },
         {{kPrimTriangleStrip, 8}}},
        {"open cylinder of 500 steps", [this] { Call("d3d_draw_cylinder", {0, 0, 0, 1, 1, 1, -1, 1, 1, 0, 500}); },
         {{kPrimTriangleStrip, 258}}},
        // The fans reach the device as lists (3 x (n - 2) vertices).
        {"closed cylinder of 3 steps", [this] { Call("d3d_draw_cylinder", {0, 0, 0, 1, 1, 1, -1, 1, 1, 1, 3}); },
         {{kPrimTriangleList, 9}, {kPrimTriangleStrip, 8}, {kPrimTriangleList, 9}}},
        {"closed cone of 4 steps", [this] { Call("d3d_draw_cone", {0, 0, 0, 1, 1, 1, -1, 1, 1, 1, 4}); },
         {{kPrimTriangleStrip, 10}, {kPrimTriangleList, 12}}},
        {"block", [this] { Call("d3d_draw_block", {0, 0, 0, 1, 2, 3, -1, 1, 1}); }, {{kPrimTriangleList, 36}}},
        {"wall", [this] { Call("d3d_draw_wall", {0, 0, 0, 5, 0, 5, -1, 1, 1}); }, {{kPrimTriangleList, 6}}},
        {"flat wall", [this] { Call("d3d_draw_wall", {3, 4, 0, 3, 4, 9, -1, 1, 1}); }, {}},
        {"flat floor", [this] { Call("d3d_draw_floor", {3, 0, 2, 3, 9, 2, -1, 1, 1}); }, {}},
        {"line strip of 2,500", strip(kPrimLineStrip, 2500),
         {{kPrimLineStrip, 1000}, {kPrimLineStrip, 1000}, {kPrimLineStrip, 502}}},
        {"triangle strip of 1,002", strip(kPrimTriangleStrip, 1002),
         {{kPrimTriangleStrip, 1000}, {kPrimTriangleStrip, 4}}},
        {"fan of 1,001", strip(kPrimTriangleFan, 1001), {{kPrimTriangleList, 2994}, {kPrimTriangleList, 3}}},
        {"line list of 1,001", strip(kPrimLineList, 1001), {{kPrimLineList, 1001}}},
        {"end twice", [strip] { strip(kPrimLineStrip, 4)(); GR_3D_PrimitiveEnd(); },
         {{kPrimLineStrip, 4}, {kPrimLineStrip, 4}}},
        {"unknown kind", strip(9, 1500), {}},
    };
    for (const Case& c : cases) {
        c.draw();
        // Flushing after each case keeps draws of the same kind in neighbouring cases from merging
        // into one.
        const std::vector<DrawCall> draws = Draws();
        // This has to be an ASSERT: the loop below indexes the expected list by the number of
        // draws.
        ASSERT_EQ(draws.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < draws.size(); ++i) {
            EXPECT_EQ(draws[i].primitive, c.expected[i].first) << c.what << " draw " << i;
            EXPECT_EQ(draws[i].v.size(), c.expected[i].second) << c.what << " draw " << i;
        }
    }
}

TEST_F(Legacy3DTest, StripCutsRepeatTheirJointsAndListsSubmitWholePrimitives)
{
    // Each x is the vertex's own number, so the joints can be read directly from the pieces.
    GR_3D_PrimitiveBegin(kPrimLineStrip, -1);
    for (int32_t i = 0; i < 2500; ++i)
        GR_3D_Vertex(static_cast<float>(i), 0, 0);
    GR_3D_PrimitiveEnd();
    std::vector<DrawCall> draws = Draws();
    ASSERT_EQ(draws.size(), 3u);
    // Each piece starts where the last ended: 0..999, 999..1998, 1998..2499.
    EXPECT_EQ(draws[1].v.front().x, 999.0f);
    EXPECT_EQ(draws[2].v.front().x, 1998.0f);
    EXPECT_EQ(draws[2].v.back().x, 2499.0f);

    // 1,000 vertices of a list: 999 go, the last one starts the array again.
    GR_3D_PrimitiveBegin(kPrimTriangleList, -1);
    for (int32_t i = 0; i < 1000; ++i)
        GR_3D_Vertex(static_cast<float>(i), 0, 0);
    // 1000 is 333 triangles and one vertex over. The 999 wait in the batch, and the single one
    // stays in the array as the start of the next primitive.
    EXPECT_EQ(GR_3D_VertexCount(), 1);
    EXPECT_EQ(GR_3D_Vertices()[0].x, 999.0f);
    EXPECT_EQ(VertexBuilder_PendingCount(), 999);
    GR_3D_PrimitiveEnd();
    draws = Draws();
    size_t total = 0;
    for (const DrawCall& d : draws)
        for (const Vertex3D& v : d.v)
            EXPECT_EQ(v.x, static_cast<float>(total++));
    // The running total doubles as the expected x, so the check fails if a vertex is lost,
    // repeated or out of order, however many draws carried them. The incomplete last triangle is
    // submitted too.
    EXPECT_EQ(total, 1000u);
}

TEST_F(Legacy3DTest, AnOddStripCutDoublesAVertexAndEveryTriangleFacesTheSameWay)
{
    std::vector<Vertex3D> sent;
    auto add = [&](int32_t i) {
        GR_3D_Vertex(static_cast<float>(i / 2), static_cast<float>(i % 2), 0);
        // Copies the vertex as the layer built it, with its colour, so that it can be compared
        // byte for byte later.
        sent.push_back(GR_3D_Vertices()[GR_3D_VertexCount() - 1]);
    };
    GR_3D_PrimitiveBegin(kPrimTriangleStrip, -1);
    for (int32_t i = 0; i < 5; ++i)
        add(i);
    // Five vertices hold triangles 0 to 2, and the next one, from vertices 3, 4, 5, has an odd
    // place in the strip. Starting the new piece with 3, 4 would make it even and turn it round;
    // starting with 3, 3, 4 adds one empty triangle and keeps it odd.
    GR_3D_PrimitiveContinue();
    EXPECT_EQ(GR_3D_VertexCount(), 3);
    for (int32_t i = 5; i < 9; ++i)
        add(i);
    GR_3D_PrimitiveEnd();
    const std::vector<DrawCall> draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    // Three carried vertices and the four new ones.
    ASSERT_EQ(draws[1].v.size(), 7u);
    EXPECT_TRUE(Same(draws[1].v[0], sent[3]));
    EXPECT_TRUE(Same(draws[1].v[1], sent[3]));
    EXPECT_TRUE(Same(draws[1].v[2], sent[4]));
    const std::vector<int> whole = StripFacings(sent);
    std::vector<int> pieces = StripFacings(draws[0].v);
    const std::vector<int> second = StripFacings(draws[1].v);
    pieces.insert(pieces.end(), second.begin(), second.end());
    // Nine vertices make seven triangles: three in the first piece and four in the second, whose
    // fifth has no area and is skipped by StripFacings.
    ASSERT_EQ(whole.size(), 7u);
    EXPECT_EQ(pieces, whole);
    EXPECT_EQ(pieces, std::vector<int>(7, whole[0]));
}

TEST_F(Legacy3DTest, TextureValuesAndColourWords)
{
    const int32_t page = Page(256);
    TPageEntry entry{};
    entry.x = 64;
    entry.width = entry.height = entry.targetWidth = entry.targetHeight = 32;
    entry.page = static_cast<int16_t>(page);
    const int32_t handle = Entry(entry);
    GPUTexture* texture = GR_Texture_GetTexture(page);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->width, 256);

    Call("d3d_primitive_begin_texture", {kPrimTriangleList, static_cast<double>(handle)});
    Call("d3d_vertex_texture", {0, 0, 0, 1, 1});
    // The coordinates 1, 1 mean the far corner of the entry: (64 + 32) / 256 = 0.375 across and 32
    // / 256 = 0.125 down. The near corner is at 64 / 256 = 0.25.
    EXPECT_FLOAT_EQ(GR_3D_Vertices()[0].u, 0.375f);
    EXPECT_FLOAT_EQ(GR_3D_Vertices()[0].v, 0.125f);
    Call("d3d_primitive_end");
    // Ending the primitive hands the entry's page texture to the batch, so the binding can be read
    // there.
    EXPECT_EQ(VertexBuilder_CurrentTexture(), texture);

    // Texture values come as pointer-kind values carrying the handle, too.
    ScriptValue args[2] = {};
    SetReal(&args[0], kPrimTriangleList);
    args[1].kind = VALUE_PTR;
    args[1].ptr = reinterpret_cast<void*>(static_cast<intptr_t>(handle));
    ScriptValue* pointers[2] = {&args[0], &args[1]};
    ScriptValue none{};
    int32_t id = -1;
    ASSERT_TRUE(Code_Function_Find("d3d_primitive_begin_texture", &id));
    CallBuiltinByIndex(nullptr, nullptr, &none, 2, id, pointers);
    Call("d3d_vertex_texture", {0, 0, 0, 0, 0});
    // The near corner at 0.25 proves that the handle was read from the pointer value; without the
    // entry, u would have stayed 0.
    EXPECT_FLOAT_EQ(GR_3D_Vertices()[0].u, 0.25f);

    // The block maps its corners into the entry as the vertex forms do.
    Call("d3d_draw_block", {0, 0, 0, 1, 1, 1, static_cast<double>(handle), 1, 1});
    // The vertex array still holds the block after its draw. Vertex 2 is the far corner of the
    // first face and vertex 0 the near one.
    EXPECT_FLOAT_EQ(GR_3D_Vertices()[2].u, 0.375f);
    EXPECT_FLOAT_EQ(GR_3D_Vertices()[2].v, 0.125f);
    EXPECT_FLOAT_EQ(GR_3D_Vertices()[0].u, 0.25f);

    // A page in use binds its texture and leaves u, v alone; -1, a free page, a forged
    // or removed entry bind none and are never read.
    const int32_t removed = Entry(entry);
    TPageEntryHandle_Remove(removed);
    // Each value is paired with the texture it should bind. The list covers a page in use, the
    // index after it, a handle far beyond the last, a removed handle, negative numbers and
    // not-a-number.
    const struct {
        double value;
        GPUTexture* bound;
    } values[] = {{static_cast<double>(page), texture}, {-1, nullptr}, {static_cast<double>(page + 1), nullptr},
                  {static_cast<double>(handle + 1000), nullptr}, {static_cast<double>(removed), nullptr},
                  {-7, nullptr}, {std::nan(""), nullptr}};
    for (const auto& t : values) {
        Call("d3d_primitive_begin_texture", {kPrimTriangleList, t.value});
        // u = 1 and v = 0.5 must pass through untouched. Had the entry been applied, u would have
        // become 0.375.
        Call("d3d_vertex_texture", {0, 0, 0, 1, 0.5});
        EXPECT_EQ(GR_3D_Vertices()[0].u, 1.0f) << t.value;
        EXPECT_EQ(GR_3D_Vertices()[0].v, 0.5f) << t.value;
        Call("d3d_primitive_end");
        EXPECT_EQ(VertexBuilder_CurrentTexture(), t.bound) << t.value;
    }

    // Bit 0 of red tells own colours (set) from the draw colour (clear).
    Call("d3d_primitive_begin", {kPrimPointList});
    // Five points cover the colour forms. 0x0000FE with alpha 0.5 becomes 0x7F0000FF: 127.5 is cut
    // to 127 and bit 0 of red is set. Alpha 2 is held at 255, and 0x123456 becomes 0x123457. The
    // first and last points name no colour and take the draw colour with bit 0 cleared.
    Call("d3d_vertex", {0, 0, 0});
    Call("d3d_vertex_colour", {0, 0, 0, 0x0000FE, 0.5});
    Call("d3d_vertex_color", {0, 0, 0, 0x0000FE, 0.5});
    Call("d3d_vertex_normal_texture_colour", {0, 0, 0, 0, 0, 1, 0, 0, 0x123456, 2});
    Call("d3d_vertex_normal", {1, 2, 3, 4, 5, 6});
    const Vertex3D* v = GR_3D_Vertices();
    EXPECT_EQ(v[0].colour, kDrawColour & ~1u);
    EXPECT_EQ(v[1].colour, 0x7F0000FFu);
    EXPECT_EQ(v[2].colour, 0x7F0000FFu);
    EXPECT_EQ(v[3].colour, 0xFF123457u);
    EXPECT_EQ(v[4].colour, kDrawColour & ~1u);
    EXPECT_EQ(v[4].nz, 6.0f);
}

TEST_F(Legacy3DTest, ShapesRestoreTextureRepeatAndKeepTheirGeometry)
{
    // Both settings are tried, since a shape that simply left repeat on or off would pass with one
    // of them. The wall has no width and draws nothing, yet must leave the setting alone as well.
    for (bool repeat : {false, true}) {
        GR_SetTextureRepeat(repeat);
        Call("d3d_draw_wall", {3, 4, 0, 3, 4, 9, -1, 1, 1});
        EXPECT_EQ(GR_GetTextureRepeat(), repeat);
        Call("d3d_draw_ellipsoid", {0, 0, 0, 2, 2, 2, -1, 1, 1, 8});
        EXPECT_EQ(GR_GetTextureRepeat(), repeat);
    }
    // Drops the draws made so far, so the next result holds the ellipsoid alone.
    Draws();
    // The ellipsoid runs from the pole z2 to the pole z1 with unit normals.
    Call("d3d_draw_ellipsoid", {0, 0, 10, 4, 6, 20, -1, 2, 3, 24});
    const std::vector<DrawCall> draws = Draws();
    ASSERT_EQ(draws.size(), 12u);
    EXPECT_FLOAT_EQ(draws.front().v.front().z, 20.0f);
    EXPECT_NEAR(draws.back().v.back().z, 10.0f, 1e-5);
    for (const DrawCall& d : draws)
        for (const Vertex3D& p : d.v) {
            // The radii 1.5, 2 and 5 that follow from the corners differ, so normals merely scaled
            // with the shape would not have length 1.
            EXPECT_NEAR(p.nx * p.nx + p.ny * p.ny + p.nz * p.nz, 1.0, 1e-5);
            EXPECT_EQ(p.colour, kDrawColour & ~1u);
        }
    EXPECT_FLOAT_EQ(draws.back().v.back().v, 3.0f);
    // Vertex 48 starts the last of the strip's 25 columns, where u reaches the full horizontal
    // repeat of 2. The very last vertex reaches the vertical repeat of 3.
    EXPECT_FLOAT_EQ(draws.back().v[48].u, 2.0f);

    // The block's first face: z = z1, facing -z, V1 V2 V3 then V3 V4 V1.
    Call("d3d_draw_block", {1, 2, 3, 4, 5, 6, -1, 2, 3});
    const std::vector<DrawCall> block = Draws();
    ASSERT_EQ(block.size(), 1u);
    const float face[6][5] = {{1, 2, 3, 0, 0}, {1, 5, 3, 0, 3}, {4, 5, 3, 2, 3},
                              {4, 5, 3, 2, 3}, {4, 2, 3, 2, 0}, {1, 2, 3, 0, 0}};
    for (int i = 0; i < 6; ++i) {
        const Vertex3D& p = block[0].v[static_cast<size_t>(i)];
        // The five numbers are x, y, z, u and v; u runs to the repeat of 2 and v to 3.
        EXPECT_EQ((std::vector<float>{p.x, p.y, p.z, p.u, p.v}),
                  (std::vector<float>(face[i], face[i] + 5))) << i;
        EXPECT_EQ(p.nz, -1.0f);
    }
}

TEST_F(Legacy3DTest, RecorderExpandsStripsAndFansAndReplaysFromItsOwnBuffers)
{
    // Each vertex carries its number in x, so the order lambda can list which vertices a recording
    // kept and in what sequence.
    std::vector<Vertex3D> v(5);
    for (size_t i = 0; i < v.size(); ++i)
        v[i].x = static_cast<float>(i);
    auto order = [](const RecordedList& list) {
        std::vector<int> out;
        for (int32_t i = 0; i < list.count; ++i)
            out.push_back(static_cast<int>(list.vertices[i].x));
        return out;
    };
    {
        GraphicsRecorder r;
        r.AddPrimitive(kPrimTriangleStrip, 5, v.data());
        // Five strip vertices give the triangles 0 1 2, 3 2 1 and 2 3 4. The middle one is written
        // backwards so that it faces the same way as the others once it stands alone in a list.
        EXPECT_EQ(order(r.lists[kRecordedTriangles]), (std::vector<int>{0, 1, 2, 3, 2, 1, 2, 3, 4}));
        // Recording appends. The fan adds 0 1 2 and 0 2 3 behind the nine vertices already there,
        // which makes 15.
        r.AddPrimitive(kPrimTriangleFan, 4, v.data());
        EXPECT_EQ(order(r.lists[kRecordedTriangles]),
                  (std::vector<int>{0, 1, 2, 3, 2, 1, 2, 3, 4, 0, 1, 2, 0, 2, 3}));
        // One vertex makes no line and two make no triangle, so these three calls must add
        // nothing.
        r.AddPrimitive(kPrimLineStrip, 1, v.data());
        r.AddPrimitive(kPrimTriangleStrip, 2, v.data());
        r.AddPrimitive(kPrimTriangleFan, 2, v.data());
        EXPECT_EQ(r.lists[kRecordedLines].count, 0);
        EXPECT_EQ(r.lists[kRecordedTriangles].count, 15);
        r.AddPrimitive(kPrimLineStrip, 3, v.data());
        // Three strip vertices become two separate lines, with the middle vertex stored twice.
        EXPECT_EQ(order(r.lists[kRecordedLines]), (std::vector<int>{0, 1, 1, 2}));
    }

    // Through the accumulator: nothing reaches the batch while a recorder is set.
    GraphicsRecorder points;
    GR_3D_SetRecorder(&points);
    Call("d3d_primitive_begin", {kPrimPointList});
    for (int i = 0; i < 3; ++i)
        Call("d3d_vertex", {static_cast<double>(i), 0, 0});
    Call("d3d_primitive_end");
    GR_3D_SetRecorder(nullptr);
    EXPECT_EQ(VertexBuilder_PendingCount(), 0);
    EXPECT_TRUE(Draws().empty());
    ASSERT_EQ(points.lists[kRecordedPoints].count, 3);

    Call("d3d_transform_set_translation", {1, 2, 3});
    // Drawing at a position goes through the world matrix. The copy taken here shows that Draw
    // puts the caller's matrix back afterwards.
    const std::vector<double> world = World();
    // The key is the colour that marks vertices following the draw colour, with bit 0 cleared just
    // as the vertices carry it.
    points.colourKey = kDrawColour & ~1u;
    points.Draw(10, 0, 0);
    std::vector<DrawCall> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitive, kPrimPointList);
    EXPECT_EQ(draws[0].v.size(), 3u);
    EXPECT_EQ(World(), world);
    // The first Draw created the buffer, which is what makes the check after the device is
    // recreated meaningful.
    ASSERT_NE(points.lists[kRecordedPoints].buffer, nullptr);

    // A lost device takes the buffers; the next draw uploads the lists again.
    GR_D3D_RecreateDevice();
    EXPECT_EQ(points.lists[kRecordedPoints].buffer, nullptr);
    points.Draw(10, 0, 0);
    draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].v.size(), 3u);

    // A new colour rewrites the vertices that took the draw colour and uploads again.
    points.ReplaceColour(0xFF0000FFu);
    EXPECT_EQ(points.lists[kRecordedPoints].buffer, nullptr);
    // The new colour also loses bit 0 before it becomes the key, so 0xFF0000FF turns into
    // 0xFF0000FE and still matches the rewritten vertices next time.
    EXPECT_EQ(points.colourKey, 0xFF0000FEu);
    points.Draw(0, 0, 0);
    draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].v[2].colour, 0xFF0000FEu);
    // A key of 0 matches no vertex but is replaced; a key with bit 0 set never is.
    points.colourKey = 0;
    points.ReplaceColour(0x12345678u);
    EXPECT_EQ(points.colourKey, 0x12345678u);
    EXPECT_EQ(points.lists[kRecordedPoints].vertices[0].colour, 0xFF0000FEu);
    points.colourKey = 1;
    points.ReplaceColour(0xFFFFFFFFu);
    EXPECT_EQ(points.colourKey, 1u);
}

TEST_F(Legacy3DTest, ARecordingBindsItsTextureOnlyWhileItsPageHoldsIt)
{
    // The page is made directly and not through Page, because the test frees it itself.
    const int32_t page = GR_Texture_CreateEmpty(16, 16, false, false, 0);
    GraphicsRecorder r;
    r.texturePage = page;
    // The recording keeps both the page number and the texture it saw there. Draw compares the
    // two, so a texture whose page was freed is not bound.
    r.textureObject = GR_Texture_GetTexture(page);
    const Vertex3D point{};
    r.AddPrimitive(kPrimPointList, 1, &point);
    // Without the binder the texture would not reach the device stage that the checks read.
    VertexBuilder_SetTextureBinder(&GR_D3D_SetTexture);
    r.Draw(0, 0, 0);
    EXPECT_EQ(GR_D3D_StageTexture(0), r.textureObject);
    GR_Texture_Free(page);
    r.Draw(0, 0, 0);
    EXPECT_EQ(GR_D3D_StageTexture(0), nullptr);
    // Losing the texture must not lose the drawing: both calls arrive at the device.
    EXPECT_EQ(Draws().size(), 2u);
    // TearDown does not reset the binder, so the test does.
    VertexBuilder_SetTextureBinder(nullptr);
}

TEST_F(Legacy3DTest, WorldTransformsMatchAnIndependentComputation)
{
    // Each line has four fields split by semicolons: operations separated by bars, the sixteen
    // matrix values, a point, and that point after the transform. A missing file fails the test
    // and does not skip it.
    std::ifstream file(std::string(ENGINE_BUILT_FIXTURES) + "/legacy3d_transforms.txt");
    ASSERT_TRUE(file) << "legacy3d_transforms.txt was not generated";
    std::string line;
    int cases = 0;
    while (std::getline(file, line)) {
        std::vector<std::string> parts;
        std::stringstream split(line);
        for (std::string part; std::getline(split, part, ';');)
            parts.push_back(part);
        ASSERT_EQ(parts.size(), 4u) << line;
        std::stringstream ops(parts[0]);
        for (std::string op; std::getline(ops, op, '|');) {
            std::stringstream words(op);
            std::string name;
            words >> name;
            std::vector<double> args;
            for (double a; words >> a;)
                args.push_back(a);
            // The first word of an operation completes the built-in's name and the rest are its
            // arguments. The world matrix is not reset between lines, so each line starts from
            // what the one before it left.
            Call(("d3d_transform_" + name).c_str(), args);
        }
        std::stringstream numbers(parts[1]), point(parts[2]), moved(parts[3]);
        const std::vector<double> world = World();
        for (int i = 0; i < 16; ++i) {
            double e = 0;
            numbers >> e;
            // The allowance grows with the size of the value, as float32 rounding does: about
            // 0.000002 near zero and about 0.002 at 1000.
            EXPECT_NEAR(world[static_cast<size_t>(i)], e, 2e-6 + std::fabs(e) * 2e-6) << parts[0] << " " << i;
        }
        std::vector<double> p(3), q(3);
        point >> p[0] >> p[1] >> p[2];
        moved >> q[0] >> q[1] >> q[2];
        const std::vector<double> got = CallArray("d3d_transform_vertex", p);
        ASSERT_EQ(got.size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[static_cast<size_t>(i)], q[static_cast<size_t>(i)], 1e-5 + std::fabs(q[i]) * 2e-6)
                << parts[0];
        ++cases;
    }
    // A file without any lines would otherwise pass without having checked anything.
    EXPECT_GT(cases, 0);

    // The axis form turns as the z one does.
    for (double angle : {0.0, 30.0, 90.0, -135.0, 721.5}) {
        Call("d3d_transform_set_rotation_z", {angle});
        const std::vector<double> z = World();
        Call("d3d_transform_set_rotation_axis", {0, 0, 1, angle});
        const std::vector<double> axis = World();
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(axis[static_cast<size_t>(i)], z[static_cast<size_t>(i)], 1e-6) << angle << " " << i;
    }
}

TEST_F(Legacy3DTest, TheWorldStackHolds51AndAnswersFalseWhenItCannot)
{
    Call("d3d_transform_stack_clear");
    EXPECT_EQ(Call("d3d_transform_stack_empty"), 1.0);
    // On an empty stack all three calls answer 0.
    EXPECT_EQ(Call("d3d_transform_stack_pop"), 0.0);
    EXPECT_EQ(Call("d3d_transform_stack_top"), 0.0);
    EXPECT_EQ(Call("d3d_transform_stack_discard"), 0.0);
    for (int i = 0; i < 51; ++i) {
        // Every level gets its own x, 0 to 50, so element 12 of the world matrix tells which level
        // was loaded.
        Call("d3d_transform_set_translation", {static_cast<double>(i), 0, 0});
        EXPECT_EQ(Call("d3d_transform_stack_push"), 1.0) << i;
    }
    EXPECT_EQ(Call("d3d_transform_stack_push"), 0.0);
    EXPECT_EQ(Call("d3d_transform_stack_empty"), 0.0);
    // The matrix is changed first, so the 50 read next must have come from the stack: top loads
    // the level and leaves it there.
    Call("d3d_transform_set_identity");
    EXPECT_EQ(Call("d3d_transform_stack_top"), 1.0);
    EXPECT_EQ(World()[12], 50.0);
    Call("d3d_transform_set_identity");
    // Discard removes level 50 without loading it. The world stays at identity, and the next pop
    // brings back 49.
    EXPECT_EQ(Call("d3d_transform_stack_discard"), 1.0);
    EXPECT_EQ(World()[12], 0.0);
    EXPECT_EQ(Call("d3d_transform_stack_pop"), 1.0);
    EXPECT_EQ(World()[12], 49.0);
    Call("d3d_transform_stack_clear");
    // Clearing the stack leaves the current matrix as it is.
    EXPECT_EQ(World()[12], 49.0);
    EXPECT_EQ(Call("d3d_transform_stack_pop"), 0.0);
}

TEST_F(Legacy3DTest, ModeDepthAndRenderStates)
{
    // Switching flushes what is pending; a second start changes nothing.
    GR_3D_PrimitiveBegin(kPrimTriangleList, -1);
    for (int i = 0; i < 3; ++i)
        GR_3D_Vertex(0, 0, 0);
    GR_3D_PrimitiveEnd();
    Call("d3d_set_hidden", {1});
    // Depth testing asked for before the 3D mode starts does not reach the render state; d3d_start
    // brings it in.
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_ZTestEnable), 0u);
    EXPECT_EQ(Call("d3d_start"), 1.0);
    EXPECT_EQ(VertexBuilder_PendingCount(), 0);
    EXPECT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_ZTestEnable), 1u);
    // Ending again submits the same three vertices, because the array was not cleared. They stay
    // pending through the second start, which shows that it does not flush.
    GR_3D_PrimitiveEnd();
    EXPECT_EQ(Call("d3d_start"), 1.0);
    EXPECT_EQ(VertexBuilder_PendingCount(), 3);

    // Depths are held between -16000 and 16000; values inside the range pass unchanged.
    for (const auto& [asked, kept] : std::vector<std::pair<double, float>>{
             {20000, 16000}, {-20000, -16000}, {123.5, 123.5f}, {16000, 16000}}) {
        Call("d3d_set_depth", {asked});
        EXPECT_EQ(GR_GetDrawDepth(), kept) << asked;
    }
    EXPECT_EQ(Call("d3d_end"), 1.0);
    EXPECT_FALSE(GR_GetZTestEnable3D());
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_ZTestEnable), 0u);
    EXPECT_FALSE(GR_GetPerspective());
    // Outside the 3D mode a first-format game's depth is not taken and reads 0, while a
    // second-format game's is taken and still limited.
    Call("d3d_set_depth", {50});
    EXPECT_EQ(GR_GetDrawDepth(), 0.0f);
    Format2Game = true;
    Call("d3d_set_depth", {-30000});
    EXPECT_EQ(GR_GetDrawDepth(), -16000.0f);
    Format2Game = false;

    Call("d3d_set_culling", {1});
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_CullMode), 2u);
    Call("d3d_set_culling", {0});
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_CullMode), 0u);
    Call("d3d_set_shading", {0});
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_Shading), 1u);
    Call("d3d_set_shading", {1});
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_Shading), 2u);
    Call("d3d_set_zwriteenable", {0});
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_ZWriteEnable), 0u);
    Call("d3d_set_perspective", {1});
    EXPECT_TRUE(GR_GetPerspective());
    Call("d3d_set_lighting", {1});
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_Lighting), 1u);
    EXPECT_TRUE(GR_3D_GetLightingFlag());

    // The fog colour is rounded to the nearest integer, ties to even.
    for (const auto& [colour, word] : std::vector<std::pair<double, uint32_t>>{
             {254.5, 0xFF0000FEu}, {255.5, 0xFF000100u}, {0x00FF00 + 0.49, 0xFF00FF00u}}) {
        Call("d3d_set_fog", {1, colour, 10, 70000});
        EXPECT_EQ(GR_GetFog().colour, word) << colour;
        EXPECT_EQ(GPUStateCache::GetRenderState(RS_FogColour), word);
    }
    EXPECT_EQ(GR_GetFog().start, 10.0f);
    // The fog distance passes through a 16-bit integer, so 70000 wraps to 70000 - 65536 = 4464.
    EXPECT_EQ(GR_GetFog().end, static_cast<float>(static_cast<int16_t>(70000)));
    Call("d3d_set_fog", {0, 0, 0, 0});
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_FogEnable), 0u);
}

TEST_F(Legacy3DTest, ProjectionsPutTheRectangleOnTheScreen)
{
    // Moves a point through view and projection as a row vector and divides by the fourth
    // component. The result is the position on screen, from -1 to 1 on each axis.
    auto clip = [](float x, float y, float z) {
        Matrix44 view, projection, m;
        GR_GetMatrix(kMatrixView, &view);
        GR_GetMatrix(kMatrixProjection, &projection);
        Matrix_Multiply(&m, view, projection);
        const float in[4] = {x, y, z, 1};
        float out[4] = {};
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                out[c] += in[k] * m.m[4 * k + c];
        return std::vector<float>{out[0] / out[3], out[1] / out[3]};
    };
    auto near = [](const std::vector<float>& got, float x, float y) {
        return std::fabs(got[0] - x) < 1e-4f && std::fabs(got[1] - y) < 1e-4f;
    };
    // Top left at (0, 0), y down: clip space has y up.
    Call("d3d_set_projection_ortho", {0, 0, 640, 480, 0});
    EXPECT_TRUE(near(clip(0, 0, 0), -1, 1));
    EXPECT_TRUE(near(clip(640, 480, 0), 1, -1));
    // The depth of 100 must not move the point, since this projection has no perspective.
    EXPECT_TRUE(near(clip(640, 0, 100), 1, 1));
    EXPECT_TRUE(GR_3D_SpriteNoCull());
    // Perspective: the plane z = 0 shows exactly the rectangle (its y not turned down).
    Call("d3d_set_projection_perspective", {100, 50, 320, 240, 0});
    // The rectangle starts at (100, 50) and is 320 by 240, so its opposite corner is (420, 290).
    EXPECT_TRUE(near(clip(100, 50, 0), -1, -1));
    EXPECT_TRUE(near(clip(420, 290, 0), 1, 1));
    EXPECT_FALSE(GR_3D_SpriteNoCull());
    Call("d3d_set_projection_ortho", {0, 0, 640, 480, 90});
    EXPECT_TRUE(GR_3D_SpriteNoCull());
    // Turned a quarter: a step along x shows as one along y.
    const std::vector<float> turned = clip(320 + 100, 240, 0);
    // The rectangle's centre is (320, 240). A step of 100 along x lands on the vertical axis,
    // where half the height is 240, hence 100 / 240. Either direction of turn is accepted.
    EXPECT_TRUE(near(turned, 0, 100.0f / 240.0f) || near(turned, 0, -100.0f / 240.0f));
    // The view alone: the projection is kept.
    Matrix44 before, after;
    GR_GetMatrix(kMatrixProjection, &before);
    Call("d3d_set_projection", {0, 0, -10, 0, 0, 0, 0, 1, 0});
    GR_GetMatrix(kMatrixProjection, &after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    // The flag still has the value from the orthographic call, because this call replaces the view
    // alone.
    EXPECT_TRUE(GR_3D_SpriteNoCull());
    Call("d3d_set_projection_ext", {0, 0, -10, 0, 0, 0, 0, 1, 0, 90, 1, 1, 100});
    // The camera stands 10 away with an opening of 90 degrees, so it sees 10 x tan 45 = 10 to each
    // side at z = 0, and (10, 10) is exactly the corner.
    EXPECT_TRUE(near(clip(10, 10, 0), 1, 1));
    EXPECT_FALSE(GR_3D_SpriteNoCull());
}

TEST_F(Legacy3DTest, OnlyFirstFormatGamesHaveTheNames)
{
    int32_t id = -1;
    EXPECT_TRUE(Code_Function_Find("d3d_transform_vertex", &id));
    // The format is read while registering, so the table has to be emptied and filled again for
    // the flag to matter.
    Code_Function_Free();
    Format2Game = true;
    RegisterD3DGroup();
    EXPECT_FALSE(Code_Function_Find("d3d_start", &id));
    EXPECT_FALSE(Code_Function_Find("d3d_draw_block", &id));
    Format2Game = false;
}


// Models, their text format and the lights, through the built-ins.
class Model3DTest : public Legacy3DTest {
protected:
    void SetUp() override
    {
        Legacy3DTest::SetUp();
        // The process number keeps test processes running at the same time from sharing, and
        // deleting, one another's files.
        m_dir = std::filesystem::temp_directory_path() / ("model3d_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        // Saved files go to the directory itself and the game's own files are looked for in bundle
        // below it, so a test chooses which of the two areas a load finds.
        FileAreas_SetSavePrePend((m_dir.string() + "/").c_str());
        FileAreas_SetGameDirectory((m_dir.string() + "/bundle/").c_str());
        m_errors = ErrorHooks;
        ErrorHooks.showErrorDialog = &Model3DTest::Report;
        // Reports reach the dialog hook only outside headless runs.
        RunnerHeadless = false;
        s_reports.clear();
        Lights_Reset();
    }

    void TearDown() override
    {
        // Models are freed before the base class shuts the device down, since their recordings can
        // hold device buffers.
        Model3D_FreeAll();
        Buffer_DeleteAll();
        Lights_Reset();
        ErrorHooks = m_errors;
        FileAreas_SetSavePrePend("");
        FileAreas_SetGameDirectory("");
        std::filesystem::remove_all(m_dir);
        Legacy3DTest::TearDown();
    }

    // The hook is a plain function pointer with no fixture to reach, so reports collect in a
    // static list, which SetUp empties for every test.
    static int Report()
    {
        s_reports.emplace_back(ErrorDialog.text ? ErrorDialog.text : "");
        return 0;
    }

    double CallText(const char* name, double index, const char* text)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        ScriptValue args[2]{};
        SetReal(&args[0], index);
        MakeStringValue(&args[1], text);
        ScriptValue* pointers[2] = {&args[0], &args[1]};
        ScriptValue result{};
        SetReal(&result, -99.0);
        CallBuiltinByIndex(nullptr, nullptr, &result, 2, id, pointers);
        ScratchText_Reset();
        // The string argument belongs to this helper and is released after the call.
        FreeValuePayload(&args[1]);
        return ValueKindOf(&result) == VALUE_NUMBER ? ValueToReal(&result) : -99.0;
    }

    std::string ReadFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    void WriteFile(const std::filesystem::path& path, const std::string& text)
    {
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete when a
        // test loads it.
        std::ofstream(path, std::ios::binary) << text;
    }

    // A model loaded from text through a buffer: its commands, or nullopt when the load failed.
    bool LoadText(int32_t model, const std::string& text)
    {
        return Model3D_Get(model)->LoadFromText(reinterpret_cast<const uint8_t*>(text.data()),
                                                static_cast<int64_t>(text.size()));
    }

    std::filesystem::path m_dir;
    RuntimeErrorHooks m_errors;
    static std::vector<std::string> s_reports;
};

std::vector<std::string> Model3DTest::s_reports;

// " %10.4f" and "%.4f" as the C library prints them in the C locale.
std::string Fixed(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

TEST_F(Model3DTest, TheTextFormatWritesAndReadsEveryCommandKind)
{
    const double m = Call("d3d_model_create");
    Call("d3d_model_block", {m, 1.5, -2, 3, 400.25, 5, 6, 1, 2});
    CallText("d3d_model_save", m, "models/one.txt");
    // The file starts with the header 100 and the number of commands. The line for kind 10 then
    // has ten fields; a block fills eight and the rest are written as zeros.
    std::string expected = "100\n1\n10";
    for (double v : {1.5, -2.0, 3.0, 400.25, 5.0, 6.0, 1.0, 2.0, 0.0, 0.0})
        expected += Fixed(" %10.4f", v);
    expected += "\n";
    EXPECT_EQ(ReadFile(m_dir / "models/one.txt"), expected);

    // Integer fields stay integers through a file.
    Call("d3d_model_clear", {m});
    Call("d3d_model_cylinder", {m, 0, 0, 0, 10, 10, 10, 1, 1, 1, 24});
    Call("d3d_model_vertex_colour", {m, 1, 2, 3, 16777215, 0.5});
    Call("d3d_model_ellipsoid", {m, 0, 0, 0, 1, 1, 1, 1, 1, 12});
    CallText("d3d_model_save", m, "models/two.txt");
    // 16777215 is still exact as a 32-bit float. It is wider than the padding of ten characters,
    // so a single space stands before it.
    EXPECT_NE(ReadFile(m_dir / "models/two.txt").find(" 16777215.0000"), std::string::npos);
    const int32_t back = static_cast<int32_t>(Call("d3d_model_create"));
    EXPECT_EQ(CallText("d3d_model_load", back, "models/two.txt"), 1.0);
    const C3DModel* model = Model3D_Get(back);
    ASSERT_EQ(model->count, 3);
    EXPECT_EQ(model->commands[0]->kind, kModelCylinder);
    // Flags, step counts and colours must come back in the integer member, and positions, sizes
    // and alpha in the float one; the reader has to know which is which for each kind of command.
    EXPECT_EQ(model->commands[0]->fields[8].i, 1);
    EXPECT_EQ(model->commands[0]->fields[9].i, 24);
    EXPECT_EQ(model->commands[1]->fields[3].i, 16777215);
    EXPECT_EQ(model->commands[1]->fields[4].f, 0.5f);
    EXPECT_EQ(model->commands[2]->fields[8].i, 12);
    EXPECT_EQ(model->commands[0]->fields[3].f, 10.0f);

    // A buffer holds the same lines, each with its zero, and is left at its start.
    const double buffer = Buffer_Create(16, buffer_grow, 1);
    Call("d3d_model_save_buffer", {m, buffer});
    Buffer_Standard* b = Buffer_GetByIndex(buffer);
    EXPECT_EQ(b->position, 0);
    const std::string bytes(reinterpret_cast<const char*>(b->data), static_cast<size_t>(b->usedSize));
    // The buffer form has no padding, unlike the file. This is the ellipsoid's line: kind 13, its
    // nine values and one zero.
    std::string line3 = "13";
    for (double v : {0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0, 12.0, 0.0})
        line3 += Fixed(" %.4f", v);
    // The literal is split after the first zero because \0 followed by 3 would be read as one
    // octal character. The length 8 is given since the text contains zeros.
    EXPECT_EQ(bytes.substr(0, 8), std::string("100\n\0" "3\n\0", 8));
    EXPECT_NE(bytes.find(line3 + "\n" + std::string(1, '\0')), std::string::npos);
    const double fromBuffer = Call("d3d_model_create");
    Call("d3d_model_load_buffer", {fromBuffer, buffer});
    ASSERT_EQ(Model3D_Get(fromBuffer)->count, 3);
    EXPECT_EQ(Model3D_Get(fromBuffer)->commands[1]->fields[3].i, 16777215);
}

TEST_F(Model3DTest, ReadingTakesTheLinesThereAreWhateverTheirEndsOrTheStatedCount)
{
    const double m = Model3D_Create();
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        int32_t count;
        float lastX;
    };
    // The header line must match 100, while the count is forgiving: missing or negative means no
    // commands, and text after the digits is ignored. The lines really present decide how many
    // commands are loaded.
    const Case cases[] = {
        {"blank after the header", "100 \n1\n2 1 2 3\n", false, 0, 0},
        {"no header", "", false, 0, 0},
        {"no count", "100\n", true, 0, 0},
        {"negative count", "100\n-3\n2 1 2 3\n", true, 0, 0},
        {"CR LF, last line unended", "100\r\n2\r\n2 1 2 3\r\n2 4 5 6", true, 2, 4},
        {"a million stated, two there", "100\n1000000\n2 1 2 3\n2 7 8 9\n", true, 2, 7},
        {"count with blanks and sign", "100\n  +1xyz\n2 -1.5e1 2 3\n", true, 1, -15},
        {"fields missing are zero", "100\n1\n3 1\n", true, 1, 1},
    };
    for (const Case& c : cases) {
        // The model holds a vertex before each load, so an expected count of 0 also shows that a
        // failed load leaves no old commands behind.
        Call("d3d_model_vertex", {m, 9, 9, 9});
        EXPECT_EQ(LoadText(m, c.text), c.ok) << c.name;
        const C3DModel* model = Model3D_Get(m);
        ASSERT_EQ(model->count, c.count) << c.name;
        // The array must be sized by the lines found. A stated million with two lines may not
        // reserve room for more than two.
        EXPECT_LE(model->capacity, std::max(c.count, 0)) << c.name;
        if (c.count > 0) {
            EXPECT_EQ(model->commands[c.count - 1]->fields[0].f, c.lastX) << c.name;
        }
    }
    // The last case is still loaded: its line gave one field, and the missing colour must read as
    // integer zero.
    const C3DModel* model = Model3D_Get(m);
    EXPECT_EQ(model->commands[0]->kind, kModelVertexColour);
    EXPECT_EQ(model->commands[0]->fields[3].i, 0);

    // Through the built-in: a missing file is 0 with its name on the console; a file
    // that is there is 1 even when it holds no model, which then stays empty.
    const std::filesystem::path log = m_dir / "console.txt";
    Console_SetFile(1, log.string());
    EXPECT_EQ(CallText("d3d_model_load", m, "nowhere.txt"), 0.0);
    WriteFile(m_dir / "bundle/bad.txt", "101\n1\n2 1 2 3\n");
    Call("d3d_model_vertex", {m, 1, 2, 3});
    EXPECT_EQ(CallText("d3d_model_load", m, "bad.txt"), 1.0);
    // The header 101 is refused, and the vertex added just before the load is gone as well.
    EXPECT_EQ(Model3D_Get(m)->count, 0);
    Console_SetFile(1, "");
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find("d3d_model_load - unable to find file nowhere.txt\n"), std::string::npos) << text;
    EXPECT_NE(text.find("bad.txt"), std::string::npos) << text;
}

TEST_F(Model3DTest, TheTextFormatKeepsItsPointUnderADecimalCommaLocale)
{
    locale_t comma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    ASSERT_NE(comma, static_cast<locale_t>(nullptr)) << "de_DE.UTF-8 is missing: run scripts/setup-deps.sh";
    // uselocale changes the locale for this thread alone.
    const locale_t previous = uselocale(comma);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    // Proves that the C library really prints a comma here; without that the checks below would
    // pass whatever the model code did.
    EXPECT_STREQ(probe, "1,5");

    const double m = Model3D_Create();
    Model3D_Block(static_cast<int32_t>(m), 1.5f, 2.25f, 3, 4, 5, 6, 1, 1);
    const std::string text = Model3D_Get(m)->FileText();
    EXPECT_NE(text.find("    1.5000     2.2500"), std::string::npos) << text;
    EXPECT_EQ(text.find(','), std::string::npos);
    const int32_t back = Model3D_Create();
    // A reader that followed the locale would stop at the point and take 1.5 as 1.
    EXPECT_TRUE(LoadText(back, "100\n1\n10 1.5 2.25 3 4 5 6 1 1 0 0\n"));
    ASSERT_EQ(Model3D_Get(back)->count, 1);
    EXPECT_EQ(Model3D_Get(back)->commands[0]->fields[1].f, 2.25f);

    // The thread must leave the locale before it is freed, because freeing one still in use is
    // undefined.
    uselocale(previous);
    freelocale(comma);
}

TEST_F(Model3DTest, DrawingRecordsOncePerTextureAndReplaysUntilCleared)
{
    const double m = Call("d3d_model_create");
    Call("d3d_model_primitive_begin", {m, kPrimTriangleList});
    Call("d3d_model_vertex", {m, 0, 0, 0});
    Call("d3d_model_vertex", {m, 1, 0, 0});
    Call("d3d_model_vertex", {m, 0, 1, 0});
    Call("d3d_model_primitive_end", {m});
    Call("d3d_model_draw", {m, 0, 0, 0, -1});
    const C3DModel* model = Model3D_Get(m);
    ASSERT_EQ(model->recordingCount, 1);
    GraphicsRecorder* first = model->head;
    EXPECT_EQ(first->lists[kRecordedTriangles].count, 3);
    // The recording remembers the draw colour it was made with, bit 0 cleared, to notice later
    // that the colour has changed.
    EXPECT_EQ(first->colourKey, kDrawColour & ~1u);
    std::vector<DrawCall> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].v.size(), 3u);

    // A vertex added later is not drawn with a texture already recorded.
    Call("d3d_model_primitive_begin", {m, kPrimTriangleList});
    Call("d3d_model_vertex", {m, 0, 0, 5});
    Call("d3d_model_vertex", {m, 1, 0, 5});
    Call("d3d_model_vertex", {m, 0, 1, 5});
    Call("d3d_model_primitive_end", {m});
    Call("d3d_model_draw", {m, 0, 0, 0, -1});
    EXPECT_EQ(model->head, first);
    EXPECT_EQ(model->recordingCount, 1);
    draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].v.size(), 3u);

    // Another texture records anew, with every command.
    const int32_t page = Page(16);
    Call("d3d_model_draw", {m, 0, 0, 0, static_cast<double>(page)});
    ASSERT_EQ(model->recordingCount, 2);
    // The new recording plays back both triangles, 2 x 3 vertices, whereas the first one still
    // holds three.
    EXPECT_EQ(model->tail->lists[kRecordedTriangles].count, 6);
    EXPECT_EQ(model->tail->textureObject, GR_Texture_GetTexture(page));
    Draws();

    // The draw colour's vertices follow the draw colour.
    static uint32_t colour = 0xFF112233u;
    Legacy3DHooks.drawColour = [] { return colour; };
    Call("d3d_model_draw", {m, 0, 0, 0, -1});
    // 0xFF112233 loses bit 0 and becomes 0xFF112232. The existing recording is recoloured in
    // place; no new one is made.
    EXPECT_EQ(first->colourKey, 0xFF112232u);
    EXPECT_EQ(first->lists[kRecordedTriangles].vertices[0].colour, 0xFF112232u);
    Legacy3DHooks.drawColour = &DrawColour;

    // A page that went drops its recording: the next draw records without a texture.
    GR_Texture_Free(page);
    // The page has just been freed here, so it is taken off the list that TearDown frees.
    m_pages.clear();
    Call("d3d_model_draw", {m, 0, 0, 0, static_cast<double>(page)});
    // The count stays at 2 because the stale recording is dropped and a new one is added at the
    // tail.
    EXPECT_EQ(model->recordingCount, 2);
    EXPECT_EQ(model->tail->textureObject, nullptr);
    Draws();

    Call("d3d_model_clear", {m});
    EXPECT_EQ(model->recordingCount, 0);
    EXPECT_EQ(model->head, nullptr);
    EXPECT_EQ(model->count, 0);

    // Commands with their own colours only: the key is 0.
    Call("d3d_model_primitive_begin", {m, kPrimPointList});
    Call("d3d_model_vertex_colour", {m, 0, 0, 0, 255, 1});
    Call("d3d_model_primitive_end", {m});
    Call("d3d_model_draw", {m, 0, 0, 0, -1});
    EXPECT_EQ(model->head->colourKey, 0u);
    Draws();

    // The command array starts at 32 and doubles.
    Call("d3d_model_clear", {m});
    Call("d3d_model_vertex", {m, 0, 0, 0});
    EXPECT_EQ(model->capacity, 32);
    // The 33rd command is the first that does not fit into 32 places.
    for (int i = 0; i < 32; ++i)
        Call("d3d_model_vertex", {m, 0, 0, 0});
    EXPECT_EQ(model->capacity, 64);
    EXPECT_EQ(model->count, 33);

    // The table: a destroyed model's index is reused; other indices are ignored.
    const double second = Call("d3d_model_create");
    EXPECT_EQ(second, m + 1);
    Call("d3d_model_destroy", {m});
    EXPECT_EQ(Model3D_Get(m), nullptr);
    // Neither a destroyed index nor one beyond the table may do anything. The count of 0 after the
    // index is reused confirms that this vertex was not stored.
    Call("d3d_model_vertex", {m, 1, 2, 3});
    Call("d3d_model_draw", {99, 0, 0, 0, -1});
    EXPECT_EQ(Call("d3d_model_create"), m);
    EXPECT_EQ(Model3D_Get(m)->count, 0);
    for (int i = 0; i < 40; ++i)
        Model3D_Create();
    // The first slot is taken again, so the 40 new models follow the second one and the last has
    // index second + 40. All of them fit because the table grows.
    EXPECT_NE(Model3D_Get(static_cast<int32_t>(second) + 40), nullptr);
}

TEST_F(Model3DTest, LightsReachTheShaderAndTheQueriesInTheirOwnForms)
{
    // Valid indices are 0 to 7. One call above the range, one below it and an enable must each
    // report once and leave all eight lights untouched.
    Call("d3d_light_define_direction", {8, 0, 0, 1, 255});
    Call("d3d_light_define_direction", {-1, 0, 0, 1, 255});
    Call("d3d_light_enable", {8, 1});
    ASSERT_EQ(s_reports.size(), 3u);
    for (const std::string& report : s_reports)
        EXPECT_NE(report.find("Light index out of range - must be between 0 and 7 (inclusive)"), std::string::npos);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(StateManager::Light(i).kind, 0);

    Call("d3d_light_define_direction", {0, 0, 0, 2, 255});
    const LightSlot& light0 = StateManager::Light(0);
    // The direction (0, 0, 2) is stored with length 1.
    EXPECT_EQ(std::vector<float>(light0.posdir, light0.posdir + 3), (std::vector<float>{0, 0, 1}));
    EXPECT_FALSE(light0.enabled);
    double query[7];
    ASSERT_TRUE(Lights_Get(0, query));
    // A query gives enabled, kind, three coordinates, range and colour. A direction comes back
    // negated, so z = 1 reads -1, and the colour 255 gets its top byte: 0xFF0000FF is 4278190335.
    EXPECT_EQ(std::vector<double>(query, query + 7), (std::vector<double>{0, 0, 0, 0, -1, 1, 4278190335.0}));

    // A point light in entry 1 of the point array; the direction entry stays neutral.
    Call("d3d_light_define_point", {1, 10, 20, 30, 100, 16777215});
    Call("d3d_light_enable", {1, 1});
    Call("d3d_light_enable", {0, 1});
    // The shader's data is rebuilt by this call, so it has to run after the lights change and
    // before the data is read.
    StateManager::UpdateLightingConstants();
    const LightingConstants& c = StateManager::LightingData();
    EXPECT_EQ(c.pointlights[1].posdir[0], 10.0f);
    EXPECT_EQ(c.pointlights[1].posdir[2], 30.0f);
    EXPECT_EQ(c.pointlights[1].range, 100.0f);
    EXPECT_EQ(c.pointlights[1].diffusecol[0], 1.0f);
    // A neutral entry points along y and has a colour of zero alpha.
    EXPECT_EQ(c.dirlights[1].posdir[1], 1.0f);
    EXPECT_EQ(c.dirlights[1].diffusecol[3], 0.0f);
    EXPECT_EQ(c.dirlights[0].posdir[2], 1.0f);
    EXPECT_EQ(c.dirlights[0].diffusecol[0], 1.0f);
    EXPECT_EQ(c.ambientcol[3], 1.0f);

    // Redefining the enabled direction light as a point light moves it, still enabled.
    Call("d3d_light_define_point", {0, 5, 6, 7, 50, 65280});
    StateManager::UpdateLightingConstants();
    EXPECT_EQ(StateManager::LightingData().pointlights[0].posdir[0], 5.0f);
    // 65280 is 0x00FF00, so green is the component that becomes 1.
    EXPECT_EQ(StateManager::LightingData().pointlights[0].diffusecol[1], 1.0f);
    EXPECT_EQ(StateManager::LightingData().dirlights[0].posdir[1], 1.0f);
    ASSERT_TRUE(Lights_Get(0, query));
    EXPECT_EQ(std::vector<double>(query, query + 7), (std::vector<double>{1, 1, 5, 6, 7, 50, 4278255360.0}));

    EXPECT_EQ(Lights_GetAmbient(), 4294967295u);
    Call("d3d_light_define_ambient", {0x102030});
    // Ambient is returned as given, without the top byte that the light colours receive.
    EXPECT_EQ(Lights_GetAmbient(), 0x102030u);
    // Red is the lowest byte of the colour, 0x30.
    EXPECT_FLOAT_EQ(StateManager::AmbientColour()[0], 0x30 / 255.0f);
}

TEST_F(Model3DTest, SecondFormatGamesHaveTheDrawLightNamesAndStartInWhite)
{
    static uint32_t drawWord = 0;
    // The hook is set before registering, because registration itself sets the draw colour to
    // white.
    Legacy3DHooks.setDrawColour = [](uint32_t word) { drawWord = word; };
    Format2Game = true;
    Code_Function_Free();
    RegisterD3DGroup();
    int32_t id = -1;
    EXPECT_FALSE(Code_Function_Find("d3d_start", &id));
    EXPECT_FALSE(Code_Function_Find("d3d_model_create", &id));
    EXPECT_TRUE(Code_Function_Find("draw_light_define_point", &id));
    EXPECT_EQ(drawWord, 0xFFFFFFFFu);

    EXPECT_EQ(Call("draw_light_get_ambient"), 4294967295.0);
    EXPECT_EQ(Call("draw_get_lighting"), 0.0);
    Call("draw_set_lighting", {1});
    EXPECT_EQ(Call("draw_get_lighting"), 1.0);
    Call("draw_light_define_direction", {2, 1, 0, 0, 255});
    Call("draw_light_enable", {2, 1});
    EXPECT_EQ(CallArray("draw_light_get", {2}), (std::vector<double>{1, 0, -1, 0, 0, 1, 4278190335.0}));
    // A light within range that was never defined answers with seven zeros, not with an error.
    EXPECT_EQ(CallArray("draw_light_get", {3}), (std::vector<double>{0, 0, 0, 0, 0, 0, 0}));
    // An index out of range and a missing argument both return no array, and each leaves one
    // report, in this order.
    EXPECT_TRUE(CallArray("draw_light_get", {8}).empty());
    EXPECT_TRUE(CallArray("draw_light_get", {}).empty());
    ASSERT_EQ(s_reports.size(), 2u);
    EXPECT_NE(s_reports[0].find("draw_light_get() - light index out of range"), std::string::npos);
    EXPECT_NE(s_reports[1].find("draw_light_get() - wrong number of arguments - should take light index"),
              std::string::npos);
    // Lighting is switched off again so that the state does not carry over to later tests.
    Call("draw_set_lighting", {0});
    Format2Game = false;
}

} // namespace
