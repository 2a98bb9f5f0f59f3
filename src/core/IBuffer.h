// The byte buffer as the core sees it: typed little-endian writes and reads at a
// position that advances, and zero-terminated texts. The built-in library's buffers
// implement it; the value serialisation only needs these operations.
#pragma once

#include "ScriptValue.h"

#include <cstdint>

// Data types of typed access (the script constants of the same names).
enum BufferDataType : int32_t {
    buffer_u8 = 1,
    buffer_s8 = 2,
    buffer_u16 = 3,
    buffer_s16 = 4,
    buffer_u32 = 5,
    buffer_s32 = 6,
    buffer_f16 = 7,
    buffer_f32 = 8,
    buffer_f64 = 9,
    buffer_bool = 10,
    buffer_string = 11,
    buffer_u64 = 12,
    buffer_text = 13,
};

class IBuffer {
public:
    IBuffer();
    virtual ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // Writes one item of a data type, converted from value, at the position: 0, or
    // -1 for a bad type or a null text, -2 when there is no room.
    virtual int32_t Write(int32_t type, const ScriptValue* value) = 0;
    // Reads one item into out (storage that holds no value): 0, or -1 with out the
    // number -3 when the bytes ran out.
    virtual int32_t Read(int32_t type, ScriptValue* out) = 0;
    // The most bytes that reads from the position can still take; readers check the
    // counts they find against it before allocating. A wrap buffer answers its size.
    virtual int64_t BytesLeft() const = 0;

    // Writes the text and its zero through the scratch value; a null text is
    // written as the single byte 4. Answers the write's result.
    int32_t WriteString(const char* text);
    // A new memory-manager copy of the zero-terminated text at the position (the
    // caller frees it), or null when the read gave no string.
    char* ReadString();
    // Writes n as buffer_u64 through the scratch value; answers the write's result.
    int32_t WriteUInt64(int64_t n);

protected:
    ScriptValue m_scratch;   // undefined between operations
};

// The engine's name for IBuffer::WriteUInt64.
inline int32_t Buffer_WriteUInt64(IBuffer* buffer, int64_t n)
{
    return buffer->WriteUInt64(n);
}
