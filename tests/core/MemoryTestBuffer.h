// A growing in-memory byte buffer for the core tests: the typed little-endian
// access and end-of-data rules of the engine's byte buffers, without alignment
// or wrapping.
#pragma once

#include "ArgGetters.h"
#include "IBuffer.h"
#include "ValueConvert.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

// Put and Take copy values in the host's own byte order without swapping, so the stored bytes are
// little-endian only on such a host.
static_assert(std::endian::native == std::endian::little);

// Reads and writes share one position, so a test that wants to read back what it wrote has to set
// the position back first.
class MemoryTestBuffer : public IBuffer {
public:
    MemoryTestBuffer() = default;
    explicit MemoryTestBuffer(std::vector<uint8_t> data) : bytes(std::move(data)) {}

    std::vector<uint8_t> bytes;
    size_t position = 0;
    size_t limit = SIZE_MAX;   // writes past it fail with -2, as in a fixed buffer

    // The type decides the stored width and the conversion. The result is 0 on success, -1 for an
    // unsupported type or a value without text, and -2 when the limit is hit.
    int32_t Write(int32_t type, const ScriptValue* value) override
    {
        switch (type) {
        case buffer_u32:
            return Put(ArgAsUInt32(value, 0));
        case buffer_s32:
            return Put(ArgAsInt32(value, 0));
        case buffer_f32:
            return Put(static_cast<float>(ArgAsReal(value, 0)));
        case buffer_f64:
            return Put(ArgAsReal(value, 0));
        case buffer_u64:
            return Put(ValueToInt64(value));
        case buffer_string: {
            const char* text = ValueStringText(value);
            if (!text)
                return -1;
            // The terminator is stored too, so "abc" takes four bytes.
            return PutBytes(text, std::strlen(text) + 1);
        }
        default:
            return -1;
        }
    }

    int32_t Read(int32_t type, ScriptValue* out) override
    {
        // An unsupported type fails with 0 left in the result, whereas running out of data leaves
        // -3. Both return -1.
        SetReal(out, 0);
        if (position >= bytes.size())
            return Exhausted(out);
        switch (type) {
        case buffer_string: {
            const auto* start = reinterpret_cast<const char*>(bytes.data() + position);
            const size_t length = StrLenBounded(start, bytes.size() - position);
            std::string text(start, length);
            // Skips the terminator as well. If the data ends without one, the position lands one
            // past the end, which the comparisons in Read and BytesLeft allow for.
            position += length + 1;
            MakeStringValue(out, text.c_str());
            return 0;
        }
        case buffer_u32:
            // Widened to 64 bits so that 0xFFFFFFFF reads as 4294967295 and not as -1.
            return Take<uint32_t>(out, [](ScriptValue* v, uint32_t x) { SetInt64(v, x); });
        case buffer_s32:
            return Take<int32_t>(out, [](ScriptValue* v, int32_t x) { SetInt32(v, x); });
        case buffer_f32:
            return Take<float>(out, [](ScriptValue* v, float x) { SetReal(v, x); });
        case buffer_f64:
            return Take<double>(out, [](ScriptValue* v, double x) { SetReal(v, x); });
        // The bytes come back as a signed value, so anything from 2^63 up reads as negative.
        case buffer_u64:
            return Take<int64_t>(out, [](ScriptValue* v, int64_t x) { SetInt64(v, x); });
        default:
            return -1;
        }
    }

    int64_t BytesLeft() const override
    {
        return position < bytes.size() ? static_cast<int64_t>(bytes.size() - position) : 0;
    }

private:
    static int32_t Exhausted(ScriptValue* out)
    {
        SetReal(out, -3);
        return -1;
    }

    static void SetInt32(ScriptValue* value, int32_t x)
    {
        value->v64 = 0;
        value->v32 = x;
        value->flags = 0;
        value->kind = VALUE_INT32;
    }

    static void SetInt64(ScriptValue* value, int64_t x)
    {
        value->v64 = x;
        value->flags = 0;
        value->kind = VALUE_INT64;
    }

    int32_t PutBytes(const void* data, size_t n)
    {
        // An item is written whole or not at all: with limit 10 and position 8, four bytes fail
        // and the position stays at 8.
        if (position + n > limit)
            return -2;
        // Only grows, so writing in the middle keeps the bytes behind it. A gap left by a position
        // past the end is filled with zeros.
        if (bytes.size() < position + n)
            bytes.resize(position + n);
        std::memcpy(bytes.data() + position, data, n);
        position += n;
        return 0;
    }

    template <class T>
    int32_t Put(T item)
    {
        return PutBytes(&item, sizeof item);
    }

    template <class T, class Store>
    int32_t Take(ScriptValue* out, Store store)
    {
        // Read has already checked that the position is below the size, so the subtraction cannot
        // wrap. A partial item is not consumed.
        if (bytes.size() - position < sizeof(T))
            return Exhausted(out);
        T item;
        // Copied bytewise because the position need not be aligned for the type.
        std::memcpy(&item, bytes.data() + position, sizeof item);
        position += sizeof item;
        store(out, item);
        return 0;
    }
};
