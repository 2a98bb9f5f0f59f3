#include "RenderBackend.h"

#include "GLDevice.h"
#include "GraphicsDisplay.h"
#include "MainWindow.h"
#include "NullDevice.h"
#include "RunnerHooks.h"
#include "SDLWindowBackend.h"

namespace {

GPUDevice* g_device = nullptr;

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
