// Byte helpers shared by the core tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Reads two digits per byte; a single digit left at the end is dropped, so "abc" gives just AB.
inline std::vector<uint8_t> BytesFromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Pads to two digits, so 5 becomes "05" and BytesFromHex can read the text back.
inline std::string HexOf(const uint8_t* bytes, size_t count)
{
    std::string hex;
    char pair[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        hex += pair;
    }
    return hex;
}

// A file that cannot be opened gives an empty vector and no error, so callers should check the
// size.
inline std::vector<uint8_t> ReadFixture(const std::string& relativePath)
{
    std::ifstream in(std::string(ENGINE_FIXTURES) + "/" + relativePath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
