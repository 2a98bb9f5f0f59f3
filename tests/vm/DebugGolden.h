// Golden wire bytes for the debugger's records: files of "name hex" lines that the
// Python generators beside them write with struct, and a reply's bytes as hex.
#pragma once

#include "Buffer.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

inline std::map<std::string, std::string> ReadGoldenBytes(const std::string& path)
{
    std::map<std::string, std::string> out;
    std::ifstream file(path);
    std::string name, hex;
    while (file >> name >> hex)
        out[name] = hex;
    return out;
}

inline std::string Hex(const Buffer_Standard& buffer)
{
    std::string out;
    char two[3];
    for (int32_t i = 0; i < buffer.position; ++i) {
        std::snprintf(two, sizeof two, "%02x", buffer.data[i]);
        out += two;
    }
    return out;
}
