// Display-mode queries and changes on the primary display, and the window size.
#include "GraphicsDisplay.h"

namespace {

// Answers queries about the display and passes mode changes to the GPU device. Colour depth,
// refresh rate and mouse position are read from the device on each call, while the display and
// window sizes come from GraphicsDisplay's fields. The mode setters share one helper, where 0
// stands for a value not given. Without a device, the mode queries give -1, the mouse queries 0
// and the changes false.
GPUDisplayMode CurrentMode(bool* ok)
{
    GPUDisplayMode mode;
    GPUDevice* gpu = GR_GPU();
    *ok = gpu && gpu->GetDisplayMode(&mode);
    return mode;
}

} // namespace

int32_t Display_GetColourDepth()
{
    bool ok = false;
    const GPUDisplayMode mode = CurrentMode(&ok);
    return ok ? mode.bitsPerPixel : -1;
}

int32_t Display_GetFrequency()
{
    bool ok = false;
    const GPUDisplayMode mode = CurrentMode(&ok);
    return ok ? mode.refreshRate : -1;
}

int32_t Display_GetMouseX()
{
    int32_t x = 0, y = 0;
    if (GPUDevice* gpu = GR_GPU())
        gpu->GetMousePosition(&x, &y);
    return x;
}

int32_t Display_GetMouseY()
{
    int32_t x = 0, y = 0;
    if (GPUDevice* gpu = GR_GPU())
        gpu->GetMousePosition(&x, &y);
    return y;
}

void Display_SetMousePosition(int32_t x, int32_t y)
{
    GPUDevice* gpu = GR_GPU();
    // The focus check keeps a game in the background from moving the pointer while another program
    // is in use.
    if (gpu && gpu->WindowHasFocus())
        gpu->SetMousePosition(x, y);
}

namespace {

bool ChangeMode(int32_t width, int32_t height, int32_t frequency, int32_t depth, bool testOnly)
{
    GPUDevice* gpu = GR_GPU();
    if (!gpu)
        return false;
    GPUDisplayMode mode;
    // Negative values count as not given: Display_SetFrequency(60) sends size 0 by 0, rate 60 and
    // depth 0.
    mode.width = width > 0 ? width : 0;
    mode.height = height > 0 ? height : 0;
    mode.refreshRate = frequency > 0 ? frequency : 0;
    mode.bitsPerPixel = depth > 0 ? depth : 0;
    return gpu->SetDisplayMode(mode, testOnly);
}

} // namespace

bool Display_SetAll(int32_t width, int32_t height, int32_t frequency, int32_t depth)
{
    return ChangeMode(width, height, frequency, depth, false);
}

bool Display_SetSize(int32_t width, int32_t height)
{
    return ChangeMode(width, height, 0, 0, false);
}

bool Display_SetFrequency(int32_t frequency)
{
    return ChangeMode(0, 0, frequency, 0, false);
}

bool Display_SetColourDepth(int32_t depth)
{
    return ChangeMode(0, 0, 0, depth, false);
}

bool Display_TestAll(int32_t width, int32_t height, int32_t frequency, int32_t depth)
{
    // Takes the same path as Display_SetAll, with only the test flag different.
    return ChangeMode(width, height, frequency, depth, true);
}

int32_t Display_GetWidth()
{
    return GraphicsDisplay.displayWidth;
}

int32_t Display_GetHeight()
{
    return GraphicsDisplay.displayHeight;
}

int32_t GR_Window_GetWidth()
{
    return GraphicsDisplay.windowWidth;
}

int32_t GR_Window_GetHeight()
{
    return GraphicsDisplay.windowHeight;
}
