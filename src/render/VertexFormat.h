// Vertex formats that scripts describe (typed elements with usages, packed in
// declaration order), kept by id, and the input layouts that bind a format to a
// vertex shader, generated once per shader and format.
#pragma once

#include <cstdint>
#include <vector>

struct GPUShaderObject;
struct GPUInputLayoutObject;

// Element types 1 to 6: 1 to 4 floats, colour bytes, 4 unsigned bytes.
constexpr int32_t kVertexTypeFloat1 = 1;
constexpr int32_t kVertexTypeFloat2 = 2;
constexpr int32_t kVertexTypeFloat3 = 3;
constexpr int32_t kVertexTypeFloat4 = 4;
constexpr int32_t kVertexTypeColour = 5;
constexpr int32_t kVertexTypeUByte4 = 6;

// Usages 1 to 14.
constexpr int32_t kUsagePosition = 1;
constexpr int32_t kUsageColour = 2;
constexpr int32_t kUsageNormal = 3;
constexpr int32_t kUsageTexCoord = 4;

constexpr int32_t kVertexFormatMaxElements = 32;

struct VertexElement {
    uint32_t offset = 0;
    int32_t type = 0;
    int32_t usage = 0;
    uint32_t bit = 0;
    int32_t semanticIndex = 0; // earlier elements with the same usage
};

struct VertexFormat {
    uint32_t id = 0;
    std::vector<VertexElement> elements;
    uint32_t completeMask = 0;
    uint32_t size = 0;
    uint32_t usageMask = 0;

    void AddElement(int32_t type, int32_t usage, uint32_t bit);
};

int32_t VertexFormat_TypeSize(int32_t type);
// The semantic name of a usage ("POSITION" ...), "INVALID" outside 1 to 14.
const char* VertexFormat_UsageName(int32_t usage);
// The GLSL attribute a usage and semantic index feed: "in_Position", "in_Colour",
// "in_TextureCoord1" ... (index 0 has no number).
void VertexFormat_AttributeName(int32_t usage, int32_t semanticIndex, char* out, int32_t size);
// A usage from an attribute name (the reverse of the above; -1 when it is none).
bool VertexFormat_ParseAttribute(const char* name, int32_t* usage, int32_t* semanticIndex);

VertexFormat* VertexFormat_Find(uint32_t id);
bool VertexFormat_HasPositionAndColour(uint32_t usageMask);
// Registration: the format gets the next id (never reused) and joins the registry.
uint32_t VertexFormat_Register(VertexFormat* format);
// Flushes the batch; an unknown id does nothing.
void VertexFormat_Delete(uint32_t id);
void VertexFormat_Shutdown();
// The next id's sequence number restarts (tests only).
void VertexFormat_ResetIdsForTest();

// A vertex shader's inputs, in its order: (usage, semantic index).
struct ShaderInput {
    int32_t usage = 0;
    int32_t semanticIndex = 0;
};

struct InputLayoutCache {
    struct Entry {
        uint32_t format = 0;
        GPUInputLayoutObject* layout = nullptr;
    };
    std::vector<Entry> entries;
    int32_t lastHit = -1;
};

GPUInputLayoutObject* InputLayoutCache_Get(uint32_t format, InputLayoutCache* cache,
                                           const std::vector<ShaderInput>* inputs, GPUShaderObject* shader);
void InputLayoutCache_Clear(InputLayoutCache* cache);
