#include "RenderModule.h"

#include "GameDataHooks.h"
#include "GraphicsDisplay.h"
#include "GraphicsPresent.h"

namespace {

void SetDisplayMode(int32_t width, int32_t height, int32_t frequency, int32_t depth)
{
    Display_SetAll(width, height, frequency, depth);
}

bool StartGraphics(int32_t width, int32_t height, uint32_t windowFlags)
{
    // The window is the GPU layer's until the shell hands over its own.
    return GR_D3D_Init(nullptr, width, height, windowFlags);
}

} // namespace

void Render_Install()
{
    GR_Present_ResetState();
    GameLoadHooks.setDisplayMode = &SetDisplayMode;
    GameLoadHooks.startGraphics = &StartGraphics;
}

void Render_Remove()
{
    GR_D3D_Finalise();
    GameLoadHooks.setDisplayMode = nullptr;
    GameLoadHooks.startGraphics = nullptr;
}
