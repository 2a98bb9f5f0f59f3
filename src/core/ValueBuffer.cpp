// Writing values to a byte buffer and reading them back. The reader trusts nothing
// it reads: every count is checked against the bytes left, and what it allocates
// grows only with what it has read.
#include "ValueBuffer.h"

#include "ArgGetters.h"
#include "IBuffer.h"
#include "MemoryManager.h"
#include "ScriptValue.h"

#include <algorithm>

namespace {

// The arrays being written, outermost last: a cycle or a deep nest is cut.
struct WritePath {
    const RefArray* array;
    const WritePath* outer;
    int32_t depth;
};

bool OnPath(const WritePath* path, const RefArray* array)
{
    for (; path; path = path->outer)
        if (path->array == array)
            return true;
    return false;
}

bool WriteItem(IBuffer* buffer, int32_t type, uint32_t kind, int64_t payload)
{
    ScriptValue item;
    item.v64 = payload;
    item.flags = 0;
    item.kind = kind;
    return buffer->Write(type, &item) == 0;
}

bool WriteS32(IBuffer* buffer, int32_t n)
{
    ScriptValue item;
    item.v64 = 0;
    item.v32 = n;
    item.flags = 0;
    item.kind = VALUE_INT32;
    return buffer->Write(buffer_s32, &item) == 0;
}

bool WriteF64(IBuffer* buffer, double real)
{
    ScriptValue item;
    SetReal(&item, real);
    return buffer->Write(buffer_f64, &item) == 0;
}

bool WriteValue(const ScriptValue* value, IBuffer* buffer, const WritePath* path);

bool WriteArray(const RefArray* array, IBuffer* buffer, const WritePath* path)
{
    const int32_t depth = path ? path->depth + 1 : 0;
    if (array && (depth >= kMaxValueNesting || OnPath(path, array)))
        return WriteS32(buffer, VALUE_UNDEFINED);
    if (!WriteS32(buffer, VALUE_ARRAY) || !WriteS32(buffer, array ? array->rowCount : 0))
        return false;
    const WritePath inner = {array, path, depth};
    for (int32_t r = 0; array && r < array->rowCount; ++r) {
        const ArrayRow& row = array->rows[r];
        if (!WriteS32(buffer, row.length))
            return false;
        for (int32_t i = 0; i < row.length; ++i)
            if (!WriteValue(&row.elements[i], buffer, &inner))
                return false;
    }
    return true;
}

// By the whole kind word: a number that marks a data structure is its kind alone.
bool WriteValue(const ScriptValue* value, IBuffer* buffer, const WritePath* path)
{
    const uint32_t kind = value->kind;
    if (kind == VALUE_ARRAY)
        return WriteArray(value->arr, buffer, path);
    if (!WriteS32(buffer, static_cast<int32_t>(kind)))
        return false;
    switch (kind) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        return WriteF64(buffer, value->real);
    case VALUE_STRING:
        // A missing text is the empty text; the buffer's mark for a null text
        // would come back as a string of one control character.
        return buffer->WriteString(ValueStringOrEmpty(value)) == 0;
    case VALUE_PTR:
        return WriteItem(buffer, buffer_u64, VALUE_INT64, static_cast<int64_t>(reinterpret_cast<intptr_t>(value->ptr)));
    case VALUE_INT32:
        return WriteS32(buffer, value->v32);
    case VALUE_INT64:
        return WriteItem(buffer, buffer_u64, VALUE_INT64, value->v64);
    default:
        return true;
    }
}

// Typed reads into plain numbers; false when the buffer had no more.
template <class T, class Convert>
bool ReadItem(IBuffer* buffer, int32_t type, T* out, Convert convert)
{
    ScriptValue item;
    SetUndefined(&item);
    const bool read = buffer->Read(type, &item) == 0;
    if (read)
        *out = convert(&item, 0);
    if (IsReleasingKind(item.kind))
        FreeValuePayload(&item);
    return read;
}

bool ReadS32(IBuffer* buffer, int32_t* out)
{
    return ReadItem(buffer, buffer_s32, out, ArgAsInt32);
}

// Every item takes at least one 4-byte word, so a count of more items than the
// words left is a lie.
bool CountFits(int32_t count, const IBuffer* buffer)
{
    return count >= 0 && count <= buffer->BytesLeft() / 4;
}

bool ReadValue(ScriptValue* value, IBuffer* buffer, int32_t depth);

// Blocks grow with what was really read, never with what a count claims: every
// row and element read has taken at least 4 bytes of input, so a lying buffer can
// make the reader hold no more than a small multiple of its own size.
int32_t GrownCapacity(int32_t capacity, int32_t wanted, int32_t count)
{
    if (capacity >= wanted)
        return capacity;
    const int64_t doubled = std::max<int64_t>(8, int64_t{capacity} * 2);
    return static_cast<int32_t>(std::min<int64_t>(doubled, count));
}

bool ReadRow(ArrayRow& row, IBuffer* buffer, int32_t depth)
{
    int32_t length = 0;
    if (!ReadS32(buffer, &length) || !CountFits(length, buffer))
        return false;
    int32_t capacity = 0;
    for (int32_t i = 0; i < length; ++i) {
        const int32_t grown = GrownCapacity(capacity, i + 1, length);
        if (grown != capacity) {
            row.elements = GrowValueBlock(row.elements, capacity, grown);
            capacity = grown;
        }
        row.length = i + 1;
        if (!ReadValue(&row.elements[i], buffer, depth + 1))
            return false;
    }
    return true;
}

// Reads the rows into a new array that value holds; a failure leaves what was read
// for the caller to release.
bool ReadArray(ScriptValue* value, IBuffer* buffer, int32_t depth)
{
    if (depth >= kMaxValueNesting)
        return false;
    RefArray* array = value->arr = CreateRefArray(value);
    int32_t rowCount = 0;
    if (!ReadS32(buffer, &rowCount) || !CountFits(rowCount, buffer))
        return false;
    int32_t capacity = 0;
    for (int32_t r = 0; r < rowCount; ++r) {
        const int32_t grown = GrownCapacity(capacity, r + 1, rowCount);
        if (grown != capacity) {
            const size_t bytes = static_cast<size_t>(grown) * sizeof(ArrayRow);
            auto* rows = static_cast<ArrayRow*>(MEM_REALLOC(array->rows, bytes));
            if (!rows)
                OutOfMemoryHandler(bytes);
            array->rows = rows;
            capacity = grown;
        }
        array->rows[r] = ArrayRow{0, nullptr};
        array->rowCount = r + 1;
        if (!ReadRow(array->rows[r], buffer, depth))
            return false;
    }
    return true;
}

bool ReadString(ScriptValue* value, IBuffer* buffer)
{
    char* text = buffer->ReadString();
    if (!text)
        return false;
    value->str = new RefString(text);
    MEM_FREE(text);
    return true;
}

bool ReadPayload(ScriptValue* value, IBuffer* buffer, int32_t depth)
{
    switch (value->kind) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        return ReadItem(buffer, buffer_f64, &value->real, ArgAsReal);
    case VALUE_STRING:
        return ReadString(value, buffer);
    case VALUE_ARRAY:
        return ReadArray(value, buffer, depth);
    case VALUE_PTR:
    case VALUE_INT64:
        return ReadItem(buffer, buffer_u64, &value->v64, ArgAsInt64);
    case VALUE_INT32:
        return ReadS32(buffer, &value->v32);
    default:
        return true;
    }
}

bool ReadValue(ScriptValue* value, IBuffer* buffer, int32_t depth)
{
    value->v64 = 0;
    int32_t kind = VALUE_UNDEFINED;
    const bool read = ReadS32(buffer, &kind);
    value->kind = static_cast<uint32_t>(kind);
    // An address out of a file is never an object this value may delete.
    if (ValueKindOf(value) == VALUE_PTR)
        value->flags &= ~kValueFlagOwned;
    if (read && ReadPayload(value, buffer, depth))
        return true;
    if (IsReleasingKind(value->kind))
        FreeValuePayload(value);
    value->v64 = 0;
    value->kind = VALUE_UNDEFINED;
    return false;
}

} // namespace

bool WriteValueToBuffer(const ScriptValue* value, IBuffer* buffer)
{
    return WriteValue(value, buffer, nullptr);
}

bool WriteInt32ToBuffer(IBuffer* buffer, int32_t n)
{
    return WriteS32(buffer, n);
}

bool ReadValueFromBuffer(ScriptValue* value, IBuffer* buffer)
{
    return ReadValue(value, buffer, 0);
}
