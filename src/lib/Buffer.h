// The engine's byte buffers: a block with a size, an alignment, a type deciding
// what happens at its end, a position and a used size. Buffer_Standard serves the
// fixed, grow, wrap and vertex types; Buffer_Fast the byte-only fast type.
#pragma once

#include "IBuffer.h"

#include <cstdint>

enum BufferType : int32_t {
    buffer_fixed = 0,
    buffer_grow = 1,
    buffer_wrap = 2,
    buffer_fast = 3,
    buffer_vbuffer = 4,
};

enum BufferSeekBase : int32_t {
    buffer_seek_start = 0,
    buffer_seek_relative = 1,
    buffer_seek_end = 2,
};

// Bytes of one item of a data type; 0 for the texts and unknown types.
int32_t Buffer_ElementSize(int32_t type);
// IEEE binary16: halfway cases rounded away from zero.
uint16_t FloatToHalf(float value);
float HalfToFloat(uint16_t half);

class Buffer_Standard : public IBuffer {
public:
    // A cleared block of size bytes at the alignment the request rounds to.
    Buffer_Standard(int32_t size, int32_t type, int32_t alignment);
    // Over existing memory (not re-aligned), released with the buffer when owns.
    Buffer_Standard(uint8_t* memory, int32_t size, int32_t type, int32_t alignment, bool owns);
    // An empty grow buffer.
    Buffer_Standard();
    ~Buffer_Standard() override;

    int32_t Write(int32_t type, const ScriptValue* value) override;
    int32_t Read(int32_t type, ScriptValue* out) override;
    int64_t BytesLeft() const override;
    // Out is left untouched when the offset is outside the buffer.
    virtual void Peek(int32_t offset, int32_t type, ScriptValue* out);
    virtual void Poke(int32_t offset, int32_t type, const ScriptValue* value);

    // Bytes of buffer_u8 only: 0, -4 another type, -2 no room.
    int32_t WriteArray(int32_t type, const uint8_t* bytes, int32_t count);
    int32_t Seek(int32_t base, int32_t offset);
    // False (with a console line) while other objects hold the buffer.
    bool Resize(int32_t newSize);

    bool Save(const char* file, int32_t offset, int32_t size);
    int32_t Load(const char* file, int32_t sourceOffset, int32_t size, int32_t destinationOffset);
    void Base64Encode(ScriptValue* out, int32_t offset, int32_t size);
    // 1 with exactly the bytes the text decodes to up to its first character outside
    // the alphabet; 0 (buffer untouched) when that is none. Memory: 3/4 of the text.
    int32_t Base64Decode(const char* text, int32_t destinationOffset, int32_t size);
    void MD5(ScriptValue* out, int32_t offset, int32_t size);
    void SHA1(ScriptValue* out, int32_t offset, int32_t size);
    void CopyTo(int32_t sourceOffset, int32_t size, Buffer_Standard* destination, int32_t destinationOffset);
    void Fill(int32_t offset, int32_t size, int32_t type, const ScriptValue* value, int32_t stride, bool zeroGaps);
    void GetSurface(int32_t surface, int32_t mode, int32_t offset, int32_t rowGap);
    void SetSurface(int32_t surface, int32_t offset, int32_t rowGap);
    // New memory-manager blocks (the caller frees them), or null.
    uint8_t* Compress(int32_t offset, int32_t size, int32_t* outSize);
    // Peak memory: at most 2 x the inflated length or 2 x the used size (8 KB at
    // least), below 2 GiB; time linear in the output.
    uint8_t* Decompress(int32_t* outSize);

    // Raw copies at the position, no alignment; the bytes moved.
    int32_t WriteBytes(const void* data, int32_t elementSize, int32_t count);
    // Makes the size exactly needed, keeping room to double in the block.
    bool ExtendTo(int64_t needed);
    int32_t ReadBytes(void* destination, int32_t elementSize, int32_t count);
    // A new block holding a copy of a range; false when there is no data.
    bool GetRange(uint8_t** block, int32_t* outSize, int32_t offset, int32_t size, bool wrap);
    // Copies data in at destinationOffset, growing a grow or empty buffer. 1, or 0
    // for null data.
    int32_t CopyFromMemory(const void* data, int32_t dataSize, int32_t sourceOffset, int32_t size,
                           int32_t destinationOffset);

    uint8_t* block = nullptr;
    int32_t allocatedSize = 0;
    uint8_t* data = nullptr;
    int32_t size = 0;
    // Bytes from data the block holds; past size they are zero.
    int32_t capacity = 0;
    int32_t alignment = 1;
    int32_t type = buffer_grow;
    int32_t position = 0;
    int32_t usedSize = 0;
    int32_t phase = 0;
    bool ownsMemory = true;
    int32_t inUseCount = 0;

protected:
    void Align();
    void WrapPosition();
    void NoteUsed(int64_t end);
    // Grows to at least needed bytes by doubling; false when it may not.
    bool GrowFor(int64_t needed);
    int32_t WriteText(const char* text, bool terminator);
    void ReadText(ScriptValue* out);
    void ClearBlock();
};

class Buffer_Fast final : public Buffer_Standard {
public:
    using Buffer_Standard::Buffer_Standard;

    int32_t Write(int32_t type, const ScriptValue* value) override;
    int32_t Read(int32_t type, ScriptValue* out) override;
    void Peek(int32_t offset, int32_t type, ScriptValue* out) override;
    void Poke(int32_t offset, int32_t type, const ScriptValue* value) override;
};

// Copies between a buffer and memory, wrapping either side as asked: the
// destination offset after the copy, or -1.
int32_t Buffer_CopyMemory(Buffer_Standard* destination, const uint8_t* source, int32_t sourceSize,
                          int32_t sourceOffset, int32_t size, int32_t destinationOffset, bool allowGrow,
                          bool destinationWraps, bool sourceWraps);
// The same between two plain blocks.
int32_t Buffer_CopyMemoryRaw(uint8_t* destination, int32_t destinationSize, const uint8_t* source,
                             int32_t sourceSize, int32_t sourceOffset, int32_t size, int32_t destinationOffset,
                             bool destinationWraps, bool sourceWraps);
// The text's length + 1 as buffer_u32, then the text ("<null>" for null).
int32_t WriteLengthPrefixedString(IBuffer* buffer, const char* text);
