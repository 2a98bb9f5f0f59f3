// The chunk tags of the game data file: one list, expanded by the loader's dispatch
// and by the gamepack tool, so reader and writer cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// Every tag the chunk loop knows, in the order the gamepack tool writes them:
// "OPTN" before the audio chunks (it sets the audio-engine option) and "TPAG"
// before "TXTR" (the texture pages bind the page entries).
#define GAME_DATA_CHUNK_TAGS(X) \
    X(GEN8) X(GEN7) X(GENL) X(OPTN) X(LANG) X(EXTN) X(SOND) X(AGRP) X(SPRT) X(BGND) \
    X(PATH) X(SCPT) X(GLOB) X(KZEN) X(SHDR) X(FONT) X(TMLN) X(OBJT) X(ROOM) X(DAFL) \
    X(TPAG) X(TGIN) X(CODE) X(VARI) X(FUNC) X(STRG) X(TXTR) X(AUDO) X(EMBI) X(HELP) \
    X(PSPS) X(STAT) X(RASP)

enum class ChunkTag : uint8_t {
#define CHUNK_TAG_ENUM(name) name,
    GAME_DATA_CHUNK_TAGS(CHUNK_TAG_ENUM)
#undef CHUNK_TAG_ENUM
};

constexpr size_t kChunkTagCount = 0
#define CHUNK_TAG_COUNT(name) +1
    GAME_DATA_CHUNK_TAGS(CHUNK_TAG_COUNT)
#undef CHUNK_TAG_COUNT
    ;

// A tag as the file holds it: four ASCII characters read as one little-endian word.
constexpr uint32_t ChunkTag_Word(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 |
           uint32_t(uint8_t(text[2])) << 16 | uint32_t(uint8_t(text[3])) << 24;
}

constexpr uint32_t kFormTagWord = ChunkTag_Word("FORM");
constexpr uint32_t kFormTagReversedWord = ChunkTag_Word("MROF");

inline constexpr uint32_t kChunkTagWords[kChunkTagCount] = {
#define CHUNK_TAG_WORD(name) ChunkTag_Word(#name),
    GAME_DATA_CHUNK_TAGS(CHUNK_TAG_WORD)
#undef CHUNK_TAG_WORD
};

inline constexpr const char* kChunkTagNames[kChunkTagCount] = {
#define CHUNK_TAG_NAME(name) #name,
    GAME_DATA_CHUNK_TAGS(CHUNK_TAG_NAME)
#undef CHUNK_TAG_NAME
};

constexpr uint32_t ChunkTag_WordOf(ChunkTag tag)
{
    return kChunkTagWords[static_cast<size_t>(tag)];
}

constexpr const char* ChunkTag_Name(ChunkTag tag)
{
    return kChunkTagNames[static_cast<size_t>(tag)];
}

// The known tag of a word, or nothing for a tag the loop does not know.
constexpr std::optional<ChunkTag> ChunkTag_Find(uint32_t word)
{
    for (size_t i = 0; i < kChunkTagCount; ++i) {
        if (kChunkTagWords[i] == word)
            return static_cast<ChunkTag>(i);
    }
    return std::nullopt;
}

// The four characters of any tag word, NUL-terminated, as the logs print them.
struct ChunkTagText {
    char text[5];
};

constexpr ChunkTagText ChunkTag_Text(uint32_t word)
{
    return ChunkTagText{{char(word & 0xFF), char(word >> 8 & 0xFF), char(word >> 16 & 0xFF),
                         char(word >> 24 & 0xFF), 0}};
}
