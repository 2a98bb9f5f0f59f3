// The dump of the code chunks: entries with their bytecode, variables and
// functions with the occurrences their chains run through, named by code entry.
#pragma once

#include "CodeArea.h"
#include "Dumper.h"
#include "GameImage.h"
#include "OccurrenceChain.h"

#include <string>
#include <vector>

class CodeDump {
public:
    // Looks ahead for what the chunks need: the header version (the layout) and
    // the code entries (the names of occurrences), wherever they stand.
    explicit CodeDump(const GameImage& image);

    void Code(const ChunkBody& body, Dumper& d) const;
    void Variables(const ChunkBody& body, Dumper& d) const;
    void Functions(const ChunkBody& body, Dumper& d) const;

private:
    struct Entry {
        std::string name;
        uint32_t bytecode;
        uint32_t length;
    };

    // A text of the image as "\"text\" @offset" (the readers checked it lies inside).
    std::string Named(const char* text) const;
    // "name+offset @file offset", or the file offset alone outside every entry.
    std::string Place(uint32_t occurrence) const;
    void Chain(ChainKind kind, uint32_t first, uint32_t count, Dumper& d) const;
    void CodeLocals(const ChunkBody& body, uint32_t at, Dumper& d) const;

    GameImage m_image;
    bool m_new = false;
    CodeArea m_area;
    std::vector<Entry> m_entries;
};
