// RIFF WAVE images in memory to library buffers (the samples are not copied).
#include "AL.h"

#include <cstring>

namespace {

// Walks a RIFF image chunk by chunk and hands its PCM samples to a new library buffer. The cursor
// checks each read or skip against the bytes left, so a truncated image ends the load with 0.
// LoadWAVFromMemory needs the format chunk before the data chunk, because the first data chunk
// ends the walk. BufferFromPCM also works alone for raw samples; the id it returns is the caller's
// to delete.
class Cursor {
public:
    Cursor(const uint8_t* data, size_t size) : m_data(data), m_left(size) {}

    bool Read(void* out, size_t n)
    {
        if (n > m_left)
            return false;
        std::memcpy(out, m_data, n);
        return Skip(n);
    }
    bool Skip(size_t n)
    {
        if (n > m_left)
            return false;
        m_data += n;
        m_left -= n;
        return true;
    }
    bool U16(uint16_t& v)
    {
        uint8_t b[2];
        if (!Read(b, 2))
            return false;
        v = static_cast<uint16_t>(b[0] | b[1] << 8);
        return true;
    }
    bool U32(uint32_t& v)
    {
        uint8_t b[4];
        if (!Read(b, 4))
            return false;
        // The top byte is cast first, since shifting it as an int could run into the sign bit.
        v = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
        return true;
    }
    bool Tag(const char* expected)
    {
        char tag[4];
        return Read(tag, 4) && std::memcmp(tag, expected, 4) == 0;
    }
    const uint8_t* Here() const { return m_data; }
    size_t Left() const { return m_left; }

private:
    const uint8_t* m_data;
    size_t m_left;
};

struct WavFormat {
    bool seen = false;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
};

bool ReadFormat(Cursor& c, uint32_t size, WavFormat& format)
{
    uint16_t tag;
    uint32_t skipped;
    uint16_t align;
    format.seen = true;
    // The size test must come first: it keeps size - 16 from wrapping. An 18-byte chunk has 2
    // bytes skipped at the end, leaving the cursor exactly after the chunk.
    if (size < 16 || !c.U16(tag) || !c.U16(format.channels) || !c.U32(format.rate) || !c.U32(skipped) ||
        !c.U16(align) || !c.U16(format.bits) || !c.Skip(size - 16))
        return false;
    return tag == 1;
}

} // namespace

ALuint LoadWAVFromMemory(const void* data, size_t size)
{
    if (!data)
        return 0;
    Cursor c(static_cast<const uint8_t*>(data), size);
    uint32_t riffSize;
    if (!c.Tag("RIFF") || !c.U32(riffSize) || !c.Tag("WAVE"))
        return 0;
    WavFormat format;
    for (;;) {
        char id[4];
        uint32_t chunkSize;
        if (!c.Read(id, 4) || !c.U32(chunkSize))
            return 0;
        if (std::memcmp(id, "data", 4) == 0) {
            // The last test keeps the size positive once it is cast to the signed ALsizei.
            if (!format.seen || chunkSize > c.Left() || chunkSize > 0x7FFFFFFF)
                return 0;
            return BufferFromPCM(c.Here(), static_cast<ALsizei>(chunkSize), format.channels, format.bits,
                                 static_cast<float>(format.rate));
        }
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (!ReadFormat(c, chunkSize, format))
                return 0;
        } else if (!c.Skip(chunkSize)) {
            return 0;
        }
        // RIFF pads odd chunks to an even length, so a 5-byte chunk takes 6. A missing pad byte at
        // the very end is accepted.
        if ((chunkSize & 1) && c.Left() > 0)
            c.Skip(1);
    }
}

ALuint BufferFromPCM(const void* samples, ALsizei size, int channels, int bits, float frequency)
{
    ALuint id = 0;
    (void)alGetError();
    // The error read just before clears any older error, so the check below sees only this call's.
    alGenBuffers(1, &id);
    if (alGetError() != AL_NO_ERROR || id == 0)
        return 0;
    ALenum format;
    if (channels == 1 && bits == 8)
        format = AL_FORMAT_MONO8;
    else if (channels == 1 && bits == 16)
        format = AL_FORMAT_MONO16;
    else if (channels == 2 && bits == 8)
        format = AL_FORMAT_STEREO8;
    else if (channels == 2 && bits == 16)
        format = AL_FORMAT_STEREO16;
    else {
        // The id was generated before the format was known, so each failure from here on must
        // delete it.
        alDeleteBuffers(1, &id);
        return 0;
    }
    // The range test also turns NaN into 0 and keeps the cast to int defined.
    int rate = frequency >= 1.0f && frequency < 2147483648.0f ? static_cast<int>(frequency) : 0;
    alBufferData(id, format, samples, size, rate);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &id);
        return 0;
    }
    return id;
}
