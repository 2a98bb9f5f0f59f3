// A window presented by the renderer, for the tests that look at it from outside
// (the X server's framebuffer, xdotool): makes the device for a width x height
// window, presents frames cleared to blue (0, 0, 255), prints
// "ready <x> <y> <width> <height> <window id> <DISPLAY> <XAUTHORITY>" and waits for a line on standard
// input before it shuts down. Before that it prints "targets <bgra> <ok|what differs>":
// a render target cleared, written and read back, then copied to the window and read
// there (bgra 1 when the device keeps targets in the window's byte order). Then
// "vblank <can wait> <waits in swap> <us> <reverted>": how the device waits for the
// blank, the time three waits made one after the other took, and whether a present
// with swap interval 1 went to sleep timing.
#include "GLDevice.h"
#include "GraphicsDisplay.h"
#include "GraphicsPresent.h"
#include "MainWindow.h"
#include "RunnerHooks.h"
#include "Timing.h"
#include "ViewportClear.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// A 8 x 4 target: cleared, a 2 x 2 block written at (1, 1), read back; then stretched
// over the back buffer (each texel 1/8 x 1/4 of it) and read there.
std::string CheckTargets(GLDevice& device, int width, int height)
{
    GPUTextureDesc desc;
    desc.width = 8;
    desc.height = 4;
    desc.renderTarget = true;
    GPUTextureObject* target = device.CreateTexture(desc, nullptr, nullptr);
    if (!target)
        return "no target";
    GPUTextureObject* colour[4] = {target, nullptr, nullptr, nullptr};
    device.SetRenderTargets(colour, nullptr);
    device.ClearTargets(0x80402010u, true, false, 1.0f, 0, nullptr);
    const uint8_t clear[4] = {0x10, 0x20, 0x40, 0x80};
    const uint8_t block[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    device.UpdateTexture(target, 0, 1, 1, 2, 2, block, 0);
    GPUTextureObject* none[4] = {};
    device.SetRenderTargets(none, nullptr);
    std::string faults;
    uint8_t read[8 * 4 * 4] = {};
    if (!device.ReadTexture(target, 0, 0, 8, 4, read))
        faults += " read";
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inBlock = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            const uint8_t* want = inBlock ? block + ((y - 1) * 2 + (x - 1)) * 4 : clear;
            if (std::memcmp(read + (y * 8 + x) * 4, want, 4) != 0)
                faults += " texel(" + std::to_string(x) + "," + std::to_string(y) + ")";
        }
    device.BlitToBackBuffer(target, false);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t pixel[4] = {};
            const int px = (2 * x + 1) * width / 16, py = (2 * y + 1) * height / 8;
            const bool inBlock = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            const uint8_t* want = inBlock ? block + ((y - 1) * 2 + (x - 1)) * 4 : clear;
            // The window keeps no alpha of its own: compare the colour.
            if (!device.ReadBackBuffer(px, py, 1, 1, pixel) || std::memcmp(pixel, want, 3) != 0)
                faults += " window(" + std::to_string(x) + "," + std::to_string(y) + ")";
        }
    device.DestroyTexture(target);
    // A target of the window's size goes over it texel for pixel (the way a frame is
    // presented): every pixel, rows in order, whatever the alpha.
    desc.width = width;
    desc.height = height;
    target = device.CreateTexture(desc, nullptr, nullptr);
    if (!target)
        return "no window-sized target";
    std::vector<uint8_t> texels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* t = &texels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
            t[0] = static_cast<uint8_t>(x);
            t[1] = static_cast<uint8_t>(y);
            t[2] = static_cast<uint8_t>((x >> 8) | (y >> 8) << 4 | (x + y) << 6);
            t[3] = static_cast<uint8_t>(x * 7 + y * 3);
        }
    device.UpdateTexture(target, 0, 0, 0, width, height, texels.data(), 0);
    device.BlitToBackBuffer(target, false);
    std::vector<uint8_t> shown(texels.size());
    int wrong = 0;
    if (!device.ReadBackBuffer(0, 0, width, height, shown.data()))
        faults += " whole window read";
    else
        for (size_t i = 0; i < texels.size(); i += 4)
            wrong += std::memcmp(&texels[i], &shown[i], 3) != 0;
    if (wrong)
        faults += " window-sized(" + std::to_string(wrong) + " pixels)";
    device.DestroyTexture(target);
    return faults.empty() ? "ok" : faults;
}

void PrintVBlank(GLDevice& device)
{
    const bool canWait = device.CanWaitForVBlank();
    const bool inSwap = device.WaitsInSwap();
    // The first wait starts the clock; each further one returns at a later blank.
    const int64_t start = Timing_Time();
    for (int i = 0; i < 3; ++i)
        device.WaitForVBlank();
    const int64_t waited = Timing_Time() - start;
    FramePresent.swapInterval = 1;
    End_Frame(true);
    End_Frame(true);
    std::printf("vblank %d %d %lld %d\n", canWait ? 1 : 0, inSwap ? 1 : 0, static_cast<long long>(waited),
                FramePresent.vsyncTimingDisabled ? 1 : 0);
}

} // namespace

int main(int argc, char** argv)
{
    const int width = argc > 1 ? std::atoi(argv[1]) : 320;
    const int height = argc > 2 ? std::atoi(argv[2]) : 200;
    Timing_Init();
    MarkMainThread();
    GLDevice device;
    if (!MainWindow_InitVideo() || !device.Probe()) {
        std::fprintf(stderr, "no OpenGL context\n");
        return 1;
    }
    GR_SetGPUDevice(&device);
    // The shell sizes the window to the game before the graphics start (the device's
    // probe made it before the size was known); the swap chain then fits it.
    SDL_SetWindowSize(MainWindow_Get(), width, height);
    if (!GR_D3D_Init(nullptr, width, height, 0))
        return 1;
    std::printf("targets %d %s\n", device.TargetsBgra() ? 1 : 0, CheckTargets(device, width, height).c_str());
    for (int frame = 0; frame < 3; ++frame) {
        Start_Frame();
        GR_D3D_Clear(0xFFFF0000u, 1.0f, 0, kClearColour | kClearDepth);
        End_Frame(true);
        device.Finish();
        ProcessMessages();
        Timing_Sleep(20000);
    }
    PrintVBlank(device);
    int x = 0, y = 0, w = 0, h = 0;
    SDL_Window* window = MainWindow_Get();
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    unsigned long id = 0;
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        id = static_cast<unsigned long>(info.info.x11.window);
    const char* display = std::getenv("DISPLAY");
    const char* authority = std::getenv("XAUTHORITY");
    std::printf("ready %d %d %d %d %lu %s %s\n", x, y, w, h, id, display ? display : "-", authority ? authority : "-");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    GR_D3D_Shutdown();
    GR_SetGPUDevice(nullptr);
    device.ReleaseDevice();
    MainWindow_Destroy();
    return 0;
}
