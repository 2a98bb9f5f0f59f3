// The display module: the GPU device and its context, the swap chain of the main
// window, full screen and resizing, rebuilding after a lost device, release at exit,
// the one form of failure report, and the display-mode queries.
#pragma once

#include "GPUDevice.h"

#include <cstdint>

struct GPUTexture;

// The process-wide display values.
struct GraphicsDisplayState {
    bool device = false;         // a device and its context exist
    GPUDeviceInfo deviceInfo;
    bool deviceLost = false;     // a device-removed report was made; no more reports
    bool swapChain = false;
    void* window = nullptr;      // the main window's handle as the shell gives it
    uint32_t initFlags = 0;
    int32_t swapChainWidth = 0, swapChainHeight = 0;
    int32_t backBufferWidth = 640, backBufferHeight = 480;
    int32_t windowWidth = 640, windowHeight = 480;
    int32_t displayWidth = 640, displayHeight = 480;
    bool fullScreenWanted = false;
    bool fullScreenAchieved = false;
    bool fullScreenMirror = false;
    bool windowFocused = true;
    bool resizing = false;
    int32_t requestedWidth = -1, requestedHeight = -1;
    int32_t savedWindowedWidth = -1, savedWindowedHeight = -1;
    int32_t lastWindowedWidth = 0, lastWindowedHeight = 0;
    bool sizeUnchanged = false;
    bool vsync = true;
    bool textureInterpolation = false;
    bool keepAspect = false;
    uint32_t antiAliasMask = 0;
    uint32_t antiAliasLevel = 0;
    int32_t maxTextureSize = 16384;
    int32_t whitePage = -1;
    // The off-screen frame texture every frame is drawn into, and the white texture.
    GPUTexture* frameTexture = nullptr;
    GPUTexture* whiteTexture = nullptr;
};

extern GraphicsDisplayState GraphicsDisplay;

// Init flags: the game header's option word.
constexpr uint32_t kInitFullScreen = 1u << 0;
constexpr uint32_t kInitVsync = 1u << 1;
constexpr uint32_t kInitInterpolate = 1u << 3;
constexpr uint32_t kInitKeepAspect = 1u << 4;
constexpr uint32_t kInitShowOnce = 0x4000;

// The GPU layer the renderer drives; the program installs one before the game load.
void GR_SetGPUDevice(GPUDevice* device);
GPUDevice* GR_GPU();

bool GR_D3D_Init(void* window, int32_t width, int32_t height, uint32_t flags);
bool GR_D3D_InitDevice(void* window, int32_t width, int32_t height, uint32_t flags);
void GR_D3D_CreateDevice();
void GR_D3D_CreateSwapChain(void* window, int32_t width, int32_t height, uint32_t flags);
void GR_D3D_RecreateDevice();
bool GR_D3D_Reset();
bool GR_D3D_Resize();
void GR_Window_Reposition();
void GR_D3D_Shutdown();
void GR_D3D_Finalise();
bool GR_D3D_ShadersSupported();
void GR_D3D_TexturesLoaded();
void GR_D3D_BeforeDialog();

// The failure report of every failed GPU call: nothing for a success or after a
// device-removed report; otherwise a message box (the console without a display).
void GR_D3D_CheckResult(GPUResult result, const char* call, const char* file, int32_t line);

void Display_Reset(int32_t samples);
void Display_SetVsync(bool vsync);

int32_t Display_GetColourDepth();
int32_t Display_GetFrequency();
int32_t Display_GetMouseX();
int32_t Display_GetMouseY();
void Display_SetMousePosition(int32_t x, int32_t y);
bool Display_SetAll(int32_t width, int32_t height, int32_t frequency, int32_t depth);
bool Display_SetSize(int32_t width, int32_t height);
bool Display_SetFrequency(int32_t frequency);
bool Display_SetColourDepth(int32_t depth);
bool Display_TestAll(int32_t width, int32_t height, int32_t frequency, int32_t depth);
int32_t Display_GetWidth();
int32_t Display_GetHeight();
int32_t GR_Window_GetWidth();
int32_t GR_Window_GetHeight();

// The white and frame textures.
void GR_D3D_CreateDefaultTextures();
void GR_D3D_FreeDefaultTextures();
void GR_D3D_RecreateFrameTexture();
void GR_D3D_SetMaxTextureSize();
