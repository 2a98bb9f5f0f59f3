#include "RenderBackend.h"

#include "DisplayLoss.h"
#include "GLDevice.h"
#include "GraphicsDisplay.h"
#include "MainWindow.h"
#include "NullDevice.h"
#include "RunnerHooks.h"
#include "SDLWindowBackend.h"

#include <SDL.h>
#include <cstring>
#include <string>

namespace {

GPUDevice* g_device = nullptr;

// Drivers that never show a window: a run on one may go on without the GPU.
bool ShowsNoWindow()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    return !driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
           std::strcmp(driver, "evdev") == 0;
}

} // namespace

void RenderBackend_Select()
{
    if (g_device)
        return;
    if (MainWindow_InitVideo()) {
        auto* gl = new GLDevice;
        if (gl->Probe()) {
            g_device = gl;
            // The shell's window is the one the GL device presents into.
            SDLWindow_Install(!RunnerHeadless);
        } else {
            // A display that takes no OpenGL window would leave the game playing unseen:
            // only a run that shows nothing anyway goes on without the GPU.
            const std::string reason = SDL_GetError();
            if (!RunnerHeadless && !ShowsNoWindow())
                DisplayLoss_NoWindow(reason.c_str());
            delete gl;
            MainWindow_Destroy();
        }
    }
    if (!g_device)
        g_device = new NullDevice;
    GR_SetGPUDevice(g_device);
}

void RenderBackend_Free()
{
    SDLWindow_Remove();
    GR_SetGPUDevice(nullptr);
    delete g_device;
    g_device = nullptr;
    MainWindow_Destroy();
}
