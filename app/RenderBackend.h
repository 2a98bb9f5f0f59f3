// Picks the GPU layer for the renderer: OpenGL in an SDL window (or SDL's windowless
// context), else the null device. Freed after the renderer has released its device.
#pragma once

void RenderBackend_Select();
void RenderBackend_Free();
