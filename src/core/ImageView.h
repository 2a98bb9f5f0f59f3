// Bounds-checked, unaligned-safe access to a loaded data image. Reads copy with
// memcpy and fail rather than leave the image; nothing casts into it. The image
// stays writable: some loaders patch words in place.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

static_assert(std::endian::native == std::endian::little, "data images are read as little-endian");

class ImageView {
public:
    ImageView() = default;
    ImageView(uint8_t* base, uint64_t size) : m_base(base), m_size(base ? size : 0) {}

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

    // True when the pointer lies in the image; its end (one past the last byte)
    // counts as inside.
    bool Holds(const void* pointer) const
    {
        const auto* p = static_cast<const uint8_t*>(pointer);
        return m_base && p >= m_base && p <= m_base + m_size;
    }

private:
    uint8_t* m_base = nullptr;
    uint64_t m_size = 0;
};

// Word-by-word reading of one record: each read is checked against the image, and
// the first that fails leaves the cursor failed, so a reader can take its fields
// in turn and test once at the end.
class RecordReader {
public:
    RecordReader(const ImageView& image, uint64_t record) : m_image(image), m_record(record) {}

    const ImageView& Image() const { return m_image; }
    uint64_t Record() const { return m_record; }
    bool Ok() const { return m_ok; }
    void Fail() { m_ok = false; }

    // The record's 32-bit word i (0 when it lies outside the image).
    template <class T = int32_t>
    T Word(uint64_t word)
    {
        static_assert(sizeof(T) == 4);
        T value{};
        if (!m_image.Read(m_record + word * 4, value))
            m_ok = false;
        return value;
    }
    bool Flag(uint64_t word) { return Word<uint32_t>(word) != 0; }
    float Float(uint64_t word) { return Word<float>(word); }
    // The text a word refers to (null for 0); a reference outside the image fails.
    const char* Text(uint64_t word)
    {
        const char* text = nullptr;
        if (!m_image.Text(Word<uint32_t>(word), text))
            m_ok = false;
        return text;
    }
    // True when count items of size bytes, starting at word, lie in the image.
    bool Holds(uint64_t word, uint64_t count, uint64_t size)
    {
        if ((size != 0 && count > UINT64_MAX / size) || !m_image.Contains(m_record + word * 4, count * size))
            m_ok = false;
        return m_ok;
    }

private:
    const ImageView& m_image;
    uint64_t m_record;
    bool m_ok = true;
};
