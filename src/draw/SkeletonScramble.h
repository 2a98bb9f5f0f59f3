// The keystream that hides a skeleton sprite's JSON and atlas texts in the game
// data. The packer scrambles with it and the loader unscrambles with it; both
// directions are the same XOR, so one function serves both.
//
// Generator: xorshift32 (shifts 13, 17, 5) from the fixed state 0x5C3A91E7,
// restarted for each text. Combining: each text byte is XORed with the low byte
// of the state after one step.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kSkeletonScrambleSeed = 0x5C3A91E7u;

inline void Skeleton_Scramble(uint8_t* bytes, size_t length)
{
    uint32_t state = kSkeletonScrambleSeed;
    for (size_t i = 0; i < length; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = static_cast<uint8_t>(bytes[i] ^ (state & 0xFFu));
    }
}
