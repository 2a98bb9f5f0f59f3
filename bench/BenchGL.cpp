#include "BenchGL.h"

#include "MainWindow.h"

#include <cstdio>
#include <cstdlib>

bool BenchGL_Start(GLDevice* device)
{
    setenv("LP_NUM_THREADS", "2", 0);
    if (!MainWindow_InitVideo() || !device->Probe()) {
        std::fprintf(stderr, "no OpenGL 3.3 core context\n");
        return false;
    }
    return true;
}

void BenchGL_Stop(GLDevice* device)
{
    device->ReleaseDevice();
    MainWindow_Destroy();
}
