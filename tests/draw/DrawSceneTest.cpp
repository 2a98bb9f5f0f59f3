// Sprites, backgrounds and text drawn through the running program: a packed
// fixture game loaded in process as the program loads it, built-ins called
// through the built-in table as scripts call them, and the pixels read back from
// a real OpenGL surface (SDL's offscreen driver, no display).
#include "BuiltinCall.h"
#include "CInstance.h"
#include "CodeFunction.h"
#include "CompiledCode.h"
#include "MemoryManager.h"
#include "ObjectAlloc.h"
#include "RefArray.h"
#include "RefString.h"
#include "RunnerApp.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "SpriteFrames.h"
#include "SpriteRegistry.h"
#include "CBitmap32.h"
#include "Surfaces.h"
#include "PNGImage.h"
#include "GraphicsPresent.h"
#include "PixelTransfer.h"
#include "DrawBatch.h"
#include "SpriteDrawBuiltins.h"
#include "SurfaceDrawBuiltins.h"
#include "TextBuiltins.h"
#include "CFontKZ.h"
#include "FileAreas.h"
#include "FreeTypeFont.h"
#include "RunnerState.h"
#include "TextDraw.h"
#include "TextLayout.h"
#include "Embedded.h"
#include "GPUTexture.h"
#include "TextureStages.h"
#include "ViewArea.h"
#include "ScreenBuiltins.h"
#include "ValueString.h"
#include "FontRegistry.h"
#include "GameData.h"
#include "GameHeader.h"
#include "ResourceServices.h"
#include "InstanceServices.h"
#include "CSprite.h"
#include "VectorWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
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

// What write_png_file handed the save area, by name.
std::vector<std::pair<std::string, std::string>> g_saved;

bool RecordSave(const char* name, const void* bytes, int64_t size)
{
    g_saved.emplace_back(name, std::string(static_cast<const char*>(bytes), static_cast<size_t>(size)));
    return true;
}

uint32_t BigEndian(const std::string& s, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 | static_cast<uint8_t>(s[at + 1]) << 16 |
           static_cast<uint8_t>(s[at + 2]) << 8 | static_cast<uint8_t>(s[at + 3]);
}

// A reader of our own for 8-bit RGBA PNGs (zlib and the five row filters), so the
// check does not go through the library that wrote them.
bool DecodePng(const std::string& file, int32_t* width, int32_t* height, std::vector<uint8_t>* rgba)
{
    if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return false;
    std::string idat;
    for (size_t at = 8; at + 8 <= file.size();) {
        const uint32_t length = BigEndian(file, at);
        const std::string tag = file.substr(at + 4, 4);
        if (at + 12 + length > file.size())
            return false;
        if (tag == "IHDR") {
            *width = static_cast<int32_t>(BigEndian(file, at + 8));
            *height = static_cast<int32_t>(BigEndian(file, at + 12));
            if (file[at + 16] != 8 || file[at + 17] != 6 || file[at + 20] != 0)
                return false;
        } else if (tag == "IDAT") {
            idat += file.substr(at + 8, length);
        }
        at += 12 + length;
    }
    const size_t stride = static_cast<size_t>(*width) * 4;
    std::vector<uint8_t> raw((stride + 1) * static_cast<size_t>(*height));
    uLongf size = raw.size();
    if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
        size != raw.size())
        return false;
    rgba->assign(stride * static_cast<size_t>(*height), 0);
    for (int32_t y = 0; y < *height; ++y) {
        const uint8_t filter = raw[y * (stride + 1)];
        const uint8_t* in = &raw[y * (stride + 1) + 1];
        uint8_t* out = &(*rgba)[y * stride];
        const uint8_t* up = y > 0 ? out - stride : nullptr;
        for (size_t i = 0; i < stride; ++i) {
            const int a = i >= 4 ? out[i - 4] : 0, b = up ? up[i] : 0, c = up && i >= 4 ? up[i - 4] : 0;
            int predicted = 0;
            switch (filter) {
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: {
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default: break;
            }
            out[i] = static_cast<uint8_t>(in[i] + predicted);
        }
    }
    return true;
}

// The message a raised runtime error carries ("" when none is raised), caught
// by the raise handler rather than shown.
std::string g_raised;
template <class F>
std::string RaisedBy(F action)
{
    const auto kept = ErrorHooks.raiseHandler;
    g_raised.clear();
    ErrorHooks.raiseHandler = [](const char* message) {
        g_raised = message;
        return true;
    };
    action();
    ErrorHooks.raiseHandler = kept;
    return g_raised;
}

constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kYellow = 0x00FFFF, kMagenta = 0xFF00FF;

class DrawSceneTest : public testing::Test {
protected:
    static constexpr int32_t kWidth = 256, kHeight = 144;
    virtual const char* Game() const { return "draw_scene"; }

    void SetUp() override
    {
        std::vector<std::string> line = {"draw_scene", "-game",
                                         std::string(ENGINE_BUILT_FIXTURES) + "/" + Game() + ".win", "-noaudio"};
        std::vector<char*> argv;
        for (std::string& token : line)
            argv.push_back(token.data());
        m_loaded = RunnerApp_Start(static_cast<int>(argv.size()), argv.data(), FillNoCode);
        ASSERT_TRUE(m_loaded);
        m_surface = static_cast<int32_t>(Call("surface_create", {double(kWidth), double(kHeight)}));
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
        // The last error outlives a run; the next test's run starts as a fresh process would.
        RuntimeError_ResetState();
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
        m_pixels = Surface_GrabPixels(m_surface, 0, 0, kWidth, kHeight);
        ASSERT_NE(m_pixels, nullptr);
    }

    // 0xAABBGGRR as the surface holds it.
    uint32_t Pixel(int32_t x, int32_t y) const
    {
        const uint8_t* p = m_pixels + (static_cast<size_t>(y) * kWidth + x) * 4;
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
    uint32_t Rgb(int32_t x, int32_t y) const { return Pixel(x, y) & 0xFFFFFF; }
    // Each channel within 1.
    static bool Near(uint32_t a, uint32_t b)
    {
        for (int shift = 0; shift < 32; shift += 8) {
            const int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
            if (d < -1 || d > 1)
                return false;
        }
        return true;
    }
    // Every lit pixel lies in [left, right) x [top, bottom); the count of lit ones.
    int32_t LitInside(int32_t left, int32_t top, int32_t right, int32_t bottom)
    {
        int32_t lit = 0;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                if (Rgb(x, y) == 0)
                    continue;
                ++lit;
                EXPECT_TRUE(x >= left && x < right && y >= top && y < bottom) << x << ", " << y;
            }
        }
        return lit;
    }

    // The read-back frame against its reviewed golden image in tests/golden, each
    // channel within 1 (DRAW_WRITE_GOLDEN=1 writes it again).
    void ExpectGolden(const char* name)
    {
        const std::string golden = std::string(DRAW_GOLDEN_DIR) + "/" + name;
        if (std::getenv("DRAW_WRITE_GOLDEN")) {
            uint8_t* png = nullptr;
            size_t size = 0;
            ASSERT_TRUE(PNG_Encode(m_pixels, kWidth, kHeight, &png, &size));
            std::ofstream(golden, std::ios::binary)
                .write(reinterpret_cast<const char*>(png), static_cast<std::streamsize>(size));
            PNG_FreeEncoded(png);
            GTEST_SKIP() << "wrote " << golden;
        }
        std::ifstream file(golden, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        int32_t width = 0, height = 0;
        std::vector<uint8_t> expected;
        ASSERT_TRUE(DecodePng(bytes, &width, &height, &expected)) << golden;
        ASSERT_EQ(width, kWidth);
        ASSERT_EQ(height, kHeight);
        int32_t off = 0;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint8_t* e = &expected[(static_cast<size_t>(y) * kWidth + x) * 4];
                off += Near(Rgb(x, y), e[0] | e[1] << 8 | e[2] << 16) ? 0 : 1;
            }
        EXPECT_EQ(off, 0) << name << ": pixels off the golden image by more than 1";
    }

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

// The mix of two colours per channel, rounded to even, worked out here apart from
// the drawing's own.
uint32_t Mix(uint32_t a, uint32_t b, float amount)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const float mixed = static_cast<float>(a >> shift & 0xFF) * (1.0f - amount) +
                            static_cast<float>(b >> shift & 0xFF) * amount;
        out |= (static_cast<uint32_t>(std::nearbyint(mixed)) & 0xFF) << shift;
    }
    return out;
}

// The colour the GPU gives the pixel (px, py) of a quad at (qx, qy), qw x qh,
// drawn as the triangles top-left, top-right, bottom-right and bottom-right,
// bottom-left, top-left: the pixel centre's barycentric mix of its triangle's
// corner colours.
uint32_t QuadColour(int32_t px, int32_t py, float qx, float qy, float qw, float qh, const uint32_t corners[4])
{
    const double s = (px + 0.5 - qx) / qw, t = (py + 0.5 - qy) / qh;
    // Weights of top-left, top-right, bottom-right, bottom-left.
    const double w[4] = {s >= t ? 1 - s : 1 - t, s >= t ? s - t : 0, s >= t ? t : s, s >= t ? 0 : t - s};
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        double channel = 0;
        for (int i = 0; i < 4; ++i)
            channel += w[i] * static_cast<double>(corners[i] >> shift & 0xFF);
        out |= static_cast<uint32_t>(std::lround(channel)) << shift;
    }
    return out;
}

// A coloured run: c1 and c2 run along the top edge of the whole line, c4 and c3
// along its bottom edge, each glyph's quad (grown by one texel) taking its share
// of the gradient. The run's four corner pixels, plain and at scale 2, within 1.
TEST_F(DrawSceneTest, ColouredRunCorners)
{
    const uint32_t c1 = 0x2040F0, c2 = 0xF08010, c3 = 0x10F080, c4 = 0x8010F0;
    Call("draw_set_font", {0.0});
    Call("draw_text_colour", {10.0, 20.0, "AA", double(c1), double(c2), double(c3), double(c4), 1.0});
    Call("draw_text_transformed_colour",
         {40.0, 60.0, "AA", 2.0, 2.0, 0.0, double(c1), double(c2), double(c3), double(c4), 1.0});
    ReadBack();
    // "AA": two glyphs of 3 x 5 and shift 4, so the line is 8 wide and the first
    // glyph takes the gradient from 0 to 0.5, the second from 0.5 to 1.
    const uint32_t first[4] = {Mix(c1, c2, 0), Mix(c1, c2, 0.5f), Mix(c4, c3, 0.5f), Mix(c4, c3, 0)};
    const uint32_t second[4] = {Mix(c1, c2, 0.5f), Mix(c1, c2, 1), Mix(c4, c3, 1), Mix(c4, c3, 0.5f)};
    struct Corner {
        int32_t x, y;
        float qx, qy, qw, qh;
        const uint32_t* corners;
    };
    // Plain at (10, 20): the quads start a texel up and left, 5 x 7; the glyph
    // pixels are x 10-12 and 14-16, y 20-24.
    // At scale 2 from (40, 60): quads 10 x 14 from (38, 58) and (46, 58); the
    // pixels checked are the inner ones of each corner's 2 x 2 block, so texture
    // filtering cannot reach the transparent border.
    const Corner corners[] = {
        {10, 20, 9, 19, 5, 7, first},       {16, 20, 13, 19, 5, 7, second},
        {16, 24, 13, 19, 5, 7, second},     {10, 24, 9, 19, 5, 7, first},
        {41, 61, 38, 58, 10, 14, first},    {52, 61, 46, 58, 10, 14, second},
        {52, 68, 46, 58, 10, 14, second},   {41, 68, 38, 58, 10, 14, first},
    };
    for (const Corner& c : corners) {
        const uint32_t expected = QuadColour(c.x, c.y, c.qx, c.qy, c.qw, c.qh, c.corners);
        EXPECT_TRUE(Near(Rgb(c.x, c.y), expected)) << c.x << ", " << c.y << ": " << std::hex << Rgb(c.x, c.y)
                                                   << " expected " << expected;
    }
    // The runs stay inside their glyphs.
    EXPECT_EQ(Rgb(9, 20), 0u);
    EXPECT_EQ(Rgb(13, 22), 0u);
    EXPECT_EQ(Rgb(17, 24), 0u);
    EXPECT_EQ(Rgb(10, 25), 0u);
    EXPECT_EQ(Rgb(54, 60), 0u);
    EXPECT_EQ(Rgb(46, 60), 0u);
    EXPECT_EQ(Rgb(40, 70), 0u);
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

// draw_self: the instance's sprite, image, place, scale, blend and alpha; the
// instance being drawn is known only during the draw.
TEST_F(DrawSceneTest, DrawSelf)
{
    CInstance instance(30.0f, 40.0f, 0, 0, false);
    instance.SetSpriteIndex(0);
    instance.imageIndex = 1.6f;
    instance.imageXScale = 2.0f;
    instance.imageYScale = 1.0f;
    instance.imageBlend = 0xFFFFFF;
    instance.imageAlpha = 0.5f;
    Call("draw_self", {}, &instance);
    EXPECT_EQ(CurrentDrawInstance, nullptr);
    CInstance without(0.0f, 0.0f, 0, 0, false);
    {
        ErrorCatchScope scope;
        Call("draw_self", {}, &without);
        ASSERT_NE(ErrorState.lastError, nullptr);
        EXPECT_NE(std::string(ErrorState.lastError->text).find("Trying to draw non-existing sprite."),
                  std::string::npos);
    }
    ReadBack();
    // Frame 1 (image 1.6 rounded down; frame 2 would wrap to the red and green
    // frame 0), 16 x 8 at x scale 2, half blue over black.
    for (const auto& [x, y] : {std::pair{30, 40}, std::pair{45, 47}, std::pair{38, 44}})
        EXPECT_TRUE(Near(Rgb(x, y), 0x800000u)) << x << ", " << y << ": " << std::hex << Rgb(x, y);
    EXPECT_EQ(Rgb(46, 47), 0u);
    EXPECT_EQ(Rgb(45, 48), 0u);
    EXPECT_EQ(Rgb(29, 40), 0u);
}

// From a struct's method self is the struct and other the calling instance. The
// struct has no sprite, image or skeleton: draw_self has nothing to draw, frame -1
// is frame 0 as with no instance (never the caller's image), and the skeleton
// built-ins answer as with no self.
TEST_F(DrawSceneTest, FromAStructsMethod)
{
    QZObjectBase* record = AllocObjectBase(0, VALUE_UNSET, false);
    auto* method = reinterpret_cast<CInstance*>(record);
    CInstance caller(0.0f, 0.0f, 0, 0, false);
    caller.SetSpriteIndex(0);
    caller.imageIndex = 1.0f;
    const auto call = [&](CInstance* self, const char* name, std::vector<Arg> values) {
        ScriptValue result;
        SetUndefined(&result);
        int32_t index = -1;
        EXPECT_TRUE(Code_Function_Find(name, &index)) << name;
        std::vector<ScriptValue> args(values.size());
        std::vector<ScriptValue*> pointers;
        for (size_t i = 0; i < values.size(); ++i) {
            if (const double* real = std::get_if<double>(&values[i]))
                SetReal(&args[i], *real);
            else
                MakeStringValue(&args[i], std::get<const char*>(values[i]));
            pointers.push_back(&args[i]);
        }
        if (index >= 0)
            CallBuiltinByIndex(self, &caller, &result, static_cast<int32_t>(args.size()), index, pointers.data());
        for (ScriptValue& arg : args)
            FreeValuePayload(&arg);
        return result;
    };

    call(method, "draw_sprite", {0.0, -1.0, 0.0, 0.0});
    {
        ErrorCatchScope scope;
        call(method, "draw_self", {});
        ASSERT_NE(ErrorState.lastError, nullptr);
        EXPECT_NE(std::string(ErrorState.lastError->text).find("Trying to draw non-existing sprite."),
                  std::string::npos);
    }
    ScriptValue fromMethod = call(method, "sprite_get_uvs", {0.0, -1.0});
    ScriptValue frameZero = call(nullptr, "sprite_get_uvs", {0.0, 0.0});
    ASSERT_EQ(ValueKindOf(&fromMethod), static_cast<uint32_t>(VALUE_ARRAY));
    ASSERT_EQ(ValueKindOf(&frameZero), static_cast<uint32_t>(VALUE_ARRAY));
    for (int64_t i = 0; i < 8; ++i)
        EXPECT_EQ(fromMethod.arr->rows[0].elements[i].real, frameZero.arr->rows[0].elements[i].real) << i;
    FreeValuePayload(&fromMethod);
    FreeValuePayload(&frameZero);

    const std::pair<const char*, std::vector<Arg>> skeletonRows[] = {
        {"skeleton_animation_set", {"walk"}},
        {"skeleton_animation_get", {}},
        {"skeleton_animation_mix", {"a", "b", 0.5}},
        {"skeleton_animation_set_ext", {"a", 0.0}},
        {"skeleton_animation_get_ext", {0.0}},
        {"skeleton_animation_get_duration", {"a"}},
        {"skeleton_animation_get_frames", {"a"}},
        {"skeleton_animation_clear", {0.0}},
        {"skeleton_skin_set", {"s", 0.0}},
        {"skeleton_skin_get", {0.0, 0.0}},
        {"skeleton_attachment_set", {"slot", -1.0}},
        {"skeleton_attachment_get", {"slot", 0.0}},
        {"skeleton_attachment_create", {"n", 0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 0.0}},
        {"skeleton_collision_draw_set", {1.0}},
        {"skeleton_bone_state_get", {"b", -1.0}},
        {"skeleton_bone_state_set", {"b", -1.0}},
        {"skeleton_slot_data_instance", {-1.0}},
        {"skeleton_slot_colour_set", {"s", 0.0, 1.0}},
        {"skeleton_slot_colour_get", {"s"}},
        {"skeleton_slot_alpha_get", {"s"}},
        {"skeleton_animation_get_frame", {0.0}},
        {"skeleton_animation_set_frame", {0.0, 1.0}},
        {"skeleton_get_minmax", {}},
        {"skeleton_get_num_bounds", {}},
        {"skeleton_get_bounds", {0.0}},
        {"skeleton_find_slot", {0.0, 0.0, -1.0}},
        {"draw_skeleton", {0.0, "a", "s", 0.0, 0.0, 0.0, 1.0, 1.0, 0.0, 16777215.0, 1.0}},
    };
    for (const auto& [name, values] : skeletonRows) {
        ScriptValue got = call(method, name, values);
        ScriptValue none = call(nullptr, name, values);
        EXPECT_EQ(ValueKindOf(&got), ValueKindOf(&none)) << name;
        if (ValueKindOf(&got) == VALUE_NUMBER && ValueKindOf(&none) == VALUE_NUMBER) {
            EXPECT_EQ(got.real, none.real) << name;
        }
        if (ValueKindOf(&got) == VALUE_STRING && ValueKindOf(&none) == VALUE_STRING) {
            EXPECT_STREQ(ValueStringText(&got), ValueStringText(&none)) << name;
        }
        FreeValuePayload(&got);
        FreeValuePayload(&none);
    }
    EXPECT_EQ(caller.imageIndex, 1.0f);
    ReadBack();
    EXPECT_EQ(Rgb(1, 1), kRed) << "frame 0, not the caller's frame 1";
    FreeObject(record, false);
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
        EXPECT_EQ(RaisedBy([&] { Call("texture_global_scale", {scale}); }),
                  scale == 0.0 || scale == 3.0
                      ? "texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)"
                      : "")
            << scale;
    }
}

// font_add of a FreeType font: its texture value is the glyph cache's page
// index, not an entry, so its UVs are the whole texture.
TEST_F(DrawSceneTest, FreeTypeFontTextureValue)
{
    const std::string kept = FileAreas_GameDirectory();
    FileAreas_SetGameDirectory("/usr/share/fonts/truetype/dejavu/");
    const double font = Call("font_add", {"DejaVuSans.ttf", 12.0, 0.0, 0.0, 32.0, 127.0});
    FileAreas_SetGameDirectory(kept.c_str());
    ASSERT_GE(font, 1.0);
    ASSERT_NE(Font_Data(static_cast<int32_t>(font)), nullptr);
    EXPECT_GT(Font_Data(static_cast<int32_t>(font))->glyphCount, 100);
    ScriptValue texture = CallValue("font_get_texture", {font});
    EXPECT_EQ(texture.kind, VALUE_PTR);
    EXPECT_GE(texture.v64, 0);
    EXPECT_LT(texture.v64, 0x40000000) << "a page index";
    EXPECT_EQ(texture.v64, Font_Data(static_cast<int32_t>(font))->texturePage);
    EXPECT_EQ(Reals("font_get_uvs", {font, 0.0}), (std::vector<double>{0, 0, 1, 1}));
    // The data-file font has a sheet entry: its UVs are the entry's, inside the page.
    const std::vector<double> sheet = Reals("font_get_uvs", {0.0, 0.0});
    ASSERT_EQ(sheet.size(), 4u);
    EXPECT_NE(sheet, (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(Call("font_delete", {font}), 1.0);
}

// sprite_add of a name ending in ".json" in any case asks the skeleton runtime
// first; without a ".atlas" beside it the program's runtime makes no valid
// skeleton, so the file is read as an image. A skeleton
// that is made and valid makes a skeleton sprite; one that is not is freed and
// the file read as an image.
std::vector<std::string> g_skeletonNames;
std::vector<void*> g_freedSkeletons;
int g_skeletonToken = 0;
bool g_skeletonValid = true;

TEST_F(DrawSceneTest, JsonNamesAreTriedAsSkeletonsFirst)
{
    EXPECT_NE(ResourceServices.makeSkeletonFromFile, nullptr);
    const std::string directory = testing::TempDir() + "draw_scene_json/";
    std::filesystem::create_directories(directory);
    std::vector<uint8_t> pixels(16 * 8 * 4, 0xFF);
    uint8_t* png = nullptr;
    size_t size = 0;
    ASSERT_TRUE(PNG_Encode(pixels.data(), 16, 8, &png, &size));
    for (const char* name : {"x.JSON", "y.json", "z.Json", "w.json.png"})
        std::ofstream(directory + name, std::ios::binary).write(reinterpret_cast<const char*>(png), size);
    PNG_FreeEncoded(png);
    const std::string kept = FileAreas_GameDirectory();
    FileAreas_SetGameDirectory(directory.c_str());

    // As the program runs: the image.
    const double plain = Call("sprite_add", {"x.JSON", 1.0, 0.0, 0.0, 0.0, 0.0});
    ASSERT_GE(plain, 0.0);
    EXPECT_EQ(Sprite_Data(static_cast<int32_t>(plain))->kind, kSpriteKindBitmap);
    EXPECT_EQ(Call("sprite_get_width", {plain}), 16.0);

    const ResourceServiceHooks saved = ResourceServices;
    ResourceServices.makeSkeletonFromFile = [](const char* name) -> void* {
        g_skeletonNames.emplace_back(name);
        return &g_skeletonToken;
    };
    ResourceServices.skeletonValid = [](void*) { return g_skeletonValid; };
    ResourceServices.freeSkeleton = [](void* skeleton) { g_freedSkeletons.push_back(skeleton); };
    g_skeletonNames.clear();
    g_freedSkeletons.clear();
    const double image = Call("sprite_add", {"w.json.png", 1.0, 0.0, 0.0, 0.0, 0.0});
    EXPECT_TRUE(g_skeletonNames.empty()) << "only a name ending in .json";
    EXPECT_EQ(Sprite_Data(static_cast<int32_t>(image))->kind, kSpriteKindBitmap);
    const double skeleton = Call("sprite_add", {"y.json", 1.0, 0.0, 0.0, 0.0, 0.0});
    ASSERT_GE(skeleton, 0.0);
    EXPECT_EQ(g_skeletonNames, std::vector<std::string>{"y.json"});
    CSprite* made = Sprite_Data(static_cast<int32_t>(skeleton));
    EXPECT_EQ(made->kind, kSpriteKindSkeleton);
    EXPECT_EQ(made->skeleton, &g_skeletonToken);
    EXPECT_EQ(made->frameCount, INT32_MAX);
    EXPECT_TRUE(g_freedSkeletons.empty());
    // Not valid: freed, then the bytes are read as the image they are.
    g_skeletonValid = false;
    const double fallback = Call("sprite_add", {"z.Json", 1.0, 0.0, 0.0, 0.0, 0.0});
    EXPECT_EQ(g_skeletonNames, (std::vector<std::string>{"y.json", "z.Json"}));
    EXPECT_EQ(g_freedSkeletons, std::vector<void*>{&g_skeletonToken});
    ASSERT_GE(fallback, 0.0);
    EXPECT_EQ(Sprite_Data(static_cast<int32_t>(fallback))->kind, kSpriteKindBitmap);
    EXPECT_EQ(Call("sprite_get_width", {fallback}), 16.0);
    g_skeletonValid = true;
    // Deleting the skeleton sprite frees its skeleton.
    Call("sprite_delete", {skeleton});
    EXPECT_EQ(g_freedSkeletons, (std::vector<void*>{&g_skeletonToken, &g_skeletonToken}));
    ResourceServices = saved;
    FileAreas_SetGameDirectory(kept.c_str());
    std::filesystem::remove_all(directory);
}

// sprite_add of a 96 x 32 strip: 3 frames of 32 x 32, or 5 of 19 x 32 (the last
// column dropped); each frame holds its own columns.
TEST_F(DrawSceneTest, StripsThroughSpriteAdd)
{
    const std::string directory = testing::TempDir() + "draw_scene_strip/";
    std::filesystem::create_directories(directory);
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 96; ++x)
            pixels.insert(pixels.end(), {static_cast<uint8_t>(x < 32 ? 255 : 0), static_cast<uint8_t>(x >= 32 ? 255 : 0),
                                         0, 255});
    uint8_t* png = nullptr;
    size_t size = 0;
    ASSERT_TRUE(PNG_Encode(pixels.data(), 96, 32, &png, &size));
    std::ofstream(directory + "strip.png", std::ios::binary).write(reinterpret_cast<const char*>(png), size);
    PNG_FreeEncoded(png);
    const std::string kept = FileAreas_GameDirectory();
    FileAreas_SetGameDirectory(directory.c_str());
    const double three = Call("sprite_add", {"strip.png", 3.0, 0.0, 0.0, 0.0, 0.0});
    const double five = Call("sprite_add", {"strip.png", 5.0, 0.0, 0.0, 0.0, 0.0});
    FileAreas_SetGameDirectory(kept.c_str());
    std::filesystem::remove_all(directory);
    EXPECT_EQ(Call("sprite_get_number", {three}), 3.0);
    EXPECT_EQ(Call("sprite_get_width", {three}), 32.0);
    EXPECT_EQ(Call("sprite_get_height", {three}), 32.0);
    EXPECT_EQ(Call("sprite_get_number", {five}), 5.0);
    EXPECT_EQ(Call("sprite_get_width", {five}), 19.0);
    Call("draw_sprite", {three, 0.0, 0.0, 0.0});
    Call("draw_sprite", {three, 1.0, 40.0, 0.0});
    Call("draw_sprite", {five, 1.0, 80.0, 0.0});
    ReadBack();
    EXPECT_EQ(Rgb(31, 31), kRed);
    EXPECT_EQ(Rgb(32, 0), 0u);
    EXPECT_EQ(Rgb(40, 0), kGreen);
    EXPECT_EQ(Rgb(80, 0), kRed) << "frame 1 of five is columns 19 to 37";
    EXPECT_EQ(Rgb(92, 0), kRed);
    EXPECT_EQ(Rgb(93, 0), kGreen);
    EXPECT_EQ(Rgb(98, 0), kGreen);
    EXPECT_EQ(Rgb(99, 0), 0u);
}

// sprite_add reads the save area before the game's folder: the same name in
// both gives the save area's image.
TEST_F(DrawSceneTest, SaveAreaBeforeGameFolder)
{
    const std::string save = testing::TempDir() + "draw_scene_save/", game = testing::TempDir() + "draw_scene_game/";
    for (const auto& [directory, width] : {std::pair{save, 12}, std::pair{game, 4}}) {
        std::filesystem::create_directories(directory);
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * 4 * 4, 0xFF);
        uint8_t* png = nullptr;
        size_t size = 0;
        ASSERT_TRUE(PNG_Encode(pixels.data(), width, 4, &png, &size));
        std::ofstream(directory + "pick.png", std::ios::binary).write(reinterpret_cast<const char*>(png), size);
        std::ofstream(game + "only.png", std::ios::binary).write(reinterpret_cast<const char*>(png), size);
        PNG_FreeEncoded(png);
    }
    const std::string keptGame = FileAreas_GameDirectory(), keptSave = FileAreas_SavePrePend();
    FileAreas_SetGameDirectory(game.c_str());
    FileAreas_SetSavePrePend(save.c_str());
    const double picked = Call("sprite_add", {"pick.png", 1.0, 0.0, 0.0, 0.0, 0.0});
    const double only = Call("sprite_add", {"only.png", 1.0, 0.0, 0.0, 0.0, 0.0});
    const double none = Call("sprite_add", {"none.png", 1.0, 0.0, 0.0, 0.0, 0.0});
    FileAreas_SetGameDirectory(keptGame.c_str());
    FileAreas_SetSavePrePend(keptSave.c_str());
    EXPECT_EQ(Call("sprite_get_width", {picked}), 12.0);
    EXPECT_EQ(Call("sprite_get_width", {only}), 4.0) << "the game folder when the save area has none";
    EXPECT_EQ(none, -1.0);
    std::filesystem::remove_all(save);
    std::filesystem::remove_all(game);
}

// The text argument is any value, drawn in its value-to-text form: a fraction
// with two decimals (3.5 draws as "3.50", not "3.5"), a whole number without any
// (3 draws as "3"). In the default font, which has digits.
TEST_F(DrawSceneTest, NumbersAreDrawnAsTheirText)
{
    Call("draw_set_font", {0.0});
    EXPECT_EQ(Call("string_width", {"AA"}), 8.0);
    EXPECT_EQ(Call("draw_get_font", {}), 0.0);
    Call("draw_set_font", {-1.0});
    EXPECT_EQ(Call("draw_get_font", {}), -1.0);
    const double height = Call("string_height", {"3.50"});
    ASSERT_GT(height, 0.0);
    ASSERT_LT(height, 25.0);
    const auto step = static_cast<int32_t>(height);
    ScriptValue number;
    SetReal(&number, 3.5);
    char* text = ValueToAllocatedString(&number);
    EXPECT_STREQ(text, "3.50");
    MEM_FREE(text);
    Call("draw_set_colour", {double(kRed)});
    // Rows: the value 3.5, the text "3.50", the text "3.5", the value 3, the text "3".
    Call("draw_text", {10.0, 20.0, 3.5});
    Call("draw_text", {10.0, 20.0 + step, "3.50"});
    Call("draw_text", {10.0, 20.0 + 2 * step, "3.5"});
    Call("draw_text", {10.0, 20.0 + 3 * step, 3.0});
    Call("draw_text", {10.0, 20.0 + 4 * step, "3"});
    ReadBack();
    auto sameRows = [&](int32_t a, int32_t b, int32_t* lit) {
        int32_t different = 0;
        for (int32_t x = 0; x < 80; ++x) {
            for (int32_t y = 0; y < step; ++y) {
                different += Rgb(x, 20 + a * step + y) != Rgb(x, 20 + b * step + y);
                if (lit)
                    *lit += Rgb(x, 20 + a * step + y) != 0;
            }
        }
        return different;
    };
    int32_t lit = 0;
    EXPECT_EQ(sameRows(0, 1, &lit), 0) << "3.5 draws as \"3.50\"";
    EXPECT_GT(lit, 10);
    EXPECT_GT(sameRows(0, 2, nullptr), 0) << "the trailing 0 is drawn";
    lit = 0;
    EXPECT_EQ(sameRows(3, 4, &lit), 0) << "3 draws as \"3\"";
    EXPECT_GT(lit, 3);
}

// Shapes, an alpha-blended sprite: named pixels within 1.
TEST_F(DrawSceneTest, ShapesAndABlendedSprite)
{
    Call("draw_set_colour", {double(kRed)});
    Call("draw_rectangle", {10.0, 10.0, 20.0, 20.0, 0.0});
    Call("draw_set_colour", {double(kGreen)});
    Call("draw_line", {30.0, 5.0, 60.0, 5.0});
    Call("draw_set_colour", {double(kBlue)});
    Call("draw_circle", {100.0, 50.0, 10.0, 0.0});
    Call("draw_set_colour", {double(0xFFFFFF)});
    Call("draw_rectangle", {150.0, 10.0, 169.0, 29.0, 0.0});
    Call("draw_sprite_ext", {0.0, 1.0, 152.0, 12.0, 1.0, 1.0, 0.0, double(0xFFFFFF), 0.5});
    ReadBack();
    // The filled rectangle covers both corner pixels.
    EXPECT_EQ(Rgb(10, 10), kRed);
    EXPECT_EQ(Rgb(20, 20), kRed);
    EXPECT_EQ(Rgb(9, 10), 0u);
    EXPECT_EQ(Rgb(21, 20), 0u);
    EXPECT_EQ(Rgb(20, 21), 0u);
    EXPECT_EQ(Rgb(45, 5), kGreen);
    EXPECT_EQ(Rgb(45, 7), 0u);
    EXPECT_EQ(Rgb(100, 50), kBlue);
    EXPECT_EQ(Rgb(100, 42), kBlue);
    EXPECT_EQ(Rgb(93, 50), kBlue);
    EXPECT_EQ(Rgb(100, 62), 0u);
    EXPECT_EQ(Rgb(87, 50), 0u);
    // Half blue over white (the alpha channel blends by the same factors).
    EXPECT_TRUE(Near(Rgb(155, 15), 0xFF8080u)) << std::hex << Pixel(155, 15);
    EXPECT_EQ(Rgb(151, 11), 0xFFFFFFu);
    EXPECT_EQ(Rgb(160, 20), 0xFFFFFFu);
}

// Tiles reach every edge of the target from the given start.
TEST_F(DrawSceneTest, TiledBackground)
{
    Call("draw_background_tiled", {0.0, 3.0, 2.0});
    ReadBack();
    for (int32_t y = 0; y < kHeight; y += 5) {
        for (int32_t x = 0; x < kWidth; x += 3) {
            const int32_t u = ((x - 3) % 16 + 16) % 16;
            EXPECT_EQ(Rgb(x, y), u < 8 ? kYellow : kMagenta) << x << ", " << y;
        }
    }
}

// The frames read back from their texture pages exactly; a colour background
// made at run time draws its colour.
TEST_F(DrawSceneTest, FramesReadBackAndMadeBackgrounds)
{
    CSprite* sprite = Sprite_Data(0);
    ASSERT_NE(sprite, nullptr);
    ASSERT_TRUE(SpriteFrames_ReadFromTexturePages(sprite));
    for (int32_t frame = 0; frame < 2; ++frame) {
        CBitmap32* bitmap = SpriteFrames_Bitmap(sprite, frame);
        ASSERT_NE(bitmap, nullptr);
        ASSERT_EQ(bitmap->GetWidth(), 8);
        const uint32_t* pixels = bitmap->GetData().pixels;
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                const uint32_t expected = frame == 1 ? kBlue : x < 4 && y < 4 ? kRed : kGreen;
                EXPECT_EQ(pixels[y * 8 + x], 0xFF000000u | expected) << frame << ": " << x << ", " << y;
            }
        }
    }
    const double made = Call("background_create_colour", {4.0, 4.0, double(kRed)});
    ASSERT_GE(made, 1.0);
    Call("draw_background", {made, 100.0, 100.0});
    ReadBack();
    EXPECT_EQ(Pixel(100, 100), 0xFF000000u | kRed);
    EXPECT_EQ(Pixel(103, 103), 0xFF000000u | kRed);
    EXPECT_EQ(Rgb(104, 103), 0u);
}

// "Resume game" in the old runtime's default font lies inside its measured box.
TEST_F(DrawSceneTest, DefaultFontTextStaysInItsBox)
{
    Call("draw_set_colour", {double(0xFFFFFF)});
    const double width = Call("string_width", {"Resume game"});
    const double height = Call("string_height", {"Resume game"});
    EXPECT_GT(width, 50.0);
    Call("draw_text", {20.0, 30.0, "Resume game"});
    ReadBack();
    EXPECT_GT(LitInside(20, 30, 20 + static_cast<int32_t>(width), 30 + static_cast<int32_t>(height)), 40);
}

// A sprite made from a surface's pixels holds them, and takes more frames.
TEST_F(DrawSceneTest, SpritesFromSurfaces)
{
    Call("draw_sprite", {0.0, 0.0, 0.0, 0.0});
    Call("surface_reset_target", {});
    const double made = Call("sprite_create_from_surface", {double(m_surface), 0.0, 0.0, 8.0, 8.0, 0.0, 0.0, 0.0, 0.0});
    ASSERT_GE(made, 1.0);
    {
        ErrorCatchScope scope;
        Call("sprite_add_from_surface", {made, double(m_surface), 0.0, 0.0, 8.0, 8.0, 0.0, 0.0});
        EXPECT_EQ(ErrorState.lastError, nullptr);
    }
    EXPECT_EQ(Call("sprite_get_number", {made}), 2.0);
    Call("surface_set_target", {double(m_surface)});
    Call("draw_clear_alpha", {0.0, 1.0});
    Call("draw_sprite", {made, 1.0, 20.0, 20.0});
    // The first frame's texture outlives the add.
    Call("draw_sprite", {made, 0.0, 40.0, 40.0});
    ReadBack();
    EXPECT_EQ(Rgb(20, 20), kRed);
    EXPECT_EQ(Rgb(27, 27), kGreen);
    EXPECT_EQ(Rgb(28, 28), 0u);
    EXPECT_EQ(Rgb(40, 40), kRed);
    EXPECT_EQ(Rgb(47, 47), kGreen);
}

// screen_save hands the save area a PNG equal to the frame, opaque; the part is
// cut at the window's edges.
TEST_F(DrawSceneTest, ScreenSaves)
{
    Call("surface_reset_target", {});
    // The frame's scene, as the frame step opens it.
    ASSERT_TRUE(GR_D3D_BeginScene());
    GR_SetViewport(0, 0, kWidth, kHeight);
    GR_SetViewArea(0, 0, kWidth, kHeight, 0);
    Call("draw_clear_alpha", {double(kBlue), 0.5});
    Call("draw_set_colour", {double(kRed)});
    Call("draw_rectangle", {0.0, 0.0, 9.0, 9.0, 0.0});
    // draw_getpixel drops the alpha byte, draw_getpixel_ext keeps it.
    EXPECT_EQ(Call("draw_getpixel", {5.0, 5.0}), double(kRed));
    EXPECT_EQ(Call("draw_getpixel_ext", {5.0, 5.0}), double(0xFF000000u | kRed));
    const auto blue = static_cast<uint32_t>(Call("draw_getpixel_ext", {20.0, 20.0}));
    EXPECT_EQ(blue & 0xFFFFFF, kBlue);
    EXPECT_NEAR(static_cast<int>(blue >> 24), 127, 1);
    EXPECT_EQ(Call("draw_getpixel", {20.0, 20.0}), double(kBlue));
    const PngSaveWriter kept = PNG_SaveWriter;
    PNG_SaveWriter = RecordSave;
    g_saved.clear();
    Call("screen_save", {"whole.png"});
    Call("screen_save_part", {"part.png", -10.0, 0.0, 100.0, 20.0});
    Call("screen_save_part", {"outside.png", 300.0, 0.0, 10.0, 10.0});
    Call("screen_save_part", {"cut.png", 250.0, 140.0, 100.0, 100.0});
    PNG_SaveWriter = kept;
    ASSERT_EQ(g_saved.size(), 3u);
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    EXPECT_EQ(g_saved[0].first, "whole.png");
    ASSERT_TRUE(DecodePng(g_saved[0].second, &width, &height, &rgba));
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    int32_t frameWidth = kWidth, frameHeight = kHeight;
    uint8_t* frame = GR_Screen_ReadRegion(0, 0, 0, 0, &frameWidth, &frameHeight);
    ASSERT_NE(frame, nullptr);
    SetOpaque(frame, frameWidth, frameHeight);
    EXPECT_TRUE(std::equal(rgba.begin(), rgba.end(), frame));
    MEM_FREE(frame);
    EXPECT_EQ(rgba[0], 255);
    EXPECT_EQ(rgba[2], 0);
    EXPECT_EQ(rgba[3], 255);
    EXPECT_EQ(rgba[10 * 4 + 2], 255) << "blue beside the red square";
    EXPECT_EQ(rgba[10 * 4 + 3], 255) << "saved opaque";
    EXPECT_EQ(g_saved[1].first, "part.png");
    ASSERT_TRUE(DecodePng(g_saved[1].second, &width, &height, &rgba));
    EXPECT_EQ(width, 90);
    EXPECT_EQ(height, 20);
    EXPECT_EQ(rgba[0], 255) << "from x 0";
    EXPECT_EQ(g_saved[2].first, "cut.png");
    ASSERT_TRUE(DecodePng(g_saved[2].second, &width, &height, &rgba));
    EXPECT_EQ(width, 6);
    EXPECT_EQ(height, 4);
    GR_D3D_EndScene();
}

// Embedded entries become textures that read back as their images; destroying
// one leaves the block's bytes alone (the sanitizer would report a bad free).
TEST_F(DrawSceneTest, EmbeddedTextures)
{
    EXPECT_EQ(Embedded_LoadTexture(kEmbeddedCount), nullptr);
    GPUTexture* sheet = Embedded_LoadTexture(kEmbeddedGlyphSheet);
    ASSERT_NE(sheet, nullptr);
    uint8_t* pixels = GR_D3D_ReadTextureRegion(sheet, 0, 0, 256, 128);
    ASSERT_NE(pixels, nullptr);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(Embedded_Entry(kEmbeddedGlyphSheet, &data, &size));
    ASSERT_EQ(size, 16u + 256 * 128 * 4) << "a RAW picture";
    EXPECT_TRUE(std::equal(pixels, pixels + 256 * 128 * 4, data + 16));
    MEM_FREE(pixels);
    GPUTexture_Destroy(sheet);
    GPUTexture* shape = Embedded_LoadTexture(3);
    ASSERT_NE(shape, nullptr);
    GPUTexture_Destroy(shape);
}

// 300 distinct glyphs drawn in one frame through a cache of a few dozen cells:
// cells drawn from are flushed before reuse, so the target shows every glyph as
// the same glyphs drawn through a cache large enough.
TEST_F(DrawSceneTest, SmallGlyphCacheInOneFrame)
{
    const std::string kept = FileAreas_GameDirectory();
    FileAreas_SetGameDirectory("/usr/share/fonts/truetype/dejavu/");
    Runner.fontTexturePageSize = 128;
    auto small = std::make_unique<CFontKZ>("DejaVuSans.ttf", 10.0f, false, false, 32, 20000);
    FreeType_LoadFont(small.get());
    Runner.fontTexturePageSize = 4096;
    auto large = std::make_unique<CFontKZ>("DejaVuSans.ttf", 10.0f, false, false, 32, 20000);
    FreeType_LoadFont(large.get());
    Runner.fontTexturePageSize = 1024;
    FileAreas_SetGameDirectory(kept.c_str());
    ASSERT_GT(small->glyphCount, 300);
    std::vector<uint32_t> codes;
    for (int32_t i = 0; i < small->glyphCount && codes.size() < 300; ++i)
        if (small->glyphs[i].code > 32)
            codes.push_back(small->glyphs[i].code);
    ASSERT_EQ(codes.size(), 300u);
    const auto second = static_cast<int32_t>(Call("surface_create", {double(kWidth), double(kHeight)}));
    std::vector<uint8_t> drawn[2];
    for (int32_t pass = 0; pass < 2; ++pass) {
        CFontKZ* font = pass == 0 ? small.get() : large.get();
        // Half the glyphs on each surface: 150 in a 15 x 10 grid of 16 x 14.
        for (int32_t half = 0; half < 2; ++half) {
            const int32_t target = half == 0 ? m_surface : second;
            Call("surface_set_target", {double(target)});
            Call("draw_clear_alpha", {0.0, 1.0});
            for (int32_t i = 0; i < 150; ++i) {
                const uint32_t run[2] = {codes[static_cast<size_t>(half * 150 + i)], 0};
                const FontGlyph* g = Font_GetGlyph(font, run[0]);
                ASSERT_NE(g, nullptr);
                Font_DrawRun(font, static_cast<float>(i % 15 * 16), static_cast<float>(i / 15 * 14), run, 0xFFFFFF,
                             1.0f);
            }
            Call("surface_reset_target", {});
            uint8_t* pixels = Surface_GrabPixels(target, 0, 0, kWidth, kHeight);
            ASSERT_NE(pixels, nullptr);
            drawn[pass].insert(drawn[pass].end(), pixels, pixels + kWidth * kHeight * 4);
            MEM_FREE(pixels);
        }
    }
    float cacheWidth = 0, cacheHeight = 0;
    ASSERT_TRUE(DrawBatch.pageSize(small->texturePage, &cacheWidth, &cacheHeight));
    EXPECT_LE(cacheWidth * cacheHeight, 128.0f * 128.0f) << "a few dozen cells for 150 glyphs a surface";
    ASSERT_EQ(drawn[0].size(), drawn[1].size());
    int32_t lit = 0, different = 0;
    for (size_t i = 0; i < drawn[0].size(); i += 4) {
        lit += drawn[1][i] != 0;
        different += drawn[0][i] != drawn[1][i] || drawn[0][i + 1] != drawn[1][i + 1];
    }
    EXPECT_GT(lit, 3000);
    EXPECT_EQ(different, 0);
    small.reset();
    large.reset();
}

// The messages of unknown handles and of sprite kinds a built-in cannot serve,
// as the program has them (misspelling included); nothing is drawn.
TEST_F(DrawSceneTest, MessagesVerbatim)
{
    struct Case {
        const char* name;
        std::vector<Arg> args;
        const char* message;
    };
    auto withSprite = [](double sprite, size_t count) {
        std::vector<Arg> args(count, Arg(0.0));
        args[0] = sprite;
        return args;
    };
    const std::vector<Case> unknown = {
        {"draw_sprite", withSprite(9, 4), "Trying to draw non-existing sprite."},
        {"draw_sprite_pos", withSprite(9, 11), "Trying to draw non-existing sprite."},
        {"sprite_get_texture", withSprite(9, 2), "Trying to get texture from non-existing sprite."},
        {"sprite_get_uvs", withSprite(9, 2), "Trying to get texture from non-existing sprite."},
        {"font_get_texture", withSprite(9, 1), "trying to get texture from non-existing font"},
        {"font_get_uvs", withSprite(9, 2), "trying to get texture from non-existing font"},
        {"background_get_texture", withSprite(9, 1), "Trying to get texture from non-existing background."},
        {"draw_background", withSprite(9, 3), "Trying to draw non-existing background."},
        {"draw_surface", withSprite(99, 3), "Trying to use non-existing surface."},
        {"draw_path", withSprite(99, 4), "Trying to drawn non-existing path."},
    };
    // The result stays as the caller set it (undefined), or is the number given.
    auto expectMessage = [&](const char* name, const std::vector<Arg>& args, const std::string& message,
                             std::optional<double> result) {
        ErrorCatchScope scope;
        ScriptValue value = CallValue(name, args);
        if (result) {
            EXPECT_EQ(value.kind, VALUE_NUMBER) << name;
            EXPECT_EQ(value.real, *result) << name;
        } else {
            EXPECT_EQ(value.kind, VALUE_UNDEFINED) << name;
        }
        FreeValuePayload(&value);
        ASSERT_NE(ErrorState.lastError, nullptr) << name;
        EXPECT_NE(std::string(ErrorState.lastError->text).find("\n" + message + "\n"), std::string::npos)
            << name << ": " << ErrorState.lastError->text;
    };
    for (const Case& c : unknown)
        expectMessage(c.name, c.args, c.message, std::nullopt);
    // The kinds: a vector sprite, then a skeleton sprite, standing in sprite 0.
    CSprite* sprite = Sprite_Data(0);
    ASSERT_NE(sprite, nullptr);
    const int32_t kept = sprite->kind;
    const std::pair<int32_t, const char*> kinds[] = {{kSpriteKindVector, "vector sprites"},
                                                     {kSpriteKindSkeleton, "skeleton based sprites"}};
    for (const auto& [kind, words] : kinds) {
        sprite->kind = kind;
        const std::pair<const char*, size_t> draws[] = {{"draw_sprite_general", 16},
                                                        {"draw_sprite_part", 8},
                                                        {"draw_sprite_part_ext", 12},
                                                        {"draw_sprite_pos", 11}};
        for (const auto& [name, count] : draws)
            expectMessage(name, withSprite(0, count), std::string(name) + ": not supported for " + words, std::nullopt);
        expectMessage("sprite_get_texture", withSprite(0, 2), std::string("sprite_get_texture: not supported for ") + words,
                      -1);
        expectMessage("sprite_get_uvs", withSprite(0, 2), "sprite_get_uvs: not supported for vector sprites",
                      std::nullopt);
    }
    sprite->kind = kept;
    ReadBack();
    EXPECT_EQ(LitInside(0, 0, 0, 0), 0) << "nothing drawn";
}

// The entries compiled code calls directly.
TEST_F(DrawSceneTest, DirectEntries)
{
    Call("surface_reset_target", {});
    ASSERT_TRUE(SurfaceSetTarget_Direct(m_surface));
    DrawSprite_Direct(nullptr, 0, 1, 30.0f, 30.0f);
    // A negative frame: the instance's image, truncated (1.9 gives the blue frame 1).
    CInstance instance(0.0f, 0.0f, 0, 0, false);
    instance.imageIndex = 1.9f;
    DrawSprite_Direct(&instance, 0, -1, 50.0f, 30.0f);
    EXPECT_EQ(MakeColour_Direct(1, 2, 3), double(0x030201));
    EXPECT_EQ(MakeColour_Direct(300, 0, 0), 300.0);
    EXPECT_EQ(RaisedBy([] { DrawSprite_Direct(nullptr, 99, 0, 0.0f, 0.0f); }), "Unable to render sprite 99\n");
    TextSetFont_Direct(0);
    EXPECT_EQ(Call("draw_get_font", {}), 0.0);
    TextSetFont_Direct(42);
    EXPECT_EQ(Call("draw_get_font", {}), -1.0) << "no such font: the default";
    TextSetHAlign_Direct(2);
    TextSetVAlign_Direct(1);
    EXPECT_EQ(Call("draw_get_halign", {}), 2.0);
    EXPECT_EQ(Call("draw_get_valign", {}), 1.0);
    TextSetHAlign_Direct(5);
    EXPECT_EQ(Call("draw_get_halign", {}), 0.0);
    ReadBack();
    EXPECT_EQ(Rgb(30, 30), kBlue);
    EXPECT_EQ(Rgb(50, 30), kBlue);
    EXPECT_EQ(Rgb(57, 37), kBlue);
}

class DrawSceneNewTest : public DrawSceneTest {
protected:
    const char* Game() const override { return "draw_scene_new"; }
};

// The same in the new runtime's "builtin" font.
TEST_F(DrawSceneNewTest, DefaultFontTextStaysInItsBox)
{
    Call("draw_set_colour", {double(0xFFFFFF)});
    const double width = Call("string_width", {"Resume game"});
    const double height = Call("string_height", {"Resume game"});
    EXPECT_EQ(width, 99.0) << "11 characters of shift 9";
    EXPECT_EQ(height, 21.0);
    Call("draw_text", {20.0, 30.0, "Resume game"});
    ReadBack();
    EXPECT_GT(LitInside(20, 30, 20 + static_cast<int32_t>(width), 30 + static_cast<int32_t>(height)), 40);
}

// In a second-format game a background index names a sprite: the background
// draws draw frame 0 of the sprite with that index (the red and green block),
// not the background of that index (yellow and magenta). Fixture images are
// draw_scene's.
TEST_F(DrawSceneNewTest, BackgroundsAreSprites)
{
    Call("draw_background", {0.0, 2.0, 2.0});
    Call("draw_background_ext", {0.0, 30.0, 2.0, 1.0, 1.0, 0.0, double(0xFFFFFF), 1.0});
    Call("draw_background_stretched", {0.0, 60.0, 2.0, 16.0, 16.0});
    Call("draw_background_part", {0.0, 4.0, 4.0, 4.0, 4.0, 90.0, 2.0});
    {
        ErrorCatchScope scope;
        Call("draw_background", {5.0, 0.0, 0.0});
        ASSERT_NE(ErrorState.lastError, nullptr);
        EXPECT_NE(std::string(ErrorState.lastError->text).find("Trying to draw non-existing background."),
                  std::string::npos);
    }
    ScriptValue texture = CallValue("background_get_texture", {0.0});
    EXPECT_EQ(texture.kind, VALUE_PTR);
    ScriptValue sprite = CallValue("sprite_get_texture", {0.0, 0.0});
    EXPECT_NE(texture.v64, sprite.v64) << "the texture stays the background's (tileset_get_texture)";
    ReadBack();
    EXPECT_EQ(Rgb(2, 2), kRed);
    EXPECT_EQ(Rgb(9, 9), kGreen);
    EXPECT_EQ(Rgb(10, 2), 0u) << "8 wide, not the 16 of the background";
    EXPECT_EQ(Rgb(30, 2), kRed);
    EXPECT_EQ(Rgb(60, 2), kRed);
    EXPECT_EQ(Rgb(67, 9), kRed);
    EXPECT_EQ(Rgb(68, 10), kGreen);
    EXPECT_EQ(Rgb(75, 17), kGreen);
    EXPECT_EQ(Rgb(90, 2), kGreen) << "the part from (4, 4)";
    EXPECT_EQ(Rgb(94, 2), 0u);
}

// The FONT records of a packed file, read back from its bytes: the record
// offsets of the "FONT" chunk.
class PackedFonts {
public:
    explicit PackedFonts(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        m_file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        for (size_t at = 8; at + 8 <= m_file.size(); at += 8 + Word(at + 4)) {
            if (m_file.compare(at, 4, "FONT") != 0)
                continue;
            for (uint32_t i = 0; i < Word(at + 8); ++i)
                records.push_back(Word(at + 12 + 4 * i));
        }
    }
    uint32_t Word(size_t at) const
    {
        uint32_t word = 0;
        std::memcpy(&word, m_file.data() + at, 4);
        return word;
    }
    uint32_t RecordWord(size_t record, size_t word) const { return Word(records[record] + 4 * word); }
    std::vector<uint32_t> records;

private:
    std::string m_file;
};

class DrawFontsTest : public DrawSceneTest {
protected:
    const char* Game() const override { return "draw_fonts"; }
};

// Bytecode version 17: the size word may hold a negated float, the ascender is
// word 10 and the glyph count word 11; the antialias byte is the value + 1, and 0
// keeps what the font had (charset likewise).
TEST_F(DrawFontsTest, RecordsOfVersion17)
{
    ASSERT_EQ(GameHeader.version, 17);
    const PackedFonts packed(std::string(ENGINE_BUILT_FIXTURES) + "/draw_fonts.win");
    ASSERT_EQ(packed.records.size(), 3u);
    const uint32_t sizeWord = packed.RecordWord(0, 2);
    float packedSize = 0;
    std::memcpy(&packedSize, &sizeWord, 4);
    EXPECT_EQ(packedSize, -10.5f);
    EXPECT_EQ(packed.RecordWord(0, 10), 2u) << "ascender";
    EXPECT_EQ(packed.RecordWord(0, 11), 2u) << "glyph count";
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(packed.RecordWord(i, 5) >> 24, i) << "antialias byte of font " << i;

    const CFontKZ* scaled = Font_Data(0);
    ASSERT_NE(scaled, nullptr);
    EXPECT_STREQ(scaled->GetName(), "Scaled");
    EXPECT_EQ(scaled->GetSize(), 10.5f);
    EXPECT_EQ(scaled->ascenderOffset, 2);
    EXPECT_EQ(scaled->xScale, 1.5f);
    ASSERT_EQ(scaled->glyphCount, 2);
    EXPECT_EQ(scaled->GetGlyph('B')->shift, 3);
    EXPECT_EQ(scaled->GetGlyph('B')->offset, 1);
    EXPECT_EQ(scaled->lineHeight, 9);
    // Loaded into new fonts: byte 0 keeps 0, 1 gives 0, 2 gives 1.
    const int32_t antialias[3] = {0, 0, 1}, charset[3] = {0, 2, 0};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Font_Data(i)->antialias, antialias[i]) << i;
        EXPECT_EQ(Font_Data(i)->charset, charset[i]) << i;
    }
    // The same records read into one font in turn: a zero byte keeps the value.
    CFontKZ font;
    font.antialias = 7;
    font.charset = 9;
    const int32_t keptAntialias[3] = {7, 0, 1}, keptCharset[3] = {9, 2, 2};
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(font.LoadFromRecord(GameData_Image(), packed.records[static_cast<size_t>(i)]));
        EXPECT_EQ(font.antialias, keptAntialias[i]) << i;
        EXPECT_EQ(font.charset, keptCharset[i]) << i;
    }

    // Widths at x scale 1.5 truncate after every character: 7, 14, 21 and 4, 8, 12.
    Call("draw_set_font", {0.0});
    EXPECT_EQ(Call("string_width", {"AAA"}), 21.0);
    EXPECT_EQ(Call("string_width", {"BBB"}), 12.0);
    EXPECT_EQ(Call("string_width", {"AB"}), 11.0);
    EXPECT_EQ(Call("string_height", {"AB"}), 9.0);
}

// A sprite font over the fixture's 3-frame sprite with the map P, Q, R, S: S is
// dropped, a space with the largest shift is appended and sorts first.
TEST_F(DrawFontsTest, SpriteFontOverThreeFrames)
{
    const double index = Call("font_add_sprite_ext", {0.0, "PQRS", 0.0, 1.0});
    ASSERT_GE(index, 3.0);
    const CFontKZ* font = Font_Data(static_cast<int32_t>(index));
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->glyphCount, 4);
    EXPECT_EQ(Call("font_get_first", {index}), 32.0);
    EXPECT_EQ(Call("font_get_last", {index}), 36.0);
    EXPECT_EQ(font->glyphs[0].code, 32);
    EXPECT_EQ(font->glyphs[0].shift, 9);
    for (int32_t i = 1; i < 4; ++i) {
        EXPECT_EQ(font->glyphs[i].code, 'P' + i - 1);
        EXPECT_EQ(font->glyphs[i].width, i - 1) << "the frame index";
        EXPECT_EQ(font->glyphs[i].shift, 9) << "sprite width 8 + separation 1";
        EXPECT_EQ(font->glyphs[i].offset, 0);
    }
    EXPECT_EQ(font->GetGlyph('S'), nullptr);
    EXPECT_EQ(font->lineHeight, 8);
    Call("draw_set_font", {index});
    EXPECT_EQ(Call("string_width", {"PQRS"}), 27.0);
    EXPECT_EQ(Call("string_width", {"P Q"}), 27.0);
    // Drawn: each letter its frame, 9 apart; the space draws nothing.
    Call("draw_set_colour", {double(0xFFFFFF)});
    Call("draw_text", {10.0, 10.0, "PQ R"});
    ReadBack();
    EXPECT_EQ(Rgb(10, 10), kRed);
    EXPECT_EQ(Rgb(17, 17), kRed);
    EXPECT_EQ(Rgb(18, 10), 0u);
    EXPECT_EQ(Rgb(19, 10), kGreen);
    EXPECT_EQ(Rgb(28, 10), 0u) << "the space";
    EXPECT_EQ(Rgb(37, 10), kBlue);
    EXPECT_EQ(Rgb(44, 17), kBlue);
    EXPECT_EQ(Rgb(45, 17), 0u);
}

class DrawFonts16Test : public DrawSceneTest {
protected:
    const char* Game() const override { return "draw_fonts_16"; }
};

// Bytecode version 16: no ascender word, the glyph count in word 10.
TEST_F(DrawFonts16Test, RecordsOfVersion16)
{
    ASSERT_EQ(GameHeader.version, 16);
    const PackedFonts packed(std::string(ENGINE_BUILT_FIXTURES) + "/draw_fonts_16.win");
    ASSERT_EQ(packed.records.size(), 1u);
    EXPECT_EQ(packed.RecordWord(0, 2), 10u);
    EXPECT_EQ(packed.RecordWord(0, 10), 2u) << "glyph count";
    const CFontKZ* font = Font_Data(0);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetSize(), 10.0f);
    EXPECT_EQ(font->ascenderOffset, 0);
    ASSERT_EQ(font->glyphCount, 2);
    EXPECT_EQ(font->GetGlyph('A')->shift, 5);
    EXPECT_EQ(font->GetGlyph('B')->shift, 3);
    EXPECT_EQ(font->GetGlyph('B')->height, 9);
    Call("draw_set_font", {0.0});
    EXPECT_EQ(Call("string_width", {"AAA"}), 21.0);
    EXPECT_EQ(Call("string_width", {"BBB"}), 12.0);
}

// A 16 x 16 square shape drawn at scale 2 from a ".qzs" file through sprite_add:
// its colour inside and the background outside, without anti-aliasing and with
// (a fringe of one pixel fading out around it). The frame is also compared with
// its reviewed golden image.
TEST_F(DrawSceneTest, VectorSquareAtScaleTwo)
{
    const std::string save = testing::TempDir() + "draw_scene_vector/";
    std::filesystem::create_directories(save);
    VectorWriter w(5);
    w.ItemCount(1);
    w.SolidShape(1, 0xFF2060E0u, SquareMesh(320));
    const float bounds[4] = {0, 320, 0, 320};
    w.FrameHeader(1, bounds);
    w.Frame({VectorWriterObject{}}, bounds);
    std::ofstream(save + "square.qzs", std::ios::binary)
        .write(reinterpret_cast<const char*>(w.bytes.data()), static_cast<std::streamsize>(w.bytes.size()));
    const std::string keptSave = FileAreas_SavePrePend();
    FileAreas_SetSavePrePend(save.c_str());
    const double sprite = Call("sprite_add", {"square.qzs", 1.0, 0.0, 0.0, 0.0, 0.0});
    FileAreas_SetSavePrePend(keptSave.c_str());
    std::filesystem::remove_all(save);
    ASSERT_GE(sprite, 0.0);
    EXPECT_EQ(Call("sprite_get_width", {sprite}), 16.0);
    Call("draw_sprite_ext", {sprite, 0.0, 10.0, 10.0, 2.0, 2.0, 0.0, double(0xFFFFFF), 1.0});
    Call("draw_enable_swf_aa", {1.0});
    Call("draw_sprite_ext", {sprite, 0.0, 60.0, 10.0, 2.0, 2.0, 0.0, double(0xFFFFFF), 1.0});
    Call("draw_enable_swf_aa", {0.0});
    ReadBack();
    // The style colour weighed by white: each byte * 255 >> 8.
    const uint32_t inside = 0x1F5FDF;
    for (const int32_t left : {10, 60}) {
        for (int32_t y = 4; y < 48; ++y) {
            for (int32_t x = left - 6; x < left + 38; ++x) {
                const bool in = x >= left && x < left + 32 && y >= 10 && y < 42;
                const bool far = x < left - 1 || x > left + 32 || y < 9 || y > 42;
                if (in || far) {
                    EXPECT_TRUE(Near(Rgb(x, y), in ? inside : 0)) << x << ", " << y << ": " << std::hex << Rgb(x, y);
                }
            }
        }
    }
    EXPECT_EQ(Rgb(42, 25), 0u) << "no fringe without anti-aliasing";
    const uint32_t fringe = Rgb(92, 25);
    EXPECT_GT(fringe & 0xFF, 0u) << "the fringe beside the edge";
    EXPECT_LT(fringe & 0xFF, inside & 0xFF);

    ExpectGolden("vector_square.png");
}

// A clip object masks the objects up to its clip depth through the stencil: the
// 16 x 16 square shows only inside the 8 x 8 clip (at scale 2), and the clip
// itself leaves no colour.
TEST_F(DrawSceneTest, VectorClipMasksThroughTheStencil)
{
    const std::string save = testing::TempDir() + "draw_scene_clip/";
    std::filesystem::create_directories(save);
    VectorWriter w(5);
    w.ItemCount(2);
    w.SolidShape(1, 0xFFFF0000u, SquareMesh(160));
    w.SolidShape(2, 0xFF00FF00u, SquareMesh(320));
    const float bounds[4] = {0, 320, 0, 320};
    w.FrameHeader(1, bounds);
    VectorWriterObject clip, square;
    clip.item = 0;
    clip.depth = 1;
    clip.clipDepth = 2;
    square.item = 1;
    square.depth = 2;
    w.Frame({clip, square}, bounds);
    std::ofstream(save + "clip.qzs", std::ios::binary)
        .write(reinterpret_cast<const char*>(w.bytes.data()), static_cast<std::streamsize>(w.bytes.size()));
    const std::string keptSave = FileAreas_SavePrePend();
    FileAreas_SetSavePrePend(save.c_str());
    const double sprite = Call("sprite_add", {"clip.qzs", 1.0, 0.0, 0.0, 0.0, 0.0});
    FileAreas_SetSavePrePend(keptSave.c_str());
    std::filesystem::remove_all(save);
    ASSERT_GE(sprite, 0.0);
    Call("draw_sprite_ext", {sprite, 0.0, 10.0, 10.0, 2.0, 2.0, 0.0, double(0xFFFFFF), 1.0});
    ReadBack();
    for (int32_t y = 6; y < 48; ++y)
        for (int32_t x = 6; x < 48; ++x) {
            const bool shown = x >= 10 && x < 26 && y >= 10 && y < 26;
            EXPECT_TRUE(Near(Rgb(x, y), shown ? 0x00FE00 : 0)) << x << ", " << y << ": " << std::hex << Rgb(x, y);
        }
}

class DrawSkeletonTest : public DrawSceneTest {
protected:
    const char* Game() const override { return "skeleton_draw"; }
};

// The skeleton_draw sprite (a blue 32 x 32 body, a red 16 x 16 glow over its upper
// right quarter in an additive slot) drawn at scale 2: the glow covers the body
// while slot blend modes are off and adds to it (magenta) while they are on; a
// rectangle drawn afterwards blends normally again. The frame is also compared
// with its reviewed golden image.
TEST_F(DrawSkeletonTest, SlotBlendModesOnAndOffReachTheSurface)
{
    ASSERT_EQ(Sprite_Data(0)->kind, kSpriteKindSkeleton);
    const auto draw = [&](double x) {
        Call("draw_skeleton", {0.0, "wave", "default", 0.0, x, 72.0, 2.0, 2.0, 0.0, double(0xFFFFFF), 1.0});
    };
    draw(48);
    Call("draw_enable_skeleton_blendmodes", {1.0});
    draw(160);
    Call("draw_enable_skeleton_blendmodes", {0.0});
    Call("draw_set_colour", {double(kRed)});
    Call("draw_rectangle", {132.0, 44.0, 139.0, 51.0, 0.0});
    ReadBack();
    EXPECT_EQ(LitInside(16, 40, 192, 104), 2 * 64 * 64) << "two whole bodies and nothing else";
    const uint32_t magenta = kRed | kBlue;
    for (const int32_t left : {16, 128}) {
        // The body from (left, 40) to (left + 63, 103), the glow its top right quarter.
        EXPECT_EQ(Rgb(left, 103), kBlue) << left;
        EXPECT_EQ(Rgb(left + 63, 72), kBlue) << left;
        EXPECT_EQ(Rgb(left + 32, 40), left == 16 ? kRed : magenta) << left;
        EXPECT_EQ(Rgb(left + 63, 71), left == 16 ? kRed : magenta) << left;
        EXPECT_EQ(Rgb(left - 1, 72), 0u) << left;
        EXPECT_EQ(Rgb(left + 64, 72), 0u) << left;
        EXPECT_EQ(Rgb(left + 32, 39), 0u) << left;
        EXPECT_EQ(Rgb(left + 32, 104), 0u) << left;
    }
    EXPECT_EQ(Rgb(135, 47), kRed) << "the blend state came back after the additive slot";
    ExpectGolden("skeleton_blend_modes.png");
}

// Where the glow (the red mark over the body's upper right quarter) lies in a
// drawing centred at (cx, cy): its pixel count and mean offset.
struct Mark {
    int32_t count = 0;
    double dx = 0, dy = 0;
};

// The skeleton drawn at an angle and scales turns as a sprite of its own picture
// (made from the skeleton drawn unturned) drawn at the same angle and scales:
// counter-clockwise, so at 90 degrees the mark moves to the upper left quarter.
TEST_F(DrawSkeletonTest, ASkeletonTurnsAsASpriteDoes)
{
    const auto skeleton = [&](double x, double y, double xscale, double yscale, double angle) {
        Call("draw_skeleton", {0.0, "wave", "default", 0.0, x, y, xscale, yscale, angle, double(0xFFFFFF), 1.0});
    };
    const auto mark = [&](int32_t cx, int32_t cy) {
        Mark m;
        for (int32_t y = cy - 40; y < cy + 40; ++y)
            for (int32_t x = cx - 40; x < cx + 40; ++x) {
                const uint32_t c = Rgb(x, y);
                if ((c & 0xFF) > 200 && (c >> 8 & 0xFF) < 50 && (c >> 16 & 0xFF) < 50) {
                    ++m.count;
                    m.dx += x + 0.5 - cx;
                    m.dy += y + 0.5 - cy;
                }
            }
        if (m.count > 0)
            m.dx /= m.count, m.dy /= m.count;
        return m;
    };
    Call("draw_clear_alpha", {0.0, 0.0});
    skeleton(32, 32, 1, 1, 0);
    Call("surface_reset_target", {});
    const double picture =
        Call("sprite_create_from_surface", {double(m_surface), 0.0, 0.0, 64.0, 64.0, 0.0, 0.0, 32.0, 32.0});
    ASSERT_GE(picture, 1.0);

    const struct {
        double xscale, yscale, angle;
    } poses[] = {{1, 1, 0}, {1, 1, 90}, {1, 1, 30}, {1, 1, -120}, {-1, 1, 30}, {1, -1, 30}, {-1, -1, 30}, {2, 1, 60}};
    for (const auto& pose : poses) {
        const std::string what = "scales " + std::to_string(pose.xscale) + ", " + std::to_string(pose.yscale) +
                                 ", angle " + std::to_string(pose.angle);
        Call("surface_set_target", {double(m_surface)});
        Call("draw_clear_alpha", {0.0, 0.0});
        skeleton(64, 72, pose.xscale, pose.yscale, pose.angle);
        Call("draw_sprite_ext", {picture, 0.0, 192.0, 72.0, pose.xscale, pose.yscale, pose.angle, double(0xFFFFFF), 1.0});
        MEM_FREE(m_pixels);
        ReadBack();
        const Mark drawn = mark(64, 72), expected = mark(192, 72);
        ASSERT_GT(expected.count, 100) << what;
        EXPECT_NEAR(drawn.count, expected.count, expected.count / 20) << what;
        EXPECT_NEAR(drawn.dx, expected.dx, 0.75) << what;
        EXPECT_NEAR(drawn.dy, expected.dy, 0.75) << what;
        if (pose.angle == 90) {
            EXPECT_LT(drawn.dx, -4.0) << "the mark went left";
            EXPECT_LT(drawn.dy, -4.0) << "and stayed above";
        }
    }
}

class DrawSkeletonRigTest : public DrawSceneTest {
protected:
    const char* Game() const override { return "skeleton_rig"; }
};

// The rig half way through "move" with the "armed" skin, at (128, 80) scaled by
// 2.5 (y down the screen): the arm (red) half bent toward its target, the rider
// (yellow) half way along its track, the pointer (yellow) stretched to the
// target, the skin's linked mesh (red) with one corner pulled out by its
// parent's deform keys. Spot
// pixels come from the pose worked out by hand; the whole frame is compared with
// its reviewed golden image.
TEST_F(DrawSkeletonRigTest, ConstrainedRigReachesTheSurface)
{
    ASSERT_EQ(Sprite_Data(0)->kind, kSpriteKindSkeleton);
    Call("draw_skeleton", {0.0, "move", "armed", 15.0, 128.0, 80.0, 2.5, 2.5, 0.0, double(0xFFFFFF), 1.0});
    ReadBack();
    const auto screen = [](double x, double y) {
        return std::pair<int32_t, int32_t>(int32_t(128 + 2.5 * x), int32_t(80 - 2.5 * y));
    };
    // The rider: 4 x 2 from (15, 19), half way along the 30 long track at y 20.
    const auto [rx, ry] = screen(17, 20);
    EXPECT_EQ(Rgb(rx, ry), kYellow);
    const auto [lx, ly] = screen(13, 20);
    EXPECT_EQ(Rgb(lx, ly), 0u);
    // The lower arm, 4 along it: the arm half bent toward its target (11, 5).
    const double l1 = 10, l2 = 8, d = std::hypot(11.0, 5.0);
    const double elbow = std::acos((d * d - l1 * l1 - l2 * l2) / (2 * l1 * l2));
    const double shoulder = std::atan2(5.0, 11.0) - std::atan2(l2 * std::sin(elbow), l1 + l2 * std::cos(elbow));
    const auto [ax, ay] = screen(l1 * std::cos(shoulder / 2) + 4 * std::cos((shoulder + elbow) / 2),
                                 l1 * std::sin(shoulder / 2) + 4 * std::sin((shoulder + elbow) / 2));
    EXPECT_EQ(Rgb(ax, ay), kRed);
    // The pointer the "armed" skin aims: stretched from (-20, -10) to the target.
    const auto [px, py] = screen(-20 + 0.9 * 31, -10 + 0.9 * 15);
    EXPECT_EQ(Rgb(px, py), kYellow);
    // The skin's mesh, linked to the default one (red over its vertices), with
    // corner 1 pulled from (4, -16) to (5, -15): a point right of the square,
    // inside the pulled corner.
    const auto [mx, my] = screen(4.6, -14);
    EXPECT_EQ(Rgb(mx, my), kRed);
    const auto [cx, cy] = screen(0, -12);
    EXPECT_EQ(Rgb(cx, cy), kRed);
    ExpectGolden("skeleton_rig.png");
}

// A sprite font over frames made at run time, each frame on a texture of its own.
class SpriteFontPageTest : public DrawSceneTest {
protected:
    static constexpr int32_t kFrameWidth = 7, kFrameHeight = 9, kFrames = 5;

    // Five 7 x 9 frames whose every texel, edges included, has its own colour and
    // alpha (written as they are, no blending), the origin at (3, 4).
    double MakeSprite(uint32_t seed)
    {
        const double source = Call("surface_create", {64.0, 16.0});
        Call("surface_set_target", {source});
        Call("draw_clear_alpha", {0.0, 0.0});
        Call("draw_set_blend_mode_ext", {2.0, 1.0});
        const double alphas[] = {1.0, 0.75, 0.5, 0.25, 0.0, 1.0, 0.6};
        for (int32_t y = 0; y < kFrameHeight; ++y)
            for (int32_t x = 0; x < 8 * kFrames; ++x) {
                seed = seed * 1664525u + 1013904223u;
                Call("draw_set_alpha", {alphas[seed >> 29 & 7 % 7]});
                Call("draw_point_colour", {double(x), double(y), double(seed >> 8 & 0xFFFFFF)});
            }
        Call("draw_set_alpha", {1.0});
        Call("draw_set_blend_mode", {0.0});
        Call("surface_reset_target", {});
        const double sprite = Call("sprite_create_from_surface",
                                   {source, 0.0, 0.0, double(kFrameWidth), double(kFrameHeight), 0.0, 0.0, 3.0, 4.0});
        for (int32_t i = 1; i < kFrames; ++i)
            Call("sprite_add_from_surface",
                 {sprite, source, 8.0 * i, 0.0, double(kFrameWidth), double(kFrameHeight), 0.0, 0.0});
        Call("surface_free", {source});
        return sprite;
    }

    // The surface's pixels now; the surface stays the target.
    std::vector<uint8_t> Grab()
    {
        Call("surface_reset_target", {});
        uint8_t* pixels = Surface_GrabPixels(m_surface, 0, 0, kWidth, kHeight);
        std::vector<uint8_t> copy;
        if (pixels)
            copy.assign(pixels, pixels + size_t{kWidth} * kHeight * 4);
        MEM_FREE(pixels);
        Call("surface_set_target", {double(m_surface)});
        return copy;
    }

    // Texture binds the drawing makes, its batch drawn.
    template <class F>
    uint32_t Binds(F draw)
    {
        DrawBatch_Flush();
        const uint32_t before = GR_D3D_TextureBindCount();
        draw();
        DrawBatch_Flush();
        return GR_D3D_TextureBindCount() - before;
    }
};

// Text of a sprite font made at run time is drawn from one page of the font's
// own in one batch, and every byte is what the frames drawn one by one from their
// own textures give: point and linear filtering, whole and fractional scales,
// turned, coloured, translucent, through the plain and the coloured text draws.
TEST_F(SpriteFontPageTest, TextFromTheFontsPageEqualsItsFramesDrawnOneByOne)
{
    const double sprite = MakeSprite(12345);
    ASSERT_GE(sprite, 0.0);
    const double font = Call("font_add_sprite_ext", {sprite, "ABCDE", 0.0, 1.0});
    ASSERT_GE(font, 0.0);
    Call("draw_set_font", {font});
    const char* text = "ABCDE EDCBA";
    const int32_t frames[] = {0, 1, 2, 3, 4, -1, 4, 3, 2, 1, 0};
    struct Case {
        bool linear;
        float scale;
        float angle;
        uint32_t colour;
        double alpha;
        bool coloured; // draw_text_transformed_colour against draw_sprite_general
    };
    const Case cases[] = {
        {false, 1.0f, 0.0f, 0xFFFFFF, 1.0, false}, {true, 1.0f, 0.0f, 0xFFFFFF, 1.0, false},
        {false, 0.5f, 0.0f, 0x80FF80, 0.5, false}, {true, 0.5f, 0.0f, 0xFFFFFF, 1.0, false},
        {false, 2.0f, 0.0f, 0x40C0FF, 0.6, false}, {true, 1.5f, 0.0f, 0x40C0FF, 0.6, false},
        {true, 2.5f, 0.0f, 0xFFFFFF, 1.0, false},  {true, 2.0f, 180.0f, 0xFFFFFF, 0.8, false},
        {true, 1.5f, 0.0f, 0x2080FF, 0.7, true},   {false, 2.0f, 0.0f, 0xFFFFFF, 1.0, true},
        {false, 0.5f, 0.0f, 0xFF8040, 0.9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.linear ? "linear" : "point") << " scale " << c.scale << " angle "
                                        << c.angle << (c.coloured ? " coloured" : ""));
        Call("texture_set_interpolation", {c.linear ? 1.0 : 0.0});
        const float x = c.angle != 0.0f ? 240.0f : 10.0f, y = c.angle != 0.0f ? 100.0f : 20.0f;
        Call("draw_clear_alpha", {0.0, 0.0});
        Call("draw_set_colour", {double(c.colour)});
        Call("draw_set_alpha", {c.alpha});
        const uint32_t textBinds = Binds([&] {
            const double col = c.colour;
            if (c.coloured)
                Call("draw_text_transformed_colour",
                     {double(x), double(y), text, double(c.scale), double(c.scale), double(c.angle), col, col, col,
                      col, c.alpha});
            else if (c.scale == 1.0f)
                Call("draw_text", {double(x), double(y), text});
            else
                Call("draw_text_transformed",
                     {double(x), double(y), text, double(c.scale), double(c.scale), double(c.angle)});
        });
        Call("draw_set_alpha", {1.0});
        const std::vector<uint8_t> fromText = Grab();

        Call("draw_clear_alpha", {0.0, 0.0});
        const uint32_t frameBinds = Binds([&] {
            const double r = c.angle * 3.14159265358979323846 / 180.0;
            const float cosine = static_cast<float>(std::cos(r)), sine = static_cast<float>(std::sin(r));
            const float ux = c.angle != 0.0f || c.coloured ? cosine : 1.0f;
            const float uy = c.angle != 0.0f || c.coloured ? -sine : 0.0f;
            float penX = x, penY = y;
            const double col = c.colour;
            for (int32_t frame : frames) {
                if (frame >= 0 && c.coloured)
                    Call("draw_sprite_general",
                         {sprite, double(frame), 0.0, 0.0, double(kFrameWidth), double(kFrameHeight), double(penX),
                          double(penY), double(c.scale), double(c.scale), double(c.angle), col, col, col, col, c.alpha});
                else if (frame >= 0)
                    Call("draw_sprite_ext", {sprite, double(frame), double(penX), double(penY), double(c.scale),
                                             double(c.scale), double(c.angle), col, c.alpha});
                penX += static_cast<float>(kFrameWidth + 1) * c.scale * ux;
                penY += static_cast<float>(kFrameWidth + 1) * c.scale * uy;
            }
        });
        const std::vector<uint8_t> fromFrames = Grab();
        ASSERT_EQ(fromText.size(), fromFrames.size());
        int32_t lit = 0, off = 0;
        for (size_t i = 0; i < fromText.size(); i += 4) {
            lit += fromFrames[i + 3] != 0 ? 1 : 0;
            off += std::memcmp(&fromText[i], &fromFrames[i], 4) != 0 ? 1 : 0;
        }
        EXPECT_GT(lit, 100) << "the glyphs reached the surface";
        EXPECT_EQ(off, 0) << "pixels where the text differs from its frames";
        EXPECT_LE(textBinds, 1u) << "the line is one batch on one page";
        EXPECT_GE(frameBinds, 8u) << "the frames are on textures of their own";
    }
    Call("texture_set_interpolation", {0.0});
}

// The page follows the frames: a font whose sprite gets other frames draws those,
// and with repeating texture coordinates (which would reach across the page) the
// glyphs come from their own textures again.
TEST_F(SpriteFontPageTest, ThePageFollowsTheFramesAndStepsAsideForRepeat)
{
    const double sprite = MakeSprite(777);
    const double font = Call("font_add_sprite_ext", {sprite, "ABCDE", 0.0, 1.0});
    Call("draw_set_font", {font});
    Call("draw_set_colour", {double(0xFFFFFF)});
    Call("texture_set_interpolation", {1.0});
    const auto text = [&] {
        Call("draw_clear_alpha", {0.0, 0.0});
        Call("draw_text_transformed", {10.0, 20.0, "ABCDE", 1.5, 1.5, 0.0});
        return Grab();
    };
    const auto frames = [&] {
        Call("draw_clear_alpha", {0.0, 0.0});
        for (int32_t i = 0; i < kFrames; ++i)
            Call("draw_sprite_ext", {sprite, double(i), 10.0 + 12.0 * i, 20.0, 1.5, 1.5, 0.0, double(0xFFFFFF), 1.0});
        return Grab();
    };
    const std::vector<uint8_t> first = text();
    EXPECT_EQ(first, frames());
    const double other = MakeSprite(4242);
    Call("sprite_assign", {sprite, other});
    const std::vector<uint8_t> second = text();
    EXPECT_NE(second, first) << "the new frames are drawn";
    EXPECT_EQ(second, frames());
    Call("texture_set_repeat", {1.0});
    const std::vector<uint8_t> repeated = text();
    EXPECT_EQ(repeated, frames());
    EXPECT_NE(repeated, second) << "repeat reaches the other side of each frame's texture";
    Call("texture_set_repeat", {0.0});
    Call("texture_set_interpolation", {0.0});
}

} // namespace
