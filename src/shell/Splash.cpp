// The start-up splash.
#include "Splash.h"

#include "CommandLine.h"

#include "FileAreas.h"
#include "GPUStateCache.h"
#include "GPUTexture.h"
#include "GraphicsDisplay.h"
#include "GraphicsPresent.h"
#include "Matrix44.h"
#include "MemoryManager.h"
#include "Primitives.h"
#include "RunnerHooks.h"
#include "Timing.h"
#include "TransformState.h"
#include "VertexBuilder.h"

namespace {

constexpr char kSplashFile[] = "splash.png";
constexpr int32_t kSplashFrames = 5;
// The waits fall between frames, so five frames take four on the first showing: 4 x 500000 =
// 2000000, the header's two seconds counted in microseconds.
constexpr int64_t kFrameWait = 500000;

// When tried is set but texture is null, loading has failed and is not attempted again until
// Release.
struct SplashState {
    uint8_t* bytes = nullptr;
    GPUTexture* texture = nullptr;
    bool tried = false;
    int32_t framesDrawn = 0; // never reset
};

SplashState g_splash;

// A texture made from the bytes owns them and frees them with itself.
void Release()
{
    if (g_splash.texture)
        GPUTexture_Destroy(g_splash.texture);
    else
        MEM_FREE(g_splash.bytes);
    g_splash.texture = nullptr;
    g_splash.bytes = nullptr;
    g_splash.tried = false;
}

// Reads the file at most once between two releases and answers whether there is an image to draw.
// The size test keeps the cast to 32 bits from cutting the length.
bool Load()
{
    if (!g_splash.tried) {
        g_splash.tried = true;
        int64_t size = 0;
        g_splash.bytes = LoadSave_ReadBundleFile(kSplashFile, &size);
        if (g_splash.bytes && size > 0 && size <= UINT32_MAX) {
            GPUTextureReport report;
            g_splash.texture = GPUTexture_Create(g_splash.bytes, static_cast<uint32_t>(size), &report, 0, false);
        }
    }
    // DrawFitted divides by the image's height, so an empty image must not get through.
    return g_splash.texture && g_splash.texture->width > 0 && g_splash.texture->height > 0;
}

// The image fitted inside the back buffer by aspect ratio, in window pixels.
void DrawFitted(float width, float height)
{
    const float a = static_cast<float>(g_splash.texture->width) / static_cast<float>(g_splash.texture->height);
    const float b = width / height;
    float left = 0.0f, top = 0.0f, right = 1.0f, bottom = 1.0f;
    // A window wider than the image gets bars at the sides. For a 4:3 image on 1920x1080, a / b is
    // 0.75, so left is 0.125 and right 0.875: pixels 240 to 1680.
    if (b > a) {
        left = (1.0f - a / b) / 2.0f;
        right = 1.0f - left;
    } else if (a > b) {
        top = (1.0f - b / a) / 2.0f;
        bottom = 1.0f - top;
    }
    Matrix44 projection;
    // The negative height turns the y axis so that y grows downwards; the view then moves the
    // window's centre to the origin and the quad to depth 16001, inside the 1 to 32000 range.
    Matrix_BuildOrtho(&projection, width, -height, 1.0f, 32000.0f);
    Matrix44 view;
    Matrix_Identity(&view);
    view.m[12] = -width / 2.0f;
    view.m[13] = -height / 2.0f;
    view.m[14] = 16000.0f;
    GR_SetMatrices(nullptr, &view, &projection);
    auto* v = static_cast<VertexTextured*>(
        VertexBuilder_AllocVerts(kPrimTriangleFan, g_splash.texture, kVertexFormatTextured, 4));
    if (!v)
        return;
    const uint32_t white = 0xFFFFFFFFu;
    v[0] = {0.0f, 0.0f, white, left * width, top * height, 1.0f};
    v[1] = {1.0f, 0.0f, white, right * width, top * height, 1.0f};
    v[2] = {1.0f, 1.0f, white, right * width, bottom * height, 1.0f};
    v[3] = {0.0f, 1.0f, white, left * width, bottom * height, 1.0f};
}

} // namespace

void DrawSplashFrame(int32_t frame)
{
    if (frame < 0) {
        Release();
        return;
    }
    const float width = static_cast<float>(GraphicsDisplay.backBufferWidth);
    const float height = static_cast<float>(GraphicsDisplay.backBufferHeight);
    // The size tests prevent a division by zero. A frame without a usable image still waits and
    // counts.
    if (Load() && width > 0.0f && height > 0.0f)
        DrawFitted(width, height);
    // The wait comes before this frame is presented, so it holds the previous one on screen. As
    // the count is never reset, a second showing waits on its first frame too.
    if (g_splash.framesDrawn > 0)
        Timing_Sleep(kFrameWait);
    ++g_splash.framesDrawn;
}

void ShowSplash()
{
    if (RunnerHeadless || Shell.headlessNoSplash || !LoadSave_BundleFileExists(kSplashFile))
        return;
    // The setting is kept so that it can be put back after the loop, because the splash always
    // scales with smoothing.
    const bool interpolation = GraphicsDisplay.textureInterpolation;
    GR_SetTextureInterpolation(true);
    for (int32_t frame = 0; frame < kSplashFrames; ++frame) {
        Start_Frame();
        Draw_Clear(0xFF000000u);
        DrawSplashFrame(frame);
        End_Frame(true);
        // Handles window messages between frames, so the window keeps responding during the waits.
        ProcessMessages();
    }
    GR_SetTextureInterpolation(interpolation);
    DrawSplashFrame(-1);
}

int32_t Splash_FramesDrawn()
{
    return g_splash.framesDrawn;
}
