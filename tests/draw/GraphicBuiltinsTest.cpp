// The colour, draw-state and primitive built-ins called through the built-in
// table as scripts reach them.
#include "GraphicBuiltins.h"

#include "CodeFunction.h"
#include "DrawState.h"
#include "RecordingBatch.h"
#include "RunnerState.h"
#include "ScriptValue.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

// Calls the drawing built-ins by name and checks the real they return, the draw state they change
// or the draws the recording batch keeps. SetUp empties the built-in table, registers the four
// groups, then installs the recording batch and resets the draw state. Call goes from name to id
// to function, wraps each number as a real argument and hands back the real left in the result.
// Draws pile up in g_draws through a test, so later checks look at the newest one with back().
class GraphicBuiltinsTest : public testing::Test {
protected:
    void SetUp() override
    {
        Code_Function_Free();
        Graphic_RegisterColours();
        Graphic_RegisterRenderStates();
        Graphic_RegisterClears();
        Graphic_RegisterPrimitives();
        RecordingBatch_Install();
        Draw_ResetState();
    }
    void TearDown() override
    {
        RecordingBatch_Remove();
        Draw_ResetState();
        Code_Function_Free();
    }

    double Call(const char* name, std::initializer_list<double> values)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        const char* found = nullptr;
        BuiltinFunction function = nullptr;
        int32_t count = 0;
        Code_Function_GetInfo(id, &found, &function, &count);
        // The registered argument count must equal the number of values passed, so each use of
        // Call also pins the arity of its built-in.
        EXPECT_EQ(count, static_cast<int32_t>(values.size())) << name;
        std::vector<ScriptValue> args(values.size());
        size_t i = 0;
        for (double v : values)
            SetReal(&args[i++], v);
        ScriptValue result;
        // Preset to a number no test expects, so a built-in that never writes its result cannot
        // pass where 0 is the right answer.
        SetReal(&result, -12345);
        function(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return result.real;
    }
};

TEST_F(GraphicBuiltinsTest, ColoursAndState)
{
    // Red is not cut to a byte: 300 is 0x12C and its upper bit lands in green. Reading red back
    // below masks it, 300 - 256 = 44.
    EXPECT_EQ(Call("make_colour_rgb", {300, 0, 0}), 300);
    EXPECT_EQ(Call("make_color", {1, 2, 3}), 0x030201);
    EXPECT_EQ(Call("colour_get_red", {300}), 44);
    EXPECT_EQ(Call("color_get_blue", {0x123456}), 0x12);
    EXPECT_EQ(Call("make_colour_hsv", {255, 255, 255}), 255);
    EXPECT_EQ(Call("make_color_hsv", {0, 0, 255}), 16777215);
    // Hue runs on a 0 to 255 scale. 0x00FFFF has red and green full, which is yellow at 60
    // degrees, and 60 * 255 / 360 = 42.5.
    EXPECT_DOUBLE_EQ(Call("colour_get_hue", {0x00FFFF}), 42.5);
    EXPECT_EQ(Call("merge_colour", {0, 0xFFFFFF, 0.5}), 0x808080);
    Call("draw_set_colour", {0x12345678});
    EXPECT_EQ(Call("draw_get_color", {}), 0x345678);
    Call("draw_set_alpha", {0.5});
    // Alpha is held as a byte, so 0.5 becomes 127.5, is cut to 127 and reads back as 127 / 255.
    EXPECT_FLOAT_EQ(static_cast<float>(Call("draw_get_alpha", {})), 127.0f / 255.0f);
    Call("draw_set_circle_precision", {30});
    EXPECT_EQ(Call("draw_get_circle_precision", {}), 28);
    Call("shader_enable_corner_id", {1});
    EXPECT_TRUE(Draw_GetCornerIds());
    Call("shader_enable_corner_id", {0});
    Call("draw_clear", {0x0000FF});
    EXPECT_EQ(g_flushes, 1);
}

TEST_F(GraphicBuiltinsTest, DrawEventSwitchAndTheWindowsOnlyOnes)
{
    Call("draw_enable_drawevent", {0});
    EXPECT_FALSE(Runner.drawEventsEnabled);
    Call("draw_enable_drawevent", {1});
    EXPECT_TRUE(Runner.drawEventsEnabled);
    EXPECT_EQ(Call("display_get_windows_vertex_buffer_method", {}), 0);
    // Passing 1 leaves no trace: the getter on the next line must still answer 0.
    EXPECT_EQ(Call("display_set_windows_alternate_sync", {1}), 0);
    EXPECT_EQ(Call("display_get_windows_alternate_sync", {}), 0);
}

TEST_F(GraphicBuiltinsTest, PrimitivesReachTheBatch)
{
    Call("draw_rectangle", {10, 10, 10, 10, 0});
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].kind, kPrimitiveTriangleList);
    Call("draw_roundrect_ext", {0, 0, 10, 10, 4, 4, 0.4});
    EXPECT_EQ(g_draws.back().kind, kPrimitiveLineStrip) << "outline for any real above 0";
    Call("draw_roundrect_ext", {0, 0, 10, 10, 4, 4, 0});
    EXPECT_EQ(g_draws.back().kind, kPrimitiveTriangleFan);
    // With the two last flags at 0 the bar is the only thing drawn, so back() is the bar itself.
    Call("draw_healthbar", {0, 0, 100, 10, 50, 0, 0x0000FF, 0x00FF00, 0, 0, 0});
    // Mid colour is the merge of min and max by one half; at 50 the bar takes it.
    EXPECT_EQ(g_draws.back().Colour(0) & 0xFFFFFF, 0x008080u);
    Call("draw_primitive_begin", {kPrimitiveTriangleList});
    Call("draw_vertex", {0, 0});
    Call("draw_vertex_colour", {1, 0, 0xFF, 1});
    // Texture coordinates are accepted even though the primitive was begun without a texture; the
    // draw still goes out as untextured.
    Call("draw_vertex_texture", {1, 1, 0.5, 0.5});
    Call("draw_primitive_end", {});
    EXPECT_EQ(g_draws.back().Count(), 3);
    EXPECT_EQ(g_draws.back().page, kBatchNoTexture);
}

} // namespace
