// Builds a game data file in memory: the container, chunks in the order of the
// shared tag list, and a string table whose texts other chunks refer to by file
// offset (patched once the table is placed, last in the file).
#pragma once

#include "ChunkTags.h"
#include "GameDescription.h"

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A description the file format cannot hold; field names the manifest field.
class PackError : public std::runtime_error {
public:
    PackError(std::string field, const std::string& problem)
        : std::runtime_error(problem), m_field(std::move(field)) {}
    const std::string& Field() const { return m_field; }

private:
    std::string m_field;
};

class PackWriter {
public:
    PackWriter();

    size_t Position() const { return m_bytes.size(); }
    void U8(uint8_t value) { m_bytes.push_back(value); }
    void U32(uint32_t value);
    void F32(float value);
    void Bytes(const void* data, size_t size);
    void PatchU32(size_t at, uint32_t value);

    // A text reference: the text joins the string table and this word gets its
    // file offset when the table is written; no text writes 0.
    void TextRef(const std::optional<std::string>& text);
    // Adds a text to the string table (once), ahead of any reference to it.
    void AddString(const std::string& text);

    void BeginChunk(ChunkTag tag);
    void EndChunk();

    // Forward references between records: Ref writes a word that receives the file
    // offset at which Label is called with the same name (an empty name writes 0).
    void Ref(const std::string& label);
    void Label(const std::string& label);

    // Writes the string table as the last chunk, patches every text reference and
    // the container's length word, and hands over the file.
    std::vector<uint8_t> Finish();

private:
    uint32_t StringIndex(const std::string& text);

    std::vector<uint8_t> m_bytes;
    size_t m_chunkStart = 0;
    bool m_inChunk = false;
    std::vector<std::string> m_strings;
    std::map<std::string, uint32_t> m_stringIndex;
    std::vector<std::pair<size_t, uint32_t>> m_textRefs; // (word position, string index)
    std::vector<std::pair<size_t, std::string>> m_labelRefs; // (word position, label)
    std::map<std::string, uint32_t> m_labels;                // label to file offset
};

// A file written beside the data file (an audio group's waves).
struct PackSideFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

// The whole file for a described game; the files that go beside it in *sideFiles.
std::vector<uint8_t> Pack_Build(const GameDescription& game, std::vector<PackSideFile>* sideFiles = nullptr);
