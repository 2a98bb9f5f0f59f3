// A real OpenGL context for benchmarks that draw: the GL back end's context on SDL's
// windowless driver (or the display the run has), made once per process.
#pragma once

#include "GLDevice.h"

// False (with a line on standard error) when no OpenGL 3.3 core context can be had.
bool BenchGL_Start(GLDevice* device);
void BenchGL_Stop(GLDevice* device);
