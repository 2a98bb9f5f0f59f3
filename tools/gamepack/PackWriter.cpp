// The byte writer, the string table and the container.
#include "PackWriter.h"

#include "GameDataLayout.h"

#include <cstring>
#include <stdexcept>

// Builds the whole file in one growing byte buffer, writing zero words where a value is not yet
// known and patching them later. Chunks are opened and closed one at a time around the data calls,
// while text and label references are only recorded with their positions. Finish appends the
// string table, then fills in the recorded references and the outer length, so it must come last
// and only once.
PackWriter::PackWriter()
{
    U32(kFormTagWord);
    U32(0); // length word, patched by Finish
}

void PackWriter::U32(uint32_t value)
{
    // Low byte first whatever the host's byte order: 0x11223344 goes out as 44 33 22 11.
    for (int shift = 0; shift < 32; shift += 8)
        m_bytes.push_back(static_cast<uint8_t>(value >> shift));
}

void PackWriter::F32(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    U32(bits);
}

void PackWriter::Bytes(const void* data, size_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
}

void PackWriter::PatchU32(size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        m_bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

// Equal texts share one entry, numbered in order of first use.
uint32_t PackWriter::StringIndex(const std::string& text)
{
    auto found = m_stringIndex.find(text);
    if (found != m_stringIndex.end())
        return found->second;
    const uint32_t index = static_cast<uint32_t>(m_strings.size());
    m_strings.push_back(text);
    m_stringIndex.emplace(text, index);
    return index;
}

void PackWriter::AddString(const std::string& text)
{
    StringIndex(text);
}

void PackWriter::TextRef(const std::optional<std::string>& text)
{
    if (text)
        m_textRefs.emplace_back(Position(), StringIndex(*text));
    // Stays zero when there is no text; otherwise Finish overwrites it.
    U32(0);
}

void PackWriter::BeginChunk(ChunkTag tag)
{
    if (m_inChunk)
        throw std::logic_error("chunk opened inside a chunk");
    m_chunkStart = Position();
    m_inChunk = true;
    U32(ChunkTag_WordOf(tag));
    U32(0);
}

void PackWriter::EndChunk()
{
    const size_t length = Position() - m_chunkStart - kChunkHeaderSize;
    if (length > UINT32_MAX)
        throw std::runtime_error("a chunk grew past 4 GiB");
    // The length word follows the tag and counts the body without the header.
    PatchU32(m_chunkStart + 4, static_cast<uint32_t>(length));
    m_inChunk = false;
}

void PackWriter::Ref(const std::string& label)
{
    if (!label.empty())
        m_labelRefs.emplace_back(Position(), label);
    U32(0);
}

// A label may be placed before or after the references to it, as they are looked up only in
// Finish.
void PackWriter::Label(const std::string& label)
{
    if (!m_labels.emplace(label, static_cast<uint32_t>(Position())).second)
        throw std::logic_error("label " + label + " placed twice");
}

std::vector<uint8_t> PackWriter::Finish()
{
    // Throws if a chunk is still open. Strings must all be registered by now, since the offset
    // table is sized from the list.
    BeginChunk(ChunkTag::STRG);
    U32(static_cast<uint32_t>(m_strings.size()));
    const size_t offsets = Position();
    for (size_t i = 0; i < m_strings.size(); ++i)
        U32(0);
    std::vector<uint32_t> textAt(m_strings.size());
    for (size_t i = 0; i < m_strings.size(); ++i) {
        PatchU32(offsets + 4 * i, static_cast<uint32_t>(Position()));
        U32(static_cast<uint32_t>(m_strings[i].size()));
        // For a string whose length word is at 100, the table entry is 100 but text references get
        // 104, its first character.
        textAt[i] = static_cast<uint32_t>(Position());
        Bytes(m_strings[i].data(), m_strings[i].size());
        U8(0);
    }
    EndChunk();
    for (const auto& [at, index] : m_textRefs)
        PatchU32(at, textAt[index]);
    for (const auto& [at, label] : m_labelRefs) {
        auto found = m_labels.find(label);
        if (found == m_labels.end())
            throw std::logic_error("label " + label + " referred to but never placed");
        PatchU32(at, found->second);
    }
    if (m_bytes.size() - kFormHeaderSize > UINT32_MAX)
        throw std::runtime_error("the file grew past 4 GiB");
    PatchU32(kFormLengthOffset, static_cast<uint32_t>(m_bytes.size() - kFormHeaderSize));
    return std::move(m_bytes);
}
