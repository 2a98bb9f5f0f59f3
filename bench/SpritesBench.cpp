// Sprites: N textured quads moving every frame into a 960x540 target, frames per
// second with glFinish after each frame. This program holds the raw-GL baseline
// (one buffer upload and one draw call a frame); the engine's drawing paths join as
// cases of their own, each reported as a ratio to the baseline of the same size. The
// fill-only cases say what llvmpipe fills with no other work; the whole runner's
// 32 x 32 cases also play without glFinish against the same case in love, the faster
// of its two programs (bench/peers/sprites_batch and sprites_draw). Only this process
// rasterizes on a fixed number of llvmpipe threads (BenchGL.cpp); the programs it
// starts use llvmpipe's default, as a player's do.
#include "BenchGL.h"
#include "BenchGame.h"
#include "BenchPeer.h"
#include "BenchReport.h"
#include "SwapProbe.h"
#include "GPUStateCache.h"
#include "GPUTexture.h"
#include "TextureStages.h"
#include "GraphicsDisplay.h"
#include "RenderBatchLink.h"
#include "StateManager.h"
#include "Surfaces.h"
#include "TargetStack.h"
#include "TextureEmitters.h"
#include "TexturePage.h"
#include "VertexBuffer.h"
#include "VertexFormat.h"
#include "BuiltinCall.h"
#include "CodeFunction.h"
#include "ScriptValue.h"
#include "VertexBuilder.h"
#include "ViewArea.h"
#include "ViewportClear.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 540;
constexpr double kMinSeconds = 1.0;
constexpr int kMinFrames = 20;

struct Vertex {
    float x, y, u, v;
    uint32_t colour;
};

const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 colour;
out vec2 v_uv;
out vec4 v_colour;
void main() {
    v_uv = uv;
    v_colour = colour;
    gl_Position = vec4(position.x / 480.0 - 1.0, 1.0 - position.y / 270.0, 0.0, 1.0);
}
)";

const char* const kFragmentShader = R"(#version 330 core
in vec2 v_uv;
in vec4 v_colour;
uniform sampler2D tex;
out vec4 result;
void main() { result = texture(tex, v_uv) * v_colour; }
)";

GLuint Compile(GLenum kind, const char* source)
{
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

struct RawGL {
    GLuint program = 0, vao = 0, buffer = 0, target = 0, fbo = 0;
    // A blue-first target (an unsized internal format with BGRA data is the only way
    // to ask Mesa for one): with no depth buffer, llvmpipe's rectangle path applies.
    bool bgra = false;

    void Start()
    {
        program = glCreateProgram();
        const GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader);
        const GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(8));
        glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(16));
        for (GLuint i = 0; i < 3; ++i)
            glEnableVertexAttribArray(i);
        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_2D, target);
        if (bgra)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        else
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        glViewport(0, 0, kWidth, kHeight);
        glDisable(GL_SCISSOR_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }

    void Stop()
    {
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &target);
        glDeleteBuffers(1, &buffer);
        glDeleteVertexArrays(1, &vao);
        glDeleteProgram(program);
    }
};

GLuint MakeSpriteTexture(int side)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            pixels[static_cast<size_t>(y) * side + x] = ((x ^ y) & 1) ? 0xFF20C0F0u : 0x80F04020u;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    return texture;
}

// Positions move every frame: each sprite circles its own start point.
void WriteQuads(std::vector<Vertex>& vertices, int count, int side, int frame)
{
    vertices.resize(static_cast<size_t>(count) * 6);
    Vertex* v = vertices.data();
    for (int i = 0; i < count; ++i, v += 6) {
        const float phase = static_cast<float>(frame) * 0.05f + static_cast<float>(i);
        const float x = static_cast<float>((i * 37) % (kWidth - side)) + 8.0f * std::cos(phase);
        const float y = static_cast<float>((i * 91) % (kHeight - side)) + 8.0f * std::sin(phase);
        const float s = static_cast<float>(side);
        const Vertex a{x, y, 0, 0, 0xFFFFFFFFu}, b{x + s, y, 1, 0, 0xFFFFFFFFu};
        const Vertex c{x + s, y + s, 1, 1, 0xFFFFFFFFu}, d{x, y + s, 0, 1, 0xFFFFFFFFu};
        v[0] = a;
        v[1] = b;
        v[2] = c;
        v[3] = a;
        v[4] = c;
        v[5] = d;
    }
}

double RawGLFramesPerSecond(RawGL& gl, int count, int side)
{
    const GLuint texture = MakeSpriteTexture(side);
    std::vector<Vertex> vertices;
    glUseProgram(gl.program);
    glBindVertexArray(gl.vao);
    glBindBuffer(GL_ARRAY_BUFFER, gl.buffer);
    glBindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
    glBindTexture(GL_TEXTURE_2D, texture);
    const auto size = static_cast<GLsizeiptr>(sizeof(Vertex) * static_cast<size_t>(count) * 6);
    int frames = 0;
    const double start = Bench_Seconds();
    double now = start;
    while (frames < kMinFrames || now - start < kMinSeconds) {
        WriteQuads(vertices, count, side, frames);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBufferData(GL_ARRAY_BUFFER, size, nullptr, GL_STREAM_DRAW); // orphan
        glBufferSubData(GL_ARRAY_BUFFER, 0, size, vertices.data());
        glDrawArrays(GL_TRIANGLES, 0, count * 6);
        glFinish();
        ++frames;
        now = Bench_Seconds();
    }
    glDeleteTextures(1, &texture);
    return frames / (now - start);
}

// What llvmpipe fills here with nothing else to do: the quads of frame 0 uploaded once,
// each frame only a clear and one draw of the baseline's shader, flushed but not
// finished (the rasterizer works on one frame while the next is given), timed until
// the last frame is finished.
// Indexed: each quad as its 4 corners and 6 indices (the same triangles, in the same
// order and winding), which leaves llvmpipe's calling thread a third fewer vertices.
// Rects: indexed, into a blue-first target, in draws of at most kRectQuads quads that
// lie inside the target. llvmpipe takes two triangles as one rectangle (no edge tests)
// only for a blue-first colour buffer with nothing attached as depth, and only within a
// piece of a draw that holds whole quads (its draw module cuts an indexed draw into
// pieces of 1,023 indices) none of which crosses the viewport's edge (such a piece goes
// through the clipping stages as triangles); a quad that crosses is drawn on its own.
constexpr int kRectQuads = 170;

struct FillPart {
    int first, count;
};

// The parts of the rects case, in the quads' order: runs of quads inside the target,
// each quad that crosses its edge alone.
std::vector<FillPart> RectParts(const std::vector<Vertex>& corners, int count)
{
    std::vector<FillPart> parts;
    auto inside = [&](int q) {
        const Vertex& a = corners[static_cast<size_t>(q) * 4];
        const Vertex& c = corners[static_cast<size_t>(q) * 4 + 2];
        return std::min(a.x, c.x) >= 0 && std::max(a.x, c.x) <= kWidth && std::min(a.y, c.y) >= 0 &&
               std::max(a.y, c.y) <= kHeight;
    };
    for (int q = 0; q < count; ++q) {
        if (!inside(q))
            parts.push_back({q, 1});
        else if (parts.empty() || parts.back().count >= kRectQuads || !inside(parts.back().first))
            parts.push_back({q, 1});
        else
            ++parts.back().count;
    }
    return parts;
}

void DrawFill(int count, bool indexed, const std::vector<FillPart>* rects)
{
    if (rects) {
        // Each part's four corners a quad through the same 16-bit indices.
        for (const FillPart& part : *rects) {
            const auto at = static_cast<uintptr_t>(part.first) * 4 * sizeof(Vertex);
            glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(at));
            glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(at + 8));
            glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(at + 16));
            glDrawElements(GL_TRIANGLES, part.count * 6, GL_UNSIGNED_SHORT, nullptr);
        }
    } else if (indexed) {
        glDrawElements(GL_TRIANGLES, count * 6, GL_UNSIGNED_INT, nullptr);
    } else {
        glDrawArrays(GL_TRIANGLES, 0, count * 6);
    }
}

double FillFramesPerSecond(RawGL& gl, int count, int side, bool indexed, bool rects = false)
{
    const GLuint texture = MakeSpriteTexture(side);
    std::vector<Vertex> vertices;
    WriteQuads(vertices, count, side, 0);
    GLuint indexBuffer = 0;
    std::vector<FillPart> parts;
    if (indexed) {
        std::vector<Vertex> corners(static_cast<size_t>(count) * 4);
        std::vector<uint32_t> indices(static_cast<size_t>(count) * 6);
        std::vector<uint16_t> shared(static_cast<size_t>(kRectQuads) * 6);
        for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
            const Vertex* v = &vertices[i * 6];
            corners[i * 4] = v[0];
            corners[i * 4 + 1] = v[1];
            corners[i * 4 + 2] = v[2];
            corners[i * 4 + 3] = v[5];
            const auto k = static_cast<uint32_t>(i * 4);
            const uint32_t quad[6] = {k, k + 1, k + 2, k, k + 2, k + 3};
            std::memcpy(&indices[i * 6], quad, sizeof quad);
            if (i < static_cast<size_t>(kRectQuads))
                for (int j = 0; j < 6; ++j)
                    shared[i * 6 + static_cast<size_t>(j)] = static_cast<uint16_t>(quad[j]);
        }
        vertices.swap(corners);
        if (rects)
            parts = RectParts(vertices, count);
        glBindVertexArray(gl.vao);
        glGenBuffers(1, &indexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        if (rects)
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(uint16_t) * shared.size()),
                         shared.data(), GL_STATIC_DRAW);
        else
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(uint32_t) * indices.size()),
                         indices.data(), GL_STATIC_DRAW);
    }
    glUseProgram(gl.program);
    glBindVertexArray(gl.vao);
    glBindBuffer(GL_ARRAY_BUFFER, gl.buffer);
    glBindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(Vertex) * vertices.size()), vertices.data(),
                 GL_STATIC_DRAW);
    // One frame untimed: llvmpipe compiles its variants for a new target format at the
    // first draw, which would otherwise count against the first case of each format.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    DrawFill(count, indexed, rects ? &parts : nullptr);
    glFinish();
    int frames = 0;
    const double start = Bench_Seconds();
    double now = start;
    while (frames < kMinFrames || now - start < kMinSeconds) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        DrawFill(count, indexed, rects ? &parts : nullptr);
        glFlush();
        ++frames;
        now = Bench_Seconds();
    }
    glFinish();
    now = Bench_Seconds();
    if (indexBuffer) {
        glBindVertexArray(gl.vao);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glDeleteBuffers(1, &indexBuffer);
    }
    glDeleteTextures(1, &texture);
    return frames / (now - start);
}

// The engine's path: the same quads reserved in the vertex batch as 24-byte vertices
// and drawn by the built-in textured shader into a render target.
double EngineFramesPerSecond(GLDevice& device, int count, int side, int blendSwitchEvery)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            pixels[static_cast<size_t>(y) * side + x] = ((x ^ y) & 1) ? 0xFF20C0F0u : 0x80F04020u;
    (void)device;
    GPUTextureReport report;
    GPUTexture* texture =
        GPUTexture_CreateFromPixels(reinterpret_cast<const uint8_t*>(pixels.data()), side, side, &report);
    GPUTexture* target = GPUTexture_CreateEmpty(kWidth, kHeight, 0, kTexCreateRenderTarget, kTexFormatRGBA8);
    VertexBuilder_SetTextureBinder(&GR_D3D_SetTexture);
    GR_D3D_SetColourTarget(0, target);
    GR_D3D_SetViewport(0, 0, kWidth, kHeight);
    GR_SetViewArea(0, 0, kWidth, kHeight, 0);
    GR_SetTextureInterpolation(false);
    GR_SetZTestEnable(false);
    GR_SetBlendMode(0);
    std::vector<Vertex> quads;
    int frames = 0;
    const double start = Bench_Seconds();
    double now = start;
    while (frames < kMinFrames || now - start < kMinSeconds) {
        WriteQuads(quads, count, side, frames);
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, kClearColour);
        const Vertex* q = quads.data();
        for (int i = 0; i < count; ++i, q += 6) {
            if (blendSwitchEvery > 0 && i % blendSwitchEvery == 0)
                GR_SetBlendMode((i / blendSwitchEvery) % 2 == 0 ? 0 : 1);
            auto* v = static_cast<VertexTextured*>(
                VertexBuilder_AllocVerts(kPrimTriangleList, texture, 24, 6));
            for (int k = 0; k < 6; ++k)
                v[k] = {q[k].u, q[k].v, q[k].colour, q[k].x, q[k].y, 0.0f};
        }
        VertexBuilder_Flush();
        VertexBuilder_BeginFrame();
        glFinish();
        ++frames;
        now = Bench_Seconds();
    }
    GR_D3D_SetColourTarget(0, nullptr);
    GR_D3D_UnbindAllTextures();
    VertexBuilder_SetTextureBinder(nullptr);
    GPUTexture_Destroy(target);
    GPUTexture_Destroy(texture);
    return frames / (now - start);
}

// A script's frozen vertex buffer: the quads written once in a position, colour and
// texture-coordinate format and frozen; each frame is one vertex_submit.
double FrozenFramesPerSecond(int count, int side)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            pixels[static_cast<size_t>(y) * side + x] = ((x ^ y) & 1) ? 0xFF20C0F0u : 0x80F04020u;
    const int32_t page = GR_Texture_CreateFromPixels(side, side, reinterpret_cast<const uint8_t*>(pixels.data()),
                                                     pixels.size() * 4);
    auto* format = new VertexFormat;
    format->AddElement(kVertexTypeFloat2, kUsagePosition, 1);
    format->AddElement(kVertexTypeColour, kUsageColour, 2);
    format->AddElement(kVertexTypeFloat2, kUsageTexCoord, 4);
    const uint32_t formatId = VertexFormat_Register(format);
    std::vector<Vertex> quads;
    WriteQuads(quads, count, side, 0);
    const int32_t handle = VertexBuffer_Create(quads.size() * 20);
    VertexBuffer* vb = VertexBuffer_Get(handle);
    for (size_t i = 0; i < quads.size(); ++i) {
        uint8_t* at = vb->data + i * 20;
        std::memcpy(at, &quads[i].x, 8);
        std::memcpy(at + 8, &quads[i].colour, 4);
        std::memcpy(at + 12, &quads[i].u, 8);
    }
    vb->writePosition = quads.size() * 20;
    vb->vertexCount = static_cast<int32_t>(quads.size());
    vb->submitFormat = formatId;
    vb->Freeze();
    Code_Function_Free();
    RegisterVertexBufferBuiltins();
    int32_t submit = -1;
    Code_Function_Find("vertex_submit", &submit);
    ScriptValue args[3] = {};
    SetReal(&args[0], handle);
    SetReal(&args[1], kPrimTriangleList);
    SetReal(&args[2], page);
    ScriptValue* pointers[3] = {&args[0], &args[1], &args[2]};
    ScriptValue result{};
    const int32_t target = GR_Texture_CreateEmpty(kWidth, kHeight, true, false, 0);
    VertexBuilder_SetTextureBinder(&GR_D3D_SetTexture);
    GR_D3D_PushTargets();
    GR_D3D_SetColourTarget(0, GR_Texture_GetTexture(target));
    GR_D3D_SetViewport(0, 0, kWidth, kHeight);
    GR_SetViewArea(0, 0, kWidth, kHeight, 0);
    GR_SetTextureInterpolation(false);
    GR_SetZTestEnable(false);
    GR_SetBlendMode(0);
    int frames = 0;
    const double start = Bench_Seconds();
    double now = start;
    while (frames < kMinFrames || now - start < kMinSeconds) {
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, kClearColour);
        CallBuiltinByIndex(nullptr, nullptr, &result, 3, submit, pointers);
        VertexBuilder_Flush();
        VertexBuilder_BeginFrame();
        glFinish();
        ++frames;
        now = Bench_Seconds();
    }
    GR_D3D_PopTargets();
    GR_D3D_UnbindAllTextures();
    VertexBuffer_FreeAll();
    VertexFormat_Delete(formatId);
    Code_Function_Free();
    GR_Texture_Free(target);
    GR_Texture_Free(page);
    VertexBuilder_SetTextureBinder(nullptr);
    return frames / (now - start);
}

// Where sprite i is in a frame: each circles its own start point in a width x height area.
void SpritePosition(int i, int frame, int side, int width, int height, float* x, float* y)
{
    const float phase = static_cast<float>(frame) * 0.05f + static_cast<float>(i);
    *x = static_cast<float>((i * 37) % (width - side)) + 8.0f * std::cos(phase);
    *y = static_cast<float>((i * 91) % (height - side)) + 8.0f * std::sin(phase);
}

struct EnginePage {
    int32_t page = -1;
    TPageEntry entry{};
};

EnginePage MakeEnginePage(int side)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            pixels[static_cast<size_t>(y) * side + x] = ((x ^ y) & 1) ? 0xFF20C0F0u : 0x80F04020u;
    EnginePage made;
    made.page = GR_Texture_CreateFromPixels(side, side, reinterpret_cast<const uint8_t*>(pixels.data()),
                                            pixels.size() * 4);
    const auto s = static_cast<int16_t>(side);
    made.entry = TPageEntry{0, 0, s, s, 0, 0, s, s, s, s, static_cast<int16_t>(made.page)};
    return made;
}

// Draws count sprites of the page entry through the emitters (and, with a surface,
// into it first, then the surface stretched over the target); frames per second.
double EmitterFramesPerSecond(int count, int side, bool pipeline)
{
    constexpr int kSurfaceWidth = 256, kSurfaceHeight = 144;
    RenderBatchLink.flush = &VertexBuilder_Flush;
    RenderBatchLink.forgetTexture = &VertexBuilder_ForgetTexture;
    VertexBuilder_SetTextureBinder(&GR_D3D_SetTexture);
    EnginePage sprite = MakeEnginePage(side);
    const int32_t target = GR_Texture_CreateEmpty(kWidth, kHeight, true, false, 0);
    const int32_t surface = pipeline ? Surface_Create(kSurfaceWidth, kSurfaceHeight, -1) : -1;
    GR_D3D_PushTargets();
    GR_D3D_SetColourTarget(0, GR_Texture_GetTexture(target));
    GR_D3D_SetViewport(0, 0, kWidth, kHeight);
    GR_SetViewArea(0, 0, kWidth, kHeight, 0);
    GR_SetTextureInterpolation(false);
    GR_SetZTestEnable(false);
    GR_SetBlendMode(0);
    const int areaWidth = pipeline ? kSurfaceWidth : kWidth, areaHeight = pipeline ? kSurfaceHeight : kHeight;
    int frames = 0;
    const double start = Bench_Seconds();
    double now = start;
    while (frames < kMinFrames || now - start < kMinSeconds) {
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, kClearColour);
        if (pipeline) {
            Surface_SetTarget(0, surface);
            GR_D3D_Clear(0xFF402010u, 1.0f, 0, kClearColour);
        }
        for (int i = 0; i < count; ++i) {
            float x = 0, y = 0;
            SpritePosition(i, frames, side, areaWidth, areaHeight, &x, &y);
            GR_Texture_DrawEntryExt(&sprite.entry, 0, 0, x, y, 1, 1, 0, 0xFFFFFF, 1.0f);
        }
        if (pipeline) {
            Surface_ResetTarget();
            Surface_DrawStretched(surface, 0, 0, kWidth, kHeight, 0xFFFFFF, 1.0f);
        }
        VertexBuilder_Flush();
        VertexBuilder_BeginFrame();
        glFinish();
        ++frames;
        now = Bench_Seconds();
    }
    GR_D3D_PopTargets();
    if (pipeline)
        Surface_Free(surface, true);
    GR_D3D_UnbindAllTextures();
    GR_Texture_Free(target);
    GR_Texture_Free(sprite.page);
    VertexBuilder_SetTextureBinder(nullptr);
    RenderBatchLink = {};
    return frames / (now - start);
}

// The same case in one of the peer's two programs (bench/peers/sprites_batch: one
// SpriteBatch set anew each frame; sprites_draw: one draw call a sprite), frames counted
// at its present: its frames per second, or a negative number.
double PeerFramesPerSecond(const std::string& love, const char* program, int count, const char* image)
{
    auto setting = [](const char* name, const char* fallback) {
        const char* text = std::getenv(name);
        return std::string(text && *text ? text : fallback);
    };
    // The benchmark game's own defaults (bench/game/BenchGame.cpp).
    return Peer_Play(love, program,
                     {std::to_string(count), setting("BENCH_WARMUP", "2"), setting("BENCH_SECONDS", "10"),
                      (std::filesystem::path(BENCH_CONTENT_DIR) / image).string()});
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Rounds of the runner against the peer: BENCH_ROUNDS (3 by default), each the runner,
// then the two peer programs, so that a change in the machine's load falls on all three.
int Rounds()
{
    const char* text = std::getenv("BENCH_ROUNDS");
    const int rounds = text && *text ? std::atoi(text) : 3;
    return std::max(rounds, 1);
}

// The whole runner: a packed game whose movers step in compiled code and are drawn
// by the room's draw pass, against the raw-GL baseline of the same size. The 32 x 32
// cases play again without glFinish, frames counted at the present as a game's are,
// in real windows, in alternating rounds with the peer's two programs; each prints its
// median and the runner's is compared with the faster program's.
bool RunnerCases(const std::map<std::string, double>& rawFps)
{
    char pattern[] = "/tmp/bench_spritesXXXXXX";
    if (!mkdtemp(pattern))
        return false;
    const std::filesystem::path dir = pattern;
    // The disc's corners are transparent, as most game sprites' are.
    struct Case {
        const char* name;
        int count, side;
        bool scaled;
        bool disc = false;
    } const cases[] = {{"runner_1000_32x32", 1000, 32, false},
                       {"runner_1000_32x32_disc", 1000, 32, false, true},
                       {"runner_10000_32x32", 10000, 32, false},
                       {"runner_50000_32x32", 50000, 32, false},
                       {"runner_pipeline_10000_8x8", 10000, 8, true}};
    bool sound = true;
    const std::string love = Peer_Love();
    const int rounds = Rounds();
    for (const Case& c : cases) {
        BenchRoom room;
        room.sprite = c.disc ? 2 : c.side == 8 ? 1 : 0;
        room.scaled = c.scaled;
        if (c.scaled) {
            room.width = 256;
            room.height = 144;
        }
        BenchGame_PlaceMovers(&room, c.count, c.side);
        const std::string size = std::to_string(c.count) + "_" + std::to_string(c.side) + "x" + std::to_string(c.side) +
                                 (c.disc ? "_disc" : "");
        const char* image = c.disc ? "disc32.png" : "square32.png";
        if (const auto baseline = rawFps.find(size); baseline != rawFps.end()) {
            setenv("BENCH_FINISH", "1", 1);
            const double fps = BenchGame_Play(dir / c.name, room);
            if (fps < 0) {
                sound = false;
                continue;
            }
            Bench_Report("sprites", (std::string(c.name) + " (target >= 0.9)").c_str(), fps, "fps",
                         fps / baseline->second);
        }
        if (c.scaled)
            continue;
        if (love.empty()) {
            Peer_Skip("sprites", size.c_str(), "love is not installed");
            continue;
        }
        std::vector<double> runner, batch, draw;
        // A player's frames go to a window: both programs draw into real windows on the
        // display (BENCH_WINDOWLESS=1 keeps the windowless driver, to compare).
        const char* display = std::getenv("DISPLAY");
        const char* windowless = std::getenv("BENCH_WINDOWLESS");
        const bool windowed = display && *display && !(windowless && std::atoi(windowless) != 0);
        if (windowed)
            unsetenv("SDL_VIDEODRIVER");
        for (int round = 0; round < rounds && sound; ++round) {
            setenv("BENCH_FINISH", "0", 1);
            const double unfinished = BenchGame_Play(dir / c.name, room);
            unsetenv("BENCH_FINISH");
            const double batched = PeerFramesPerSecond(love, "sprites_batch", c.count, image);
            const double drawn = PeerFramesPerSecond(love, "sprites_draw", c.count, image);
            if (unfinished < 0 || batched <= 0 || drawn <= 0) {
                sound = false;
                break;
            }
            std::fprintf(stderr, "sprites %s round %d (%s): runner %.4g, love batch %.4g, love draw %.4g fps\n",
                         size.c_str(), round + 1, windowed ? "windows" : "windowless", unfinished, batched, drawn);
            runner.push_back(unfinished);
            batch.push_back(batched);
            draw.push_back(drawn);
        }
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        if (!sound)
            continue;
        const double runnerFps = Median(runner), batchFps = Median(batch), drawFps = Median(draw);
        const double best = std::max(batchFps, drawFps);
        Bench_Report("sprites", ("love_batch_" + size).c_str(), batchFps, "fps", batchFps / best);
        Bench_Report("sprites", ("love_draw_" + size).c_str(), drawFps, "fps", drawFps / best);
        Peer_Report("sprites", size.c_str(), runnerFps, "fps", runnerFps / best);
    }
    // BENCH_KEEP keeps the packed games for a profiler.
    if (std::getenv("BENCH_KEEP"))
        std::fprintf(stderr, "sprites: packed games kept in %s\n", dir.c_str());
    else
        std::filesystem::remove_all(dir);
    return sound;
}

// Sprindle idle in its menu against a LÖVE program drawing the same (bench/peers/
// idle_menu), both in a real window at 60 frames a second: the processor time of the
// whole program over 10 s of frames after the menu has settled, in alternating rounds.
// The ratio is LÖVE's time over Sprindle's (above 1 Sprindle spends less).
struct IdleFigures {
    double cpu = -1; // processor seconds per 10 s of play
    double fps = 0;
};

IdleFigures IdlePlay(const std::vector<std::string>& args)
{
    // The intro scrolls for about 2.5 s and its sound plays out: the menu rests by 6 s.
    constexpr int kSettle = 360, kMeasured = 600;
    const ProbeRun run = Probe_Run(args, kSettle + kMeasured + 1, "/tmp/bench_idle_menu_probe.txt");
    IdleFigures figures;
    if (static_cast<int>(run.swaps.size()) < kSettle + kMeasured + 1) {
        std::fprintf(stderr, "idle menu: %s presented %zu frames (exit %d)\n", args[0].c_str(), run.swaps.size(),
                     run.code);
        return figures;
    }
    const double wall = run.swaps[kSettle + kMeasured] - run.swaps[kSettle];
    figures.cpu = (run.cpu[kSettle + kMeasured] - run.cpu[kSettle]) * 10.0 / wall;
    figures.fps = kMeasured / wall;
    return figures;
}

bool IdleMenuCase()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        Peer_Skip("sprites", "idle-menu", "no display: run it with make bench");
        return true;
    }
    const std::string love = Peer_Love();
    if (love.empty()) {
        Peer_Skip("sprites", "idle-menu", "love is not installed");
        return true;
    }
    // Real windows on the display, not the windowless driver the other cases use.
    unsetenv("SDL_VIDEODRIVER");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    char home[] = "/tmp/bench_idle_homeXXXXXX";
    const bool madeHome = mkdtemp(home) != nullptr;
    if (madeHome)
        setenv("XDG_DATA_HOME", home, 1); // no save of an earlier run changes the menu
    std::vector<double> runner, peer, runnerFps, peerFps;
    bool sound = true;
    for (int round = 0; round < Rounds() && sound; ++round) {
        const IdleFigures r = IdlePlay({SPRINDLE_PATH});
        const IdleFigures l = IdlePlay({love, (std::filesystem::path(BENCH_PEERS_DIR) / "idle_menu").string()});
        if (r.cpu < 0 || l.cpu <= 0) {
            sound = false;
            break;
        }
        std::fprintf(stderr, "sprites idle menu round %d: sprindle %.3g s at %.4g fps, love %.3g s at %.4g fps\n",
                     round + 1, r.cpu, r.fps, l.cpu, l.fps);
        runner.push_back(r.cpu);
        peer.push_back(l.cpu);
        runnerFps.push_back(r.fps);
        peerFps.push_back(l.fps);
    }
    if (madeHome)
        std::filesystem::remove_all(home);
    unsetenv("XDG_DATA_HOME");
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (!sound)
        return false;
    const double sprindleCpu = Median(runner), loveCpu = Median(peer);
    Bench_Report("sprites", "idle_menu_sprindle_fps", Median(runnerFps), "fps", Median(runnerFps) / 60);
    Bench_Report("sprites", "idle_menu_love_fps", Median(peerFps), "fps", Median(peerFps) / 60);
    Bench_Report("sprites", "love_idle_menu_cpu", loveCpu, "s per 10 s", 1.0);
    Peer_Report("sprites", "idle-menu", sprindleCpu, "s per 10 s", loveCpu / sprindleCpu);
    return true;
}

} // namespace

int main()
{
    // The in-process cases draw without a window; the runner against LÖVE and the idle
    // menu use the display the run was started on.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // BENCH_PART runs one part: "idle" (the idle menu) or "peers" (the runner's cases
    // against LÖVE, without the in-process baselines).
    const char* partSetting = std::getenv("BENCH_PART");
    const std::string part = partSetting ? partSetting : "";
    const bool idleSound = part.empty() || part == "idle" ? IdleMenuCase() : true;
    if (part == "idle")
        return idleSound ? 0 : 1;
    if (part == "peers")
        return RunnerCases({}) && idleSound ? 0 : 1;
    GLDevice device;
    if (!BenchGL_Start(&device))
        return 1;
    GR_SetGPUDevice(&device);
    if (!GR_D3D_Init(nullptr, kWidth, kHeight, 0))
        return 1;
    RawGL gl;
    std::map<std::string, double> rawFps;
    for (int side : {8, 32}) {
        for (int count : {1000, 10000, 50000}) {
            gl.Start();
            const double fps = RawGLFramesPerSecond(gl, count, side);
            gl.Stop();
            const std::string size = std::to_string(count) + "_" + std::to_string(side) + "x" + std::to_string(side);
            rawFps[size] = fps;
            Bench_Report("sprites", ("raw_gl_" + size).c_str(), fps, "fps", 1.0);
            if (side == 32) {
                gl.Start();
                const double fill = FillFramesPerSecond(gl, count, side, false);
                gl.Stop();
                Bench_Report("sprites", ("fill_only_" + size).c_str(), fill, "fps", fill / fps);
                gl.Start();
                const double indexedFill = FillFramesPerSecond(gl, count, side, true);
                gl.Stop();
                Bench_Report("sprites", ("fill_only_indexed_" + size).c_str(), indexedFill, "fps",
                             indexedFill / fps);
                gl.bgra = true;
                gl.Start();
                const double rectFill = FillFramesPerSecond(gl, count, side, true, true);
                gl.Stop();
                gl.bgra = false;
                Bench_Report("sprites", ("fill_only_rects_" + size).c_str(), rectFill, "fps", rectFill / fps);
            }
            // The raw case left its own state behind: the engine sends all of its own again.
            GR_D3D_ApplyTargets();
            StateManager::MarkDirty(0xFFFFFFFFu);
            const double engine = EngineFramesPerSecond(device, count, side, 0);
            Bench_Report("sprites", ("engine_" + size).c_str(), engine, "fps", engine / fps);
            const double switching = EngineFramesPerSecond(device, count, side, 100);
            Bench_Report("sprites", ("engine_blend_switch_100_" + size).c_str(), switching, "fps",
                         switching / fps);
            const double emitters = EmitterFramesPerSecond(count, side, false);
            Bench_Report("sprites", ("emitters_" + size).c_str(), emitters, "fps", emitters / fps);
            const double frozen = FrozenFramesPerSecond(count, side);
            Bench_Report("sprites", ("frozen_vertex_buffer_" + size).c_str(), frozen, "fps", frozen / fps);
            if (side == 8 && count == 10000) {
                // Sprindle's: 8 x 8 sprites into a 256 x 144 surface, drawn scaled to 960 x 540.
                const double pipeline = EmitterFramesPerSecond(count, side, true);
                Bench_Report("sprites", "pipeline", pipeline, "fps", pipeline / fps);
            }
        }
    }
    GR_D3D_Shutdown();
    GR_SetGPUDevice(nullptr);
    BenchGL_Stop(&device);
    return RunnerCases(rawFps) && idleSound ? 0 : 1;
}
