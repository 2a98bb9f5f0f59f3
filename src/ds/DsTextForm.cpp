// Value records: kind word, then a payload by kind. Records of kinds the form
// does not carry are written bare and read back as undefined; an address is never
// read back as a pointer.
#include "DsTextForm.h"

#include "Console.h"
#include "MemoryManager.h"
#include "RefString.h"
#include "ScriptValue.h"
#include "ValueBuffer.h"

#include <cstring>
#include <vector>

namespace {

// The arrays being written: a cycle or a nest too deep is written as undefined.
std::vector<const RefArray*>& WritePath()
{
    // One path per thread, so writers on different threads do not see each other's open arrays and
    // need no lock.
    thread_local std::vector<const RefArray*> path;
    return path;
}

bool OnWritePath(const RefArray* array)
{
    for (const RefArray* a : WritePath())
        if (a == array)
            return true;
    // With kMaxValueNesting arrays already open, one more is treated like a cycle, which bounds
    // the recursion of WriteValue.
    return WritePath().size() >= static_cast<size_t>(kMaxValueNesting);
}

} // namespace

void DsTextWriter::WriteValue(const ScriptValue* value)
{
    // The mask removes the ownership marks, so a marked map or list handle is written as the plain
    // number.
    const uint32_t kind = value->kind & kValueKindMask;
    // Tested before the kind goes out: the whole record becomes an undefined one without payload,
    // and the reader stays in step.
    if (kind == VALUE_ARRAY && value->arr && OnWritePath(value->arr)) {
        m_stream.WriteInteger(VALUE_UNDEFINED);
        return;
    }
    m_stream.WriteInteger(static_cast<int32_t>(kind));
    switch (kind) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        m_stream.WriteReal(value->real);
        break;
    case VALUE_STRING: {
        const RefString* holder = value->str;
        // A missing holder or text is written as length 0 and so reads back as an empty string.
        const int32_t length = holder && holder->text ? holder->length : 0;
        m_stream.WriteInteger(length);
        if (length > 0)
            m_stream.Write(holder->text, length);
        break;
    }
    case VALUE_ARRAY: {
        const RefArray* array = value->arr;
        m_stream.WriteInteger(array ? array->rowCount : 0);
        if (!array)
            break;
        // The array is on the path only while its elements are written. An array that contains
        // itself is caught, while one that appears twice side by side is written in full both
        // times.
        WritePath().push_back(array);
        for (int32_t r = 0; r < array->rowCount; ++r) {
            const ArrayRow& row = array->rows[r];
            m_stream.WriteInteger(row.length);
            for (int32_t i = 0; i < row.length; ++i)
                WriteValue(&row.elements[i]);
        }
        WritePath().pop_back();
        break;
    }
    case VALUE_PTR:
        m_stream.WriteInteger64(static_cast<int64_t>(reinterpret_cast<intptr_t>(value->ptr)));
        break;
    case VALUE_UNDEFINED:
        break;
    case VALUE_INT32:
        m_stream.WriteInteger(value->v32);
        break;
    case VALUE_INT64:
        m_stream.WriteInteger64(value->v64);
        break;
    default:
        DebugConsole->Output("Attempting to WriteValue for unsupported type %d\n", static_cast<int>(kind));
        break;
    }
}

char* DsTextWriter::Finish() const
{
    char* text = m_stream.ToHex();
    // Even without hex text the caller gets a block of its own, so it can free the result without
    // a special case.
    return text ? text : DuplicateString("");
}

DsTextReader::DsTextReader(const char* text)
{
    m_stream.FromHex(text ? text : "");
}

int64_t DsTextReader::Left() const
{
    // Signed 64-bit arithmetic keeps a position past the end from wrapping to a huge count; the
    // negative difference becomes 0.
    const int64_t left = static_cast<int64_t>(m_stream.GetSize()) - m_stream.GetPosition();
    return left > 0 ? left : 0;
}

int32_t DsTextReader::ReadInteger()
{
    if (Left() < 4) {
        // A short rest is dropped by jumping to the end. With 3 bytes left this read gives 0, and
        // so do all later ones, instead of numbers pieced together from stray bytes.
        m_stream.SetPosition(m_stream.GetSize());
        return 0;
    }
    return m_stream.ReadInteger();
}

double DsTextReader::ReadReal()
{
    if (Left() < 8) {
        m_stream.SetPosition(m_stream.GetSize());
        return 0.0;
    }
    return m_stream.ReadReal();
}

int64_t DsTextReader::ReadInteger64()
{
    if (Left() < 8) {
        m_stream.SetPosition(m_stream.GetSize());
        return 0;
    }
    return m_stream.ReadInteger64();
}

bool DsTextReader::ReadCount(int32_t* count)
{
    *count = ReadInteger();
    // Rows are counted with this as well, since each begins with a 4-byte length. With 40 bytes
    // left a count of 10 passes and 11 is refused, so a false count cannot cause a huge
    // allocation.
    return *count >= 0 && *count <= Left() / 4;
}

bool DsTextReader::ReadStringValue(ScriptValue* value)
{
    const int32_t length = ReadInteger();
    if (length < 0 || length > Left())
        return false;
    auto* holder = new RefString(length);
    m_stream.Read(holder->text, length);
    // The stream holds the characters without a terminator, so it is added here.
    holder->text[length] = '\0';
    value->str = holder;
    value->flags = 0;
    value->kind = VALUE_STRING;
    return true;
}

bool DsTextReader::ReadArray(ScriptValue* value, DsLayout layout, int32_t depth)
{
    if (depth >= kMaxValueNesting)
        return false;
    // The kind and the array are set before anything that can fail, so that ReadRecord can release
    // a partly read array through the value.
    value->flags = 0;
    value->kind = VALUE_ARRAY;
    RefArray* array = value->arr = CreateRefArray(value);
    int32_t rowCount = 0;
    if (!ReadCount(&rowCount))
        return false;
    if (rowCount > 0) {
        // Cleared memory gives rows not yet reached a null block and length 0, which keeps the
        // array releasable if a later row fails.
        array->rows = static_cast<ArrayRow*>(MEM_ALLOC_CLEAR(static_cast<size_t>(rowCount) * sizeof(ArrayRow)));
        array->rowCount = rowCount;
    }
    for (int32_t r = 0; r < rowCount; ++r) {
        ArrayRow& row = array->rows[r];
        int32_t length = 0;
        if (!ReadCount(&length))
            return false;
        // The new elements are valid numbers from the start, so the full length can be set before
        // they are read and a failure halfway leaves nothing uninitialised.
        row.elements = GrowValueBlock(nullptr, 0, length);
        row.length = length;
        for (int32_t i = 0; i < length; ++i)
            if (!ReadRecord(&row.elements[i], layout, depth + 1))
                return false;
    }
    return true;
}

// The value arrives undefined from ReadRecord, so a branch that returns true without storing
// anything yields undefined. False means a bad length, count or nesting depth and ends the read.
bool DsTextReader::ReadPayload(ScriptValue* value, uint32_t kind, DsLayout layout, int32_t depth)
{
    if (layout == DsLayout::Legacy) {
        // Kind, double and string whatever the kind: the value is the string.
        ReadReal();
        return ReadStringValue(value);
    }
    switch (kind) {
    case VALUE_NUMBER:
        SetReal(value, ReadReal());
        return true;
    case VALUE_STRING:
        return ReadStringValue(value);
    case VALUE_ARRAY:
        return ReadArray(value, layout, depth);
    default:
        break;
    }
    if (layout == DsLayout::Older) {
        // The older layout carries no payload past these three; scalar kinds keep
        // their kind with a zero payload, everything else is undefined.
        if (kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL) {
            value->v64 = 0;
            value->flags = 0;
            value->kind = kind;
        }
        return true;
    }
    switch (kind) {
    case VALUE_BOOL:
        value->real = ReadReal();
        value->flags = 0;
        value->kind = VALUE_BOOL;
        return true;
    case VALUE_PTR:
        // An address out of a text never becomes a pointer.
        ReadInteger64();
        return true;
    case VALUE_UNDEFINED:
        return true;
    case VALUE_INT32:
        // Clears all eight bytes first, as the 32-bit store fills only half of the payload.
        value->v64 = 0;
        value->v32 = ReadInteger();
        value->flags = 0;
        value->kind = VALUE_INT32;
        return true;
    case VALUE_INT64:
        value->v64 = ReadInteger64();
        value->flags = 0;
        value->kind = VALUE_INT64;
        return true;
    default:
        DebugConsole->Output("Attempting to ReadValue for unsupported type %d\n", static_cast<int>(kind));
        // Still a success: the writer puts no payload after such a kind, so the next record starts
        // right here.
        return true;
    }
}

bool DsTextReader::ReadRecord(ScriptValue* value, DsLayout layout, int32_t depth)
{
    // The storage holds no value yet, and the release on failure below needs a valid one to work
    // on.
    SetUndefined(value);
    const auto kind = static_cast<uint32_t>(ReadInteger());
    if (ReadPayload(value, kind, layout, depth))
        return true;
    FreeValuePayload(value);
    SetUndefined(value);
    return false;
}

bool DsTextReader::ReadValue(ScriptValue* value, DsLayout layout)
{
    // Depth counts the arrays around the record. Starting at 0 allows kMaxValueNesting nested
    // arrays, the same limit the writer keeps.
    return ReadRecord(value, layout, 0);
}
