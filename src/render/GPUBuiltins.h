// The renderer's part of the 3D built-in group: the gpu_* built-ins in
// second-format games, the alpha-blend switch in first-format ones.
#pragma once

void RegisterGPUBuiltins();
// The 3D group's registration, family by family in its order.
void RegisterD3DGroup();
