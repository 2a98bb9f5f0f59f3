// Bounds-checked, unaligned-safe access to the loaded game data. Reads copy with
// memcpy and fail rather than leave the image; nothing casts into it. The image
// stays writable: some loaders patch words in place.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

static_assert(std::endian::native == std::endian::little, "the game data is read as little-endian");

class GameImage {
public:
    GameImage() = default;
    GameImage(uint8_t* base, uint64_t size) : m_base(base), m_size(base ? size : 0) {}

    uint8_t* Base() const { return m_base; }
    uint64_t Size() const { return m_size; }

    // True when the bytes [offset, offset + length) lie inside the image.
    bool Contains(uint64_t offset, uint64_t length) const
    {
        return m_base && offset <= m_size && length <= m_size - offset;
    }

    template <class T>
    bool Read(uint64_t offset, T& out) const
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (!Contains(offset, sizeof(T)))
            return false;
        std::memcpy(&out, m_base + offset, sizeof(T));
        return true;
    }

    template <class T>
    bool Write(uint64_t offset, T value) const
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (!Contains(offset, sizeof(T)))
            return false;
        std::memcpy(m_base + offset, &value, sizeof(T));
        return true;
    }

    // The first of length bytes at offset, or null when they leave the image.
    uint8_t* At(uint64_t offset, uint64_t length) const
    {
        return Contains(offset, length) ? m_base + offset : nullptr;
    }

    // The NUL-terminated text a reference points at. A reference of 0 gives null
    // and succeeds; a text that leaves the image or has no NUL inside it fails.
    bool Text(uint32_t reference, const char*& text) const;

private:
    uint8_t* m_base = nullptr;
    uint64_t m_size = 0;
};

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
