// The built-in shaders' constant buffers on llvmpipe: GL's std140 layout of each block
// equals the structs the state manager uploads, and fog, alpha test and the matrices
// reach the pixels.
#include "RenderTestSupport.h"

#include "BuiltinShaders.h"
#include "GPUStateCache.h"
#include "GPUTexture.h"
#include "StateManager.h"
#include "TargetStack.h"
#include "TransformState.h"
#include "VertexBuilder.h"
#include "ViewArea.h"
#include "ViewportClear.h"

#include <array>
#include <cstddef>
#include <string>

namespace {

// Compile status is not read here: a stage that fails to compile shows up as the failed link
// below. The program is returned even then, and the caller deletes it.
GLuint Link(const char* vertex, const char* fragment)
{
    const GLuint program = glCreateProgram();
    for (auto [kind, source] : {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
        const GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        // Deleting an attached shader only marks it; GL keeps it until the program goes, so the
        // link below still finds both stages.
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    EXPECT_EQ(ok, GL_TRUE);
    return program;
}

// Asks the linked program where GL put a block member, in bytes from the start of its block.
// Members are named "Block.member", with "[0]" for the first array element.
GLint Offset(GLuint program, const std::string& name)
{
    const char* names[1] = {name.c_str()};
    GLuint index = GL_INVALID_INDEX;
    glGetUniformIndices(program, 1, names, &index);
    EXPECT_NE(index, GL_INVALID_INDEX) << name;
    // An unknown name has already failed the test; returning here keeps the invalid index out of
    // the next query, and -1 matches no offsetof.
    if (index == GL_INVALID_INDEX)
        return -1;
    GLint offset = -1;
    glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
    return offset;
}

// An unknown block gives GL_INVALID_INDEX, for which the query raises a GL error and leaves size
// alone. The -1 that comes back then differs from the struct's sizeof, so the caller's comparison
// fails.
GLint BlockSize(GLuint program, const char* block)
{
    const GLuint index = glGetUniformBlockIndex(program, block);
    GLint size = -1;
    glGetActiveUniformBlockiv(program, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    return size;
}

// For each block the size and one or more offsets are compared. The size alone would miss two
// members that changed places; the offsets alone would miss members added at the end. A member
// added to a struct has to be added to its shader block too.
TEST_F(GLRenderTest, TheBlocksLayOutAsTheUploadedStructs)
{
    ASSERT_TRUE(GR_D3D_Init(nullptr, 16, 16, 0));
    const GLuint lit = Link(BuiltinShaders_VertexSource(BuiltinPair::Lit3D),
                            BuiltinShaders_FragmentSource(BuiltinPair::Lit3D));
    EXPECT_EQ(BlockSize(lit, "ModelViewProjectionConstantBuffer"), static_cast<GLint>(sizeof(MatrixConstants)));
    EXPECT_EQ(Offset(lit, "ModelViewProjectionConstantBuffer.worldviewmat"),
              static_cast<GLint>(offsetof(MatrixConstants, worldviewmat)));
    EXPECT_EQ(Offset(lit, "ModelViewProjectionConstantBuffer.worldviewprojmat"),
              static_cast<GLint>(offsetof(MatrixConstants, worldviewprojmat)));
    EXPECT_EQ(BlockSize(lit, "VertexMaterialConstantBuffer"), static_cast<GLint>(sizeof(VertexMaterialConstants)));
    EXPECT_EQ(Offset(lit, "VertexMaterialConstantBuffer.fogstart"),
              static_cast<GLint>(offsetof(VertexMaterialConstants, fogstart)));
    EXPECT_EQ(Offset(lit, "VertexMaterialConstantBuffer.rcpfogrange"),
              static_cast<GLint>(offsetof(VertexMaterialConstants, rcpfogrange)));
    EXPECT_EQ(BlockSize(lit, "LightingConstantBuffer"), static_cast<GLint>(sizeof(LightingConstants)));
    EXPECT_EQ(Offset(lit, "LightingConstantBuffer.m_dirlights[0].posdir"),
              static_cast<GLint>(offsetof(LightingConstants, dirlights)));
    // With index 0 no array stride enters the sum: it is the array's start plus the member's place
    // within one light. A wrong stride shows in the block size instead.
    EXPECT_EQ(Offset(lit, "LightingConstantBuffer.m_dirlights[0].range"),
              static_cast<GLint>(offsetof(LightingConstants, dirlights) + offsetof(LightConstants, range)));
    EXPECT_EQ(Offset(lit, "LightingConstantBuffer.m_pointlights[0].diffusecol"),
              static_cast<GLint>(offsetof(LightingConstants, pointlights) + offsetof(LightConstants, diffusecol)));
    EXPECT_EQ(BlockSize(lit, "PixelMaterialConstantBuffer"), static_cast<GLint>(sizeof(PixelMaterialConstants)));
    // The shader names the fog colour's first component while the struct has one field, so this
    // compares where the two begin.
    EXPECT_EQ(Offset(lit, "PixelMaterialConstantBuffer.fogcol_r"),
              static_cast<GLint>(offsetof(PixelMaterialConstants, fogcol)));
    EXPECT_EQ(Offset(lit, "PixelMaterialConstantBuffer.alphatestenable"),
              static_cast<GLint>(offsetof(PixelMaterialConstants, alphatestenable)));
    EXPECT_EQ(Offset(lit, "PixelMaterialConstantBuffer.alpharef"),
              static_cast<GLint>(offsetof(PixelMaterialConstants, alpharef)));
    glDeleteProgram(lit);
}

class ConstantsDrawTest : public GLRenderTest {
protected:
    // The base SetUp may skip the test, which does not leave this function by itself; hence the
    // IsSkipped check before the device is used. The defaults go in before the depth test and
    // blending are switched off, or they could overwrite both.
    void SetUp() override
    {
        GLRenderTest::SetUp();
        if (IsSkipped())
            return;
        StateManager_InstallAsCacheSink();
        ASSERT_TRUE(GR_D3D_Init(nullptr, 16, 16, 0));
        target = GPUTexture_CreateEmpty(8, 8, 0, kTexCreateRenderTarget | kTexCreateDepth, kTexFormatRGBA8);
        GR_D3D_SetColourTarget(0, target);
        GR_D3D_SetViewport(0, 0, 8, 8);
        GR_SetViewArea(0, 0, 8, 8, 0);
        GPUStateCache::SetDefaults();
        GR_ResetRenderStates();
        GR_SetZTestEnable(false);
        // With blending off the target stores the shader's colour and alpha as they come, which
        // the exact byte comparisons rely on.
        GPUStateCache::SetRenderState(RS_BlendEnable, 0);
    }

    // The flush comes first so that vertices still waiting are drawn while their target exists,
    // and the target is unbound before it is destroyed. googletest also calls this after a skipped
    // SetUp, with target still null.
    void TearDown() override
    {
        VertexBuilder_Flush();
        GR_D3D_SetColourTarget(0, nullptr);
        GPUTexture_Destroy(target);
        GR_ResetMatrices();
        GLRenderTest::TearDown();
    }

    // Clears to opaque black, covers the 8 by 8 target with one quad and returns the texel at (4,
    // 4) as red, green, blue, alpha. Colours hold red in the low byte, so 0xFF0000FF reads back as
    // 255, 0, 0, 255. A discarded quad leaves the clear's 0, 0, 0, 255.
    std::array<uint8_t, 4> DrawAndRead(uint32_t colour)
    {
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, kClearColour | kClearDepth);
        auto* v = static_cast<VertexColoured*>(VertexBuilder_AllocVerts(kPrimTriangleStrip, nullptr, 16, 4));
        // Corner order for a strip: the triangles 0-1-2 and 1-2-3 together make the square.
        const float c[4][2] = {{0, 0}, {8, 0}, {0, 8}, {8, 8}};
        for (int i = 0; i < 4; ++i)
            v[i] = {c[i][0], c[i][1], 0.0f, colour};
        // The vertices are only queued until this flush; a read before it could see the bare
        // clear.
        VertexBuilder_Flush();
        // Starts as four zeros, whose alpha differs from the clear's 255, so a failed read cannot
        // pass for a discarded draw.
        std::array<uint8_t, 4> p{};
        EXPECT_TRUE(device.ReadTexture(GPUTexture_Object(target), 4, 4, 1, 1, p.data()));
        return p;
    }

    GPUTexture* target = nullptr;
};

using Bytes = std::array<uint8_t, 4>;

TEST_F(ConstantsDrawTest, AlphaTestDiscardsAtOrBelowTheReference)
{
    GR_SetAlphaTestEnable(true);
    GR_SetAlphaTestRef(128);
    EXPECT_EQ(DrawAndRead(0x80FFFFFFu), (Bytes{0, 0, 0, 255}));  // alpha 128: discarded
    // Alpha 129 is one above the reference and passes, so 128 and 129 together pin the comparison
    // to "greater than".
    EXPECT_EQ(DrawAndRead(0x81FFFFFFu), (Bytes{255, 255, 255, 129}));
    GR_SetAlphaTestEnable(false);
    // Alpha 16 lies far below the reference, which is still 128, so a drawn pixel shows that the
    // test is really off.
    EXPECT_EQ(DrawAndRead(0x10FFFFFFu), (Bytes{255, 255, 255, 16}));
    // Off and on again: the draw goes back to a program that tests.
    GR_SetAlphaTestEnable(true);
    EXPECT_EQ(DrawAndRead(0x80FFFFFFu), (Bytes{0, 0, 0, 255}));
    GR_SetAlphaTestEnable(false);
}

// A new target's depth buffer is first tested against after its clear: the test sees
// the cleared depth (1), then what the draws wrote, then the next clear's.
TEST_F(ConstantsDrawTest, TheFirstDepthTestSeesTheClear)
{
    // Draws the same quad as DrawAndRead but without its clear, so the depth left by one draw is
    // there for the next.
    auto draw = [&](uint32_t colour) {
        auto* v = static_cast<VertexColoured*>(VertexBuilder_AllocVerts(kPrimTriangleStrip, nullptr, 16, 4));
        const float c[4][2] = {{0, 0}, {8, 0}, {0, 8}, {8, 8}};
        for (int i = 0; i < 4; ++i)
            v[i] = {c[i][0], c[i][1], 0.0f, colour};
        VertexBuilder_Flush();
        Bytes p{};
        EXPECT_TRUE(device.ReadTexture(GPUTexture_Object(target), 4, 4, 1, 1, p.data()));
        return p;
    };
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, kClearColour | kClearDepth);
    GPUStateCache::SetRenderState(RS_ZTestEnable, 1);
    // Without depth writes the green draw below would be tested against the cleared 1 again and
    // would pass.
    GPUStateCache::SetRenderState(RS_ZWriteEnable, 1);
    GPUStateCache::SetRenderState(RS_ZFunc, 2); // less
    EXPECT_EQ(draw(0xFFFFFFFFu), (Bytes{255, 255, 255, 255}));
    EXPECT_EQ(draw(0xFF00FF00u), (Bytes{255, 255, 255, 255})); // not nearer than itself
    // Only the depth is cleared. The white pixels stay, so green appearing next can come only from
    // a depth test that passes again.
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, kClearDepth);
    EXPECT_EQ(draw(0xFF00FF00u), (Bytes{0, 255, 0, 255}));
    GPUStateCache::SetRenderState(RS_ZTestEnable, 0);
}

TEST_F(ConstantsDrawTest, FogMovesTowardsItsColourByViewDepth)
{
    // The 2D view puts z 0 at view depth 16000: past the fog's end, all fog.
    GR_SetFog(true, 0x0000FF, 0, 100);
    // The fog colour 0x0000FF has its red in the low byte, so the white quad turns pure red and
    // keeps its alpha.
    EXPECT_EQ(DrawAndRead(0xFFFFFFFFu), (Bytes{255, 0, 0, 255}));
    // Half way: depth 16000 with start 15900 and end 16100.
    GR_SetFog(true, 0x000000, 15900, 16100);
    // (16000 - 15900) / (16100 - 15900) = 0.5, so white fades half way to black: 127.5, which may
    // round either way, hence the tolerance of 1.
    const Bytes half = DrawAndRead(0xFFFFFFFFu);
    EXPECT_NEAR(half[0], 128, 1);
    EXPECT_NEAR(half[1], 128, 1);
    EXPECT_EQ(half[3], 255);
    // End equal to start: the range's reciprocal is 1.
    GR_SetFog(true, 0x000000, 15999, 15999);
    // Depth 16000 is 1 past the start, and 1 times the reciprocal 1 gives a fog factor of 1: all
    // black. Dividing by the range of 0 is what the special case avoids.
    EXPECT_EQ(DrawAndRead(0xFFFFFFFFu), (Bytes{0, 0, 0, 255}));
    EXPECT_EQ(StateManager::VertexMaterialData().rcpfogrange, 1.0f);
    GR_SetFog(false, 0, 0, 1);
    EXPECT_EQ(DrawAndRead(0xFF00FF00u), (Bytes{0, 255, 0, 255}));
}

TEST_F(ConstantsDrawTest, TheMatricesReachTheShaderAsStored)
{
    // A world matrix moving everything 4 to the right leaves the left half empty.
    Matrix44 world;
    // The quad's x range 0..8 becomes 4..12, of which the target shows 4..8.
    Matrix_Build(&world, 4, 0, 0, 0, 0, 0, 1, 1, 1);
    GR_SetMatrix(kMatrixWorld, world);
    // The returned texel lies right beside the moved edge, so it is ignored; columns 1 and 6 are
    // read instead, well clear of it on both sides.
    DrawAndRead(0xFF0000FFu);
    std::array<uint8_t, 4> left{}, right{};
    device.ReadTexture(GPUTexture_Object(target), 1, 4, 1, 1, left.data());
    device.ReadTexture(GPUTexture_Object(target), 6, 4, 1, 1, right.data());
    EXPECT_EQ(left, (Bytes{0, 0, 0, 255}));
    EXPECT_EQ(right, (Bytes{255, 0, 0, 255}));
    const MatrixConstants& m = StateManager::MatrixData();
    // The x translation is element 12, the first of the last four floats. A transposed matrix
    // would have it in element 3.
    EXPECT_EQ(m.worldmat[12], 4.0f);
}

} // namespace
