// The container walk and the descriptions of a damaged container.
#include "ChunkWalker.h"

#include "ChunkTags.h"
#include "GameDataLayout.h"

#include <cstdarg>
#include <cstdio>

// Checks a container's header once, then hands out its chunks one at a time. The constructor
// refuses an image that is too small, too large for 32-bit offsets or wrongly tagged, and leaves
// m_next at the first chunk header. Each Next call checks one header and body before moving m_next
// past them. Both report damage through Fail, which stores the message and stops the walk, so
// later Next calls return false.
ChunkWalker::ChunkWalker(const GameImage& image, bool requireLength) : m_image(image), m_next(kFormHeaderSize)
{
    const uint64_t size = image.Size();
    if (!image.Base() || size <= kFormHeaderSize) {
        m_stopped = true;
        Fail("the file holds %llu bytes, too few for a game data file", (unsigned long long)size);
        return;
    }
    // References are u32 offsets: a larger file cannot be addressed.
    if (size > UINT32_MAX) {
        m_stopped = true;
        Fail("the file holds %llu bytes, more than its offsets can reach", (unsigned long long)size);
        return;
    }
    // Whatever else starts the file, it is not a game.
    uint32_t tag = 0;
    image.Read(0, tag);
    if (tag != kFormTagWord && tag != kFormTagReversedWord) {
        m_stopped = true;
        Fail("the file starts with \"%s\", not \"FORM\"", ChunkTag_Text(tag).text);
        return;
    }
    image.Read(kFormLengthOffset, m_lengthWord);
    m_lengthMatches = uint64_t{m_lengthWord} == size - kFormHeaderSize;
    if (!m_lengthMatches) {
        Fail("the length word %u does not match the file size %llu", m_lengthWord, (unsigned long long)size);
        // This must follow Fail, which sets m_stopped: it reopens the walk when the length is not
        // required, while the fault stays recorded.
        m_stopped = requireLength;
    }
}

// A later fault replaces an earlier message, and text beyond the buffer is cut.
bool ChunkWalker::Fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_fault, sizeof m_fault, format, args);
    va_end(args);
    m_faulted = true;
    m_stopped = true;
    return false;
}

bool ChunkWalker::Next(ChunkBody& chunk)
{
    if (m_stopped || m_next >= m_image.Size())
        return false;
    uint32_t tag = 0;
    uint32_t length = 0;
    if (!m_image.Read(m_next, tag) || !m_image.Read(m_next + 4, length)) {
        return Fail("the %llu bytes at offset %llu are too few for a chunk header",
                    (unsigned long long)(m_image.Size() - m_next), (unsigned long long)m_next);
    }
    const uint64_t body = m_next + kChunkHeaderSize;
    if (!m_image.Contains(body, length)) {
        return Fail("chunk %s at offset %llu: its length %u runs past the end of the file",
                    ChunkTag_Text(tag).text, (unsigned long long)m_next, length);
    }
    // The cast loses nothing, because the constructor refused files larger than UINT32_MAX.
    chunk = ChunkBody(m_image, tag, static_cast<uint32_t>(body), length);
    m_next = body + length;
    return true;
}
