// Reads a gzip-compressed text fixture line by line, split at tabs.
#pragma once

#include <zlib.h>

#include <string>
#include <vector>

inline std::vector<std::vector<std::string>> ReadGzipTsv(const std::string& path)
{
    std::vector<std::vector<std::string>> rows;
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file)
        return rows;
    std::string line;
    char chunk[4096];
    while (gzgets(file, chunk, sizeof chunk)) {
        // One read yields at most 4095 characters, so a longer line is joined over several rounds
        // and split only once its '\n' has arrived.
        line += chunk;
        if (line.empty() || line.back() != '\n')
            continue;
        line.pop_back();
        // Starting with one field makes an empty line one empty field, and "a\t" two.
        std::vector<std::string> fields(1);
        for (char c : line) {
            if (c == '\t')
                fields.emplace_back();
            else
                fields.back() += c;
        }
        rows.push_back(std::move(fields));
        line.clear();
    }
    gzclose(file);
    return rows;
}

// Turns "4142" into "AB". An odd last digit is ignored, and std::stoi throws when a pair does not
// start with a hex digit.
inline std::string HexToBytes(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}
