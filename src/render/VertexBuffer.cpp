/*
 * Keeps the vertex buffers that scripts fill and draw: a table of growable byte blocks whose
 * indices are the script handles. Beginning picks a format and rewinds the block, each writer adds
 * one element, and ending moves the format from builderFormat to submitFormat, which submitting
 * needs. Submitting an unfrozen buffer copies its vertices into the vertex builder; freezing moves
 * them to a GPU buffer and gives up the block. Writers, submit and freeze have a checked form and
 * a fast form with fewer reports, and the release mode swaps them by name.
 */
#include "VertexBuffer.h"

#include "ArgGetters.h"
#include "Buffer.h"
#include "BufferHooks.h"
#include "BufferTable.h"
#include "CodeFunction.h"
#include "Console.h"
#include "MemoryManager.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "ShaderRegistry.h"
#include "TexturePage.h"
#include "VertexBuilder.h"
#include "VertexFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A null entry is a free slot. Slots are reused, so a handle kept after its deletion may later
// name a different buffer.
std::vector<VertexBuffer*> g_table;
VertexSubmitPieces g_pieces;

// Limits for one reservation in the vertex builder. 589824 / 16384 is 36, so formats above 36
// bytes per vertex meet the byte limit first and smaller ones the vertex limit.
constexpr uint64_t kSubmitMaxBytes = 589824;
constexpr int32_t kSubmitMaxVerts = 16384;

// A new buffer of exactly size bytes (at least one); null when it cannot be had.
VertexBuffer* MakeBuffer(uint64_t size)
{
    size = std::max<uint64_t>(size, 1);
    if (size > kVertexBufferMaxBytes)
        return nullptr;
    // Zeroed, so parts of a vertex that are never written read as zero. It must come from the C
    // allocator, because Reserve grows it with realloc and Destroy releases it with free.
    auto* data = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
    if (!data)
        return nullptr;
    auto* buffer = new VertexBuffer;
    buffer->data = data;
    buffer->capacity = size;
    return buffer;
}

int32_t AddToTable(VertexBuffer* buffer)
{
    // The lowest free slot wins. A full table doubles: with 32 buffers held, it grows to 64
    // entries and the new handle is 32.
    for (size_t i = 0; i < g_table.size(); ++i)
        if (!g_table[i]) {
            g_table[i] = buffer;
            return static_cast<int32_t>(i);
        }
    const size_t first = g_table.size();
    g_table.resize(first == 0 ? 32 : first * 2, nullptr);
    g_table[first] = buffer;
    return static_cast<int32_t>(first);
}

const VertexFormat* FormatOf(int64_t id)
{
    // The range test keeps the "no format" value -1 from turning into 4294967295 in the cast and
    // being looked up as a real id.
    if (id < 0 || id > 0xFFFFFFFFll)
        return nullptr;
    return VertexFormat_Find(static_cast<uint32_t>(id));
}

} // namespace

// Makes room for the given bytes after writePosition. The block may move, so a pointer into data
// taken before the call must not be used after it.
bool VertexBuffer::Reserve(uint64_t bytes)
{
    if (!data || writePosition > capacity)
        return false;
    if (capacity - writePosition >= bytes)
        return true;
    const uint64_t needed = writePosition + bytes;
    // Grows by half plus the request, to keep reallocations rare: capacity 1000, position 990 and
    // 24 more bytes give 1524. If that passes the maximum, the exact need of 1014 would be tried
    // instead.
    uint64_t grown = std::max(capacity + capacity / 2 + bytes, needed);
    if (grown > kVertexBufferMaxBytes)
        grown = needed;
    if (grown > kVertexBufferMaxBytes)
        return false;
    auto* block = static_cast<uint8_t*>(std::realloc(data, static_cast<size_t>(grown)));
    if (!block)
        return false;
    // realloc leaves the added tail unset; clearing it keeps the rule that unwritten bytes are
    // zero.
    std::memset(block + capacity, 0, static_cast<size_t>(grown - capacity));
    data = block;
    capacity = grown;
    return true;
}

// Turns the buffer into a draw-only one; a second call returns false. The block is freed even when
// no GPU buffer could be made, and submitting then draws nothing. vertexCount and capacity stay,
// so the size queries still answer.
bool VertexBuffer::Freeze()
{
    if (frozen)
        return false;
    const VertexFormat* format = FormatOf(submitFormat);
    if (format && vertexCount > 0) {
        auto* made = new GPUVertexBuffer;
        if (made->Create(static_cast<uint32_t>(submitFormat), vertexCount, 0)) {
            made->Update(data, static_cast<uint32_t>(std::min<uint64_t>(writePosition, capacity)));
            gpu = made;
        } else {
            made->Release();
            delete made;
        }
    }
    frozen = true;
    std::free(data);
    data = nullptr;
    return true;
}

// Releases the contents only. The object and its table slot are the caller's to clear, as
// VertexBuffer_Delete does.
void VertexBuffer::Destroy()
{
    std::free(data);
    data = nullptr;
    if (gpu) {
        gpu->Release();
        delete gpu;
        gpu = nullptr;
    }
}

int32_t VertexBuffer_Create(uint64_t size)
{
    // Small requests are raised to the minimum size, so the capacity may be larger than what was
    // asked for.
    VertexBuffer* buffer = MakeBuffer(std::max(size, kVertexBufferMinSize));
    return buffer ? AddToTable(buffer) : -1;
}

VertexBuffer* VertexBuffer_Get(int64_t handle)
{
    // A free slot inside the table also yields null, so callers need just one test.
    if (handle < 0 || static_cast<uint64_t>(handle) >= g_table.size())
        return nullptr;
    return g_table[static_cast<size_t>(handle)];
}

void VertexBuffer_Delete(int64_t handle)
{
    VertexBuffer* buffer = VertexBuffer_Get(handle);
    if (!buffer)
        return;
    buffer->Destroy();
    delete buffer;
    g_table[static_cast<size_t>(handle)] = nullptr;
}

void VertexBuffer_FreeAll()
{
    for (VertexBuffer*& buffer : g_table) {
        if (buffer) {
            buffer->Destroy();
            delete buffer;
        }
    }
    g_table.clear();
    g_table.shrink_to_fit();
}

// Drops the GPU buffers but keeps the table and handles. A frozen buffer has no block left to
// rebuild from, so after this its submits draw nothing.
void VertexBuffer_ReleaseAllGPU()
{
    for (VertexBuffer* buffer : g_table) {
        if (buffer && buffer->gpu) {
            buffer->gpu->Release();
            delete buffer->gpu;
            buffer->gpu = nullptr;
        }
    }
}

int32_t VertexBuffer_TableSize()
{
    return static_cast<int32_t>(g_table.size());
}

const VertexSubmitPieces& VertexBuffer_LastSubmitPieces()
{
    return g_pieces;
}

namespace {

#define VB_BUILTIN(name) \
    void name(ScriptValue* result, CInstance* /*self*/, CInstance* /*other*/, int32_t argc, ScriptValue* args)

void Fatal(const char* message)
{
    ShowRuntimeError(message, true);
}

VertexBuffer* BufferArg(const ScriptValue* args)
{
    const double value = ArgAsReal(args, 0);
    // NaN, infinities and values outside the int32 range are refused before the cast, which would
    // be undefined for them. Fractions are cut off: 3.7 names buffer 3.
    if (!std::isfinite(value) || value < 0.0 || value >= 2147483648.0)
        return nullptr;
    return VertexBuffer_Get(static_cast<int64_t>(value));
}

int64_t FormatArg(const ScriptValue* args, int32_t i)
{
    const double value = ArgAsReal(args, i);
    // Ids use the full unsigned 32-bit range, which a double holds exactly. The -1 returned for a
    // bad value is refused again by FormatOf.
    if (!std::isfinite(value) || value < 0.0 || value > 4294967295.0)
        return -1;
    return static_cast<int64_t>(value);
}

// One element's value: its bytes and what it matches in the format.
struct Element {
    // Sixteen bytes hold the largest element, four floats.
    uint8_t bytes[16];
    uint32_t size;
    int32_t usage; // 0: any usage (the type-only writers)
    int32_t type;
};

// The checked write of Algorithms 3.
void CheckedWrite(const char* name, const ScriptValue* args, const Element& value)
{
    VertexBuffer* vb = BufferArg(args);
    if (!vb || vb->frozen) {
        Fatal("VERTEX BUILDER: Illegal vertex buffer specified.");
        return;
    }
    // builderFormat is -1 outside a begin and end pair, so this catches a write before begin or
    // after end.
    if (vb->builderFormat < 0) {
        Fatal("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
        return;
    }
    const VertexFormat* format = FormatOf(vb->builderFormat);
    if (!format) {
        Fatal("VERTEX BUILDER: vertex format invalid\n\n");
        return;
    }
    // The first element of a vertex reserves room for the whole vertex; the later ones land inside
    // that room. When it cannot be had, the write is dropped and the mask stays empty.
    if (vb->writtenMask == 0 && !vb->Reserve(format->size))
        return;
    const VertexElement* found = nullptr;
    bool anyMatch = false;
    // Takes the first matching element not yet written, so repeated calls fill repeated elements
    // in turn. With two texture coordinates of the same type, the first call fills the first and
    // the second call the second; a third within the same vertex is reported as already written.
    for (const VertexElement& e : format->elements) {
        if (e.type != value.type || (value.usage != 0 && e.usage != value.usage))
            continue;
        anyMatch = true;
        if (!(vb->writtenMask & e.bit)) {
            found = &e;
            break;
        }
    }
    if (!found) {
        Fatal(anyMatch ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                       : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
        return;
    }
    vb->writtenMask |= found->bit;
    if (value.usage != 0) {
        // Looks for lower elements still missing. With element bits 1, 2 and 4, writing bit 4 when
        // only bit 1 is set warns once, for bit 2. The element is still stored, and writers that
        // match by type alone skip the test.
        for (uint32_t bit = 1; bit < found->bit; bit <<= 1)
            if ((format->completeMask & bit) && !(vb->writtenMask & bit))
                OutputConsole->Output("warning - %s - vertex buffer is being filled out of order, should be filled in "
                                      "same order as format declaration\n",
                                      name);
    }
    // Reserved when the vertex started: the whole vertex lies in the block.
    if (vb->writePosition + format->size > vb->capacity || found->offset + value.size > format->size)
        return;
    // The element goes to its own offset in the vertex, so the layout comes out right whatever the
    // order of the calls.
    std::memcpy(vb->data + vb->writePosition + found->offset, value.bytes, value.size);
    // The position moves only when all elements are in: with a 24-byte format it steps 0, 24, 48.
    // Until then the unfinished vertex lies beyond writePosition and is not counted.
    if (vb->writtenMask == format->completeMask) {
        vb->writtenMask = 0;
        vb->writePosition += format->size;
        ++vb->vertexCount;
    }
}

// The fast write: appends in call order. Guarded so that it never leaves the block:
// a live unfrozen buffer, a begin in progress with a live format, room reserved.
void FastWrite(const ScriptValue* args, const Element& value)
{
    VertexBuffer* vb = BufferArg(args);
    if (!vb || vb->frozen || vb->builderFormat < 0)
        return;
    const VertexFormat* format = FormatOf(vb->builderFormat);
    // Reserves the larger of a whole vertex and this value, so even a value wider than the format
    // fits.
    if (!format || !vb->Reserve(std::max<uint64_t>(format->size, value.size)))
        return;
    // No type or offset is looked up: bytes are simply appended, so the script must write the
    // elements in declaration order and with the declared types.
    std::memcpy(vb->data + vb->writePosition, value.bytes, value.size);
    vb->writePosition += value.size;
    // Vertices are counted by calls: in a format of three elements, every third call completes
    // one.
    if (++vb->elementIndex >= vb->elementsPerVertex) {
        vb->elementIndex = 0;
        ++vb->vertexCount;
    }
}

Element Floats(const ScriptValue* args, int32_t count, int32_t usage)
{
    Element e{};
    for (int32_t i = 0; i < count; ++i) {
        // Argument 0 is the buffer, so the values start at argument 1.
        const float f = static_cast<float>(ArgAsReal(args, i + 1));
        std::memcpy(e.bytes + i * 4, &f, 4);
    }
    e.size = static_cast<uint32_t>(count) * 4;
    e.usage = usage;
    e.type = count; // types 1 to 4 are 1 to 4 floats
    return e;
}

Element Word(uint32_t word, int32_t usage, int32_t type)
{
    Element e{};
    std::memcpy(e.bytes, &word, 4);
    e.size = 4;
    e.usage = usage;
    e.type = type;
    return e;
}

// Packs a 24-bit colour and an alpha from 0 to 1 into one word, alpha in the top byte. Colour
// 0xFFFFFF with alpha 0.5 gives 127.5, cut to 127, and so 0x7FFFFFFF. NaN is tested apart because
// clamp would let it through to the cast.
Element Colour(const ScriptValue* args)
{
    const uint32_t colour = static_cast<uint32_t>(ArgAsInt64(args, 1)) & 0x00FFFFFFu;
    const double alpha = std::trunc(ArgAsReal(args, 2) * 255.0);
    const uint32_t a = std::isnan(alpha) ? 0u : static_cast<uint32_t>(std::clamp(alpha, 0.0, 255.0));
    return Word(colour | (a << 24), kUsageColour, kVertexTypeColour);
}

Element Argb(const ScriptValue* args)
{
    return Word(static_cast<uint32_t>(ArgAsInt64(args, 1)), kUsageColour, kVertexTypeColour);
}

// The first argument goes to the lowest byte: 1, 2, 3, 4 give 0x04030201. Only the low eight bits
// of each count, so 257 is stored as 1.
Element UByte4(const ScriptValue* args)
{
    uint32_t word = 0;
    for (int32_t i = 0; i < 4; ++i)
        word |= (static_cast<uint32_t>(ArgAsInt64(args, i + 1)) & 0xFFu) << (8 * i);
    return Word(word, 0, kVertexTypeUByte4);
}

// The value is read only once the arguments are known to be there.
#define WRITER(checked, fast, label, expected, make)                  \
    VB_BUILTIN(checked)                                               \
    {                                                                 \
        (void)result;                                                 \
        if (argc != (expected)) {                                     \
            Fatal("VERTEX BUILDER: Illegal argument count");          \
            return;                                                   \
        }                                                             \
        CheckedWrite(label, args, make);                              \
    }                                                                 \
    VB_BUILTIN(fast)                                                  \
    {                                                                 \
        (void)result;                                                 \
        if (argc >= (expected))                                       \
            FastWrite(args, make);                                    \
    }

// Each row defines a checked and a fast built-in. The count includes the buffer, so 3 here means
// buffer, x and y; the checked form wants exactly that many, the fast one at least that many. Rows
// with usage 0 match an element by type alone.
WRITER(F_VertexPosition, F_VertexPositionFast, "vertex_position", 3, Floats(args, 2, kUsagePosition))
WRITER(F_VertexPosition3D, F_VertexPosition3DFast, "vertex_position_3d", 4, Floats(args, 3, kUsagePosition))
WRITER(F_VertexColour, F_VertexColourFast, "vertex_colour", 3, Colour(args))
WRITER(F_VertexArgb, F_VertexArgbFast, "vertex_argb", 2, Argb(args))
WRITER(F_VertexTexcoord, F_VertexTexcoordFast, "vertex_texcoord", 3, Floats(args, 2, kUsageTexCoord))
WRITER(F_VertexNormal, F_VertexNormalFast, "vertex_normal", 4, Floats(args, 3, kUsageNormal))
WRITER(F_VertexFloat1, F_VertexFloat1Fast, "vertex_float1", 2, Floats(args, 1, 0))
WRITER(F_VertexFloat2, F_VertexFloat2Fast, "vertex_float2", 3, Floats(args, 2, 0))
WRITER(F_VertexFloat3, F_VertexFloat3Fast, "vertex_float3", 4, Floats(args, 3, 0))
WRITER(F_VertexFloat4, F_VertexFloat4Fast, "vertex_float4", 5, Floats(args, 4, 0))
WRITER(F_VertexUByte4, F_VertexUByte4Fast, "vertex_ubyte4", 5, UByte4(args))

VB_BUILTIN(F_VertexCreateBuffer)
{
    (void)args;
    // Set before the checks, so every early return leaves -1 as the answer.
    SetReal(result, -1.0);
    if (argc != 0) {
        Fatal("vertex_create_buffer: Illegal argument count");
        return;
    }
    SetReal(result, static_cast<double>(VertexBuffer_Create(kVertexBufferDefaultSize)));
}

VB_BUILTIN(F_VertexCreateBufferExt)
{
    SetReal(result, -1.0);
    if (argc < 1)
        return;
    const uint64_t size = ArgAsUInt32(args, 0);
    const int32_t handle = VertexBuffer_Create(size);
    if (handle < 0)
        DebugConsole->Output("vertex_create_buffer_ext: could not make a buffer of %llu bytes\n",
                             static_cast<unsigned long long>(size));
    SetReal(result, static_cast<double>(handle));
}

VB_BUILTIN(F_VertexDeleteBuffer)
{
    SetReal(result, -1.0);
    if (argc != 1) {
        Fatal("vertex_delete_buffer: Illegal argument count");
        return;
    }
    const uint32_t handle = ArgAsUInt32(args, 0);
    // VertexBuffer_Delete ignores a bad handle without a word, so the lookup is made here first to
    // report it.
    if (!VertexBuffer_Get(handle)) {
        Fatal("vertex_delete_buffer: Invalid vertex buffer specified");
        return;
    }
    VertexBuffer_Delete(handle);
}

VB_BUILTIN(F_VertexBegin)
{
    (void)result;
    VertexBuffer* vb = argc >= 2 ? BufferArg(args) : nullptr;
    if (!vb || vb->frozen) {
        RaiseRuntimeError("Illegal vertex buffer specified");
        return;
    }
    const int64_t id = FormatArg(args, 1);
    const VertexFormat* format = FormatOf(id);
    if (!format) {
        RaiseRuntimeError("Illegal vertex format specified");
        return;
    }
    // Rewinds without shrinking or clearing the block, so a buffer refilled each frame reuses the
    // memory it has already grown to. The counters must all restart together, as both kinds of
    // writer rely on them.
    vb->writtenMask = 0;
    vb->writePosition = 0;
    vb->vertexCount = 0;
    vb->elementIndex = 0;
    // Used by the fast writers only; the checked ones go by the format's mask.
    vb->elementsPerVertex = static_cast<int32_t>(format->elements.size());
    vb->builderFormat = id;
}

VB_BUILTIN(F_VertexEnd)
{
    (void)result;
    VertexBuffer* vb = argc >= 1 ? BufferArg(args) : nullptr;
    if (!vb || vb->frozen) {
        RaiseRuntimeError("Illegal vertex buffer specified.");
        return;
    }
    // A half-written vertex is refused with the builder still open, so the missing elements can
    // still be written.
    if (vb->writtenMask != 0) {
        RaiseRuntimeError("Must finish writing vertex before end.");
        return;
    }
    // This hand-over makes the buffer ready to submit, and the -1 below closes it to the writers
    // until the next begin.
    vb->submitFormat = vb->builderFormat;
    vb->builderFormat = -1;
    vb->writtenMask = 0;
}

// Copies count vertices from the block into one reservation; false when none was had.
bool Reserve(const VertexBuffer* vb, int32_t primitive, GPUTexture* texture, uint32_t format, uint32_t size,
             int32_t first, int32_t count)
{
    auto* memory = static_cast<uint8_t*>(VertexBuilder_AllocVerts(primitive, texture, format, count));
    if (!memory)
        return false;
    // Widened to 64 bits before multiplying, so a large first vertex times the vertex size cannot
    // overflow.
    const uint64_t start = uint64_t{static_cast<uint32_t>(first)} * size;
    const uint64_t want = uint64_t{static_cast<uint32_t>(count)} * size;
    const uint64_t written = std::min(vb->writePosition, vb->capacity);
    // Copies no further than what was written and zeroes the rest. With 20-byte vertices, first
    // 10, count 5 and 250 bytes written, start is 200 and want is 100: 50 bytes are copied and 50
    // cleared.
    const uint64_t have = written > start ? std::min(want, written - start) : 0;
    std::memcpy(memory, vb->data + start, static_cast<size_t>(have));
    std::memset(memory + have, 0, static_cast<size_t>(want - have));
    // Sizes are kept for the first eight pieces only, while the count goes on past them.
    if (g_pieces.count < 8)
        g_pieces.sizes[g_pieces.count] = count;
    ++g_pieces.count;
    return true;
}

// The body of vertex_submit after its checks (the fast form runs only this).
void SubmitBody(VertexBuffer* vb, int32_t primitive, const ScriptValue* textureArg, bool checked)
{
    const double value = ArgAsReal(textureArg, 0);
    ScriptTexture named;
    GPUTexture* texture = nullptr;
    // The value -1 gives a null texture and a live page or entry its own. Of the refused values, a
    // number below the slot count still draws, with a null texture; one at or above it, or NaN,
    // draws nothing. With 100 slots, a free page 7 draws untextured and 5000 is dropped.
    if (GR_Texture_FromScript(value, &named)) {
        texture = named.page >= 0 ? GR_Texture_GetTexture(named.page) : nullptr;
    } else if (!(value < static_cast<double>(GR_Texture_SlotCount()))) {
        // A stale or forged page entry is never used: nothing is drawn.
        return;
    }
    if (vb->frozen) {
        // There is no GPU buffer when freezing could not make one or when
        // VertexBuffer_ReleaseAllGPU has dropped it.
        if (primitive == kPrimTriangleFan || !vb->gpu)
            return;
        // A frozen buffer is drawn directly and not through the batch, so what is already batched
        // must go out first to keep the drawing order.
        VertexBuilder_Flush();
        // Limited to the whole vertices the GPU buffer can hold; a zero stride gives none and
        // avoids a division by zero.
        const int32_t count =
            static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(vb->vertexCount),
                                                    vb->gpu->stride ? vb->gpu->capacity / vb->gpu->stride : 0));
        VertexBuilder_DrawBuffer(primitive, count, 0, vb->gpu->format, texture, vb->gpu);
        return;
    }
    const VertexFormat* format = FormatOf(vb->submitFormat);
    if (!format) {
        if (checked)
            Fatal("vertex_submit: vertex format invalid");
        return;
    }
    // Without a shader the format must carry both position and colour. The fast form reports this
    // too, though it passes over an invalid format in silence.
    if (!Shader_Applied() && !VertexFormat_HasPositionAndColour(format->usageMask)) {
        Fatal("vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need "
              "position and colour)");
        return;
    }
    if (!vb->data || format->size == 0 || vb->vertexCount <= 0)
        return;
    const uint32_t size = format->size;
    const auto id = static_cast<uint32_t>(vb->submitFormat);
    // Never more vertices than the block holds.
    const auto count =
        static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(vb->vertexCount), vb->capacity / size));
    g_pieces = VertexSubmitPieces{};
    // Both limits are exclusive: 16383 vertices can go in one piece, while 16384 take the
    // splitting path below.
    if (count < kSubmitMaxVerts && uint64_t{static_cast<uint32_t>(count)} * size < kSubmitMaxBytes) {
        Reserve(vb, primitive, texture, id, size, 0, count);
        return;
    }
    // The number of vertices in one primitive. Only lists can be cut between primitives; a cut
    // strip or fan would lose the vertices its next triangles share.
    int32_t step = 0;
    switch (primitive) {
    case kPrimPointList: step = 1; break;
    case kPrimLineList: step = 2; break;
    case kPrimTriangleList: step = 3; break;
    default: return; // strips and fans this large are not drawn
    }
    // The piece is rounded down to whole primitives. At 24 bytes the byte limit allows 24576
    // vertices, so 16384 applies, and triangles lower it to 16383; 40000 vertices then go out as
    // 16383, 16383 and 7234.
    int32_t piece = static_cast<int32_t>(std::min<uint64_t>(kSubmitMaxBytes / size, kSubmitMaxVerts));
    piece -= piece % step;
    if (piece <= 0)
        return;
    // A failed reservation ends the submit; pieces already handed to the vertex builder stay
    // there.
    for (int32_t first = 0; first < count; first += piece)
        if (!Reserve(vb, primitive, texture, id, size, first, std::min(piece, count - first)))
            return;
}

VB_BUILTIN(F_VertexSubmit)
{
    SetReal(result, -1.0);
    if (argc != 3) {
        Fatal("vertex_submit: Illegal argument count");
        return;
    }
    VertexBuffer* vb = BufferArg(args);
    if (!vb) {
        Fatal("vertex_submit: Illegal vertex buffer specified.");
        return;
    }
    // submitFormat stays negative until vertex_end sets it, or one of the creators from a byte
    // buffer does.
    if (vb->submitFormat < 0) {
        Fatal("vertex_submit: Must finish with vertex_end() before submitting.");
        return;
    }
    const int32_t primitive = ArgAsInt32(args, 1);
    // A frozen buffer takes primitive types 1 to 5, an unfrozen one 1 to 6.
    if (primitive < 1 || primitive > (vb->frozen ? 5 : 6)) {
        Fatal("vertex_submit: Primitive type error.");
        return;
    }
    SubmitBody(vb, primitive, &args[2], true);
}

VB_BUILTIN(F_VertexSubmitFast)
{
    SetReal(result, -1.0);
    if (argc < 3)
        return;
    VertexBuffer* vb = BufferArg(args);
    const int32_t primitive = ArgAsInt32(args, 1);
    // The same limits as the checked form, but without reports; SubmitBody itself drops fans from
    // frozen buffers.
    if (!vb || vb->submitFormat < 0 || primitive < 1 || primitive > 6)
        return;
    SubmitBody(vb, primitive, &args[2], false);
}

VB_BUILTIN(F_VertexFreeze)
{
    SetReal(result, -1.0);
    if (argc != 1) {
        Fatal("vertex_freeze: Illegal argument count");
        return;
    }
    VertexBuffer* vb = BufferArg(args);
    if (!vb || vb->frozen) {
        Fatal("vertex_freeze: Illegal vertex buffer specified.");
        return;
    }
    // Freezing uploads by submitFormat, which is settled only at vertex_end, so an open builder is
    // refused.
    if (vb->builderFormat >= 0) {
        Fatal("vertex_freeze: must end the vertex builder first");
        return;
    }
    vb->Freeze();
}

VB_BUILTIN(F_VertexFreezeFast)
{
    SetReal(result, -1.0);
    // No test for a frozen buffer is needed here, as Freeze returns at once on a second call.
    if (VertexBuffer* vb = argc >= 1 ? BufferArg(args) : nullptr)
        vb->Freeze();
}

VB_BUILTIN(F_VertexGetNumber)
{
    SetReal(result, 0.0);
    if (argc != 1) {
        Fatal("vertex_get_number: Illegal argument count");
        return;
    }
    const VertexBuffer* vb = BufferArg(args);
    if (!vb) {
        Fatal("vertex_get_number: specified vertex buffer doesn't exists");
        return;
    }
    // Counts completed vertices only, and still answers after freezing.
    SetReal(result, static_cast<double>(vb->vertexCount));
}

VB_BUILTIN(F_VertexGetBufferSize)
{
    SetReal(result, -1.0);
    const VertexBuffer* vb = argc >= 1 ? BufferArg(args) : nullptr;
    if (!vb) {
        RaiseRuntimeError("Vertex Buffer index is out of range");
        return;
    }
    // This is the size of the block, not the bytes written, so it can exceed vertex count times
    // vertex size.
    SetReal(result, static_cast<double>(vb->capacity));
}

// The byte buffer and format of the two creators from byte buffers; null after the report.
Buffer_Standard* SourceBuffer(const char* name, const ScriptValue* args, const VertexFormat** format, int64_t* id)
{
    char message[160];
    Buffer_Standard* buffer = Buffer_GetByIndex(ArgAsInt32(args, 0));
    if (!buffer) {
        std::snprintf(message, sizeof message, "%s: specified buffer doesn't exists", name);
        Fatal(message);
        return nullptr;
    }
    *id = FormatArg(args, 1);
    *format = FormatOf(*id);
    // A format of size zero is refused as well, because vertex_create_buffer_from_buffer divides
    // by the size.
    if (!*format || (*format)->size == 0) {
        std::snprintf(message, sizeof message, "%s: specified vertex format doesn't exist", name);
        Fatal(message);
        return nullptr;
    }
    return buffer;
}

void CouldNotCreate(const char* name)
{
    char message[160];
    std::snprintf(message, sizeof message, "%s: could not create vertex buffer", name);
    Fatal(message);
}

VB_BUILTIN(F_VertexCreateBufferFromBuffer)
{
    static const char kName[] = "vertex_create_buffer_from_buffer";
    SetReal(result, -1.0);
    if (argc != 2) {
        Fatal("vertex_create_buffer_from_buffer: Illegal argument count");
        return;
    }
    const VertexFormat* format = nullptr;
    int64_t id = -1;
    Buffer_Standard* source = SourceBuffer(kName, args, &format, &id);
    if (!source)
        return;
    // Only the used part of the source is taken, held between 0 and its size; a source without
    // data gives an empty vertex buffer.
    const uint64_t used = source->data ? static_cast<uint64_t>(std::clamp(source->usedSize, 0, source->size)) : 0;
    const int32_t handle = VertexBuffer_Create(used);
    // A failed creation returns -1, which the lookup turns into null, so one test covers both.
    VertexBuffer* vb = VertexBuffer_Get(handle);
    if (!vb || vb->frozen) {
        CouldNotCreate(kName);
        return;
    }
    if (used)
        std::memcpy(vb->data, source->data, static_cast<size_t>(used));
    vb->writePosition = used;
    // Only whole vertices count: 100 bytes in a 24-byte format make 4, and the last 4 bytes are
    // copied but never drawn.
    vb->vertexCount = static_cast<int32_t>(used / format->size);
    // Setting the submit format directly makes the buffer ready to draw without a begin and end.
    vb->submitFormat = id;
    SetReal(result, static_cast<double>(handle));
}

VB_BUILTIN(F_VertexCreateBufferFromBufferExt)
{
    static const char kName[] = "vertex_create_buffer_from_buffer_ext";
    SetReal(result, -1.0);
    if (argc != 4) {
        Fatal("vertex_create_buffer_from_buffer_ext: Illegal argument count");
        return;
    }
    const VertexFormat* format = nullptr;
    int64_t id = -1;
    Buffer_Standard* source = SourceBuffer(kName, args, &format, &id);
    if (!source)
        return;
    const int32_t offset = ArgAsInt32(args, 2);
    const int64_t count = ArgAsInt64(args, 3);
    // The product can wrap only for counts that the INT32_MAX test below refuses anyway; a 31-bit
    // count times a 32-bit size fits in 64 bits.
    const uint64_t bytes = count > 0 ? static_cast<uint64_t>(count) * format->size : 0;
    // MakeBuffer is called directly, so the block is exactly count times the vertex size and is
    // not raised to the minimum. The byte limit is there because GetRange takes a 32-bit length.
    VertexBuffer* vb = count > 0 && count <= INT32_MAX && bytes <= INT32_MAX ? MakeBuffer(bytes) : nullptr;
    if (!vb) {
        CouldNotCreate(kName);
        return;
    }
    const int32_t handle = AddToTable(vb);
    uint8_t* block = nullptr;
    int32_t copied = 0;
    // GetRange hands back a separate block, released below whether or not the copy took place.
    // Only a wrapping source asks for the range to wrap. If fewer bytes come back than requested,
    // the remaining vertices stay zero from the allocation but are still counted.
    if (source->GetRange(&block, &copied, offset, static_cast<int32_t>(bytes), source->type == buffer_wrap) &&
        block)
        std::memcpy(vb->data, block, static_cast<size_t>(std::clamp<int64_t>(copied, 0, static_cast<int64_t>(bytes))));
    MEM_FREE(block);
    vb->writePosition = bytes;
    vb->vertexCount = static_cast<int32_t>(count);
    vb->submitFormat = id;
    SetReal(result, static_cast<double>(handle));
}

struct VertexBuiltinRow {
    const char* name;
    BuiltinFunction checked;
    BuiltinFunction fast; // null: the same in both modes
    int32_t argumentCount;
};

// One table drives both registration and the mode switch, so a built-in added here gets both. The
// two spellings of colour share the same functions.
constexpr VertexBuiltinRow kVertexBuiltins[] = {
    {"vertex_create_buffer", F_VertexCreateBuffer, nullptr, 0},
    {"vertex_create_buffer_ext", F_VertexCreateBufferExt, nullptr, 1},
    {"vertex_delete_buffer", F_VertexDeleteBuffer, nullptr, 1},
    {"vertex_begin", F_VertexBegin, nullptr, 2},
    {"vertex_end", F_VertexEnd, nullptr, 1},
    {"vertex_position", F_VertexPosition, F_VertexPositionFast, 3},
    {"vertex_position_3d", F_VertexPosition3D, F_VertexPosition3DFast, 4},
    {"vertex_colour", F_VertexColour, F_VertexColourFast, 3},
    {"vertex_color", F_VertexColour, F_VertexColourFast, 3},
    {"vertex_argb", F_VertexArgb, F_VertexArgbFast, 2},
    {"vertex_texcoord", F_VertexTexcoord, F_VertexTexcoordFast, 3},
    {"vertex_normal", F_VertexNormal, F_VertexNormalFast, 4},
    {"vertex_float1", F_VertexFloat1, F_VertexFloat1Fast, 2},
    {"vertex_float2", F_VertexFloat2, F_VertexFloat2Fast, 3},
    {"vertex_float3", F_VertexFloat3, F_VertexFloat3Fast, 4},
    {"vertex_float4", F_VertexFloat4, F_VertexFloat4Fast, 5},
    {"vertex_ubyte4", F_VertexUByte4, F_VertexUByte4Fast, 5},
    {"vertex_submit", F_VertexSubmit, F_VertexSubmitFast, 3},
    {"vertex_freeze", F_VertexFreeze, F_VertexFreezeFast, 1},
    {"vertex_get_number", F_VertexGetNumber, nullptr, 1},
    {"vertex_get_buffer_size", F_VertexGetBufferSize, nullptr, 1},
    {"vertex_create_buffer_from_buffer", F_VertexCreateBufferFromBuffer, nullptr, 2},
    {"vertex_create_buffer_from_buffer_ext", F_VertexCreateBufferFromBufferExt, nullptr, 4},
};

// Describes a vertex buffer to the byte-buffer library. The data pointer is lent, not copied: it
// is null once the buffer is frozen, and growing the buffer may move it.
bool VertexSourceOf(int32_t index, BufferVertexSource* out)
{
    const VertexBuffer* vb = VertexBuffer_Get(index);
    if (!vb || !out)
        return false;
    out->data = vb->data;
    out->frozen = vb->frozen;
    // The library's id is a signed 32-bit number, so a larger format id is passed on as -1.
    out->formatId = vb->submitFormat >= 0 && vb->submitFormat <= INT32_MAX ? static_cast<int32_t>(vb->submitFormat)
                                                                            : -1;
    // The library reads vertex count x vertex size bytes: never more than the block.
    const VertexFormat* format = FormatOf(vb->submitFormat);
    uint64_t count = static_cast<uint64_t>(std::max(vb->vertexCount, 0));
    if (format && format->size)
        count = std::min(count, vb->capacity / format->size);
    out->vertexCount = static_cast<int32_t>(count);
    return true;
}

int32_t FormatSize(int32_t formatId)
{
    // A negative id finds no format, so it gives 0 just like an unknown one.
    const VertexFormat* format = FormatOf(formatId);
    return format ? static_cast<int32_t>(format->size) : 0;
}

} // namespace

void VertexBuffer_SetReleaseMode(bool release)
{
    // Works in both directions, so the mode can be changed back. Rows without a fast form keep
    // their one function in either mode.
    for (const VertexBuiltinRow& row : kVertexBuiltins)
        if (row.fast)
            Code_Function_Replace(row.name, release ? row.fast : row.checked);
}

void RegisterVertexBufferBuiltins()
{
    // Everything starts in its checked form; the fast forms come in only through
    // VertexBuffer_SetReleaseMode, which replaces by the names added here.
    for (const VertexBuiltinRow& row : kVertexBuiltins)
        Code_Function_Add(row.name, row.checked, row.argumentCount);
}

void VertexBuffer_InstallBufferHooks()
{
    BufferHooks.vertexBuffer = &VertexSourceOf;
    BufferHooks.vertexFormatSize = &FormatSize;
}

void VertexBuffer_RemoveBufferHooks()
{
    // Cleared so that the byte-buffer library no longer calls into this table once it has been
    // taken down.
    BufferHooks.vertexBuffer = nullptr;
    BufferHooks.vertexFormatSize = nullptr;
}
