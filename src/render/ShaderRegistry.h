// The game's shaders from "SHDR": the shader table, the shader that drawing uses
// (wanted and applied), the engine uniforms filled when one is applied, and the
// uniform setters on the applied shader.
//
// Each entry carries four (vertex, fragment) pairs. This back end compiles the first
// pair: GLSL 330 core source texts (tools/gamepack writes them); the other pairs are
// kept as addresses and not read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ChunkBody;
enum class ChunkStatus;

constexpr int32_t kShaderEngineUniforms = 6;
enum ShaderEngineUniform : int32_t {
    kShaderMatrices,
    kShaderLightsDirection,
    kShaderLightsPosRange,
    kShaderLightsColour,
    kShaderAmbientColour,
    kShaderLightingEnabled,
};

struct CShader {
    int32_t index = 0;
    std::string name;
    int32_t kind = 0;
    uint32_t offsets[8] = {};        // the four pairs, file offsets (0 = absent)
    uint32_t extendedOffsets[6] = {};
    uint32_t extendedSizes[4] = {};
    bool hasError = false;
    std::string errorText;
    int32_t errorStage = 0; // 0 vertex, 1 fragment
    bool errorReported = false;
    std::vector<std::string> attributes;
    int32_t nativeIndex = -1;
    int32_t baseTextureRegister = -1;
    int32_t engineUniforms[kShaderEngineUniforms] = {-1, -1, -1, -1, -1, -1};
    // The GLSL pair (copied from the data file at load).
    std::string vertexSource;
    std::string fragmentSource;
    bool hasVertex = false;
    bool hasFragment = false;
};

// Replaces the whole table; a damaged entry fails the chunk and leaves an empty table.
ChunkStatus SHDR_Load(const ChunkBody& body);
// Every shader and native shader freed, nothing wanted or current.
void Shader_FreeAll();

int32_t Shader_Count();
CShader* Shader_Get(int32_t index);
bool Shader_Exists(int32_t index);
int32_t Shader_Find(const char* name);

bool Shader_CompileNative(CShader* shader);
void Shader_Set(int32_t index);
void Shader_Reset();
void Shader_SetWanted(CShader* shader);
void Shader_Apply();
// The wanted shader's index, -1 for none.
int32_t Shader_Current();
CShader* Shader_Applied();
// Applies a wanted shader that is not applied yet (the uniform built-ins).
void Shader_ApplyPending();
// The stage the batch binds its texture to: 0 without a shader, -1 when the applied
// shader reads no base texture.
int32_t Shader_BaseTextureStage();

int32_t Shader_GetSamplerIndex(const CShader* shader, const char* name);
int32_t Shader_GetUniformIndex(const CShader* shader, const char* name);
bool Shader_SetUniformI(int32_t index, int32_t count, const double values[4]);
bool Shader_SetUniformF(int32_t index, int32_t count, const double values[4]);
bool Shader_SetUniformFArray(int32_t index, int32_t count, const float* values);
bool Shader_SetUniformIArray(int32_t index, int32_t count, const int32_t* values);
bool Shader_SetUniformMatrix(int32_t index, int32_t count, const float* matrices);
// A shader's error is shown as a dialog the first time it is applied in a run, and
// as a debug-console line each later time.
void Shader_ReportCompileError(CShader* shader);

// The draw, the clear and the matrices reach the registry through these hooks.
void Shader_InstallHooks();
void Shader_RemoveHooks();
// Device loss and re-creation of every native shader.
void Shader_ReleaseDevice();
void Shader_RecreateDevice();
