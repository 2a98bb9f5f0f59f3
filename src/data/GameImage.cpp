// Text references and the list form over the checked image.
#include "GameImage.h"

#include "GameDataLayout.h"

bool GameImage::Text(uint32_t reference, const char*& text) const
{
    text = nullptr;
    if (reference == 0)
        return true;
    if (!Contains(reference, 1))
        return false;
    const void* end = std::memchr(m_base + reference, 0, m_size - reference);
    if (!end)
        return false;
    text = reinterpret_cast<const char*>(m_base + reference);
    return true;
}

bool ChunkBody::ListCount(uint32_t& count) const
{
    count = 0;
    uint32_t stated = 0;
    if (!Read(0, stated) || !Contains(kListHeaderSize, uint64_t{stated} * kListEntrySize))
        return false;
    count = stated;
    return true;
}

bool ChunkBody::ListEntry(uint32_t index, uint32_t& offset) const
{
    return Read(kListHeaderSize + uint64_t{index} * kListEntrySize, offset);
}
