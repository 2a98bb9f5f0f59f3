// A window presented by the renderer, for the tests that look at it from outside
// (the X server's framebuffer, xdotool): makes the device for a width x height
// window, presents frames cleared to blue (0, 0, 255), prints
// "ready <x> <y> <width> <height> <window id> <DISPLAY> <XAUTHORITY>" and waits for a line on standard
// input before it shuts down.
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
#include <iostream>
#include <string>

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
    if (!GR_D3D_Init(nullptr, width, height, 0))
        return 1;
    for (int frame = 0; frame < 3; ++frame) {
        Start_Frame();
        GR_D3D_Clear(0xFFFF0000u, 1.0f, 0, kClearColour | kClearDepth);
        End_Frame(true);
        device.Finish();
        ProcessMessages();
        Timing_Sleep(20000);
    }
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
