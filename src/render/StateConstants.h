// The state manager's constant buffers: filled from the transform state, the material
// states and the lights, uploaded to four uniform-block binding points.
#pragma once

#include <cstdint>

// Uploads and binds the dirty constant groups among dirty (matrices, vertex material,
// lighting, pixel material).
void FlushConstants(uint32_t dirty);
void ReleaseConstantBuffers();
