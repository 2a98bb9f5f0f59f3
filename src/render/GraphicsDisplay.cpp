// Device and swap-chain life: start-up, full screen and resizing, a lost device, exit.
#include "GraphicsDisplay.h"


#include "Console.h"
#include "GPUStateCache.h"
#include "GPUTexture.h"
#include "GraphicsPresent.h"
#include "GraphicsRecorder.h"
#include "NativeShader.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "StateManager.h"
#include "TargetStack.h"
#include "TextureStages.h"
#include "VertexBuffer.h"
#include "VertexBuilder.h"
#include "ViewArea.h"
#include "ViewportClear.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Creates, resizes, rebuilds and releases the GPU device and its swap chain, and keeps the
// process-wide display values in GraphicsDisplay. Start-up runs GR_D3D_Init, which goes through
// GR_D3D_InitDevice to make the device, then the swap chain, then the default textures and
// built-ins. Later size changes are left in the requested and saved sizes until GR_D3D_Resize
// turns them into a resize, and GR_D3D_RecreateDevice tears everything down and builds it again in
// start-up order. GR_SetGPUDevice has to install a layer first; without one the sizes and flags
// are still recorded, but no device or swap chain is made.
GraphicsDisplayState GraphicsDisplay;

namespace {

// Stays installed when the device is released, so a set pointer does not mean a device exists;
// GraphicsDisplay.device tells that.
GPUDevice* g_gpu = nullptr;

// The source lines the reports of this module name.
constexpr int32_t kLineCreateDevice = 230;
constexpr int32_t kLineResizeBuffers = 373;
constexpr int32_t kLineCreateSwapChain = 499;
constexpr int32_t kLineGetBuffer = 528;
// Both tables are indexed by bit - 1, so entry 0 belongs to bit 1.
constexpr int32_t kLineMultisampleColour[4] = {1187, 1189, 1191, 1193};
constexpr int32_t kLineMultisampleDepth[4] = {1197, 1199, 1201, 1203};

constexpr const char* kOccluded =
    "Couldn't set app to fullscreen as it's occluded by something. Will try again later...\n";

// Both parts are needed: the layer can be there while its device failed to be created or has been
// released.
bool HasDevice()
{
    return g_gpu && GraphicsDisplay.device;
}

// What the renderer made on the device, released before the device goes.
void ReleaseDeviceObjects()
{
    // Callers have to come here before they clear the device flag, or the objects below would be
    // skipped.
    if (!HasDevice())
        return;
    VertexBuilder_ReleaseAll();
    StateManager::ReleaseAll();
    NativeShader_ReleaseAllDevice();
    VertexBuffer_ReleaseAllGPU();
    GraphicsRecorder_ReleaseAllBuffers();
}

void ClearTarget()
{
    GR_D3D_Clear(0, 1.0f, 0, kClearColour | kClearDepth);
}

} // namespace

void GR_SetGPUDevice(GPUDevice* device)
{
    g_gpu = device;
}

GPUDevice* GR_GPU()
{
    return g_gpu;
}

// Works out the port size, creates the device and swap chain, then sets the default states. False
// comes back only for an unsupported colour depth, not for a device that could not be made.
bool GR_D3D_Init(void* window, int32_t width, int32_t height, uint32_t flags)
{
    GraphicsDisplayState& d = GraphicsDisplay;
    // The port and the swap chain fit the window as created (the shell keeps it
    // inside the screen); without a window yet, the game's size stands.
    int32_t clientWidth = 0, clientHeight = 0;
    if (g_gpu && g_gpu->HasDisplay())
        g_gpu->GetWindowClientSize(&clientWidth, &clientHeight);
    // The client size counts only when both sides are positive; otherwise both sides come from the
    // game, so the two sources are never mixed.
    d.windowWidth = clientWidth > 0 && clientHeight > 0 ? clientWidth : width;
    d.windowHeight = clientWidth > 0 && clientHeight > 0 ? clientHeight : height;
    // The smaller value is taken on each axis separately: a 1920x1080 game in a 1600x1200 client
    // area gets a 1600x1080 port.
    const int32_t portWidth = std::min(width, d.windowWidth);
    const int32_t portHeight = std::min(height, d.windowHeight);
    // A depth that cannot be read (no display) is no reason to stop.
    const int32_t depth = Display_GetColourDepth();
    if (depth != -1 && depth != 16 && depth != 32) {
        MessageBoxUTF8("This program requires 16-bit (High Color) or 32-bit (Full Color) mode. Please change this "
                       "in your display properties and run again.");
        return false;
    }
    const bool result = GR_D3D_InitDevice(window, portWidth, portHeight, flags);
    GR_InitPortSize(portWidth, portHeight);
    GPUStateCache::SetDefaults();
    GR_ResetRenderStates();
    ClearTarget();
    // In full screen the back buffer may have the desktop's size, so the viewport is taken from it
    // and not from the port.
    if (HasDevice()) {
        GR_D3D_SetViewport(0, 0, d.backBufferWidth, d.backBufferHeight);
    }
    return result;
}

// Returns true even when no device could be made; callers learn that from GraphicsDisplay.device.
// The steps depend on their order, since the swap chain, the texture size limit and the sample
// counts all read what GR_D3D_CreateDevice stored.
bool GR_D3D_InitDevice(void* window, int32_t width, int32_t height, uint32_t flags)
{
    GraphicsDisplayState& d = GraphicsDisplay;
    if (flags & kInitFullScreen) {
        // Kept so that GR_D3D_Resize can go back to this size when full screen is left; -1 means
        // no size is saved.
        d.savedWindowedWidth = width;
        d.savedWindowedHeight = height;
        d.fullScreenWanted = d.fullScreenAchieved = d.fullScreenMirror = true;
        int32_t screenWidth = 0, screenHeight = 0;
        if (g_gpu)
            g_gpu->GetDesktopSize(&screenWidth, &screenHeight);
        // An unknown desktop size leaves the size passed in as the full-screen size.
        if (screenWidth > 0 && screenHeight > 0) {
            width = screenWidth;
            height = screenHeight;
        }
        d.backBufferWidth = d.windowWidth = width;
        d.backBufferHeight = d.windowHeight = height;
    } else {
        d.fullScreenWanted = d.fullScreenAchieved = d.fullScreenMirror = false;
    }
    d.antiAliasLevel = 0;
    d.vsync = (flags & kInitVsync) != 0;

    GR_D3D_ForgetViewport();
    GR_D3D_CreateDevice();
    GR_D3D_CreateSwapChain(window, width, height, flags);

    // Reads the limit from the device information, so it has to follow GR_D3D_CreateDevice.
    GR_D3D_SetMaxTextureSize();
    GR_D3D_CreateDefaultTextures();
    // Every stage starts holding white: a draw without a texture before any other
    // binding samples white, not an empty unit.
    GR_D3D_UnbindAllTextures();
    VertexBuilder_CreateBuiltins();
    StateManager::MarkDirty(0xFFFFFFFFu);
    d.textureInterpolation = (flags & kInitInterpolate) != 0;
    d.keepAspect = (flags & kInitKeepAspect) != 0;

    // Sample counts usable for both colour and depth. A back end answers a count
    // without failing, so each check passes a success to the report.
    d.antiAliasMask = 0;
    // Bit n stands for 2 to the power n samples, so the loop covers 2, 4, 8 and 16, and
    // Display_Reset can test a sample count directly against the mask.
    for (int bit = 1; bit <= 4; ++bit) {
        GR_D3D_CheckResult(GPU_OK, "GR_D3D_Device->CheckMultisampleQualityLevels", __FILE__,
                           kLineMultisampleColour[bit - 1]);
        if (d.deviceInfo.colourSampleMask & (1u << bit))
            d.antiAliasMask |= 1u << bit;
    }
    // Depth can only take counts away. With colour mask 0x0E and depth mask 0x06, the first loop
    // gives 2 + 4 + 8 = 14 and this one clears 8, leaving 6.
    for (int bit = 1; bit <= 4; ++bit) {
        GR_D3D_CheckResult(GPU_OK, "GR_D3D_Device->CheckMultisampleQualityLevels", __FILE__,
                           kLineMultisampleDepth[bit - 1]);
        if (!(d.deviceInfo.depthSampleMask & (1u << bit)))
            d.antiAliasMask &= ~(1u << bit);
    }
    Runner.displayAACapability = static_cast<int32_t>(d.antiAliasMask);
    return true;
}

void GR_D3D_CreateDevice()
{
    GraphicsDisplayState& d = GraphicsDisplay;
    // Cleared before the attempt because GR_D3D_CheckResult stays silent while it is set, which
    // would hide a failure to create the new device.
    d.deviceLost = false;
    d.device = false;
    if (!g_gpu) {
        GR_D3D_CheckResult(GPU_E_FAIL, "", __FILE__, kLineCreateDevice);
        return;
    }
    GPUDeviceInfo info;
    const GPUResult result = g_gpu->CreateDevice(&info);
    GR_D3D_CheckResult(result, "", __FILE__, kLineCreateDevice);
    if (GPU_Failed(result))
        return;
    // Set only after success; on failure the flag stays false and deviceInfo keeps its previous
    // contents.
    d.device = true;
    d.deviceInfo = info;
    GR_D3D_ResetTargets();
    // The line names the interface and renderer really in use; no GPU, no line.
    if (info.driver != GPUDriverType::Null)
        DebugConsole->Output("%s: Using %s device\n", info.api, info.renderer);
}

// Creates the swap chain on the first call and resizes the existing one on later calls; the
// swapChain flag picks the branch. Either way it ends with the back buffer bound and cleared,
// unless there is no device.
void GR_D3D_CreateSwapChain(void* window, int32_t width, int32_t height, uint32_t flags)
{
    GraphicsDisplayState& d = GraphicsDisplay;
    // Recorded even without a device. GR_D3D_RecreateDevice hands the same window, size and flags
    // back to this function.
    d.window = window;
    d.initFlags = flags;
    d.swapChainWidth = d.backBufferWidth = width;
    d.swapChainHeight = d.backBufferHeight = height;
    if (!HasDevice())
        return;
    if (!d.swapChain) {
        GR_D3D_ResetTargets();
        g_gpu->GetDesktopSize(&d.displayWidth, &d.displayHeight);
        if (d.displayWidth <= 0 || d.displayHeight <= 0) {
            d.displayWidth = 640;
            d.displayHeight = 480;
        }
        const GPUResult result = g_gpu->CreateSwapChain(width, height, d.fullScreenWanted);
        GR_D3D_CheckResult(result, "pDXGIFactory->CreateSwapChain", __FILE__, kLineCreateSwapChain);
        // An occluded window clears only fullScreenAchieved. The wish stays in fullScreenWanted,
        // so a later pass through the resize branch asks for full screen again.
        if (d.fullScreenWanted && result == GPU_STATUS_OCCLUDED) {
            DebugConsole->Output("%s", kOccluded);
            d.fullScreenAchieved = false;
        } else {
            d.fullScreenAchieved = d.fullScreenWanted;
        }
        d.swapChain = !GPU_Failed(result);
        GR_D3D_CheckResult(d.swapChain ? GPU_OK : result, "g_SwapChain->GetBuffer", __FILE__, kLineGetBuffer);
    } else {
        DebugConsole->Output("Resizing swap chain...");
        d.resizing = true;
        GR_D3D_ResetTargets();
        // This result is overwritten: the buffers are resized once before the full-screen switch
        // and once after it, and only the second result is checked.
        GPUResult result = g_gpu->ResizeBuffers(width, height);
        if (d.fullScreenWanted) {
            const GPUResult state = g_gpu->SetFullscreenState(true);
            if (state == GPU_ERROR_NOT_CURRENTLY_AVAILABLE) {
                DebugConsole->Output("%s", kOccluded);
                d.fullScreenAchieved = false;
            } else {
                d.fullScreenAchieved = true;
            }
        } else {
            g_gpu->SetFullscreenState(false);
            d.fullScreenAchieved = false;
        }
        result = g_gpu->ResizeBuffers(width, height);
        d.resizing = false;
        if (result == GPU_ERROR_DEVICE_REMOVED) {
            // The rebuild clears swapChain and calls this function again, which then takes the
            // creating branch. That nested call does the binding and clearing below, so this one
            // stops here.
            GR_D3D_RecreateDevice();
            return;
        }
        GR_D3D_CheckResult(result, "", __FILE__, kLineResizeBuffers);
    }
    // Bind the back buffer alone and clear it to opaque black.
    GPUTextureObject* const none[4] = {};
    g_gpu->SetRenderTargets(none, nullptr);
    int32_t bufferWidth = 0, bufferHeight = 0;
    g_gpu->GetBackBufferSize(&bufferWidth, &bufferHeight);
    g_gpu->SetViewport(0, 0, bufferWidth, bufferHeight);
    g_gpu->ClearTargets(0xFF000000u, true, true, 1.0f, 0, nullptr);
    // Marks the size request as served. GR_D3D_Resize therefore has to read the requested size
    // before it calls this function, not after.
    d.requestedWidth = d.requestedHeight = -1;
}

// Replaces the device and all that was made on it. Objects go first, then the swap chain, then the
// device; the rebuild follows the order of start-up and uses the window, size and flags recorded
// by the last GR_D3D_CreateSwapChain.
void GR_D3D_RecreateDevice()
{
    GraphicsDisplayState& d = GraphicsDisplay;
    if (!g_gpu)
        return;
    GR_D3D_FreeDefaultTextures();
    ReleaseDeviceObjects();
    g_gpu->ReleaseSwapChain();
    // Without this GR_D3D_CreateSwapChain would try to resize a chain that is gone.
    d.swapChain = false;
    GR_D3D_ResetTargets();
    // Only the GPU objects go. The textures themselves stay, and SetupD3DTexture builds their
    // objects again when they are next used.
    GPUTexture_ReleaseAllGPU();
    g_gpu->ReleaseDevice();
    d.device = false;
    GR_D3D_CreateDevice();
    GR_D3D_CreateSwapChain(d.window, d.swapChainWidth, d.swapChainHeight, d.initFlags);
    GR_D3D_CreateDefaultTextures();
    GR_D3D_UnbindAllTextures();
    VertexBuilder_CreateBuiltins();
    NativeShader_RecreateAllDevice();
    StateManager::MarkDirty(0xFFFFFFFFu);
}

bool GR_D3D_Reset()
{
    GR_D3D_Resize();
    ClearTarget();
    if (Format2Game)
        GPUStateCache::FlushAll();
    else
        GR_ResetRenderStates();
    return true;
}

// Applies a pending size or full-screen change. The size is the requested one, else the windowed
// size saved at a full-screen start, else the present back buffer's. After a full-screen start of
// an 800x600 game on a 1920x1080 desktop, clearing fullScreenWanted turns the saved 800x600 into
// the request, and back buffer and window both take it.
bool GR_D3D_Resize()
{
    GraphicsDisplayState& d = GraphicsDisplay;
    GR_Present_EnableVsyncTiming();
    // Has to be read before fullScreenMirror is overwritten below, as the mirror still holds the
    // mode of the previous resize.
    const bool leavesFullScreen = d.fullScreenMirror && !d.fullScreenWanted;
    bool styleChanges = false;
    if (!d.fullScreenWanted && d.savedWindowedWidth != -1) {
        styleChanges = true;
        // An explicit request wins over the saved size, which is dropped in both cases so that it
        // is used once at most.
        if (d.requestedWidth == -1) {
            d.requestedWidth = d.savedWindowedWidth;
            d.requestedHeight = d.savedWindowedHeight;
        }
        d.savedWindowedWidth = d.savedWindowedHeight = -1;
    }
    const bool requested = d.requestedWidth != -1;
    const int32_t targetWidth = requested ? d.requestedWidth : d.backBufferWidth;
    const int32_t targetHeight = requested ? d.requestedHeight : d.backBufferHeight;
    // Compared before either branch changes the back buffer size; afterwards the difference could
    // no longer be seen.
    d.sizeUnchanged = targetWidth == d.backBufferWidth && targetHeight == d.backBufferHeight;

    if (d.fullScreenWanted) {
        d.fullScreenMirror = true;
        int32_t screenWidth = 0, screenHeight = 0;
        if (g_gpu)
            g_gpu->GetDesktopSize(&screenWidth, &screenHeight);
        // In full screen a request does not set the back buffer size; it is only noted as the last
        // windowed size.
        if (requested) {
            d.lastWindowedWidth = d.requestedWidth;
            d.lastWindowedHeight = d.requestedHeight;
        }
        if (screenWidth > 0 && screenHeight > 0) {
            d.backBufferWidth = d.windowWidth = screenWidth;
            d.backBufferHeight = d.windowHeight = screenHeight;
        }
        if (!d.sizeUnchanged)
            DebugConsole->Output("Resizing fullscreen window...");
        GR_D3D_CreateSwapChain(d.window, d.backBufferWidth, d.backBufferHeight, d.initFlags);
    } else {
        (void)styleChanges;
        d.fullScreenMirror = false;
        if (requested) {
            d.backBufferWidth = d.lastWindowedWidth = d.requestedWidth;
            d.backBufferHeight = d.lastWindowedHeight = d.requestedHeight;
            // Window size values are left alone when the back buffer already has the requested
            // size.
            if (!d.sizeUnchanged) {
                d.windowWidth = d.requestedWidth;
                d.windowHeight = d.requestedHeight;
            }
        }
        const bool changed = !d.sizeUnchanged;
        GR_D3D_CreateSwapChain(d.window, d.backBufferWidth, d.backBufferHeight, d.initFlags);
        // Back from full screen the window is given its size even when the back buffer
        // kept it: the window system may have put another one back (the screen's, noted
        // as the window's own while the window manager's full screen raced the game's).
        if (changed || leavesFullScreen) {
            DebugConsole->Output("Resizing window...");
            if (g_gpu)
                g_gpu->SetWindowClientSize(d.backBufferWidth, d.backBufferHeight, true);
        }
    }
    d.sizeUnchanged = false;
    GR_D3D_RecreateFrameTexture();
    ClearTarget();
    // Needed here too, because GR_D3D_CreateSwapChain returns before its own reset when there is
    // no device.
    d.requestedWidth = d.requestedHeight = -1;
    return true;
}

// Resizes only the window. The request stays pending, so a following GR_D3D_Resize still brings
// the buffers to the same size.
void GR_Window_Reposition()
{
    GraphicsDisplayState& d = GraphicsDisplay;
    if (d.fullScreenWanted || d.requestedWidth == -1 || !g_gpu)
        return;
    g_gpu->SetWindowClientSize(d.requestedWidth, d.requestedHeight, false);
}

// Releases what was made on the device before the swap chain and the device themselves. The layer
// stays installed in g_gpu.
void GR_D3D_Shutdown()
{
    GraphicsDisplayState& d = GraphicsDisplay;
    GR_D3D_FreeDefaultTextures();
    ReleaseDeviceObjects();
    VertexBuilder_FreeStaging();
    GPUTexture_ReleaseAllGPU();
    if (g_gpu) {
        g_gpu->ReleaseSwapChain();
        g_gpu->ReleaseDevice();
    }
    d.swapChain = false;
    d.device = false;
    GR_D3D_ResetTargets();
}

void GR_D3D_Finalise()
{
    GR_D3D_Shutdown();
}

bool GR_D3D_ShadersSupported()
{
    return true;
}

void GR_D3D_TexturesLoaded()
{
}

void GR_D3D_BeforeDialog()
{
}

// Reports a failed call once by message box or console. After a removed device it stays silent
// until GR_D3D_CreateDevice clears deviceLost, so the failures that follow from the removal add no
// reports.
void GR_D3D_CheckResult(GPUResult result, const char* call, const char* file, int32_t line)
{
    GraphicsDisplayState& d = GraphicsDisplay;
    if (!GPU_Failed(result) || d.deviceLost)
        return;
    const char* name = file ? file : "";
    const char* slash = std::strrchr(name, '/');
    const char* backslash = std::strrchr(name, '\\');
    const char* last = slash > backslash ? slash : backslash;
    // The separator stays in the name: "src/render/GraphicsDisplay.cpp" becomes
    // "/GraphicsDisplay.cpp".
    if (last)
        name = last;
    char text[1024];
    int length = std::snprintf(text, sizeof text, "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s",
                               result, call ? call : "", line, name);
    // snprintf returns the length it wanted, which can exceed the buffer, or a negative value on
    // error. Clamping keeps the offset used below inside the array: 1500 becomes 1023, which
    // leaves one byte for the terminator.
    length = std::clamp(length, 0, static_cast<int>(sizeof text) - 1);
    bool consoleOnly = RunnerHeadless || !g_gpu || !g_gpu->HasDisplay();
    if (result == GPU_ERROR_DEVICE_REMOVED) {
        d.deviceLost = true;
        // The layer knows no finer reason than the removal itself.
        const GPUResult reason = GPU_ERROR_DEVICE_REMOVED;
        std::snprintf(text + length, sizeof text - static_cast<size_t>(length), "\nDevice lost - reason: 0x%x\n",
                      reason);
        // A removed device never opens a message box, even with a display.
        consoleOnly = true;
    }
    if (consoleOnly) {
        DebugConsole->Output("%s\n", text);
        return;
    }
    MessageBoxUTF8(text);
}

// Stores the sample count without touching the device. With mask 6 a request for 4 gives 4, while
// 8 gives 0, meaning no anti-aliasing.
void Display_Reset(int32_t samples)
{
    GraphicsDisplayState& d = GraphicsDisplay;
    const uint32_t s = static_cast<uint32_t>(samples) & 0xFF;
    d.antiAliasLevel = s == 0 ? 0 : ((s & d.antiAliasMask) ? s : 0);
}

// GR_D3D_Present reads this for its swap interval, but only while frames are not paced by the
// vertical blank wait.
void Display_SetVsync(bool vsync)
{
    GraphicsDisplay.vsync = vsync;
}

void GR_D3D_SetMaxTextureSize()
{
    GraphicsDisplayState& d = GraphicsDisplay;
    const int32_t limit = d.device ? d.deviceInfo.maxTextureSize : 0;
    // The result never exceeds 16384: a device limit of 32768 gives 16384, a limit of 8192 stays,
    // and no device or a limit of 0 gives 16384.
    d.maxTextureSize = limit > 0 ? std::min(16384, limit) : 16384;
}
