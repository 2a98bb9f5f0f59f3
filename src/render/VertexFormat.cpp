// The format registry (128 chained buckets and a last-hit cache) and the input-layout
// caches. A shader input that no element feeds fails the layout: GL would feed it a
// default value, so a mismatched format would draw with the wrong data unnoticed.
#include "VertexFormat.h"

#include "Console.h"
#include "GPUDevice.h"
#include "GraphicsDisplay.h"
#include "VertexBuilder.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Hands out ids for vertex formats, finds formats by id, and turns a format plus a shader's input
// list into a GPU input layout. A format is built with AddElement, then registered; from then on
// callers pass only its id. InputLayoutCache_Get searches the caller's cache first, and on a miss
// matches each shader input to an element by usage and semantic index and stores the result. The
// registry is file-wide state without locking, while each layout cache belongs to its caller.
// Deleting formats flushes the pending batch first.
constexpr int32_t kBuckets = 128;

std::vector<VertexFormat*> g_buckets[kBuckets];
// The last lookup's result, null included: g_lastValid tells a remembered miss from no lookup at
// all. Whatever adds or removes a format with g_lastFoundId must clear g_lastValid.
VertexFormat* g_lastFound = nullptr;
uint32_t g_lastFoundId = 0;
bool g_lastValid = false;
uint32_t g_nextSequence = 0;

// Indexed by usage value, as is kAttributeNames, so both tables must keep the same order, with
// entry 0 for anything outside 1 to 14.
const char* const kUsageNames[15] = {"INVALID",  "POSITION",   "COLOR",      "NORMAL", "TEXCOORD",
                                     "BLENDWEIGHT", "BLENDINDICES", "PSIZE", "TANGENT", "BINORMAL",
                                     "TESSFACTOR",  "POSITIONT",  "FOG",        "DEPTH",  "SAMPLE"};
const char* const kAttributeNames[15] = {"in_Invalid",  "in_Position",   "in_Colour",    "in_Normal",
                                         "in_TextureCoord", "in_BlendWeight", "in_BlendIndices", "in_PointSize",
                                         "in_Tangent",  "in_Binormal",   "in_TessFactor", "in_PositionT",
                                         "in_Fog",      "in_Depth",      "in_Sample"};

GPUElementFormat ElementFormat(int32_t type)
{
    switch (type) {
    case kVertexTypeFloat1: return GPUElementFormat::Float1;
    case kVertexTypeFloat2: return GPUElementFormat::Float2;
    case kVertexTypeFloat3: return GPUElementFormat::Float3;
    case kVertexTypeColour: return GPUElementFormat::UByte4Norm;
    case kVertexTypeUByte4: return GPUElementFormat::UByte4;
    default: return GPUElementFormat::Float4;
    }
}

struct Assembled {
    int32_t usage;
    int32_t index;
    GPUElementFormat format;
    uint32_t offset;
};

// The built-in layouts' elements by usage.
bool BuiltinElement(uint32_t format, int32_t usage, GPUElementFormat* type, uint32_t* offset)
{
    struct Row {
        uint32_t format;
        int32_t usage;
        GPUElementFormat type;
        uint32_t offset;
    };
    // Offsets mirror VertexColoured, VertexTextured and Vertex3D, so a change to one of those
    // structs needs the same change here. In format 24, for example, u and v fill bytes 0-7,
    // colour 8-11 and position 12-23.
    static const Row kRows[] = {
        {16, kUsagePosition, GPUElementFormat::Float3, 0},  {16, kUsageColour, GPUElementFormat::UByte4Norm, 12},
        {24, kUsagePosition, GPUElementFormat::Float3, 12}, {24, kUsageColour, GPUElementFormat::UByte4Norm, 8},
        {24, kUsageTexCoord, GPUElementFormat::Float2, 0},  {36, kUsagePosition, GPUElementFormat::Float3, 0},
        {36, kUsageColour, GPUElementFormat::UByte4Norm, 24}, {36, kUsageTexCoord, GPUElementFormat::Float2, 28},
        {36, kUsageNormal, GPUElementFormat::Float3, 12},
    };
    for (const Row& row : kRows)
        if (row.format == format && row.usage == usage) {
            *type = row.type;
            *offset = row.offset;
            return true;
        }
    return false;
}

// One element per shader input the format can feed; false when some input is left
// without one.
bool Assemble(uint32_t format, const std::vector<ShaderInput>& inputs, std::vector<Assembled>* out)
{
    bool complete = true;
    // An id that is not registered leaves vf null with the id bit set, so neither branch below
    // runs and every input counts as unfed.
    const VertexFormat* vf = (format & kVertexFormatIdBit) ? VertexFormat_Find(format) : nullptr;
    for (const ShaderInput& input : inputs) {
        bool found = false;
        if (vf) {
            for (const VertexElement& e : vf->elements)
                if (e.usage == input.usage && e.semanticIndex == input.semanticIndex) {
                    out->push_back({input.usage, input.semanticIndex, ElementFormat(e.type), e.offset});
                    found = true;
                    break;
                }
        } else if (!(format & kVertexFormatIdBit)) {
            GPUElementFormat type;
            uint32_t offset = 0;
            if (BuiltinElement(format, input.usage, &type, &offset)) {
                out->push_back({input.usage, input.semanticIndex, type, offset});
                found = true;
            }
        }
        // The loop goes on after a miss, so out can hold elements although the result is false;
        // callers must check both.
        complete = complete && found;
    }
    return complete;
}

} // namespace

int32_t VertexFormat_TypeSize(int32_t type)
{
    switch (type) {
    case kVertexTypeFloat1: return 4;
    case kVertexTypeFloat2: return 8;
    case kVertexTypeFloat3: return 12;
    case kVertexTypeFloat4: return 16;
    case kVertexTypeColour:
    case kVertexTypeUByte4: return 4;
    default: return 0;
    }
}

const char* VertexFormat_UsageName(int32_t usage)
{
    return usage >= 1 && usage <= 14 ? kUsageNames[usage] : kUsageNames[0];
}

void VertexFormat_AttributeName(int32_t usage, int32_t semanticIndex, char* out, int32_t size)
{
    const char* base = usage >= 1 && usage <= 14 ? kAttributeNames[usage] : kAttributeNames[0];
    if (semanticIndex > 0)
        std::snprintf(out, static_cast<size_t>(size), "%s%d", base, semanticIndex);
    else
        std::snprintf(out, static_cast<size_t>(size), "%s", base);
}

// Reverses VertexFormat_AttributeName: in_TextureCoord2 gives usage 4 and index 2, a bare name
// gives index 0. The outputs are written only on success.
bool VertexFormat_ParseAttribute(const char* name, int32_t* usage, int32_t* semanticIndex)
{
    if (!name)
        return false;
    for (int32_t u = 1; u <= 14; ++u) {
        const size_t length = std::strlen(kAttributeNames[u]);
        if (std::strncmp(name, kAttributeNames[u], length) != 0)
            continue;
        const char* rest = name + length;
        int32_t index = 0;
        bool digits = true;
        for (const char* p = rest; *p; ++p) {
            // The bound stops a long digit run before index can overflow: once it exceeds 1000, a
            // further digit rejects the name.
            if (*p < '0' || *p > '9' || index > 1000) {
                digits = false;
                break;
            }
            index = index * 10 + (*p - '0');
        }
        // A prefix match with other text behind it may still be a longer name: in_PositionT first
        // matches in_Position, fails on the T, and is found at usage 11.
        if (!digits)
            continue;
        *usage = u;
        *semanticIndex = index;
        return true;
    }
    return false;
}

// Elements are packed in call order without padding. Float3 position, colour and two Float2
// texture coordinates land at offsets 0, 12, 16 and 24 and give size 32; the second coordinate
// gets semantic index 1 because one earlier element shares its usage. A type of unknown size adds
// nothing to size.
void VertexFormat::AddElement(int32_t type, int32_t usage, uint32_t bit)
{
    VertexElement e;
    e.offset = size;
    e.type = type;
    e.usage = usage;
    e.bit = bit;
    for (const VertexElement& earlier : elements)
        if (earlier.usage == usage)
            ++e.semanticIndex;
    elements.push_back(e);
    completeMask |= bit;
    size = e.offset + static_cast<uint32_t>(VertexFormat_TypeSize(type));
    usageMask |= 1u << (usage & 31);
}

VertexFormat* VertexFormat_Find(uint32_t id)
{
    if (g_lastValid && g_lastFoundId == id)
        return g_lastFound;
    VertexFormat* found = nullptr;
    for (VertexFormat* format : g_buckets[id & (kBuckets - 1)])
        if (format->id == id) {
            found = format;
            break;
        }
    g_lastFound = found;
    g_lastFoundId = id;
    g_lastValid = true;
    return found;
}

bool VertexFormat_HasPositionAndColour(uint32_t usageMask)
{
    // 6 is bits 1 and 2, the ones AddElement sets for usages 1 (position) and 2 (colour); both
    // must be present.
    return (usageMask & 6u) == 6u;
}

// Takes ownership: VertexFormat_Delete or VertexFormat_Shutdown frees the format, so it must come
// from new. Consecutive ids fall into consecutive buckets, as the low seven bits choose the
// bucket.
uint32_t VertexFormat_Register(VertexFormat* format)
{
    format->id = (g_nextSequence++) | kVertexFormatIdBit;
    g_buckets[format->id & (kBuckets - 1)].push_back(format);
    // The new id may have been looked up before it existed; the remembered null would otherwise
    // hide the format.
    if (g_lastValid && g_lastFoundId == format->id)
        g_lastValid = false;
    return format->id;
}

void VertexFormat_Delete(uint32_t id)
{
    // Pending vertices may still use this format, so they are drawn while it can be found. The
    // flush also comes before the cache is cleared below, since drawing may look the format up
    // again.
    VertexBuilder_Flush();
    std::vector<VertexFormat*>& chain = g_buckets[id & (kBuckets - 1)];
    for (size_t i = 0; i < chain.size(); ++i)
        if (chain[i]->id == id) {
            if (g_lastValid && g_lastFoundId == id)
                g_lastValid = false;
            delete chain[i];
            chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

// The id sequence keeps counting, so formats registered afterwards do not reuse the ids of freed
// ones.
void VertexFormat_Shutdown()
{
    VertexBuilder_Flush();
    for (auto& chain : g_buckets) {
        for (VertexFormat* format : chain)
            delete format;
        chain.clear();
    }
    g_lastValid = false;
    g_lastFound = nullptr;
}

// Ids repeat after this, so formats still registered or layout caches still filled from before
// would be matched by the new ids.
void VertexFormat_ResetIdsForTest()
{
    g_nextSequence = 0;
}

// Entries are keyed by format alone and a hit ignores inputs and shader, so one cache must serve
// one shader and be cleared when that shader changes.
GPUInputLayoutObject* InputLayoutCache_Get(uint32_t format, InputLayoutCache* cache,
                                           const std::vector<ShaderInput>* inputs, GPUShaderObject* shader)
{
    if (!cache || !inputs || !shader)
        return nullptr;
    if (cache->lastHit >= 0 && static_cast<size_t>(cache->lastHit) < cache->entries.size() &&
        cache->entries[static_cast<size_t>(cache->lastHit)].format == format)
        return cache->entries[static_cast<size_t>(cache->lastHit)].layout;
    for (size_t i = 0; i < cache->entries.size(); ++i)
        if (cache->entries[i].format == format) {
            cache->lastHit = static_cast<int32_t>(i);
            return cache->entries[i].layout;
        }
    std::vector<Assembled> assembled;
    const bool complete = Assemble(format, *inputs, &assembled);
    GPUInputLayoutObject* layout = nullptr;
    // With no input matched at all, the result is null and no message is printed.
    if (!assembled.empty()) {
        GPUDevice* gpu = GR_GPU();
        std::vector<GPUInputElement> elements;
        // Declared outside the loop so that the names stay in place until CreateInputLayout has
        // run. At most 32 elements are passed on.
        char names[32][40];
        for (size_t i = 0; i < assembled.size() && i < 32; ++i) {
            VertexFormat_AttributeName(assembled[i].usage, assembled[i].index, names[i], sizeof names[i]);
            GPUInputElement e;
            e.attribute = names[i];
            e.format = assembled[i].format;
            e.offset = assembled[i].offset;
            elements.push_back(e);
        }
        if (complete && gpu && GraphicsDisplay.device)
            layout = gpu->CreateInputLayout(elements.data(), static_cast<int32_t>(elements.size()), shader);
        if (!layout)
            DebugConsole->Output(
                "Could not generate input layout (is there a mismatch between your shader and vertex format?)\n");
    }
    // A null layout is stored as well, so a mismatched format is reported once and not assembled
    // again on each draw; only InputLayoutCache_Clear makes it be tried anew.
    cache->entries.push_back({format, layout});
    cache->lastHit = static_cast<int32_t>(cache->entries.size() - 1);
    return layout;
}

// Leaves the cache empty but usable; the next InputLayoutCache_Get builds its layout again.
// Entries with a null layout have nothing to destroy.
void InputLayoutCache_Clear(InputLayoutCache* cache)
{
    if (!cache)
        return;
    GPUDevice* gpu = GR_GPU();
    for (InputLayoutCache::Entry& e : cache->entries)
        if (e.layout && gpu)
            gpu->DestroyInputLayout(e.layout);
    cache->entries.clear();
    cache->lastHit = -1;
}
