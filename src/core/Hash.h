// Key hashes of the engine's hash maps: the string hash (MurmurHash3, x86 32-bit)
// and the integer and pointer mixes of the open-addressing map.
#pragma once

#include <cstddef>
#include <cstdint>

// MurmurHash3 x86 32-bit of a byte range.
uint32_t MurmurHash3_x86_32(const void* data, size_t length, uint32_t seed);

// The string hash: MurmurHash3 x86 32-bit of the text's bytes (no terminator), seed 0.
uint32_t Hash_String(const char* text);
// 1 when both texts are equal byte for byte up to and including the terminator.
int Hash_StringEquals(const char* a, const char* b);

// Golden-ratio multiply, plus one so that key 0 does not hash to 0.
constexpr uint32_t HashIntKey(int32_t key)
{
    return static_cast<uint32_t>(key) * 0x9E3779B1u + 1u;
}

// Objects are at least 256-byte apart in practice; the shift drops the bits that
// never differ. Pointers are 64-bit here: shift first, then truncate.
inline uint32_t HashPointerKey(const void* key)
{
    auto shifted = static_cast<intptr_t>(reinterpret_cast<uintptr_t>(key)) >> 8;
    return static_cast<uint32_t>(static_cast<uint64_t>(shifted) + 1u);
}
