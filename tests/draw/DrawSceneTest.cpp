// Sprites, backgrounds and text drawn through the running program: a packed
// fixture game loaded in process as the program loads it, built-ins called
// through the built-in table as scripts call them, and the pixels read back from
// a real OpenGL surface (SDL's offscreen driver, no display).
#include "BuiltinCall.h"
#include "CInstance.h"
#include "CodeFunction.h"
#include "CompiledCode.h"
#include "MemoryManager.h"
#include "RefArray.h"
#include "RefString.h"
#include "RunnerApp.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "Surfaces.h"
#include "ValueString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace {

CompiledVariableRef* g_variables[] = {nullptr};
CompiledFunctionRef* g_functions[] = {nullptr};
StackTraceFrame* g_stackTraceHead = nullptr;

void FillNoCode(CompiledCodeDescriptor* descriptor)
{
    *descriptor = CompiledCodeDescriptor{};
    descriptor->variables = g_variables;
    descriptor->functions = g_functions;
    descriptor->stackTraceHead = &g_stackTraceHead;
}

using Arg = std::variant<double, const char*>;

constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kYellow = 0x00FFFF, kMagenta = 0xFF00FF;

class DrawSceneTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::vector<std::string> line = {"draw_scene", "-game", std::string(ENGINE_BUILT_FIXTURES) + "/draw_scene.win",
                                         "-noaudio"};
        std::vector<char*> argv;
        for (std::string& token : line)
            argv.push_back(token.data());
        m_loaded = RunnerApp_Start(static_cast<int>(argv.size()), argv.data(), FillNoCode);
        ASSERT_TRUE(m_loaded);
        m_surface = static_cast<int32_t>(Call("surface_create", {64.0, 64.0}));
        if (m_surface < 0 || !Surface_Exists(m_surface))
            GTEST_SKIP() << "no OpenGL device (SDL_VIDEODRIVER=offscreen)";
        Call("surface_set_target", {double(m_surface)});
        Call("draw_clear_alpha", {0.0, 1.0});
    }

    void TearDown() override
    {
        MEM_FREE(m_pixels);
        m_pixels = nullptr;
        RunnerApp_Stop();
    }

    double Call(const char* name, std::vector<Arg> values, CInstance* self = nullptr)
    {
        ScriptValue result = CallValue(name, std::move(values), self);
        const double real = result.kind == VALUE_NUMBER ? result.real : -1;
        FreeValuePayload(&result);
        return real;
    }

    // The result as the built-in left it; the caller releases it.
    ScriptValue CallValue(const char* name, std::vector<Arg> values, CInstance* self = nullptr)
    {
        ScriptValue result;
        SetReal(&result, -12345);
        int32_t index = -1;
        EXPECT_TRUE(Code_Function_Find(name, &index)) << name;
        if (index < 0)
            return result;
        std::vector<ScriptValue> args(values.size());
        std::vector<ScriptValue*> pointers;
        for (size_t i = 0; i < values.size(); ++i) {
            if (const double* real = std::get_if<double>(&values[i]))
                SetReal(&args[i], *real);
            else
                MakeStringValue(&args[i], std::get<const char*>(values[i]));
            pointers.push_back(&args[i]);
        }
        CallBuiltinByIndex(self, self, &result, static_cast<int32_t>(args.size()), index, pointers.data());
        for (ScriptValue& arg : args)
            FreeValuePayload(&arg);
        return result;
    }

    std::vector<double> Reals(const char* name, std::vector<Arg> values)
    {
        ScriptValue result = CallValue(name, std::move(values));
        std::vector<double> reals;
        if (result.kind == VALUE_ARRAY && result.arr && result.arr->rowCount > 0) {
            const ArrayRow& row = result.arr->rows[0];
            for (int64_t i = 0; i < row.length; ++i)
                reals.push_back(row.elements[i].kind == VALUE_NUMBER ? row.elements[i].real : -1);
        }
        FreeValuePayload(&result);
        return reals;
    }

    // Ends the drawing and reads the whole surface back.
    void ReadBack()
    {
        Call("surface_reset_target", {});
        m_pixels = Surface_GrabPixels(m_surface, 0, 0, 64, 64);
        ASSERT_NE(m_pixels, nullptr);
    }

    // 0xAABBGGRR as the surface holds it.
    uint32_t Pixel(int32_t x, int32_t y) const
    {
        const uint8_t* p = m_pixels + (static_cast<size_t>(y) * 64 + x) * 4;
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
    uint32_t Rgb(int32_t x, int32_t y) const { return Pixel(x, y) & 0xFFFFFF; }

    bool m_loaded = false;
    int32_t m_surface = -1;
    uint8_t* m_pixels = nullptr;
};

TEST_F(DrawSceneTest, SpritesReachTheSurface)
{
    Call("draw_sprite", {0.0, 0.0, 4.0, 4.0});
    Call("draw_sprite", {0.0, 1.0, 20.0, 4.0});
    // Scaled by 2 at half alpha over black.
    Call("draw_sprite_ext", {0.0, 1.0, 40.0, 4.0, 2.0, 2.0, 0.0, double(0xFFFFFF), 0.5});
    Call("draw_sprite_stretched", {0.0, 0.0, 4.0, 40.0, 16.0, 8.0});
    ReadBack();
    EXPECT_EQ(Rgb(4, 4), kRed);
    EXPECT_EQ(Rgb(7, 7), kRed);
    EXPECT_EQ(Rgb(8, 8), kGreen);
    EXPECT_EQ(Rgb(11, 11), kGreen);
    EXPECT_EQ(Rgb(12, 12), 0u) << "the frame ends at 12";
    EXPECT_EQ(Rgb(3, 3), 0u);
    EXPECT_EQ(Rgb(20, 4), kBlue);
    EXPECT_EQ(Rgb(27, 11), kBlue);
    const uint32_t half = Rgb(55, 19);
    EXPECT_NEAR(static_cast<int>(half >> 16), 128, 1);
    EXPECT_EQ(half & 0xFFFF, 0u);
    EXPECT_EQ(Rgb(56, 20), 0u) << "16 pixels wide at scale 2";
    // Stretched to 16 x 8: the red corner is 8 x 4.
    EXPECT_EQ(Rgb(11, 43), kRed);
    EXPECT_EQ(Rgb(12, 43), kGreen);
    EXPECT_EQ(Rgb(11, 44), kGreen);
    EXPECT_EQ(Rgb(19, 47), kGreen);
    EXPECT_EQ(Rgb(20, 47), 0u);
}

TEST_F(DrawSceneTest, BackgroundsReachTheSurface)
{
    Call("draw_background", {0.0, 2.0, 2.0});
    Call("draw_background_part", {0.0, 6.0, 0.0, 4.0, 4.0, 30.0, 2.0});
    Call("draw_background_ext", {0.0, 2.0, 30.0, 1.0, 1.0, 0.0, double(0x0000FF), 1.0});
    ReadBack();
    EXPECT_EQ(Rgb(2, 2), kYellow);
    EXPECT_EQ(Rgb(9, 9), kYellow);
    EXPECT_EQ(Rgb(10, 2), kMagenta);
    EXPECT_EQ(Rgb(17, 9), kMagenta);
    EXPECT_EQ(Rgb(18, 2), 0u);
    // The part from x 6: two yellow columns, then magenta.
    EXPECT_EQ(Rgb(31, 3), kYellow);
    EXPECT_EQ(Rgb(32, 3), kMagenta);
    EXPECT_EQ(Rgb(33, 5), kMagenta);
    EXPECT_EQ(Rgb(34, 3), 0u);
    // Blended with red: yellow keeps red, magenta keeps red.
    EXPECT_EQ(Rgb(3, 31), kRed);
    EXPECT_EQ(Rgb(12, 31), kRed);
}

TEST_F(DrawSceneTest, FontTextReachesTheSurface)
{
    Call("draw_set_font", {0.0});
    Call("draw_set_colour", {double(kGreen)});
    Call("draw_text", {10.0, 20.0, "AA"});
    ReadBack();
    // Each A is the 3 x 5 block, 4 apart.
    for (int32_t x = 0; x < 64; ++x) {
        for (int32_t y = 0; y < 64; ++y) {
            const bool inGlyph = y >= 20 && y < 25 && ((x >= 10 && x < 13) || (x >= 14 && x < 17));
            EXPECT_EQ(Rgb(x, y), inGlyph ? kGreen : 0u) << x << ", " << y;
        }
    }
}

// A negative frame: draw_sprite takes the instance's image rounded down,
// draw_sprite_pos passes it on as given (-1 wraps to the last frame).
TEST_F(DrawSceneTest, NegativeFrames)
{
    CInstance instance(0.0f, 0.0f, 0, 0, false);
    instance.imageIndex = 0.75f;
    Call("draw_sprite", {0.0, -1.0, 0.0, 0.0}, &instance);
    Call("draw_sprite_pos", {0.0, -1.0, 20.0, 0.0, 28.0, 0.0, 28.0, 8.0, 20.0, 8.0, 1.0}, &instance);
    instance.imageIndex = 1.0f;
    Call("draw_sprite", {0.0, -1.0, 40.0, 0.0}, &instance);
    ReadBack();
    EXPECT_EQ(Rgb(1, 1), kRed);
    EXPECT_EQ(Rgb(21, 1), kBlue);
    EXPECT_EQ(Rgb(41, 1), kBlue);
}

// Texture values are checked handles: they travel as pointer-kind values, read
// back their entry's UVs, and a forged number reads nothing.
TEST_F(DrawSceneTest, TextureValues)
{
    ScriptValue texture = CallValue("sprite_get_texture", {0.0, 1.0});
    ASSERT_EQ(texture.kind, VALUE_PTR);
    const int64_t handle = texture.v64;
    EXPECT_GE(handle, 0x40000000);
    const std::vector<double> uvs = Reals("sprite_get_uvs", {0.0, 1.0});
    ASSERT_EQ(uvs.size(), 8u);
    EXPECT_GT(uvs[2], uvs[0]);
    EXPECT_GT(uvs[3], uvs[1]);
    EXPECT_LE(uvs[2], 1.0);
    EXPECT_LE(uvs[3], 1.0);
    EXPECT_EQ(uvs[6], 1.0);
    EXPECT_EQ(uvs[7], 1.0);
    ScriptValue args[1];
    args[0] = texture;
    int32_t index = -1;
    ASSERT_TRUE(Code_Function_Find("texture_get_uvs", &index));
    ScriptValue result;
    SetUndefined(&result);
    ScriptValue* pointers[] = {&args[0]};
    CallBuiltinByIndex(nullptr, nullptr, &result, 1, index, pointers);
    ASSERT_EQ(result.kind, VALUE_ARRAY);
    EXPECT_EQ(result.arr->rows[0].elements[0].real, uvs[0]);
    FreeValuePayload(&result);
    EXPECT_EQ(Call("texture_get_width", {double(handle)}), 1.0);
    EXPECT_EQ(Call("texture_exists", {double(handle)}), 0.0);
    EXPECT_EQ(Reals("texture_get_uvs", {123456.0}), (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}));
    EXPECT_EQ(Reals("texture_get_uvs", {double(handle + 1000)}), (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}));
    EXPECT_EQ(Reals("font_get_uvs", {0.0, 0.0}).size(), 4u);
    ScriptValue background = CallValue("background_get_texture", {0.0});
    EXPECT_EQ(background.kind, VALUE_PTR);
    EXPECT_GE(background.v64, 0x40000000);
    for (double scale : {0.0, 3.0, 4.0, 1.0}) {
        ErrorCatchScope scope;
        Call("texture_global_scale", {scale});
        EXPECT_EQ(scope.Raised(), scale == 0.0 || scale == 3.0) << scale;
    }
}

// The text argument is any value, drawn in its value-to-text form: 3.5 draws as
// that text does (in the default font, which has digits).
TEST_F(DrawSceneTest, NumbersAreDrawnAsTheirText)
{
    Call("draw_set_font", {0.0});
    EXPECT_EQ(Call("string_width", {"AA"}), 8.0);
    EXPECT_EQ(Call("draw_get_font", {}), 0.0);
    Call("draw_set_font", {-1.0});
    EXPECT_EQ(Call("draw_get_font", {}), -1.0);
    const double height = Call("string_height", {"3.5"});
    ASSERT_GT(height, 0.0);
    ASSERT_LT(height, 30.0);
    const auto step = static_cast<int32_t>(height);
    Call("draw_set_colour", {double(kRed)});
    Call("draw_text", {0.0, 0.0, 3.5});
    ScriptValue number;
    SetReal(&number, 3.5);
    char* text = ValueToAllocatedString(&number);
    ASSERT_EQ(std::string(text).rfind("3.5", 0), 0u) << text;
    Call("draw_text", {0.0, double(step), text});
    MEM_FREE(text);
    ReadBack();
    int32_t drawn = 0;
    for (int32_t x = 0; x < 64; ++x) {
        for (int32_t y = 0; y < step; ++y) {
            EXPECT_EQ(Rgb(x, y), Rgb(x, y + step)) << x << ", " << y;
            drawn += Rgb(x, y) != 0;
        }
    }
    EXPECT_GT(drawn, 10);
}

} // namespace
