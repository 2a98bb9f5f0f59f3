// The code area of a data file.
#include "CodeArea.h"

#include "ChunkTags.h"
#include "ChunkWalker.h"

void CodeArea::Locate(const GameImage& image, bool requireLength)
{
    m_ranges.clear();
    ChunkWalker walker(image, requireLength);
    ChunkBody body;
    while (walker.Next(body)) {
        if (body.Tag() == ChunkTag_WordOf(ChunkTag::CODE) && body.Length() != 0)
            m_ranges.push_back({body.Offset(), body.Length()});
    }
}

bool CodeArea::Contains(uint64_t offset, uint64_t length) const
{
    for (const Range& range : m_ranges) {
        if (offset >= range.offset && offset - range.offset <= range.length &&
            length <= range.length - (offset - range.offset))
            return true;
    }
    return false;
}

uint64_t CodeArea::Size() const
{
    uint64_t size = 0;
    for (const Range& range : m_ranges)
        size += range.length;
    return size;
}
