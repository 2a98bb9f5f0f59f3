// The checked-in image fixtures made by the scripts beside this file: records of
// name, encoded file, width, height and the RGBA pixels a decoder must give.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Reads a fixture file into a list of cases that decoder tests compare against. The whole file is
// loaded first, then one offset walks it, and the two lambdas in LoadImageCases move that offset
// past whatever they return. The order of the reads is therefore the file format.
struct ImageCase {
    std::string name;
    std::vector<uint8_t> file;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;
};

inline std::vector<ImageCase> LoadImageCases(const char* fixture)
{
    std::ifstream in(std::string(ENGINE_FIXTURES) + "/draw/" + fixture, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Copied with memcpy because a name of odd length leaves the next number unaligned; the bytes
    // are taken in the host's order.
    auto take32 = [&](size_t& at) {
        uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        at += 4;
        return value;
    };
    auto take = [&](size_t& at, size_t count) {
        std::vector<uint8_t> out(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + count));
        at += count;
        return out;
    };
    std::vector<ImageCase> cases;
    for (size_t at = 0; at < bytes.size();) {
        ImageCase c;
        // The inner call runs first and moves the shared offset past the length, so the copy
        // starts at the text.
        const std::vector<uint8_t> name = take(at, take32(at));
        c.name.assign(name.begin(), name.end());
        c.file = take(at, take32(at));
        c.width = static_cast<int32_t>(take32(at));
        c.height = static_cast<int32_t>(take32(at));
        c.rgba = take(at, static_cast<size_t>(c.width) * static_cast<size_t>(c.height) * 4);
        cases.push_back(std::move(c));
    }
    return cases;
}
