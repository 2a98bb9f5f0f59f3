// A game shader on the GPU: its program made from the GLSL pair of the data file,
// CPU copies of its uniforms (laid out as the shader's constant registers would be:
// array elements of fewer than four components each take a 16-byte register),
// samplers and uniforms by name, the vertex inputs and a cache of input layouts.
// Uniform writes only touch the copies; a dirty uniform is sent at the next draw.
#pragma once

#include "GPUDevice.h"
#include "VertexFormat.h"

#include <cstdint>
#include <string>
#include <vector>

struct CShader;

// Uniform type codes (5 is a float matrix).
constexpr int32_t kUniformTypeBool = 1;
constexpr int32_t kUniformTypeInt = 2;
constexpr int32_t kUniformTypeFloat = 3;
constexpr int32_t kUniformTypeMatrix = 5;

struct NativeUniform {
    std::string name;
    GPUUniformInfo info;   // the program's own description
    uint32_t offset = 0;   // in the CPU copy
    uint32_t size = 0;     // bytes
    int32_t type = 0;
    int32_t columns = 0;
    int32_t rows = 0;
    int32_t elements = 0;  // 0: not an array
    bool dirty = false;
};

struct NativeSampler {
    std::string name;
    int32_t reg = 0; // the texture stage it reads
    int32_t stage = 1;
};

struct NativeShader {
    std::string vertexSource;
    std::string fragmentSource;
    GPUShaderObject* program = nullptr;
    std::vector<uint8_t> constants; // every uniform's CPU copy
    std::vector<NativeUniform> uniforms;
    std::vector<NativeSampler> samplers;
    std::vector<ShaderInput> inputs;
    InputLayoutCache layouts;

    // Sends the dirty uniforms (all of them after a re-creation).
    void BindConstantBuffers();
    GPUInputLayoutObject* GetInputLayout(uint32_t format);
    // Writes n bytes to a uniform's copy by the packing rules; false when nothing
    // was written.
    bool WriteUniform(int32_t index, const void* data, uint32_t n);
};

// The new native index; -1 when the vertex shader cannot be made, -2 for the
// fragment shader (or the link). log gets the compiler's text.
int32_t NativeShader_Create(const char* vertexSource, const char* fragmentSource, std::string* log);
NativeShader* NativeShader_Get(int32_t index);
int32_t NativeShader_Count();
// Every native shader destroyed (a new game's shader chunk, shutdown).
void NativeShader_FreeAll();
// Device loss and re-creation: the programs go and come back; the uniforms' values stay.
void NativeShader_ReleaseAllDevice();
void NativeShader_RecreateAllDevice();

// The shape of the copy a uniform gets (tests): its size in bytes.
uint32_t NativeShader_UniformSize(const GPUUniformInfo& info);
