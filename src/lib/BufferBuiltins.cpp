// The buffer group: the buffer_* built-ins over the buffer table.
#include "ArgGetters.h"
#include "Buffer.h"
#include "BufferAsync.h"
#include "BufferHooks.h"
#include "BufferTable.h"
#include "BuiltinResults.h"
#include "Console.h"
#include "LibBuiltins.h"
#include "MemoryManager.h"
#include "RuntimeError.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string_view>

namespace {

// The buffer of argument i, or null after "Illegal Buffer Index %d".
Buffer_Standard* BufferArg(ScriptValue* args, int32_t i)
{
    const int32_t index = ArgAsInt32(args, i);
    Buffer_Standard* buffer = Buffer_GetByIndex(index);
    // The function still returns after raising, so every caller has to test for null before using
    // the buffer. Built-ins that do nothing more on null leave the result as it was handed to
    // them.
    if (!buffer)
        RaiseRuntimeError("Illegal Buffer Index %d", index);
    return buffer;
}


BUFFER_BUILTIN(F_BufferCreate)
{
    (void)argc;
    // The result is -1 before any check, so both rejections below leave it in place and only a
    // completed creation replaces it.
    ReturnReal(result, -1);
    const int32_t size = ArgAsInt32(args, 0);
    const int32_t type = ArgAsInt32(args, 1);
    const int32_t alignment = ArgAsInt32(args, 2);
    if (size < 0) {
        RaiseRuntimeError("buffer_create: Illegal size %d", size);
        return;
    }
    // Only the range is tested, not whether the value is a power of two: 3 passes here, while 0
    // and 1025 are refused.
    if (alignment < 1 || alignment > 1024) {
        RaiseRuntimeError("buffer_create: Illegal alignment size %d", alignment);
        return;
    }
    ReturnReal(result, Buffer_Create(size, type, alignment));
}

BUFFER_BUILTIN(F_BufferDelete)
{
    (void)argc;
    (void)result;
    const int32_t index = ArgAsInt32(args, 0);
    Buffer_Standard* buffer = Buffer_GetByIndex(index);
    // A missing buffer is passed over without an error, unlike in the built-ins that go through
    // BufferArg, so deleting an index that holds nothing raises nothing.
    if (!buffer)
        return;
    // An asynchronous load raises this count when it is requested and lowers it on completion.
    // Deleting in between would take away the buffer the file is to be loaded into, so the script
    // has to wait for the completion event.
    if (buffer->inUseCount > 0) {
        RaiseRuntimeError("Cannot delete buffer, it's in use by %d others", buffer->inUseCount);
        return;
    }
    Buffer_Destroy(index);
}

BUFFER_BUILTIN(F_BufferWrite)
{
    (void)argc;
    // The script receives whatever Write returns as its status. The value is handed over by
    // address, unconverted, because the data type in argument 1 decides how Write has to interpret
    // it.
    if (Buffer_Standard* buffer = BufferArg(args, 0))
        ReturnReal(result, buffer->Write(ArgAsInt32(args, 1), &args[2]));
}

BUFFER_BUILTIN(F_BufferRead)
{
    (void)argc;
    Buffer_Standard* buffer = BufferArg(args, 0);
    if (!buffer)
        return;
    // Read fills the script's result directly, and zero means success. After a failure the result
    // may already hold a payload, which is freed before the 0 overwrites it, or it would leak. The
    // 0 is stored before the error is raised, so the result is in order whatever the raise does
    // next.
    if (buffer->Read(ArgAsInt32(args, 1), result) != 0) {
        if (IsReleasingKind(result->kind))
            FreeValuePayload(result);
        ReturnReal(result, 0);
        RaiseRuntimeError("Attempting to read from outside the buffer, returning 0");
    }
}

BUFFER_BUILTIN(F_BufferPoke)
{
    (void)argc;
    (void)result;
    if (Buffer_Standard* buffer = BufferArg(args, 0))
        buffer->Poke(ArgAsInt32(args, 1), ArgAsInt32(args, 2), &args[3]);
}

BUFFER_BUILTIN(F_BufferPeek)
{
    (void)argc;
    // Peek writes into the result itself and does not touch it for an offset outside the buffer.
    // Unlike F_BufferRead, this raises no error of its own in that case.
    if (Buffer_Standard* buffer = BufferArg(args, 0))
        buffer->Peek(ArgAsInt32(args, 1), ArgAsInt32(args, 2), result);
}

BUFFER_BUILTIN(F_BufferSeek)
{
    (void)argc;
    // Argument 1 takes the BufferSeekBase values: 0 counts from the start, 1 from the current
    // position and 2 from the end.
    if (Buffer_Standard* buffer = BufferArg(args, 0))
        ReturnReal(result, buffer->Seek(ArgAsInt32(args, 1), ArgAsInt32(args, 2)));
}

BUFFER_BUILTIN(F_BufferTell)
{
    (void)argc;
    if (Buffer_Standard* buffer = BufferArg(args, 0))
        ReturnReal(result, buffer->position);
}

BUFFER_BUILTIN(F_BufferGetSize)
{
    (void)argc;
    if (Buffer_Standard* buffer = BufferArg(args, 0))
        ReturnReal(result, buffer->size);
}

BUFFER_BUILTIN(F_BufferGetType)
{
    (void)argc;
    // The lookup bypasses BufferArg so that a missing buffer gives -1 instead of an error. No
    // BufferType has that value, so a script can tell the two apart.
    Buffer_Standard* buffer = Buffer_GetByIndex(ArgAsInt32(args, 0));
    ReturnReal(result, buffer ? buffer->type : -1);
}

BUFFER_BUILTIN(F_BufferGetAlignment)
{
    (void)argc;
    Buffer_Standard* buffer = Buffer_GetByIndex(ArgAsInt32(args, 0));
    ReturnReal(result, buffer ? buffer->alignment : -1);
}

BUFFER_BUILTIN(F_BufferExists)
{
    (void)argc;
    // Only kinds listed here are converted to an index; a value of another kind answers false
    // without reaching ArgAsInt32. That lets a script ask about any value at all.
    switch (ValueKindOf(&args[0])) {
    case VALUE_NUMBER:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_STRING:
        ReturnBool(result, Buffer_GetByIndex(ArgAsInt32(args, 0)) != nullptr);
        break;
    default:
        ReturnBool(result, false);
        break;
    }
}

BUFFER_BUILTIN(F_BufferGetAddress)
{
    (void)argc;
    if (Buffer_Standard* buffer = BufferArg(args, 0)) {
        // The script gets the buffer's own memory, not a copy, and no hold is taken on it. The
        // address is good only while the data stays where it is: resizing, growing or deleting the
        // buffer can move or release it.
        result->ptr = buffer->data;
        result->flags = 0;
        result->kind = VALUE_PTR;
    }
}

BUFFER_BUILTIN(F_BufferResize)
{
    (void)argc;
    (void)result;
    if (Buffer_Standard* buffer = BufferArg(args, 0)) {
        const int32_t size = ArgAsInt32(args, 1);
        // Sizes outside the range are ignored without an error. The upper limit leaves 1024 bytes
        // below INT32_MAX, as much as the largest alignment F_BufferCreate accepts, so adding that
        // to a size still fits in an int32_t. Resize itself can also refuse, and its answer is not
        // passed to the script.
        if (size >= 0 && size <= INT32_MAX - 1024)
            buffer->Resize(size);
    }
}

BUFFER_BUILTIN(F_BufferFill)
{
    (void)argc;
    (void)result;
    // The script's order is offset, type, value, size, while Fill takes offset, size, type, value,
    // so arguments 4 and 2 look swapped here but are not.
    if (Buffer_Standard* buffer = BufferArg(args, 0))
        buffer->Fill(ArgAsInt32(args, 1), ArgAsInt32(args, 4), ArgAsInt32(args, 2), &args[3], -1, true);
}

BUFFER_BUILTIN(F_BufferCopy)
{
    (void)argc;
    const int32_t sourceIndex = ArgAsInt32(args, 0);
    const int32_t destinationIndex = ArgAsInt32(args, 3);
    Buffer_Standard* source = Buffer_GetByIndex(sourceIndex);
    Buffer_Standard* destination = Buffer_GetByIndex(destinationIndex);
    if (!source) {
        RaiseRuntimeError("Illegal Source Buffer Index %d", sourceIndex);
        return;
    }
    if (!destination) {
        RaiseRuntimeError("Illegal Destination Buffer Index %d", destinationIndex);
        return;
    }
    // The comparison is made on the buffers found, after both indexes have proved valid, so a bad
    // index is reported as such even when the script passes it twice.
    if (source == destination) {
        RaiseRuntimeError("Source and Destination buffers can't be the same");
        return;
    }
    source->CopyTo(ArgAsInt32(args, 1), ArgAsInt32(args, 2), destination, ArgAsInt32(args, 4));
    ReturnReal(result, 0);
}

BUFFER_BUILTIN(F_BufferSizeof)
{
    (void)argc;
    ReturnReal(result, Buffer_ElementSize(ArgAsInt32(args, 0)));
}

BUFFER_BUILTIN(F_BufferSave)
{
    (void)argc;
    if (Buffer_Standard* buffer = BufferArg(args, 0)) {
        // The script gets 0 whether or not the save worked, since the bool from Save is not passed
        // on.
        buffer->Save(ArgAsString(args, 1), 0, -1);
        ReturnReal(result, 0);
    }
}

BUFFER_BUILTIN(F_BufferSaveExt)
{
    (void)argc;
    (void)result;
    if (Buffer_Standard* buffer = BufferArg(args, 0))
        buffer->Save(ArgAsString(args, 1), ArgAsInt32(args, 2), ArgAsInt32(args, 3));
}

BUFFER_BUILTIN(F_BufferLoad)
{
    (void)argc;
    const char* file = ArgAsString(args, 0);
    // The new buffer starts as an empty grow buffer, so it can take a file of any length that Load
    // accepts. It enters the table only after Load reports 1; until then this function owns it and
    // must delete it, and a failed load uses up no index.
    auto* buffer = new Buffer_Standard();
    if (buffer->Load(file, 0, -1, 0) != 1) {
        delete buffer;
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s for buffer_load()\n", file);
        ReturnReal(result, -1);
        return;
    }
    ReturnReal(result, Buffer_AddToTable(buffer));
}

BUFFER_BUILTIN(F_BufferLoadExt)
{
    (void)argc;
    (void)result;
    // An illegal index is ignored here without an error, whereas F_BufferLoadPartial raises one.
    // The file is read from its start, and argument 2 is the offset in the buffer.
    if (Buffer_Standard* buffer = Buffer_GetByIndex(ArgAsInt32(args, 0)))
        buffer->Load(ArgAsString(args, 1), 0, -1, ArgAsInt32(args, 2));
}

BUFFER_BUILTIN(F_BufferLoadPartial)
{
    (void)argc;
    (void)result;
    if (Buffer_Standard* buffer = BufferArg(args, 0))
        buffer->Load(ArgAsString(args, 1), ArgAsInt32(args, 2), ArgAsInt32(args, 3), ArgAsInt32(args, 4));
}

BUFFER_BUILTIN(F_BufferMD5)
{
    (void)argc;
    if (Buffer_Standard* buffer = BufferArg(args, 0))
        buffer->MD5(result, ArgAsInt32(args, 1), ArgAsInt32(args, 2));
}

BUFFER_BUILTIN(F_BufferSHA1)
{
    (void)argc;
    if (Buffer_Standard* buffer = BufferArg(args, 0))
        buffer->SHA1(result, ArgAsInt32(args, 1), ArgAsInt32(args, 2));
}

BUFFER_BUILTIN(F_BufferBase64Encode)
{
    (void)argc;
    if (Buffer_Standard* buffer = BufferArg(args, 0))
        buffer->Base64Encode(result, ArgAsInt32(args, 1), ArgAsInt32(args, 2));
}

BUFFER_BUILTIN(F_BufferBase64Decode)
{
    (void)argc;
    // As in F_BufferLoad, the buffer joins the table only on success. A text that yields no bytes,
    // such as an empty one, gives -1 and no buffer; "TWFu" gives a buffer with the three bytes of
    // "Man".
    auto* buffer = new Buffer_Standard();
    if (buffer->Base64Decode(ArgAsString(args, 0), 0, -1) != 1) {
        delete buffer;
        ReturnReal(result, -1);
        return;
    }
    ReturnReal(result, Buffer_AddToTable(buffer));
}

BUFFER_BUILTIN(F_BufferBase64DecodeExt)
{
    (void)argc;
    (void)result;
    // Text that decodes to nothing leaves the buffer as it was, and the script is not told,
    // because the return value is dropped.
    if (Buffer_Standard* buffer = BufferArg(args, 0))
        buffer->Base64Decode(ArgAsString(args, 1), ArgAsInt32(args, 2), -1);
}

// The new block becomes a fixed buffer that owns it; -1 for none.
void ReturnBlockBuffer(ScriptValue* result, uint8_t* block, int32_t size)
{
    // A block that came with no usable size still has to be freed here, as no buffer will take it
    // over. A null block takes the same path.
    if (!block || size <= 0) {
        MEM_FREE(block);
        ReturnReal(result, -1);
        return;
    }
    ReturnReal(result, Buffer_CreateFromMemory(block, size, true));
}

BUFFER_BUILTIN(F_BufferCompress)
{
    (void)argc;
    Buffer_Standard* buffer = Buffer_GetByIndex(ArgAsInt32(args, 0));
    // The lookup is done directly because this built-in has its own message and must answer -1,
    // which BufferArg would not store.
    if (!buffer) {
        ShowRuntimeError("Error in buffer_compress(): Illegal Buffer Index", false);
        ReturnReal(result, -1);
        return;
    }
    // Starting from 0 means that a call which sets no size ends in the -1 branch of
    // ReturnBlockBuffer.
    int32_t size = 0;
    uint8_t* block = buffer->Compress(ArgAsInt32(args, 1), ArgAsInt32(args, 2), &size);
    ReturnBlockBuffer(result, block, size);
}

BUFFER_BUILTIN(F_BufferDecompress)
{
    (void)argc;
    Buffer_Standard* buffer = Buffer_GetByIndex(ArgAsInt32(args, 0));
    if (!buffer) {
        ShowRuntimeError("Error in buffer_decompress(): Illegal Buffer Index", false);
        ReturnReal(result, -1);
        return;
    }
    int32_t size = 0;
    uint8_t* block = buffer->Decompress(&size);
    ReturnBlockBuffer(result, block, size);
}

// The surface of argument i, or false after "surface does not exist %d".
bool SurfaceArg(ScriptValue* args, int32_t i, int32_t* surface)
{
    *surface = ArgAsInt32(args, i);
    // Without an installed hook no surface counts as existing, so the surface built-ins end in
    // this error instead of calling through a null pointer.
    if (BufferHooks.surfaceExists && BufferHooks.surfaceExists(*surface))
        return true;
    RaiseRuntimeError("surface does not exist %d", *surface);
    return false;
}

BUFFER_BUILTIN(F_BufferGetSurface)
{
    (void)argc;
    (void)result;
    Buffer_Standard* buffer = BufferArg(args, 0);
    int32_t surface;
    // The order matters: the buffer is tested first, so an illegal index gives a single error, and
    // surface is read only after SurfaceArg has set it.
    if (buffer && SurfaceArg(args, 1, &surface))
        buffer->GetSurface(surface, ArgAsInt32(args, 2), ArgAsInt32(args, 3), ArgAsInt32(args, 4));
}

BUFFER_BUILTIN(F_BufferSetSurface)
{
    (void)argc;
    (void)result;
    Buffer_Standard* buffer = BufferArg(args, 0);
    int32_t surface;
    // Argument 2 is not read. Offset and row gap sit at 3 and 4, the same places as in
    // F_BufferGetSurface.
    if (buffer && SurfaceArg(args, 1, &surface))
        buffer->SetSurface(surface, ArgAsInt32(args, 3), ArgAsInt32(args, 4));
}

// A vertex buffer that can be copied from, with its vertex size; false after the
// report that names why not (prefix is the built-in's name).
bool VertexSource(const char* prefix, int32_t index, BufferVertexSource* source, int32_t* vertexSize,
                  const char* missing)
{
    char message[256];
    // The lambda returns false so that a check can report and fail in one return statement.
    // Messages longer than the array are cut by snprintf.
    auto report = [&](const char* what) {
        std::snprintf(message, sizeof message, "%s: %s", prefix, what);
        ShowRuntimeError(message, false);
        return false;
    };
    if (!BufferHooks.vertexBuffer || !BufferHooks.vertexBuffer(index, source))
        return report(missing);
    // The text of the prefix is compared, not its address. It picks the wording only: both create
    // built-ins share one set of messages and the copy built-in has the other.
    const bool copy = std::string_view(prefix) == "buffer_copy_from_vertex_buffer";
    if (source->frozen)
        return report(copy ? "Can't copy from frozen vertex buffer." : "Can't create buffer from frozen vertex buffer.");
    // This comes after the frozen test, so a frozen vertex buffer is reported as frozen even if it
    // has no data. Past this point the data is non-null and there is at least one vertex, which
    // the callers rely on.
    if (!source->data || source->vertexCount <= 0 || source->formatId < 0)
        return report(copy ? "Can't copy from empty vertex buffer." : "Can't create buffer from empty vertex buffer.");
    *vertexSize = BufferHooks.vertexFormatSize ? BufferHooks.vertexFormatSize(source->formatId) : 0;
    // Success does not promise a usable vertex size: it is 0 when no format hook is installed.
    // Each caller has to reject a size of 0 or less, either itself or through VertexRange.
    return true;
}

// The vertices [first, first + count) (count cut at the last vertex); false after
// the report.
bool VertexRange(const char* prefix, const BufferVertexSource& source, int32_t vertexSize, int32_t first,
                 int32_t* count)
{
    char message[256];
    auto report = [&](const char* what) {
        std::snprintf(message, sizeof message, "%s: %s", prefix, what);
        ShowRuntimeError(message, false);
        return false;
    };
    if (*count < 1)
        return report("Specified number of verts invalid.");
    // With first below the vertex count, the subtraction further down leaves at least 1. For 100
    // vertices, first 90 and count 20 give a count of 10, while first 100 is refused.
    if (first < 0 || first >= source.vertexCount)
        return report("Specified start vertex out of range.");
    if (vertexSize <= 0)
        return report("vertex format is invalid.");
    *count = std::min(*count, source.vertexCount - first);
    return true;
}

bool AlignmentOk(const char* prefix, int32_t alignment)
{
    // The limits match those in F_BufferCreate and should change together with them.
    if (alignment >= 1 && alignment <= 1024)
        return true;
    char message[256];
    std::snprintf(message, sizeof message, "%s: Illegal alignment size", prefix);
    ShowRuntimeError(message, false);
    return false;
}

// A new buffer of the type holding count vertices from first.
void CreateFromVertices(ScriptValue* result, const char* prefix, const BufferVertexSource& source, int32_t vertexSize,
                        int32_t type, int32_t alignment, int32_t first, int32_t count)
{
    // The product is taken in 64 bits because it can exceed an int32_t: 36 bytes times 100,000,000
    // vertices is 3,600,000,000. Such a request skips the creation and carries on with index -1,
    // relying on the table having no buffer there, so both kinds of failure share one report.
    const int64_t bytes = static_cast<int64_t>(vertexSize) * count;
    const int32_t index = bytes <= INT32_MAX - 1024 ? Buffer_Create(static_cast<int32_t>(bytes), type, alignment) : -1;
    Buffer_Standard* buffer = Buffer_GetByIndex(index);
    if (!buffer) {
        char message[256];
        std::snprintf(message, sizeof message, "%s: Error occurred created buffer", prefix);
        ShowRuntimeError(message, false);
        return;
    }
    // The source pointer is already moved to the first vertex, which is why the source offset is
    // 0: first 10 at 24 bytes a vertex starts at byte 240. The buffer was created with exactly
    // this many bytes, so neither growing nor wrapping is allowed or needed.
    Buffer_CopyMemory(buffer, source.data + static_cast<int64_t>(first) * vertexSize, static_cast<int32_t>(bytes), 0,
                      static_cast<int32_t>(bytes), 0, false, false, false);
    // Only here does the index replace the -1 that both callers stored beforehand.
    ReturnReal(result, index);
}

BUFFER_BUILTIN(F_BufferCreateFromVertexBuffer)
{
    (void)argc;
    ReturnReal(result, -1);
    const char* prefix = "buffer_create_from_vertex_buffer";
    BufferVertexSource source;
    int32_t vertexSize = 0;
    const int32_t type = ArgAsInt32(args, 1);
    const int32_t alignment = ArgAsInt32(args, 2);
    if (!VertexSource(prefix, ArgAsInt32(args, 0), &source, &vertexSize, "Specified vertex buffer doesn't exist."))
        return;
    // This path takes all vertices and never calls VertexRange, so the vertex size has to be
    // checked here, before it is used to compute the new buffer's length.
    if (vertexSize <= 0) {
        ShowRuntimeError("buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer.", false);
        return;
    }
    if (AlignmentOk(prefix, alignment))
        CreateFromVertices(result, prefix, source, vertexSize, type, alignment, 0, source.vertexCount);
}

BUFFER_BUILTIN(F_BufferCreateFromVertexBufferExt)
{
    (void)argc;
    ReturnReal(result, -1);
    const char* prefix = "buffer_create_from_vertex_buffer_ext";
    BufferVertexSource source;
    int32_t vertexSize = 0;
    const int32_t type = ArgAsInt32(args, 1);
    const int32_t alignment = ArgAsInt32(args, 2);
    const int32_t first = ArgAsInt32(args, 3);
    int32_t count = ArgAsInt32(args, 4);
    // The order is needed: VertexSource fills in the source and vertex size that VertexRange
    // reads. Each check reports its own failure and the chain stops at the first, so the script
    // sees one message. VertexRange may also lower count.
    if (!VertexSource(prefix, ArgAsInt32(args, 0), &source, &vertexSize, "Specified vertex buffer doesn't exist.") ||
        !AlignmentOk(prefix, alignment) || !VertexRange(prefix, source, vertexSize, first, &count))
        return;
    CreateFromVertices(result, prefix, source, vertexSize, type, alignment, first, count);
}

BUFFER_BUILTIN(F_BufferCopyFromVertexBuffer)
{
    (void)argc;
    (void)result;
    const char* prefix = "buffer_copy_from_vertex_buffer";
    BufferVertexSource source;
    int32_t vertexSize = 0;
    const int32_t first = ArgAsInt32(args, 1);
    int32_t count = ArgAsInt32(args, 2);
    const int32_t destinationIndex = ArgAsInt32(args, 3);
    const int32_t destinationOffset = ArgAsInt32(args, 4);
    if (!VertexSource(prefix, ArgAsInt32(args, 0), &source, &vertexSize, "Illegal Vertex Buffer Index") ||
        !VertexRange(prefix, source, vertexSize, first, &count))
        return;
    // The destination is looked up last, so a bad source or vertex range is reported ahead of a
    // bad destination.
    Buffer_Standard* destination = Buffer_GetByIndex(destinationIndex);
    if (!destination) {
        ShowRuntimeError("buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index", false);
        return;
    }
    const int64_t bytes = static_cast<int64_t>(vertexSize) * count;
    // The destination's state decides what happens at its end: a grow buffer, or one of any type
    // with size 0, may be enlarged, and a wrap buffer continues at its start. The offset or -1
    // that the copy returns is not used.
    Buffer_CopyMemory(destination, source.data + static_cast<int64_t>(first) * vertexSize,
                      static_cast<int32_t>(bytes), 0, static_cast<int32_t>(bytes), destinationOffset,
                      destination->type == buffer_grow || destination->size == 0, destination->type == buffer_wrap,
                      false);
}

// Each row holds the script name, the function and its argument count. The functions ignore argc
// and index args directly, so the count must cover the highest index read: F_BufferFill reads
// args[4] and its row says 5. The asynchronous functions come from BufferAsync.h.
const BuiltinTableRow kBufferBuiltins[] = {
    {"buffer_create", F_BufferCreate, 3},
    {"buffer_delete", F_BufferDelete, 1},
    {"buffer_write", F_BufferWrite, 3},
    {"buffer_read", F_BufferRead, 2},
    {"buffer_poke", F_BufferPoke, 4},
    {"buffer_peek", F_BufferPeek, 3},
    {"buffer_seek", F_BufferSeek, 3},
    {"buffer_tell", F_BufferTell, 1},
    {"buffer_get_size", F_BufferGetSize, 1},
    {"buffer_get_type", F_BufferGetType, 1},
    {"buffer_get_alignment", F_BufferGetAlignment, 1},
    {"buffer_exists", F_BufferExists, 1},
    {"buffer_get_address", F_BufferGetAddress, 1},
    {"buffer_resize", F_BufferResize, 2},
    {"buffer_fill", F_BufferFill, 5},
    {"buffer_copy", F_BufferCopy, 5},
    {"buffer_sizeof", F_BufferSizeof, 1},
    {"buffer_save", F_BufferSave, 2},
    {"buffer_save_ext", F_BufferSaveExt, 4},
    {"buffer_load", F_BufferLoad, 1},
    {"buffer_load_ext", F_BufferLoadExt, 3},
    {"buffer_load_partial", F_BufferLoadPartial, 5},
    {"buffer_save_async", F_BufferSaveAsync, 4},
    {"buffer_load_async", F_BufferLoadAsync, 4},
    {"buffer_async_group_begin", F_BufferAsyncGroupBegin, 1},
    {"buffer_async_group_end", F_BufferAsyncGroupEnd, 0},
    {"buffer_async_group_option", F_BufferAsyncGroupOption, 2},
    {"buffer_md5", F_BufferMD5, 3},
    {"buffer_sha1", F_BufferSHA1, 3},
    {"buffer_base64_encode", F_BufferBase64Encode, 3},
    {"buffer_base64_decode", F_BufferBase64Decode, 1},
    {"buffer_base64_decode_ext", F_BufferBase64DecodeExt, 3},
    {"buffer_compress", F_BufferCompress, 3},
    {"buffer_decompress", F_BufferDecompress, 1},
    {"buffer_get_surface", F_BufferGetSurface, 5},
    {"buffer_set_surface", F_BufferSetSurface, 5},
    {"buffer_create_from_vertex_buffer", F_BufferCreateFromVertexBuffer, 3},
    {"buffer_create_from_vertex_buffer_ext", F_BufferCreateFromVertexBufferExt, 5},
    {"buffer_copy_from_vertex_buffer", F_BufferCopyFromVertexBuffer, 5},
};

} // namespace

// The table is local to this file, so a new built-in needs only a row there to be registered from
// here.
void RegisterBufferBuiltins()
{
    RegisterBuiltinTable(kBufferBuiltins);
}

void Buffers_Shutdown()
{
    // Pending loads must let go of their buffers while these are still in the table. In the
    // opposite order ReleaseHold would find none of them and print a console line for each entry.
    BufferAsync_Reset();
    Buffer_DeleteAll();
}
