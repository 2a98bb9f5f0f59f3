// The container walk: the chunks of a game data file in file order, with every
// chunk header and body checked against the image. Both chunk loops, the debug
// file reader and the gamepack dump walk through it.
#pragma once

#include "GameImage.h"

class ChunkWalker {
public:
    // With requireLength false (the dump) the chunks are walked even when the
    // length word is wrong; Fault() still reports it.
    explicit ChunkWalker(const GameImage& image, bool requireLength = true);

    // The length word equals the file size minus 8 (and the file holds more than
    // its container header): only then are there chunks to walk.
    bool LengthMatches() const { return m_lengthMatches; }
    uint32_t LengthWord() const { return m_lengthWord; }

    // The next chunk, zero-length ones included. False at the end of the chunks,
    // or at a damaged chunk, after which Fault() says what is wrong.
    bool Next(ChunkBody& chunk);
    // File offset of the next chunk header.
    uint64_t Position() const { return m_next; }

    // Null while the file is sound.
    const char* Fault() const { return m_faulted ? m_fault : nullptr; }

private:
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

    GameImage m_image;
    uint64_t m_next;
    uint32_t m_lengthWord = 0;
    bool m_lengthMatches = false;
    bool m_faulted = false;
    bool m_stopped = false;
    char m_fault[160] = {};
};
