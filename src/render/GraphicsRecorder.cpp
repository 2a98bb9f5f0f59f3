// The recorder: lists that grow by doubling, recolouring in place, and the replay.
#include "GraphicsRecorder.h"

#include "GPUStateCache.h"
#include "Matrix44.h"
#include "MemoryManager.h"
#include "TexturePage.h"
#include "TransformState.h"
#include "ViewArea.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Every live recorder, so that a lost device takes their buffers with it.
std::vector<GraphicsRecorder*> g_live;

// A list's size in bytes must stay within what a GPU buffer can be asked for.
constexpr int64_t kMaxRecordedVertices = 0x7FFFFFFF / static_cast<int64_t>(sizeof(Vertex3D));

// Grows the list by n and returns the first of the new slots, which the caller must fill at once:
// the next growth may move the array. Null for n <= 0, so a one-point line strip (2 * 0 vertices)
// or a two-point fan (3 * 0) records nothing.
Vertex3D* Append(RecordedList* list, int32_t n)
{
    if (n <= 0 || !GraphicsRecorder_Reserve(list, n))
        return nullptr;
    return list->vertices + (list->count - n);
}

void Release(RecordedList* list)
{
    if (!list->buffer)
        return;
    list->buffer->Release();
    delete list->buffer;
    list->buffer = nullptr;
}

// The page's present texture is compared with the recorded pointer before that pointer is used, so
// a page that is gone or holds another texture gives null and the lists draw untextured.
GPUTexture* TextureToBind(const GraphicsRecorder& r)
{
    if (!r.textureObject || !GR_Texture_Exists(r.texturePage) ||
        GR_Texture_GetTexture(r.texturePage) != r.textureObject)
        return nullptr;
    return r.textureObject;
}

} // namespace

// Capacity starts at exactly n and then doubles until the request fits: with 36 of 36 slots used,
// 100 more need 136, so 36 goes to 72 and then 144. When it fails, the vertices, count and
// capacity are left as they were.
bool GraphicsRecorder_Reserve(RecordedList* list, int32_t n)
{
    if (n <= 0)
        return n == 0;
    // Summed in 64 bits, since count + n could overflow an int32_t.
    const int64_t wanted = static_cast<int64_t>(list->count) + n;
    if (wanted <= list->capacity) {
        list->count += n;
        return true;
    }
    if (wanted > kMaxRecordedVertices)
        return false;
    int64_t capacity = list->capacity == 0 ? n : list->capacity;
    while (capacity < wanted)
        capacity *= 2;
    // Doubling can pass the limit even though the wanted size is within it.
    if (capacity > kMaxRecordedVertices)
        capacity = kMaxRecordedVertices;
    auto* grown = static_cast<Vertex3D*>(MEM_ALLOC(static_cast<size_t>(capacity) * sizeof(Vertex3D)));
    if (!grown)
        return false;
    if (list->vertices) {
        // The count is still the old one here, so only vertices already written are copied.
        std::memcpy(grown, list->vertices, static_cast<size_t>(list->count) * sizeof(Vertex3D));
        MEM_FREE(list->vertices);
    }
    list->vertices = grown;
    list->capacity = static_cast<int32_t>(capacity);
    list->count += n;
    return true;
}

GraphicsRecorder::GraphicsRecorder()
{
    g_live.push_back(this);
}

GraphicsRecorder::~GraphicsRecorder()
{
    g_live.erase(std::remove(g_live.begin(), g_live.end(), this), g_live.end());
    ReleaseBuffers();
    for (RecordedList& list : lists) {
        if (list.vertices)
            MEM_FREE(list.vertices);
        list = RecordedList{};
    }
}

// Strips and fans are unrolled so that pieces from many calls can share one list and one draw. A
// kind not named here is recorded as points.
void GraphicsRecorder::AddPrimitive(int32_t kind, int32_t count, const Vertex3D* v)
{
    if (count <= 0 || !v)
        return;
    switch (kind) {
    case kPrimLineList:
        if (Vertex3D* out = Append(&lists[kRecordedLines], count))
            std::memcpy(out, v, static_cast<size_t>(count) * sizeof(Vertex3D));
        break;
    case kPrimLineStrip:
        // Four points a, b, c, d become ab, bc, cd: 2 * 3 = 6 vertices.
        if (Vertex3D* out = Append(&lists[kRecordedLines], 2 * (count - 1)))
            for (int32_t k = 0; k + 1 < count; ++k) {
                *out++ = v[k];
                *out++ = v[k + 1];
            }
        break;
    case kPrimTriangleList:
        if (Vertex3D* out = Append(&lists[kRecordedTriangles], count))
            std::memcpy(out, v, static_cast<size_t>(count) * sizeof(Vertex3D));
        break;
    case kPrimTriangleStrip:
        // Odd triangles reversed, so that every one faces the same way as a list.
        if (Vertex3D* out = Append(&lists[kRecordedTriangles], 3 * (count - 2)))
            for (int32_t k = 0; k + 2 < count; ++k) {
                // For vertices 0 to 3 the triangles come out as 0, 1, 2 and then 3, 2, 1.
                const bool odd = (k & 1) != 0;
                *out++ = v[odd ? k + 2 : k];
                *out++ = v[k + 1];
                *out++ = v[odd ? k : k + 2];
            }
        break;
    case kPrimTriangleFan:
        if (Vertex3D* out = Append(&lists[kRecordedTriangles], 3 * (count - 2)))
            for (int32_t k = 0; k + 2 < count; ++k) {
                *out++ = v[0];
                *out++ = v[k + 1];
                *out++ = v[k + 2];
            }
        break;
    default:
        if (Vertex3D* out = Append(&lists[kRecordedPoints], count))
            std::memcpy(out, v, static_cast<size_t>(count) * sizeof(Vertex3D));
        break;
    }
}

void GraphicsRecorder::ReplaceColour(uint32_t colour)
{
    // An odd key would match vertices that carry their own colour, so the recording is left alone.
    if (colourKey & 1u)
        return;
    // Bit 0 stays clear, so the same vertices match the new key and can be recoloured again later.
    const uint32_t replacement = colour & ~1u;
    for (RecordedList& list : lists)
        for (int32_t i = 0; i < list.count; ++i)
            if (list.vertices[i].colour == colourKey)
                list.vertices[i].colour = replacement;
    // The GPU copies still hold the old colour; dropping them makes the next draw upload the lists
    // afresh.
    ReleaseBuffers();
    colourKey = replacement;
}

void GraphicsRecorder::ReleaseBuffers()
{
    for (RecordedList& list : lists)
        Release(&list);
}

void GraphicsRecorder::Draw(float x, float y, float z)
{
    Matrix44 world, translation, moved;
    GR_GetMatrix(kMatrixWorld, &world);
    Matrix_Identity(&translation);
    translation.m[12] = x;
    translation.m[13] = y;
    translation.m[14] = z;
    // The translation is the first factor, so the offset is applied in the model's own space and
    // the world matrix then turns and scales it too.
    Matrix_Multiply(&moved, translation, world);
    GR_SetMatrix(kMatrixWorld, moved);
    GR_MarkCullRectDirty();
    const bool repeat = GR_GetTextureRepeat();
    GR_SetTextureRepeat(true);
    GPUTexture* texture = TextureToBind(*this);
    constexpr int32_t kKinds[3] = {kPrimTriangleList, kPrimLineList, kPrimPointList};
    for (int32_t i = 0; i < 3; ++i) {
        RecordedList& list = lists[i];
        if (!list.vertices || list.count <= 0)
            continue;
        // Uploaded on the first draw, or on the first one after the buffers were released; later
        // draws reuse the buffer.
        if (!list.buffer) {
            list.buffer = new GPUVertexBuffer;
            list.buffer->Create(kVertexFormat3D, list.count, 0);
            list.buffer->Update(list.vertices, static_cast<uint32_t>(list.count) * sizeof(Vertex3D));
        }
        VertexBuilder_DrawBuffer(kKinds[i], list.count, 0, kVertexFormat3D, texture, list.buffer);
    }
    GR_SetTextureRepeat(repeat);
    // The saved world matrix goes back, so the offset does not add up from one draw to the next.
    GR_SetMatrix(kMatrixWorld, world);
    GR_MarkCullRectDirty();
}

void GraphicsRecorder_ReleaseAllBuffers()
{
    for (GraphicsRecorder* recorder : g_live)
        recorder->ReleaseBuffers();
}
