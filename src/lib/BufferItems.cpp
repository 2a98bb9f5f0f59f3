// Item sizes, the binary16 conversions and the encoding of one value as a data
// type's little-endian bytes.
#include "BufferItems.h"

#include "ArgGetters.h"
#include "RefString.h"
#include "ValueConvert.h"

#include <bit>
#include <cstring>

// Items are copied between values and buffer bytes with memcpy and no byte swapping, so the stored
// order is that of the machine.
static_assert(std::endian::native == std::endian::little);

int32_t Buffer_ElementSize(int32_t type)
{
    // Indexed by the type number. A 0 stands for a type without a fixed size, and numbers outside
    // 1 to 13 answer 0 too.
    static const int32_t sizes[] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 8, 0};
    return type >= 1 && type <= 13 ? sizes[type] : 0;
}

uint16_t FloatToHalf(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const auto sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
    const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF);
    uint32_t mantissa = bits & 0x7FFFFF;
    // Every NaN becomes the one quiet NaN 0x7E00 with its sign, its payload dropped; infinity
    // becomes 0x7C00.
    if (exponent == 0xFF)
        return static_cast<uint16_t>(sign | (mantissa ? 0x7E00 : 0x7C00));
    // Changes the exponent bias from 127 to 15: 1.0 has 127, so e is 15 and the result is 0x3C00.
    // 65536.0 gives 31, which is already infinity.
    const int32_t e = exponent - 127 + 15;
    if (e >= 31)
        return static_cast<uint16_t>(sign | 0x7C00);
    if (e <= 0) {
        // Below e = -10 even rounding up cannot reach the smallest half, so a signed zero is left.
        if (e < -10 || exponent == 0)
            return sign;
        // Subnormal halves have no implied leading 1, so it is made explicit before shifting. For
        // 2^-25, e is -10 and the shift 24: half is 0, the last bit shifted out is 1, and the
        // result rounds to 0x0001.
        mantissa |= 0x800000;
        const int32_t shift = 14 - e;
        uint32_t half = mantissa >> shift;
        if ((mantissa >> (shift - 1)) & 1)
            ++half;
        return static_cast<uint16_t>(sign | half);
    }
    // A carry out of the mantissa moves into the exponent, up to infinity.
    uint32_t half = (static_cast<uint32_t>(e) << 10) | (mantissa >> 13);
    // Bit 12 is the highest dropped bit, so ties round away from zero, not to even. 65520.0 gives
    // 0x7BFF plus 1, which is 0x7C00, infinity.
    if (mantissa & 0x1000)
        ++half;
    return static_cast<uint16_t>(sign | half);
}

float HalfToFloat(uint16_t half)
{
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000) << 16;
    int32_t exponent = (half >> 10) & 0x1F;
    uint32_t mantissa = half & 0x3FF;
    uint32_t bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000 | (mantissa << 13);
    } else if (exponent == 0) {
        // Zero needs its own case: the loop below would never find a leading bit.
        if (mantissa == 0) {
            bits = sign;
        } else {
            exponent = 1;
            // Shifts a subnormal until its leading 1 reaches the implied place, lowering the
            // exponent each time. 0x0001 takes ten shifts to exponent -9, stored as 103, which is
            // 2^-24.
            while (!(mantissa & 0x400)) {
                mantissa <<= 1;
                --exponent;
            }
            mantissa &= 0x3FF;
            bits = sign | (static_cast<uint32_t>(exponent - 15 + 127) << 23) | (mantissa << 13);
        }
    } else {
        bits = sign | (static_cast<uint32_t>(exponent - 15 + 127) << 23) | (mantissa << 13);
    }
    return std::bit_cast<float>(bits);
}

const char* BufferItemText(const ScriptValue* value)
{
    if (ValueKindOf(value) == VALUE_STRING)
        return ValueStringText(value);
    return ArgAsString(value, 0);
}

// Writes up to 8 bytes to out and answers how many, or -1 with nothing written for types without a
// fixed encoding. intSource sends the u16 and u32 cases through the signed conversion.
int32_t EncodeBufferItem(int32_t type, const ScriptValue* value, uint8_t* out, bool intSource)
{
    // The argument's static type fixes the number of bytes, so the casts in the cases below decide
    // the item's size.
    auto put = [out](auto item) {
        std::memcpy(out, &item, sizeof item);
        return static_cast<int32_t>(sizeof item);
    };
    switch (type) {
    case buffer_u8:
    case buffer_s8:
        // One case serves both signs, as the low byte is the same: -1 is stored as 0xFF either
        // way.
        return put(static_cast<uint8_t>(ArgAsInt32(value, 0)));
    case buffer_u16:
        return put(static_cast<uint16_t>(intSource ? static_cast<uint32_t>(ArgAsInt32(value, 0))
                                                   : ArgAsUInt32(value, 0)));
    case buffer_s16:
        return put(static_cast<int16_t>(ArgAsInt32(value, 0)));
    case buffer_u32:
        return put(intSource ? static_cast<uint32_t>(ArgAsInt32(value, 0)) : ArgAsUInt32(value, 0));
    case buffer_s32:
        return put(ArgAsInt32(value, 0));
    case buffer_f16:
        return put(FloatToHalf(ArgAsFloat(value, 0)));
    case buffer_f32:
        return put(ArgAsFloat(value, 0));
    case buffer_f64:
        return put(ArgAsReal(value, 0));
    case buffer_bool:
        return put(static_cast<uint8_t>(ArgAsBool(value, 0) ? 1 : 0));
    case buffer_u64:
        return put(ValueToInt64(value));
    default:
        return -1;
    }
}

namespace {

void SetInt32(ScriptValue* out, int32_t n)
{
    out->v64 = 0;
    out->v32 = n;
    out->flags = 0;
    out->kind = VALUE_INT32;
}

void SetInt64(ScriptValue* out, int64_t n)
{
    out->v64 = n;
    out->flags = 0;
    out->kind = VALUE_INT64;
}

template <class T>
T Take(const uint8_t* bytes)
{
    T item;
    // memcpy, because an item may start at any byte offset and need not be aligned for T.
    std::memcpy(&item, bytes, sizeof item);
    return item;
}

} // namespace

// The reverse of EncodeBufferItem; the caller must supply as many bytes as the type's size. False
// leaves out untouched.
bool DecodeBufferItem(int32_t type, const uint8_t* bytes, ScriptValue* out)
{
    switch (type) {
    case buffer_u8:
    case buffer_bool:
        SetInt32(out, bytes[0]);
        return true;
    case buffer_s8:
        SetInt32(out, static_cast<int8_t>(bytes[0]));
        return true;
    case buffer_u16:
        SetInt32(out, Take<uint16_t>(bytes));
        return true;
    case buffer_s16:
        SetInt32(out, Take<int16_t>(bytes));
        return true;
    case buffer_u32:
        // Needs the 64-bit kind: values from 2147483648 up do not fit VALUE_INT32.
        SetInt64(out, Take<uint32_t>(bytes));
        return true;
    case buffer_s32:
        SetInt32(out, Take<int32_t>(bytes));
        return true;
    case buffer_f16:
        SetReal(out, HalfToFloat(Take<uint16_t>(bytes)));
        return true;
    case buffer_f32:
        SetReal(out, Take<float>(bytes));
        return true;
    case buffer_f64:
        SetReal(out, Take<double>(bytes));
        return true;
    case buffer_u64:
        // The bits are kept as a signed number, so stored values from 2^63 up read back as
        // negative.
        SetInt64(out, Take<int64_t>(bytes));
        return true;
    default:
        return false;
    }
}
