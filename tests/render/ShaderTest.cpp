// Game shaders on a real OpenGL context: the "SHDR" fixture packed by gamepack with
// GLSL pairs, compiled on the driver, driven through the shader group's built-ins,
// and checked by what they draw and what reaches the program.
#include "RenderTestSupport.h"

#include "BuiltinCall.h"
#include "ChunkWalker.h"
#include "CodeFunction.h"
#include "Console.h"
#include "GPUStateCache.h"
#include "GPUTexture.h"
#include "MemoryManager.h"
#include "NativeShader.h"
#include "RefArray.h"
#include "RefString.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "ScratchText.h"
#include "ScriptValue.h"
#include "GameDataLog.h"
#include "ShaderBuiltins.h"
#include "ShaderRegistry.h"
#include "StateManager.h"
#include "TargetStack.h"
#include "TexturePage.h"
#include "TextureStages.h"
#include "TransformState.h"
#include "ValueConvert.h"
#include "VertexBuilder.h"
#include "ViewArea.h"
#include "ViewportClear.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;

// A missing file yields an empty vector rather than an error; the size check in SetUp is what
// stops the test then.
std::vector<uint8_t> ReadFixture(const char* name)
{
    std::ifstream in(std::string(ENGINE_BUILT_FIXTURES) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lines a console writes while the capture lives (0: OutputConsole, 1: DebugConsole).
class ConsoleCapture {
public:
    // mkstemp replaces the X's of the name in place, so path must be a writable array and holds
    // the real name only after the call. The descriptor is closed at once because the console is
    // given the file by name.
    explicit ConsoleCapture(int selector) : m_selector(selector)
    {
        char path[] = "/tmp/shader_console_XXXXXX";
        const int fd = mkstemp(path);
        if (fd >= 0)
            close(fd);
        m_path = path;
        Console_SetFile(m_selector, m_path);
    }
    ~ConsoleCapture()
    {
        Console_SetFile(m_selector, "");
        std::remove(m_path.c_str());
    }
    // A copy would share the path, and the first of the two to die would redirect the console and
    // delete the file under the other.
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::string Text() const
    {
        std::ifstream in(m_path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Counts occurrences of the text anywhere in the output, not whole lines. The search resumes
    // one character after each hit, so overlapping matches count too: "aa" is found twice in
    // "aaa".
    int Count(const std::string& line) const
    {
        const std::string text = Text();
        int n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    }

private:
    int m_selector;
    std::string m_path;
};

// One entry per error dialog, in order. It is a global because the hook is a plain function
// pointer with no fixture to reach; SetUp empties it, so counts start from zero in each test.
std::vector<std::string> g_reports;

// Installed as ErrorHooks.showErrorDialog. A dialog with null text still adds an entry, an empty
// one, so g_reports.size() remains the number of dialogs.
int RecordReport()
{
    g_reports.emplace_back(ErrorDialog.text ? ErrorDialog.text : "");
    return 0;
}

// Counts reports that contain the text: a report that holds it twice still adds one, since the
// comparison contributes 0 or 1.
int ReportCount(const std::string& text)
{
    int n = 0;
    for (const std::string& report : g_reports)
        n += report.find(text) != std::string::npos;
    return n;
}

using Arg = std::variant<double, std::string, std::vector<double>>;

// Gives each test a freshly loaded set of the four fixture shaders and a 16 x 16 render target
// cleared to opaque black. Tests act through Call, queue geometry with Rect, and check either the
// drawn result with Pixel or the CPU side of a uniform with Copy.
class ShaderTest : public GLRenderTest {
protected:
    void SetUp() override
    {
        GLRenderTest::SetUp();
        // GTEST_SKIP in the base class returns from the base SetUp alone, so the skip has to be
        // tested here; going on would use a renderer without a context.
        if (IsSkipped())
            return;
        // RunnerHeadless is a global that outlives the test, so its value is kept for TearDown to
        // put back.
        m_headless = RunnerHeadless;
        RunnerHeadless = false;
        RuntimeError_ResetState();
        ErrorHooks = RuntimeErrorHooks{};
        ErrorHooks.showErrorDialog = &RecordReport;
        g_reports.clear();
        StateManager_InstallAsCacheSink();
        ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 64, 0));
        VertexBuilder_SetTextureBinder(&GR_D3D_SetTexture);
        GPUStateCache::SetDefaults();
        GR_ResetRenderStates();
        Code_Function_Free();
        RegisterShaderBuiltins();
        Shader_InstallHooks();
        m_file = ReadFixture("shaders.win");
        ASSERT_GT(m_file.size(), 8u);
        ASSERT_EQ(LoadShaders(), ChunkStatus::Loaded);
        m_target = GPUTexture_CreateEmpty(16, 16, 0, kTexCreateRenderTarget | kTexCreateDepth, kTexFormatRGBA8);
        // Vertices are drawn into whatever target is bound when they are flushed, so the batch is
        // emptied before the target changes.
        VertexBuilder_Flush();
        GR_D3D_SetColourTarget(0, m_target);
        GR_D3D_SetViewport(0, 0, 16, 16);
        // View and viewport both span 16 units, so one unit of a coloured vertex is one pixel and
        // Rect and Pixel share the same coordinates.
        GR_SetViewArea(0, 0, 16, 16, 0);
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, kClearColour | kClearDepth);
    }

    // Runs after a skipped SetUp as well, when there is nothing of this class to undo. The order
    // matters: pending vertices are drawn while their shader and target still exist, the target is
    // unbound before it is destroyed, and the base class, which shuts the device down, comes last.
    void TearDown() override
    {
        if (!IsSkipped()) {
            VertexBuilder_Flush();
            Shader_FreeAll();
            Shader_RemoveHooks();
            Code_Function_Free();
            VertexBuilder_SetTextureBinder(nullptr);
            GR_D3D_SetColourTarget(0, nullptr);
            GR_D3D_UnbindAllTextures();
            GPUTexture_Destroy(m_target);
            GR_ResetMatrices();
            ErrorHooks = RuntimeErrorHooks{};
            RuntimeError_ResetState();
            RunnerHeadless = m_headless;
        }
        GLRenderTest::TearDown();
    }

    // Builds the image and walker anew from m_file on each call, so a test can change bytes in
    // m_file and load again. A file without an SHDR chunk gives Failed, which differs from the
    // Corrupt of a chunk that is there but damaged.
    ChunkStatus LoadShaders()
    {
        const GameImage image(m_file.data(), m_file.size());
        ChunkWalker walker(image);
        ChunkBody body;
        while (walker.Next(body)) {
            uint32_t tag = 0;
            // The four characters are copied in memory order, which gives the same integer as the
            // tag read from the file without spelling out a byte order.
            std::memcpy(&tag, "SHDR", 4);
            if (body.Tag() == tag)
                return SHDR_Load(body);
        }
        return ChunkStatus::Failed;
    }

    // Runs a built-in by its script name, as a script call would, and returns a numeric result
    // directly. A string result goes to m_text and the call returns 0. The result is preset to
    // -99, so a built-in that sets nothing, or gives another kind, cannot be mistaken for one that
    // answered -1, 0 or 1.
    double Call(const char* name, std::vector<Arg> args = {})
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        // Sized once, before the loop: pointers holds addresses into this vector, and growing it
        // later would leave them dangling.
        std::vector<ScriptValue> values(args.size());
        std::vector<ScriptValue*> pointers;
        for (size_t i = 0; i < args.size(); ++i) {
            ScriptValue& v = values[i];
            if (const double* number = std::get_if<double>(&args[i])) {
                SetReal(&v, *number);
            } else if (const std::string* text = std::get_if<std::string>(&args[i])) {
                MakeStringValue(&v, text->c_str());
            } else {
                // A list becomes an array of a single row, with number k in element k. An empty
                // list makes a row of length 0, which is how the tests reach the refusal of empty
                // arrays.
                const auto& numbers = std::get<std::vector<double>>(args[i]);
                v.kind = VALUE_ARRAY;
                v.flags = 0;
                RefArray* array = v.arr = CreateRefArray(&v);
                array->rows = static_cast<ArrayRow*>(MEM_ALLOC_CLEAR(sizeof(ArrayRow)));
                array->rowCount = 1;
                const auto count = static_cast<int32_t>(numbers.size());
                array->rows[0].elements = GrowValueBlock(nullptr, 0, count);
                array->rows[0].length = count;
                for (int32_t k = 0; k < count; ++k)
                    SetReal(&array->rows[0].elements[k], numbers[static_cast<size_t>(k)]);
            }
            pointers.push_back(&v);
        }
        ScriptValue result{};
        SetReal(&result, -99.0);
        CallBuiltinByIndex(nullptr, nullptr, &result, static_cast<int32_t>(pointers.size()), id, pointers.data());
        double answer = ValueKindOf(&result) == VALUE_NUMBER ? ValueToReal(&result) : -99.0;
        if (ValueKindOf(&result) == VALUE_STRING) {
            // The text is copied out here because the value that owns it is released a few lines
            // below.
            m_text = ValueToString(&result);
            answer = 0.0;
        }
        // The arguments belong to this function, so string and array payloads are freed once the
        // call is over; plain numbers have none.
        for (ScriptValue& v : values)
            if (IsReleasingKind(v.kind))
                FreeValuePayload(&v);
        if (IsReleasingKind(result.kind))
            FreeValuePayload(&result);
        ScratchText_Reset();
        return answer;
    }

    static std::string ValueToString(const ScriptValue* value)
    {
        return value->str && value->str->text ? value->str->text : "";
    }

    // Queues a rectangle as two triangles, tl-tr-br and br-bl-tl, six vertices of 16 bytes (three
    // floats and a colour). Nothing is drawn until the batch is flushed, so the shader in force at
    // the flush decides the look.
    static void Rect(float x, float y, float w, float h, uint32_t colour)
    {
        auto* v = static_cast<VertexColoured*>(VertexBuilder_AllocVerts(kPrimTriangleList, nullptr, 16, 6));
        ASSERT_NE(v, nullptr);
        const VertexColoured tl{x, y, 0, colour}, tr{x + w, y, 0, colour}, br{x + w, y + h, 0, colour},
            bl{x, y + h, 0, colour};
        v[0] = tl, v[1] = tr, v[2] = br, v[3] = br, v[4] = bl, v[5] = tl;
    }

    // Flushes first, because rectangles queued by the test are not in the texture before that. The
    // bytes come back as red, green, blue, alpha, while vertex colours keep red in the lowest
    // byte: 0xFF204060 reads as 0x60, 0x40, 0x20, 255.
    std::array<uint8_t, 4> Pixel(int32_t x, int32_t y)
    {
        VertexBuilder_Flush();
        std::array<uint8_t, 4> p{};
        EXPECT_TRUE(device.ReadTexture(GPUTexture_Object(m_target), x, y, 1, 1, p.data()));
        return p;
    }

    // The applied shader's CPU copy of a uniform.
    static std::vector<uint8_t> Copy(const char* name)
    {
        // Without an applied shader, its native counterpart or a uniform of that name, the result
        // is empty, so a test that compares values should know the size too.
        const CShader* shader = Shader_Applied();
        NativeShader* native = shader ? NativeShader_Get(shader->nativeIndex) : nullptr;
        if (!native)
            return {};
        const int32_t index = Shader_GetUniformIndex(shader, name);
        if (index < 0)
            return {};
        const NativeUniform& u = native->uniforms[static_cast<size_t>(index)];
        // Rounds up to whole 16-byte registers, so the padding behind the uniform can be checked
        // as well: 52 + 15 = 67, and clearing the low four bits gives 64.
        const uint32_t padded = (u.size + 15u) & ~15u;
        return std::vector<uint8_t>(native->constants.begin() + u.offset,
                                    native->constants.begin() + u.offset + padded);
    }

    // Copies the bytes instead of casting, so the offset needs no alignment. An offset too near
    // the end reads as 0 rather than past the vector; hence the size checks before tests that
    // expect zeros.
    static float FloatAt(const std::vector<uint8_t>& bytes, size_t at)
    {
        float f = 0;
        if (at + 4 <= bytes.size())
            std::memcpy(&f, bytes.data() + at, 4);
        return f;
    }

    // The whole fixture file; LoadShaders reads it again on each call, and the damage test edits
    // it in place.
    std::vector<uint8_t> m_file;
    GPUTexture* m_target = nullptr;
    // The last string a built-in returned through Call; a numeric result leaves it as it was.
    std::string m_text;
    bool m_headless = false;
};

using Bytes = std::array<uint8_t, 4>;

TEST_F(ShaderTest, FixtureShadersCompileAndAreFoundByName)
{
    EXPECT_EQ(Shader_Count(), 4);
    EXPECT_EQ(Call("shaders_are_supported"), 1.0);
    EXPECT_EQ(Call("shader_is_compiled", {0.0}), 1.0);
    EXPECT_EQ(Call("shader_is_compiled", {1.0}), 1.0);
    // Shader 2 is the one meant to fail. It keeps its place in the table, so the index of shader 3
    // does not shift.
    EXPECT_EQ(Call("shader_is_compiled", {2.0}), 0.0);
    EXPECT_EQ(Call("shader_is_compiled", {3.0}), 1.0);
    EXPECT_EQ(Shader_Get(2)->errorStage, 1);
    // rfind with start 0 can match at the very beginning alone, so this tests a prefix; the
    // driver's own message may follow it.
    EXPECT_EQ(Shader_Get(2)->errorText.rfind("Pixel shader not compatible with this device\n", 0), 0u);
    Call("shader_get_name", {1.0});
    EXPECT_EQ(m_text, "shUniforms");
    EXPECT_EQ(Shader_Find("shTextured"), 3);
    EXPECT_EQ(Shader_Find("shtextured"), -1);
    EXPECT_EQ(Shader_Get(0)->attributes, (std::vector<std::string>{"in_Position", "in_Colour"}));
    // The stored "_tint" and "sampler__overlay" answer to "tint" and "overlay"; case matters.
    EXPECT_GE(Call("shader_get_uniform", {1.0, std::string("tint")}), 0.0);
    // Equality would also hold if both lookups failed with -1; the check before it, that "tint" is
    // found, rules that out.
    EXPECT_EQ(Call("shader_get_uniform", {1.0, std::string("_tint")}), Call("shader_get_uniform", {1.0, std::string("tint")}));
    EXPECT_EQ(Call("shader_get_uniform", {1.0, std::string("Tint")}), -1.0);
    EXPECT_EQ(Call("shader_get_sampler_index", {1.0, std::string("overlay")}), 0.0);
    EXPECT_EQ(Call("shader_get_sampler_index", {1.0, std::string("Overlay")}), -1.0);
    EXPECT_EQ(Call("shader_get_sampler_index", {3.0, std::string("kz_BaseTexture")}), 0.0);
    EXPECT_EQ(Shader_Get(3)->baseTextureRegister, 0);
    Call("shader_set", {0.0});
    EXPECT_EQ(Shader_BaseTextureStage(), -1); // no kz_BaseTexture: the batch binds nothing
    Call("shader_reset");
    EXPECT_EQ(Shader_BaseTextureStage(), 0);
    EXPECT_EQ(Shader_Get(0)->baseTextureRegister, -1);
    EXPECT_GE(Shader_Get(0)->engineUniforms[kShaderMatrices], 0);
    EXPECT_EQ(Shader_Get(0)->engineUniforms[kShaderAmbientColour], -1);
    EXPECT_EQ(Call("shader_get_uniform", {2.0, std::string("u_colour")}), -1.0); // no native shader
    // Out of range: -1 or 0 with a report that does not end the game.
    EXPECT_EQ(Call("shader_get_uniform", {9.0, std::string("tint")}), -1.0);
    EXPECT_EQ(Call("shader_is_compiled", {-2.0}), 0.0);
    // The two are the handles 9 and -2. Names that were not found, and the lookup in the shader
    // that did not compile, answer -1 without this report.
    EXPECT_EQ(ReportCount("Illegal shader handle"), 2);
}

TEST_F(ShaderTest, AQuadDrawnWithTheShaderReadsBackTheUniformsBytes)
{
    Call("shader_set", {0.0});
    EXPECT_EQ(Call("shader_current"), 0.0);
    const double u = Call("shader_get_uniform", {0.0, std::string("u_colour")});
    ASSERT_GE(u, 0.0);
    // Multiples of 1/255 come back from an 8-bit target as the exact byte, so the pixel can be
    // compared without a tolerance.
    Call("shader_set_uniform_f", {u, 51 / 255.0, 102 / 255.0, 153 / 255.0, 1.0});
    Rect(0, 0, 8, 16, kWhite);
    // No explicit flush stands between the left rectangle and this reset. The left half shows the
    // uniform's colour only if changing the shader first draws what is queued.
    Call("shader_reset");
    EXPECT_EQ(Call("shader_current"), -1.0);
    Rect(8, 0, 8, 16, 0xFF204060u); // the built-in colour shader again
    EXPECT_EQ(Pixel(3, 7), (Bytes{51, 102, 153, 255}));
    EXPECT_EQ(Pixel(12, 7), (Bytes{0x60, 0x40, 0x20, 255}));
    // Set again: the uniform kept its value in the program.
    Call("shader_set", {0.0});
    Rect(0, 0, 16, 16, kWhite);
    // This pixel lay in the half drawn by the built-in shader, so it can match only if the second
    // rectangle was drawn with the kept uniform.
    EXPECT_EQ(Pixel(12, 7), (Bytes{51, 102, 153, 255}));
}

TEST_F(ShaderTest, UniformsKeepTheirValuesThroughADeviceRecreation)
{
    Call("shader_set", {0.0});
    const double u = Call("shader_get_uniform", {0.0, std::string("u_colour")});
    Call("shader_set_uniform_f", {u, 0.0, 1.0, 0.0, 1.0});
    Rect(0, 0, 16, 16, kWhite);
    VertexBuilder_Flush();
    // The target belongs to the device about to be replaced, so it is unbound and destroyed
    // beforehand, and a new one is made afterwards.
    GR_D3D_SetColourTarget(0, nullptr);
    GPUTexture_Destroy(m_target);
    m_target = nullptr;
    GR_D3D_RecreateDevice();
    m_target = GPUTexture_CreateEmpty(16, 16, 0, kTexCreateRenderTarget | kTexCreateDepth, kTexFormatRGBA8);
    GR_D3D_SetColourTarget(0, m_target);
    GR_D3D_SetViewport(0, 0, 16, 16);
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, kClearColour | kClearDepth);
    ASSERT_NE(NativeShader_Get(Shader_Get(0)->nativeIndex)->program, nullptr);
    // There is no shader_set or uniform call after the recreation: both the applied shader and its
    // value have to survive by themselves. The new target was cleared to black, so green can come
    // from this rectangle alone.
    Rect(0, 0, 16, 16, kWhite);
    EXPECT_EQ(Pixel(5, 5), (Bytes{0, 255, 0, 255}));
}

TEST_F(ShaderTest, AFloatArrayTakesOneRegisterPerElementAndNothingPastItsSize)
{
    ConsoleCapture output(0);
    Call("shader_set", {1.0});
    const double values = Call("shader_get_uniform", {1.0, std::string("u_values")});
    const double after = Call("shader_get_uniform", {1.0, std::string("u_after")});
    ASSERT_GE(values, 0.0);
    const CShader* shader = Shader_Get(1);
    // The handle a script gets for a uniform is its index in the native shader's uniforms.
    const NativeUniform& u = NativeShader_Get(shader->nativeIndex)->uniforms[static_cast<size_t>(values)];
    // Elements start 16 bytes apart, but the last one takes just its own 4 bytes: 3 * 16 + 4 = 52.
    EXPECT_EQ(u.size, 52u);
    EXPECT_EQ(u.type, kUniformTypeFloat);
    EXPECT_EQ(u.elements, 4);
    // Fills u_after with a known value, so that a write running out of u_values would show up as a
    // change in it.
    Call("shader_set_uniform_f", {after, 7.0, 7.0, 7.0, 7.0});
    const std::vector<uint8_t> afterBefore = Copy("u_after");

    Call("shader_set_uniform_f_array", {values, std::vector<double>{1, 2, 3, 4}});
    std::vector<uint8_t> copy = Copy("u_values");
    ASSERT_EQ(copy.size(), 64u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(FloatAt(copy, static_cast<size_t>(i) * 16), static_cast<float>(i + 1));
    // Five floats are too many, half of one too few: nothing is written.
    Call("shader_set_uniform_f_array", {values, std::vector<double>{9, 9, 9, 9, 9}});
    EXPECT_EQ(output.Count("Trying to set too much data for shader uniform u_values...\n"), 1);
    EXPECT_EQ(Copy("u_values"), copy);
    // Written directly, since the float built-ins pass whole floats; two bytes are half of the
    // smallest amount accepted.
    ASSERT_TRUE(NativeShader_Get(shader->nativeIndex)->WriteUniform(static_cast<int32_t>(values), "ab", 2) == false);
    EXPECT_EQ(output.Count("Trying to set too little data for shader uniform u_values...\n"), 1);
    EXPECT_EQ(Copy("u_values"), copy);
    // 18 bytes: four floats; the two left over would start past the uniform's end.
    const float eighteen[5] = {5, 6, 7, 8, -1};
    EXPECT_TRUE(NativeShader_Get(shader->nativeIndex)->WriteUniform(static_cast<int32_t>(values), eighteen, 18));
    copy = Copy("u_values");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(FloatAt(copy, static_cast<size_t>(i) * 16), static_cast<float>(i + 5));
    // The uniform ends at byte 52; the 12 bytes up to 64 pad its last register and have to stay
    // zero.
    for (size_t at = 52; at < 64; ++at)
        EXPECT_EQ(copy[at], 0) << at;
    EXPECT_EQ(Copy("u_after"), afterBefore);

    // What the program received: the elements packed as GLSL holds them.
    Rect(0, 0, 4, 4, kWhite);
    // The checks so far looked at the CPU copy. Drawing brings the values to the driver and leaves
    // the shader's program current, which the query below relies on.
    VertexBuilder_Flush();
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    ASSERT_NE(program, 0);
    for (int i = 0; i < 4; ++i) {
        // glGetUniformfv returns one array element per location, so each element is looked up
        // under its own name.
        const std::string name = "u_values[" + std::to_string(i) + "]";
        GLfloat v = 0;
        glGetUniformfv(static_cast<GLuint>(program), glGetUniformLocation(static_cast<GLuint>(program), name.c_str()), &v);
        EXPECT_EQ(v, static_cast<float>(i + 5)) << name;
    }
}

TEST_F(ShaderTest, NumbersArraysAndMatricesReachTheirUniforms)
{
    Call("shader_set", {1.0});
    const double after = Call("shader_get_uniform", {1.0, std::string("u_after")});
    const double matrices = Call("shader_get_uniform", {1.0, std::string("u_matrices")});
    const double counts = Call("shader_get_uniform", {1.0, std::string("u_counts")});
    ASSERT_GE(matrices, 0.0);
    // Two numbers write two floats; the rest stays.
    Call("shader_set_uniform_f", {after, 3.0, 3.0, 3.0, 3.0});
    // The threes written just before make the untouched part visible: the float at byte 8 must
    // still be 3.
    Call("shader_set_uniform_f", {after, 1.0, 2.0});
    std::vector<uint8_t> copy = Copy("u_after");
    EXPECT_EQ(FloatAt(copy, 0), 1.0f);
    EXPECT_EQ(FloatAt(copy, 4), 2.0f);
    EXPECT_EQ(FloatAt(copy, 8), 3.0f);
    // Extra numbers past four are not read.
    Call("shader_set_uniform_f", {after, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0});
    copy = Copy("u_after");
    EXPECT_EQ(FloatAt(copy, 12), 7.0f);
    // Conversion to integer cuts towards zero: 2.9 gives 2, where rounding would give 3, and -3.2
    // gives -3, where rounding down would give -4.
    Call("shader_set_uniform_i", {counts, 2.9, -3.2});
    copy = Copy("u_counts");
    int32_t n[2] = {};
    std::memcpy(n, copy.data(), 8);
    EXPECT_EQ(n[0], 2);
    EXPECT_EQ(n[1], -3);
    Call("shader_set_uniform_i_array", {counts, std::vector<double>{11, 12}});
    std::memcpy(n, Copy("u_counts").data(), 8);
    EXPECT_EQ(n[1], 12);

    // 20 numbers are one matrix; the second stays as it was.
    std::vector<double> twenty(20);
    for (size_t i = 0; i < twenty.size(); ++i)
        twenty[i] = static_cast<double>(i + 1);
    // 20 numbers hold one matrix of 16 and four over. Those four, 17 to 20, would be the start of
    // the second matrix and must not be written.
    Call("shader_set_uniform_matrix_array", {matrices, twenty});
    copy = Copy("u_matrices");
    // Two matrices of 16 floats: 2 * 16 * 4 = 128 bytes.
    ASSERT_EQ(copy.size(), 128u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(FloatAt(copy, i * 4), static_cast<float>(i + 1));
    for (size_t i = 16; i < 32; ++i)
        EXPECT_EQ(FloatAt(copy, i * 4), 0.0f);
    // One number short of a matrix: reported and refused.
    Call("shader_set_uniform_matrix_array", {matrices, std::vector<double>(15, 1.0)});
    EXPECT_EQ(ReportCount("Illegal array count"), 1);
    Call("shader_set_uniform_matrix_array", {matrices, 5.0});
    Call("shader_set_uniform_f_array", {after, 5.0});
    // One report for each of the two calls above that passed a plain number where an array
    // belongs.
    EXPECT_EQ(ReportCount("Illegal argument type"), 2);
    Call("shader_set_uniform_f_array", {after, std::vector<double>{}});
    EXPECT_EQ(ReportCount("Illegal array count"), 2);
    // The copy was taken before the refused calls, so equality shows that none of them wrote a
    // part of its data.
    EXPECT_EQ(Copy("u_matrices"), copy);

    // The world matrix goes as stored; the program reads it column by column.
    Matrix44 world;
    Matrix_Identity(&world);
    world.m[12] = 0.25f; // translation x in the row-major matrix
    GR_SetMatrix(kMatrixWorld, world);
    Call("shader_set_uniform_matrix", {matrices});
    // Element 12 of the matrix lies at byte 12 * 4 = 48.
    EXPECT_EQ(FloatAt(Copy("u_matrices"), 48), 0.25f);
    Rect(0, 0, 4, 4, kWhite);
    VertexBuilder_Flush();
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    GLfloat m[16] = {};
    glGetUniformfv(static_cast<GLuint>(program), glGetUniformLocation(static_cast<GLuint>(program), "u_matrices[0]"), m);
    EXPECT_EQ(m[12], 0.25f); // column 3, row 0: (M * v).x gains 0.25 w
    Matrix_Identity(&world);
    GR_SetMatrix(kMatrixWorld, world);
}

TEST_F(ShaderTest, ABrokenShaderSetEveryFrameIsReportedOnce)
{
    ConsoleCapture debug(1);
    for (int frame = 0; frame < 5; ++frame) {
        Call("shader_set", {2.0});
        EXPECT_EQ(Shader_BaseTextureStage(), 0); // the built-in pair draws, reading stage 0
        Rect(0, 0, 16, 16, 0xFF0000FFu);
        Call("shader_reset");
    }
    EXPECT_EQ(ReportCount("ShaderName: shBroken"), 1);
    EXPECT_EQ(ReportCount("Fragment Shader compilation"), 1);
    // Of the five attempts the first opens the one dialog; the other four leave a line in the
    // debug console, hence the 4 below.
    EXPECT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(debug.Count("Shader \"shBroken\" did not compile"), 4);
    // Drawing fell back to the built-in colour shader.
    EXPECT_EQ(Pixel(5, 5), (Bytes{255, 0, 0, 255}));
    // Setting the current shader again applies nothing.
    Call("shader_set", {0.0});
    Call("shader_set", {0.0});
    EXPECT_EQ(Call("shader_current"), 0.0);
    // There are four shaders, so 7 is out of range: it is reported and the current shader stays 0.
    // By contrast, -1 below is accepted and means no shader.
    Call("shader_set", {7.0});
    EXPECT_EQ(ReportCount("Illegal shader handle"), 1);
    EXPECT_EQ(Call("shader_current"), 0.0);
    Call("shader_set", {-1.0});
    EXPECT_EQ(Call("shader_current"), -1.0);
}

TEST_F(ShaderTest, TheBatchTextureIsBoundAtTheShadersBaseTextureStage)
{
    // Red and green in the upper row, blue and white in the lower, red being the lowest byte.
    // Stretched over 16 x 16 pixels each texel covers 8 x 8, so the pixels read below lie well
    // inside one texel.
    const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    GPUTextureReport report;
    GPUTexture* texture =
        GPUTexture_CreateFromPixels(reinterpret_cast<const uint8_t*>(texels), 2, 2, &report);
    ASSERT_NE(texture, nullptr);
    Call("shader_set", {3.0});
    // Selecting a shader leaves the batch with no current texture, so the draw below has to bind
    // its own at this shader's stage.
    EXPECT_EQ(VertexBuilder_CurrentTexture(), nullptr);
    auto* v = static_cast<VertexTextured*>(VertexBuilder_AllocVerts(kPrimTriangleList, texture, 24, 6));
    ASSERT_NE(v, nullptr);
    // The fields run texture coordinates, colour, then position, so the first pair goes from 0 to
    // 1 and the last three numbers are pixels: 24 bytes in all.
    const VertexTextured tl{0, 0, kWhite, 0, 0, 0}, tr{1, 0, kWhite, 16, 0, 0}, br{1, 1, kWhite, 16, 16, 0},
        bl{0, 1, kWhite, 0, 16, 0};
    v[0] = tl, v[1] = tr, v[2] = br, v[3] = br, v[4] = bl, v[5] = tl;
    EXPECT_EQ(Pixel(2, 2), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(13, 2), (Bytes{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(2, 13), (Bytes{0, 0, 255, 255}));
    // A format without texture coordinates cannot feed this shader: no draw.
    {
        ConsoleCapture debug(1);
        // Yellow over the whole target: had it been drawn, the red pixel checked after this block
        // would have changed.
        Rect(0, 0, 16, 16, 0xFF00FFFFu);
        VertexBuilder_Flush();
        EXPECT_EQ(debug.Count("Could not generate input layout (is there a mismatch between your shader and vertex "
                              "format?)\n"),
                  1);
        EXPECT_EQ(debug.Count("Draw failed due to invalid input layout\n"), 1);
    }
    EXPECT_EQ(Pixel(2, 2), (Bytes{255, 0, 0, 255}));
    Call("shader_reset");
    // The batch and the texture stages both may still refer to the texture, so they let go of it
    // before it is destroyed.
    VertexBuilder_ForgetTexture(texture);
    GR_D3D_UnbindAllTextures();
    GPUTexture_Destroy(texture);
}

TEST_F(ShaderTest, TexelSizesAndStagesTakeCheckedTextureValues)
{
    // A number that names no page gives a texel size of 1, not an error value.
    EXPECT_EQ(Call("texture_get_texel_width", {-1.0}), 1.0);
    EXPECT_EQ(Call("texture_get_texel_height", {123456.0}), 1.0);
    const int32_t page = GR_Texture_CreateEmpty(8, 4, false, false, 0);
    ASSERT_GE(page, 0);
    // 1/8 and 1/4 are exact in binary, so plain equality is enough.
    EXPECT_EQ(Call("texture_get_texel_width", {static_cast<double>(page)}), 0.125);
    EXPECT_EQ(Call("texture_get_texel_height", {static_cast<double>(page)}), 0.25);
    // These three calls have no result to compare. They pass by returning at all: for a real page,
    // for -1, and for 1e12, which is too large for a 32-bit index.
    Call("texture_set_stage", {1.0, static_cast<double>(page)});
    Call("texture_set_stage", {1.0, -1.0});
    Call("texture_set_stage", {1.0, 1e12});
    GR_Texture_Free(page);
    // A freed page names no texture.
    EXPECT_EQ(Call("texture_get_texel_width", {static_cast<double>(page)}), 1.0);
}

} // namespace

namespace {

TEST_F(ShaderTest, ADamagedEntryFailsTheChunkAndLeavesNoShaders)
{
    const GameImage image(m_file.data(), m_file.size());
    ChunkWalker walker(image);
    ChunkBody body;
    uint32_t tag = 0;
    std::memcpy(&tag, "SHDR", 4);
    // Leaves the loop with body on the SHDR chunk, or after the last chunk; the assertion that
    // follows tells the two apart.
    while (walker.Next(body) && body.Tag() != tag) {
    }
    ASSERT_EQ(body.Tag(), tag);
    uint32_t entry = 0;
    // The entry is a byte offset from the start of the file, so it can index m_file directly.
    ASSERT_TRUE(body.ListEntry(1, entry));
    const std::vector<uint8_t> original = m_file;
    // Which 32-bit word of the shader's entry to overwrite, and with what: word 2 is at byte entry
    // + 8.
    struct Damage {
        uint32_t word;
        uint32_t value;
    };
    // An attribute list running off the file; a vertex text outside it; a name outside it.
    for (const Damage& d : {Damage{10, 0x40000000u}, Damage{2, 0xFFFFFFF0u}, Damage{0, static_cast<uint32_t>(m_file.size())}}) {
        // Starts each round from intact bytes, so just one field is wrong at a time. As offsets,
        // 0xFFFFFFF0 would wrap round to 0 if 16 were added in 32 bits, and the file's size is the
        // first position outside it.
        m_file = original;
        std::memcpy(&m_file[entry + d.word * 4], &d.value, 4);
        EXPECT_EQ(LoadShaders(), ChunkStatus::Corrupt) << d.word;
        // SetUp had loaded four shaders, so zero shows that a failed load also drops the earlier
        // set.
        EXPECT_EQ(Shader_Count(), 0);
        EXPECT_EQ(Call("shader_current"), -1.0);
    }
    m_file = original;
    // The same file undamaged loads again, so a failed load leaves nothing behind that blocks the
    // next one.
    EXPECT_EQ(LoadShaders(), ChunkStatus::Loaded);
    EXPECT_EQ(Shader_Count(), 4);
}

} // namespace
