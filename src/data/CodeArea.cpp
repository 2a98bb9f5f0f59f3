// The code area of a data file.
#include "CodeArea.h"

#include "ChunkTags.h"
#include "ChunkWalker.h"

#include <algorithm>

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

// The bodies are in file order and never overlap: the last one starting at or
// before the offset is the only one that can hold it.
bool CodeArea::Contains(uint64_t offset, uint64_t length) const
{
    auto after = std::upper_bound(m_ranges.begin(), m_ranges.end(), offset,
                                  [](uint64_t at, const Range& range) { return at < range.offset; });
    if (after == m_ranges.begin())
        return false;
    const Range& range = *(after - 1);
    return offset - range.offset <= range.length && length <= range.length - (offset - range.offset);
}

uint64_t CodeArea::Size() const
{
    uint64_t size = 0;
    for (const Range& range : m_ranges)
        size += range.length;
    return size;
}
