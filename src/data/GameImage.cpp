// The list form over a chunk body.
#include "GameImage.h"

#include "GameDataLayout.h"

// Takes a body as a u32 count followed by u32 offsets, with positions computed in 64 bits so a
// huge index cannot wrap.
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
