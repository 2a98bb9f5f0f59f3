// What the state manager makes of the cache's states on a real OpenGL context:
// after each flush, glGet of blend, depth, stencil, cull and polygon state equals
// the mapping, for every factor, comparison and stencil operation.
#include "RenderTestSupport.h"

#include "GPUStateCache.h"
#include "RunnerHooks.h"
#include "StateManager.h"
#include "GPUTexture.h"
#include "TargetStack.h"
#include "ViewportClear.h"

#include <cstring>
#include <string>
#include <utility>

namespace {

// Takes a factor as StateManager_MapBlend or StateManager_MapBlendAlpha returns it, not as the
// cache stores it. Written out here apart from the manager's own table, so that a wrong entry
// there shows as a mismatch. Zero is the answer for 1 and for values not listed.
GLenum ExpectedFactor(uint32_t factor)
{
    switch (factor) {
    case 2: return GL_ONE;
    case 3: return GL_SRC_COLOR;
    case 4: return GL_ONE_MINUS_SRC_COLOR;
    case 5: return GL_SRC_ALPHA;
    case 6: return GL_ONE_MINUS_SRC_ALPHA;
    case 7: return GL_DST_ALPHA;
    case 8: return GL_ONE_MINUS_DST_ALPHA;
    case 9: return GL_DST_COLOR;
    case 10: return GL_ONE_MINUS_DST_COLOR;
    case 11: return GL_SRC_ALPHA_SATURATE;
    case 14: return GL_CONSTANT_COLOR;
    case 15: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ZERO;
    }
}

// The comparison values start at 1; index 0 and values above 8 fall back to GL_ALWAYS.
GLenum ExpectedCompare(uint32_t func)
{
    static const GLenum kFuncs[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL,
                                    GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return func <= 8 ? kFuncs[func] : GL_ALWAYS;
}

// Keep stands at both 0 and 1, and values above 8 also mean keep, so an unknown operation leaves
// the stencil buffer alone.
GLenum ExpectedStencilOp(uint32_t op)
{
    static const GLenum kOps[] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR,
                                  GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return op <= 8 ? kOps[op] : GL_KEEP;
}

GLint Get(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

class StateManagerTest : public GLRenderTest {
protected:
    void SetUp() override
    {
        GLRenderTest::SetUp();
        // A skip in the base SetUp returns from that function alone. Without this check the lines
        // below would run with no GL context.
        if (IsSkipped())
            return;
        // From here the cache's flush hands its changed states to the state manager, which turns
        // them into GL calls in its own flush.
        StateManager_InstallAsCacheSink();
        ASSERT_TRUE(GR_D3D_Init(nullptr, 16, 16, 0));
    }
    void TearDown() override
    {
        // The cache is cut off from the manager before the base class takes its part down, so that
        // a later flush of the cache does not reach it.
        GPUStateCache_SetSink(GPUStateSink{});
        GLRenderTest::TearDown();
    }
    // The order matters: the cache's flush passes changed values to the manager, and the manager's
    // flush then issues the GL calls. With one of them left out, or the two swapped, glGet would
    // still answer with the old state.
    static void FlushBoth()
    {
        GPUStateCache::Flush();
        StateManager::Flush(true);
    }
};

TEST_F(StateManagerTest, BlendFactorsFollowTheMaps)
{
    GPUStateCache::SetRenderState(RS_BlendEnable, 1);
    // The destination runs backwards from 15 to 1, so source and destination differ except at 8,
    // and swapped arguments show up. At factor 3, for example, the destination is 13, which maps
    // to zero.
    for (uint32_t factor = 1; factor <= 15; ++factor) {
        GPUStateCache::SetRenderState(RS_SrcBlend, factor);
        GPUStateCache::SetRenderState(RS_DestBlend, 16 - factor);
        GPUStateCache::SetRenderState(RS_SrcBlendAlpha, factor);
        GPUStateCache::SetRenderState(RS_DestBlendAlpha, 16 - factor);
        FlushBoth();
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        // The expected value passes through the manager's own map, so the loop proves what reaches
        // GL; the fixed values after the loop pin the map itself.
        EXPECT_EQ(Get(GL_BLEND_SRC_RGB), static_cast<GLint>(ExpectedFactor(StateManager_MapBlend(factor))))
            << factor;
        EXPECT_EQ(Get(GL_BLEND_DST_RGB), static_cast<GLint>(ExpectedFactor(StateManager_MapBlend(16 - factor))))
            << factor;
        EXPECT_EQ(Get(GL_BLEND_SRC_ALPHA), static_cast<GLint>(ExpectedFactor(StateManager_MapBlendAlpha(factor))))
            << factor;
        EXPECT_EQ(Get(GL_BLEND_DST_ALPHA),
                  static_cast<GLint>(ExpectedFactor(StateManager_MapBlendAlpha(16 - factor))))
            << factor;
    }
    // A colour factor 12 or 13 becomes zero; an alpha factor 3 becomes source alpha.
    EXPECT_EQ(StateManager_MapBlend(12), 1u);
    EXPECT_EQ(StateManager_MapBlend(13), 1u);
    EXPECT_EQ(StateManager_MapBlendAlpha(3), 5u);
    GPUStateCache::SetRenderState(RS_BlendEnable, 0);
    // 5 is the red and blue bits, so the mask read back must alternate between true and false.
    GPUStateCache::SetRenderState(RS_ColourWriteEnable, 5);
    FlushBoth();
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(mask[0], GL_TRUE);
    EXPECT_EQ(mask[1], GL_FALSE);
    EXPECT_EQ(mask[2], GL_TRUE);
    EXPECT_EQ(mask[3], GL_FALSE);
}

TEST_F(StateManagerTest, DepthAndStencilFollowTheMaps)
{
    GPUStateCache::SetRenderState(RS_ZTestEnable, 1);
    GPUStateCache::SetRenderState(RS_StencilEnable, 1);
    // Fields that could be confused get n and 9 - n, which are never equal for whole numbers. At n
    // = 2 the depth comparison is 2 and the stencil comparison 7.
    for (uint32_t n = 1; n <= 8; ++n) {
        GPUStateCache::SetRenderState(RS_ZFunc, n);
        GPUStateCache::SetRenderState(RS_StencilFunc, 9 - n);
        GPUStateCache::SetRenderState(RS_StencilFail, n);
        GPUStateCache::SetRenderState(RS_StencilDepthFail, 9 - n);
        GPUStateCache::SetRenderState(RS_StencilPass, n);
        GPUStateCache::SetRenderState(RS_StencilRef, n);
        // Bit 8 lies above the eight stencil bits, and the mask read back must be n alone: 0x103
        // gives 3.
        GPUStateCache::SetRenderState(RS_StencilReadMask, 0x100u | n);
        GPUStateCache::SetRenderState(RS_StencilWriteMask, 0xF0u | n);
        FlushBoth();
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
        EXPECT_EQ(Get(GL_DEPTH_FUNC), static_cast<GLint>(ExpectedCompare(n)));
        for (GLenum face : {GL_STENCIL_FUNC, GL_STENCIL_BACK_FUNC})
            EXPECT_EQ(Get(face), static_cast<GLint>(ExpectedCompare(9 - n)));
        EXPECT_EQ(Get(GL_STENCIL_FAIL), static_cast<GLint>(ExpectedStencilOp(n)));
        EXPECT_EQ(Get(GL_STENCIL_BACK_FAIL), static_cast<GLint>(ExpectedStencilOp(n)));
        EXPECT_EQ(Get(GL_STENCIL_PASS_DEPTH_FAIL), static_cast<GLint>(ExpectedStencilOp(9 - n)));
        EXPECT_EQ(Get(GL_STENCIL_PASS_DEPTH_PASS), static_cast<GLint>(ExpectedStencilOp(n)));
        EXPECT_EQ(Get(GL_STENCIL_REF), static_cast<GLint>(n));
        EXPECT_EQ(Get(GL_STENCIL_VALUE_MASK), static_cast<GLint>(n));
        EXPECT_EQ(Get(GL_STENCIL_WRITEMASK), static_cast<GLint>(0xF0u | n));
    }
    GPUStateCache::SetRenderState(RS_ZWriteEnable, 0);
    FlushBoth();
    GLboolean write = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &write);
    EXPECT_EQ(write, GL_FALSE);
}

TEST_F(StateManagerTest, FirstFormatDepthTestAlsoSwitchesDepthWrites)
{
    for (bool format2 : {false, true}) {
        Format2Game = format2;
        // The writes are switched off and flushed first, so that the 1 below is a real change. The
        // cache sends nothing for a value equal to the last flushed one, and the second round
        // would otherwise start from whatever the first left.
        GPUStateCache::SetRenderState(RS_ZWriteEnable, 0);
        FlushBoth();
        GPUStateCache::SetRenderState(RS_ZWriteEnable, 1);
        GPUStateCache::SetRenderState(RS_ZTestEnable, 1);
        FlushBoth();
        // The write state itself stays at 1 in the cache. Turning the test off nevertheless turns
        // GL's depth mask off in the first format, while the second format keeps the two apart.
        GPUStateCache::SetRenderState(RS_ZTestEnable, 0);
        FlushBoth();
        GLboolean write = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &write);
        EXPECT_EQ(write, format2 ? GL_TRUE : GL_FALSE) << format2;
    }
    // The flag is global, so it is put back for the tests that follow.
    Format2Game = false;
}

TEST_F(StateManagerTest, CullingAndFillModeAndScissor)
{
    struct Case {
        uint32_t cull;
        bool enabled;
        GLenum face;
    };
    // Modes 0 and 3 both disable culling; their face is a filler and is not compared.
    for (const Case& c : {Case{0, false, GL_BACK}, Case{1, true, GL_FRONT}, Case{2, true, GL_BACK},
                          Case{3, false, GL_BACK}}) {
        GPUStateCache::SetRenderState(RS_CullMode, c.cull);
        FlushBoth();
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE) != 0, c.enabled) << c.cull;
        if (c.enabled) {
            EXPECT_EQ(Get(GL_CULL_FACE_MODE), static_cast<GLint>(c.face)) << c.cull;
        }
        EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    }
    // 1 and 2 both draw lines, 3 and 0 both fill. Ending on 0 leaves the polygon mode at fill.
    for (uint32_t fill : {1u, 2u, 3u, 0u}) {
        GPUStateCache::SetRenderState(RS_FillMode, fill);
        FlushBoth();
        // This query may write two values, front and back, so a single integer would be too small.
        GLint mode[2] = {0, 0};
        glGetIntegerv(GL_POLYGON_MODE, mode);
        EXPECT_EQ(mode[0], fill == 1 || fill == 2 ? GL_LINE : GL_FILL) << fill;
    }
    // Windowless targets are framebuffer objects: counter-clockwise front faces.
    EXPECT_EQ(Get(GL_FRONT_FACE), GL_CCW);
}

TEST_F(StateManagerTest, SamplersAreBuiltOnlyWhereATextureIsBound)
{
    // A new device builds every stage's sampler once.
    FlushBoth();
    // The sampler binding is asked of the active texture unit, so the stage is selected first and
    // unit 0 made active again afterwards. A stage without a sampler object answers 0, which is no
    // valid wrap mode.
    auto wrapOfStage = [](GLuint stage) {
        glActiveTexture(GL_TEXTURE0 + stage);
        const GLint sampler = Get(GL_SAMPLER_BINDING);
        glActiveTexture(GL_TEXTURE0);
        GLint wrap = 0;
        if (sampler)
            glGetSamplerParameteriv(static_cast<GLuint>(sampler), GL_TEXTURE_WRAP_S, &wrap);
        return wrap;
    };
    // The reset at start-up clamps every stage.
    EXPECT_EQ(wrapOfStage(3), GL_CLAMP_TO_EDGE);
    GPUStateCache::SetSamplerState(3, SK_AddressU, 0);
    FlushBoth();
    // The flush clears the stage's dirty bit although no sampler was built, so the bit cannot be
    // what brings the change back later.
    EXPECT_EQ(StateManager::Dirty() & (kSMSampler0 << 3), 0u);
    EXPECT_EQ(wrapOfStage(3), GL_CLAMP_TO_EDGE);
    // Binding a texture to the empty stage builds it.
    StateManager::SetStageBound(3, true);
    // No sampler state is set in between: the repeat stored while the stage was empty must be
    // picked up by the binding alone.
    FlushBoth();
    EXPECT_EQ(wrapOfStage(3), GL_REPEAT);
    StateManager::SetStageBound(3, false);
}

} // namespace

namespace {

// A row of kind "mode" goes through GR_SetBlendMode with its mode; other rows set the four factors
// directly. The last four numbers are the expected pixel, 0 to 255 per channel.
struct BlendCase {
    const char* kind;
    int32_t mode;
    uint32_t source, destination, sourceAlpha, destinationAlpha;
    int r, g, b, a;
};

const BlendCase kBlendCases[] = {
#include "blend_cases.inc"
};

// A full-target quad of one colour, drawn with the test's own shader so that only
// the state manager's blend state decides the result.
GLuint ColourProgram()
{
    // The corners come from gl_VertexID, so no vertex data is needed: 0 to 3 give (-1,-1), (1,-1),
    // (-1,1) and (1,1), a strip over the whole target.
    const char* vs = "#version 330 core\n"
                     "void main() {\n"
                     "  vec2 p = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1)) * 2.0 - 1.0;\n"
                     "  gl_Position = vec4(p, 0.0, 1.0);\n"
                     "}\n";
    const char* fs = "#version 330 core\nuniform vec4 colour;\nout vec4 result;\n"
                     "void main() { result = colour; }\n";
    const GLuint program = glCreateProgram();
    for (auto [kind, source] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
        const GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        // An attached shader is merely marked for deletion here and lives on until the program
        // goes.
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    return program;
}

TEST_F(StateManagerTest, BlendedQuadEqualsTheBlendEquations)
{
    GPUTexture* target = GPUTexture_CreateEmpty(4, 4, 0, kTexCreateRenderTarget, kTexFormatRGBA8);
    ASSERT_TRUE(GR_D3D_PushTargets());
    GR_D3D_SetColourTarget(0, target);
    GR_D3D_SetViewport(0, 0, 4, 4);
    const GLuint program = ColourProgram();
    glUseProgram(program);
    glUniform4f(glGetUniformLocation(program, "colour"), 200 / 255.0f, 100 / 255.0f, 50 / 255.0f, 128 / 255.0f);
    for (const BlendCase& c : kBlendCases) {
        // Each case blends over the result of the one before unless the target is cleared again.
        // Red is in the low byte, so the destination is 40, 80, 160, 200.
        GR_D3D_Clear(40u | (80u << 8) | (160u << 16) | (200u << 24), 1.0f, 0, kClearColour);
        GPUStateCache::SetRenderState(RS_BlendEnable, 1);
        if (std::string(c.kind) == "mode") {
            GR_SetBlendMode(c.mode);
        } else {
            GPUStateCache::SetRenderState(RS_SrcBlend, c.source);
            GPUStateCache::SetRenderState(RS_DestBlend, c.destination);
            GPUStateCache::SetRenderState(RS_SrcBlendAlpha, c.sourceAlpha);
            GPUStateCache::SetRenderState(RS_DestBlendAlpha, c.destinationAlpha);
        }
        // The draw below is a bare GL call that flushes nothing itself, so the blend state must
        // have reached GL by now.
        FlushBoth();
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        uint8_t pixel[4 * 16];
        ASSERT_TRUE(device.ReadTexture(GPUTexture_Object(target), 0, 0, 4, 4, pixel));
        const int expected[4] = {c.r, c.g, c.b, c.a};
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_NEAR(pixel[ch], expected[ch], 1)
                << c.kind << " " << c.mode << " " << c.source << "/" << c.destination << " " << c.sourceAlpha << "/"
                << c.destinationAlpha << " channel " << ch;
        // The first pixel was compared with the table; the last, number 15 of 16, must match it,
        // which shows that the quad reached the opposite corner.
        EXPECT_EQ(std::memcmp(pixel, pixel + 4 * 15, 4), 0);
    }
    glUseProgram(0);
    glDeleteProgram(program);
    GR_D3D_PopTargets();
    EXPECT_TRUE(GPUTexture_Destroy(target));
}

} // namespace
