// The legacy 3D built-ins (d3d_*) of first-format games, as far as the layer is built.
#pragma once

// Mode, depth, render states, primitives, vertices, shapes, projections, world
// transforms and their stack, in the group's order.
void RegisterLegacy3DBuiltins();
// The lights under their draw_* names and the light queries (second-format games).
void RegisterDrawLightBuiltins();
