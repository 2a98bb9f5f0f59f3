// The in-memory byte stream: one block, one read/write position, typed
// little-endian reads and writes, hexadecimal text form, whole-file loading and
// inflating of zlib sections. A stream belongs to one thread at a time.
#pragma once

#include <cstdint>

class CStream {
public:
    // An owned stream of that size, cleared (no block for 0).
    explicit CStream(int64_t capacity = 0);
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    // Takes the block as the stream's data at position 0. The block is freed with the
    // stream unless the stream is marked external; a block the stream owned before
    // is freed now.
    void Attach(void* data, int64_t size);
    bool IsExternal() const { return m_external; }
    void SetExternal(bool external) { m_external = external; }

    uint8_t* GetMemory() const { return m_data; }
    // The low 32 bits of position and size (streams stay below 2 GB).
    int32_t GetPosition() const { return static_cast<int32_t>(m_position); }
    int32_t GetSize() const { return static_cast<int32_t>(m_size); }
    // Origin 0 from the start, 1 from the position, 2 from the size; others leave it.
    int64_t Seek(int64_t offset, int origin);
    void SetPosition(int64_t position) { m_position = position; }

    // The count copied: up to n bytes from the position, which advances by that much.
    int64_t Read(void* destination, int64_t n);
    // 0 and no move when fewer bytes remain.
    int32_t ReadInteger();
    int64_t ReadInteger64();
    double ReadReal();
    // A 32-bit length, then that many bytes as a new NUL-terminated text (freed by
    // the caller through the memory manager); null for length 0 or past the end.
    char* ReadString();

    // The count written (0 when the stream cannot grow); grows by doubling.
    int64_t Write(const void* bytes, int64_t n);
    void WriteInteger(int32_t value);
    void WriteInteger64(int64_t value);
    void WriteReal(double value);
    // The byte length (0 for null) as a 32-bit integer, then the bytes.
    void WriteString(const char* text);

    // The bytes before the position as upper-case hexadecimal text (a new block the
    // caller frees), or null when the position is 0.
    char* ToHex() const;
    // Replaces the contents with the bytes of a hexadecimal text (either case),
    // stopping at the first pair that is not hex; position 0.
    void FromHex(const char* text);

    // Count 0: all of the source; otherwise up to count bytes from the source's
    // position, copied, or viewed in place when asReference is set.
    int64_t CopyFrom(CStream& source, int64_t count, bool asReference);
    // Replaces the contents with a file's bytes from offset on, read from the save
    // area when the file is there, else from the game's folder; empty when neither has it.
    void LoadFromFile(const char* name, int64_t offset);

    // A new stream (owned by the caller) with the inflated bytes of the section at the
    // position: a 32-bit length L and L bytes of zlib data (L = 0: the whole stream).
    // Null when the data does not inflate to its end.
    CStream* ZDecompressStream();

    // Maps the bytes of a range through the inverse of the key's byte permutation;
    // a count below 1 runs to the size.
    void Descramble(int32_t key, int64_t start, int64_t count);

private:
    bool EnsureRoom(int64_t bytes);
    bool MakeOwned(int64_t size);
    void SetExternalFlag(bool external);
    void FreeBlock();
    bool CanRead(int64_t bytes) const { return m_position >= 0 && m_size - m_position >= bytes; }

    bool m_external = false;
    int64_t m_size = 0;
    int64_t m_position = 0;
    uint8_t* m_data = nullptr;
};
