// The shader_* built-ins with texture_set_stage and the texel sizes (the shader group).
#pragma once

void RegisterShaderBuiltins();
