// Bounds-checked, unaligned-safe access to the loaded game data: the core's image
// view over the whole file, and one chunk's body. Reads copy with memcpy and fail
// rather than leave the image; nothing casts into it.
#pragma once

#include "ImageView.h"

#include <cstdint>

// The loaded game data file (the checked reader lives in the core, where the
// object type's record reader uses it too).
using GameImage = ImageView;

// One chunk's body: reads are relative to its first byte and checked against the
// body; references found in it resolve against the whole image.
class ChunkBody {
public:
    ChunkBody() = default;
    ChunkBody(const GameImage& image, uint32_t tag, uint32_t offset, uint32_t length)
        : m_image(image), m_tag(tag), m_offset(offset), m_length(length) {}

    const GameImage& Image() const { return m_image; }
    uint32_t Tag() const { return m_tag; }
    // File offset of the body's first byte.
    uint32_t Offset() const { return m_offset; }
    uint32_t Length() const { return m_length; }
    uint8_t* Data() const { return m_image.At(m_offset, m_length); }

    bool Contains(uint64_t at, uint64_t length) const
    {
        return at <= m_length && length <= m_length - at;
    }

    template <class T>
    bool Read(uint64_t at, T& out) const
    {
        return Contains(at, sizeof(T)) && m_image.Read(m_offset + at, out);
    }

    // The list form: the count, checked so that every entry lies in the body.
    bool ListCount(uint32_t& count) const;
    // Entry i of the list form: a record's file offset (0 for an empty slot).
    bool ListEntry(uint32_t index, uint32_t& offset) const;

private:
    GameImage m_image;
    uint32_t m_tag = 0;
    uint32_t m_offset = 0;
    uint32_t m_length = 0;
};
