// The eight built-in shaders as four programs (colour, textured, unlit 3D, lit 3D),
// each with its fixed input list and its cache of input layouts.
#pragma once

#include "VertexFormat.h"

#include <vector>

struct GPUShaderObject;

enum class BuiltinPair : int32_t {
    Colour,
    Textured,
    Unlit3D,
    Lit3D,
    Count,
};

struct BuiltinShader {
    GPUShaderObject* program = nullptr;
    std::vector<ShaderInput> inputs;
    InputLayoutCache layouts;
};

// Makes every program ready to be compiled when first asked for (a failure of a
// full program is reported through the failure report when the compile happens).
void BuiltinShaders_Create();
void BuiltinShaders_Release();
BuiltinShader* BuiltinShaders_Get(BuiltinPair pair);
// The pair's program for drawing with alpha test and fog both off (the same pixels for
// less work); null when it could not be made.
BuiltinShader* BuiltinShaders_GetPlain(BuiltinPair pair);
// The plain textured program that leaves out the vertex colour, for draws whose vertex
// colours are all opaque white (the same pixels); null when it could not be made.
BuiltinShader* BuiltinShaders_GetWhiteTextured();
// The GLSL source of a pair's vertex and fragment shader (tests).
const char* BuiltinShaders_VertexSource(BuiltinPair pair);
const char* BuiltinShaders_FragmentSource(BuiltinPair pair);
