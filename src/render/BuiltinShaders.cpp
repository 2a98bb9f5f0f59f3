// GLSL 330 sources of the built-in shaders. Matrices arrive as stored (row by row), so
// GLSL's column-major mat4 holds their transpose and M * v applies p x M. Fog, alpha
// test and lighting follow the material and lighting constants.
#include "BuiltinShaders.h"

#include "Console.h"
#include "GraphicsDisplay.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace {

// Holds the GLSL of four vertex and pixel pairs and turns it into device programs on demand.
// Create only raises pending flags; a getter that finds its flag raised compiles the program, then
// hands out the address of a static BuiltinShader. The full and plain programs of a pair share one
// text, the plain one having an extra define, and the textured pair has a third form without
// vertex colour. Release lowers the flags and destroys the programs through the device, so it has
// to run while the device still exists.
constexpr int32_t kLineShader = 0;

// Opens every vertex source and must begin with the version line, because Plain inserts its
// defines after the first newline. The std140 blocks fix the byte layout, so reordering members
// means changing the uploaded constants too. SetFog expands to nothing under KZ_PLAIN, which lets
// the shader bodies stay the same. Fog is linear in view depth: with fogstart 100 and rcpfogrange
// 0.01, a depth of 150 gives 0.5. The value is not clamped until the pixel shader.
#define KZ_VERTEX_HEADER                                                                  \
    "#version 330 core\n"                                                                 \
    "layout(std140) uniform ModelViewProjectionConstantBuffer {\n"                        \
    "    mat4 worldmat;\n"                                                                \
    "    mat4 worldviewmat;\n"                                                            \
    "    mat4 worldviewprojmat;\n"                                                        \
    "} mvp;\n"                                                                            \
    "layout(std140) uniform VertexMaterialConstantBuffer {\n"                             \
    "    uint lightingenable;\n"                                                          \
    "    uint fogenable;\n"                                                               \
    "    float fogstart;\n"                                                               \
    "    float rcpfogrange;\n"                                                            \
    "} vmat;\n"                                                                           \
    "in vec3 in_Position;\n"                                                              \
    "in vec4 in_Colour;\n"                                                                \
    "#ifndef KZ_WHITE\n"                                                                  \
    "out vec4 v_colour;\n"                                                                \
    "#endif\n"                                                                            \
    "#ifdef KZ_PLAIN\n"                                                                   \
    "#define SetFog(p)\n"                                                                 \
    "#else\n"                                                                             \
    "out float v_fog;\n"                                                                  \
    "float FogAmount(vec4 p)\n"                                                           \
    "{\n"                                                                                 \
    "    float d = (mvp.worldviewmat * p).z;\n"                                           \
    "    return vmat.fogenable != 0u ? (d - vmat.fogstart) * vmat.rcpfogrange : 0.0;\n"   \
    "}\n"                                                                                 \
    "#define SetFog(p) v_fog = FogAmount(p)\n"                                            \
    "#endif\n"

// v_colour is written here with no KZ_WHITE guard, and the header does not declare it under that
// define, so this source cannot be built as a white program.
const char kColourVertex[] = KZ_VERTEX_HEADER
    "void main()\n"
    "{\n"
    "    vec4 p = vec4(in_Position, 1.0);\n"
    "    gl_Position = mvp.worldviewprojmat * p;\n"
    "    SetFog(p);\n"
    "    v_colour = in_Colour;\n"
    "}\n";

// The guard round v_colour matches the one in the header, so declaration and write disappear
// together in the white program. in_Colour stays declared there but is not read.
const char kTexturedVertex[] = KZ_VERTEX_HEADER
    "in vec2 in_TextureCoord;\n"
    "out vec2 v_texcoord;\n"
    "void main()\n"
    "{\n"
    "    vec4 p = vec4(in_Position, 1.0);\n"
    "    gl_Position = mvp.worldviewprojmat * p;\n"
    "    SetFog(p);\n"
    "#ifndef KZ_WHITE\n"
    "    v_colour = in_Colour;\n"
    "#endif\n"
    "    v_texcoord = in_TextureCoord;\n"
    "}\n";

// in_Normal is declared but not read: the vertex colour passes straight through, whatever
// lightingenable says.
const char kUnlit3DVertex[] = KZ_VERTEX_HEADER
    "in vec3 in_Normal;\n"
    "in vec2 in_TextureCoord;\n"
    "out vec2 v_texcoord;\n"
    "void main()\n"
    "{\n"
    "    vec4 p = vec4(in_Position, 1.0);\n"
    "    gl_Position = mvp.worldviewprojmat * p;\n"
    "    SetFog(p);\n"
    "    v_colour = in_Colour;\n"
    "    v_texcoord = in_TextureCoord;\n"
    "}\n";

// Lights each vertex, not each pixel. All eight slots of both kinds are summed with no count, so
// an unused directional slot needs a zero colour and an unused point slot a zero colour or range.
// posdir is the way a directional light travels, hence the dot with -n. A point light has full
// strength anywhere inside its range. Ambient is added after the multiply by vertex colour, so
// that colour does not tint it: sum 1.0, colour 0.5 and ambient 0.2 give 0.7, with 1.0 as the cap.
const char kLit3DVertex[] = KZ_VERTEX_HEADER
    "struct Light {\n"
    "    vec3 posdir;\n"
    "    float range;\n"
    "    vec4 diffusecol;\n"
    "};\n"
    "layout(std140) uniform LightingConstantBuffer {\n"
    "    vec4 ambientcol;\n"
    "    Light m_dirlights[8];\n"
    "    Light m_pointlights[8];\n"
    "} lights;\n"
    "in vec3 in_Normal;\n"
    "in vec2 in_TextureCoord;\n"
    "out vec2 v_texcoord;\n"
    "void main()\n"
    "{\n"
    "    vec4 p = vec4(in_Position, 1.0);\n"
    "    gl_Position = mvp.worldviewprojmat * p;\n"
    "    SetFog(p);\n"
    "    v_texcoord = in_TextureCoord;\n"
    "    if (vmat.lightingenable == 0u) {\n"
    "        v_colour = in_Colour;\n"
    "        return;\n"
    "    }\n"
    "    vec3 n = normalize(mat3(mvp.worldmat) * in_Normal);\n"
    "    vec3 w = (mvp.worldmat * p).xyz;\n"
    "    vec4 sum = vec4(0.0);\n"
    "    for (int i = 0; i < 8; ++i)\n"
    "        sum += max(0.0, dot(-n, lights.m_dirlights[i].posdir)) * lights.m_dirlights[i].diffusecol;\n"
    "    for (int i = 0; i < 8; ++i) {\n"
    "        vec3 v = w - lights.m_pointlights[i].posdir;\n"
    "        float dist = length(v);\n"
    "        if (dist < lights.m_pointlights[i].range)\n"
    "            sum += max(0.0, dot(-n, v / dist)) * lights.m_pointlights[i].diffusecol;\n"
    "    }\n"
    "    v_colour = vec4(min(vec3(1.0), sum.rgb * in_Colour.rgb + lights.ambientcol.rgb), in_Colour.a);\n"
    "}\n";

// Opens every pixel source. The alpha test keeps only alpha strictly above alpharef, so a
// reference of 0.5 discards a pixel of exactly 0.5. Fog comes after the test and leaves alpha
// alone: an amount of 0.25 takes red 1.0 towards a fog red of 0.0 and gives 0.75. v_fog and
// v_colour exist under the same conditions as in the vertex header, so both halves of a program
// must get the same defines.
#define KZ_PIXEL_HEADER                                                                    \
    "#version 330 core\n"                                                                  \
    "layout(std140) uniform PixelMaterialConstantBuffer {\n"                               \
    "    uint fogenable;\n"                                                                \
    "    float fogcol_r;\n"                                                                \
    "    float fogcol_g;\n"                                                                \
    "    float fogcol_b;\n"                                                                \
    "    uint alphatestenable;\n"                                                          \
    "    float alpharef;\n"                                                                \
    "    float pad0;\n"                                                                    \
    "    float pad1;\n"                                                                    \
    "} pmat;\n"                                                                            \
    "#ifndef KZ_WHITE\n"                                                                   \
    "in vec4 v_colour;\n"                                                                  \
    "#endif\n"                                                                             \
    "out vec4 out_Colour;\n"                                                               \
    "#ifdef KZ_PLAIN\n"                                                                    \
    "#define Finish(c) (c)\n"                                                              \
    "#else\n"                                                                              \
    "in float v_fog;\n"                                                                    \
    "vec4 Finish(vec4 c)\n"                                                                \
    "{\n"                                                                                  \
    "    if (pmat.alphatestenable != 0u && pmat.alpharef >= c.a)\n"                        \
    "        discard;\n"                                                                   \
    "    if (pmat.fogenable != 0u) {\n"                                                    \
    "        vec3 fog = vec3(pmat.fogcol_r, pmat.fogcol_g, pmat.fogcol_b);\n"              \
    "        c.rgb = c.rgb + clamp(v_fog, 0.0, 1.0) * (fog - c.rgb);\n"                    \
    "    }\n"                                                                              \
    "    return c;\n"                                                                      \
    "}\n"                                                                                  \
    "#endif\n"

const char kColourPixel[] = KZ_PIXEL_HEADER
    "void main()\n"
    "{\n"
    "    out_Colour = Finish(v_colour);\n"
    "}\n";

// Serves three pairs, as the textured, unlit 3D and lit 3D vertex shaders all write v_texcoord and
// v_colour.
const char kTexturedPixel[] = KZ_PIXEL_HEADER
    "uniform sampler2D simpleTexture;\n"
    "in vec2 v_texcoord;\n"
    "void main()\n"
    "{\n"
    "#ifdef KZ_WHITE\n"
    "    out_Colour = Finish(texture(simpleTexture, v_texcoord));\n"
    "#else\n"
    "    out_Colour = Finish(texture(simpleTexture, v_texcoord) * v_colour);\n"
    "#endif\n"
    "}\n";

// One row for each BuiltinPair, in the enum's order, because Source uses the enum value as the
// index: Lit3D is 3 and so the fourth row. A new pair needs its row at the matching place.
struct PairSource {
    const char* vertex;
    const char* pixel;
    // Copied into the BuiltinShader at compile time; the plain and white programs take the same
    // list as the full one.
    std::vector<ShaderInput> inputs;
};

// Made before main, not on first use, so that it outlives a shutdown run from an
// exit handler (the fuzz targets'), which may still compile a program to flush a draw.
const PairSource kSources[] = {
    {kColourVertex, kColourPixel, {{kUsagePosition, 0}, {kUsageColour, 0}}},
    {kTexturedVertex, kTexturedPixel, {{kUsagePosition, 0}, {kUsageColour, 0}, {kUsageTexCoord, 0}}},
    {kUnlit3DVertex, kTexturedPixel,
     {{kUsagePosition, 0}, {kUsageNormal, 0}, {kUsageColour, 0}, {kUsageTexCoord, 0}}},
    {kLit3DVertex, kTexturedPixel,
     {{kUsagePosition, 0}, {kUsageNormal, 0}, {kUsageColour, 0}, {kUsageTexCoord, 0}}},
};

// Does no range check, so the pair must be one of the four real ones and not Count.
const PairSource& Source(BuiltinPair pair)
{
    return kSources[static_cast<int32_t>(pair)];
}

// Callers hold pointers into these arrays, so the elements must keep their addresses; Create and
// Release change the contents only.
BuiltinShader g_shaders[static_cast<int32_t>(BuiltinPair::Count)];
// Each pair again without alpha test and fog: what the pair does while both are off,
// for fewer instructions per vertex and per pixel (the software rasterizer runs every one).
BuiltinShader g_plain[static_cast<int32_t>(BuiltinPair::Count)];
// The plain textured program without the vertex colour, for draws whose vertex colours
// are all opaque white (the multiply by 1 leaves every texel as it is).
BuiltinShader g_white;
// Raised by Create and lowered by the first request, whether or not the compile succeeds.
bool g_whitePending = false;

// The source with KZ_PLAIN (and whatever defines follow) defined after its version line.
std::string Plain(const char* source, const char* more = "")
{
    // GLSL wants the version directive ahead of any other code, so the defines go in right after
    // its line: "#version 330 core", then KZ_PLAIN, then KZ_WHITE if given. A source with no
    // newline comes back unchanged.
    std::string text(source);
    const size_t line = text.find('\n');
    return line == std::string::npos ? text : text.insert(line + 1, std::string("#define KZ_PLAIN\n") + more);
}

// Fills in an empty slot: an earlier program is overwritten, not destroyed, so Release must come
// first. On failure the program is null while the inputs are set all the same.
bool Compile(BuiltinShader* shader, const char* vertex, const char* pixel, const std::vector<ShaderInput>& inputs,
             bool report = true)
{
    GPUDevice* gpu = GR_GPU();
    char log[1024];
    shader->program = gpu->CreateShader(vertex, pixel, log, sizeof log);
    shader->inputs = inputs;
    if (report)
        GR_D3D_CheckResult(shader->program ? GPU_OK : GPU_E_FAIL, "", __FILE__, kLineShader);
    // The log is read only here, after a failed compile that is to be reported.
    if (!shader->program) {
        if (report)
            DebugConsole->Output("%s\n", log);
        return false;
    }
    // These names must match the GLSL blocks letter for letter. Every program gets all the calls,
    // although only the lit source declares LightingConstantBuffer and the colour pair has no
    // simpleTexture.
    gpu->BindUniformBlock(shader->program, "ModelViewProjectionConstantBuffer", kGPUBindingMatrices);
    gpu->BindUniformBlock(shader->program, "VertexMaterialConstantBuffer", kGPUBindingVertexMaterial);
    gpu->BindUniformBlock(shader->program, "LightingConstantBuffer", kGPUBindingLighting);
    gpu->BindUniformBlock(shader->program, "PixelMaterialConstantBuffer", kGPUBindingPixelMaterial);
    gpu->BindSamplerStage(shader->program, "simpleTexture", 0);
    return true;
}

// The layouts are cleared even if no program was made. The pointer becomes null with or without a
// device, so a second call destroys nothing twice.
void Release(BuiltinShader* shader)
{
    GPUDevice* gpu = GR_GPU();
    InputLayoutCache_Clear(&shader->layouts);
    if (shader->program && gpu)
        gpu->DestroyShader(shader->program);
    shader->program = nullptr;
}

// Each program is compiled when first asked for: a compile costs start-up time and
// the driver's memory, and most games never draw with fog or alpha test (the full
// programs) nor in 3D.
bool g_pending[static_cast<int32_t>(BuiltinPair::Count)] = {};
// Kept apart from g_pending because a pair's two programs are asked for independently; a game that
// draws only plain never builds the full one.
bool g_plainPending[static_cast<int32_t>(BuiltinPair::Count)] = {};

// Asked in Create and again before each compile, as the device may have gone in between.
bool HasDevice()
{
    return GR_GPU() && GraphicsDisplay.device;
}

void CompileFull(int32_t i)
{
    // Lowered before anything can fail, so a broken program is tried once and not again on every
    // draw. Only another Create raises it.
    g_pending[i] = false;
    if (!HasDevice())
        return;
    const PairSource& source = Source(static_cast<BuiltinPair>(i));
    Compile(&g_shaders[i], source.vertex, source.pixel, source.inputs);
}

// The plain program is the full one's source with a define; a failure is reported by
// the full program's compile, which its caller falls back to.
void CompilePlain(int32_t i)
{
    // A request made without a device uses up the one attempt as well.
    g_plainPending[i] = false;
    if (!HasDevice())
        return;
    const PairSource& source = Source(static_cast<BuiltinPair>(i));
    Compile(&g_plain[i], Plain(source.vertex).c_str(), Plain(source.pixel).c_str(), source.inputs, false);
}

void CompileWhite()
{
    g_whitePending = false;
    if (!HasDevice())
        return;
    // Both halves get KZ_WHITE, since the pixel shader would otherwise read a v_colour that the
    // vertex shader no longer writes.
    const PairSource& source = Source(BuiltinPair::Textured);
    const char* white = "#define KZ_WHITE\n";
    Compile(&g_white, Plain(source.vertex, white).c_str(), Plain(source.pixel, white).c_str(), source.inputs,
            false);
}

// Turns Count, negative values and anything larger into -1, which the getters check before
// touching an array.
int32_t IndexOf(BuiltinPair pair)
{
    const int32_t index = static_cast<int32_t>(pair);
    return index >= 0 && index < static_cast<int32_t>(BuiltinPair::Count) ? index : -1;
}

} // namespace

void BuiltinShaders_Create()
{
    // Makes a repeated Create start clean: old programs and layouts go before the flags rise. With
    // no device the flags stay down and the getters compile nothing.
    BuiltinShaders_Release();
    if (!HasDevice())
        return;
    std::fill(std::begin(g_pending), std::end(g_pending), true);
    std::fill(std::begin(g_plainPending), std::end(g_plainPending), true);
    g_whitePending = true;
}

void BuiltinShaders_Release()
{
    // With the flags down, a getter called after this compiles nothing until the next Create.
    std::fill(std::begin(g_pending), std::end(g_pending), false);
    std::fill(std::begin(g_plainPending), std::end(g_plainPending), false);
    for (BuiltinShader& shader : g_shaders)
        Release(&shader);
    for (BuiltinShader& shader : g_plain)
        Release(&shader);
    g_whitePending = false;
    Release(&g_white);
}

// A valid pair gives a pointer even when its compile failed or Create has not run, so callers must
// check program for null. The two getters below answer null instead.
BuiltinShader* BuiltinShaders_Get(BuiltinPair pair)
{
    const int32_t index = IndexOf(pair);
    if (index < 0)
        return nullptr;
    if (g_pending[index])
        CompileFull(index);
    return &g_shaders[index];
}

BuiltinShader* BuiltinShaders_GetPlain(BuiltinPair pair)
{
    const int32_t index = IndexOf(pair);
    if (index < 0)
        return nullptr;
    if (g_plainPending[index])
        CompilePlain(index);
    // Null covers a failed compile and a missing Create alike, and the caller can then draw with
    // the full program.
    return g_plain[index].program ? &g_plain[index] : nullptr;
}

BuiltinShader* BuiltinShaders_GetWhiteTextured()
{
    if (g_whitePending)
        CompileWhite();
    return g_white.program ? &g_white : nullptr;
}

// Gives the full program's text, without the plain or white defines. It is static and must not be
// freed.
const char* BuiltinShaders_VertexSource(BuiltinPair pair)
{
    return Source(pair).vertex;
}

const char* BuiltinShaders_FragmentSource(BuiltinPair pair)
{
    return Source(pair).pixel;
}
