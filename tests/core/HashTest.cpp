/*
 * Pins the exact results of the hash functions, so that a change in mixing, seed, length or shift
 * shows up as a wrong number. The string hash is tied to the general MurmurHash3 function by
 * sharing expected values with its table, and the integer and pointer mixes are checked at zero,
 * at negative keys and at high addresses.
 */
#include "Hash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Published MurmurHash3 x86_32 vectors (SMHasher reference implementation).
TEST(Hash, MurmurHash3MatchesPublishedVectors)
{
    struct Case {
        // A std::string with an explicit length keeps zero bytes as data: one to four of them give
        // four different hashes.
        std::string data;
        uint32_t seed;
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"", 1, 0x514E28B7},
        {"", 0xFFFFFFFF, 0x81F16F39},
        {std::string("\0", 1), 0, 0x514E28B7},
        {std::string("\0\0", 2), 0, 0x30F4C306},
        {std::string("\0\0\0", 3), 0, 0x85F0B427},
        {std::string("\0\0\0\0", 4), 0, 0x2362F9DE},
        {"\xFF\xFF\xFF\xFF", 0, 0x76293B50},
        {"\x21\x43\x65\x87", 0, 0xF55B516B},
        {"\x21\x43\x65\x87", 0x5082EDEE, 0x2362F9DE},
        {"\x21\x43\x65", 0, 0x7E4A8634},
        {"\x21\x43", 0, 0xA0F7B07A},
        {"\x21", 0, 0x72661CF4},
        {"a", 0x9747B28C, 0x7FA09EA6},
        {"ab", 0x9747B28C, 0x74875592},
        {"abc", 0x9747B28C, 0xC84A62DD},
        {"abcd", 0x9747B28C, 0xF0478627},
        {"aaaa", 0x9747B28C, 0x5A97808A},
        {"Hello, world!", 0x9747B28C, 0x24884CBA},
        {"The quick brown fox jumps over the lazy dog", 0x9747B28C, 0x2FA826CD},
        {"The quick brown fox jumps over the lazy dog", 0, 0x2E4FF723},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MurmurHash3_x86_32(c.data.data(), c.data.size(), c.seed), c.hash) << '"' << c.data << "\" " << c.seed;
}

TEST(Hash, StringHashIsSeedZeroMurmurWithoutTheTerminator)
{
    // Hashing the terminator as well would give 0x514E28B7, the table's value for a single zero
    // byte.
    EXPECT_EQ(Hash_String(""), 0u);
    EXPECT_EQ(Hash_String("The quick brown fox jumps over the lazy dog"), 0x2E4FF723u);
    EXPECT_EQ(Hash_String("\x21\x43\x65\x87"), 0xF55B516Bu);

    EXPECT_EQ(Hash_StringEquals("score", "score"), 1);
    EXPECT_EQ(Hash_StringEquals("score", "scores"), 0);
    EXPECT_EQ(Hash_StringEquals("", ""), 1);
}

TEST(Hash, IntegerAndPointerKeyMixes)
{
    EXPECT_EQ(HashIntKey(0), 1u);
    // The key times 0x9E3779B1, plus 1, in 32 bits. Pointers also end with plus 1: 0x123456789A00
    // shifted right by 8 keeps 0x3456789A and becomes 0x3456789B.
    EXPECT_EQ(HashIntKey(1), 0x9E3779B2u);
    EXPECT_EQ(HashIntKey(-1), 0x61C88650u); // -0x9E3779B1 + 1, wrapped

    // Shift the whole 64-bit address, then keep the low 32 bits.
    EXPECT_EQ(HashPointerKey(reinterpret_cast<const void*>(uintptr_t{0x123456789A00})), 0x3456789Bu);
    // The shift is arithmetic: the top bit of an address is copied in.
    EXPECT_EQ(HashPointerKey(reinterpret_cast<const void*>(uintptr_t{0xFFFF800000000100})), 0x00000002u);
}

} // namespace
