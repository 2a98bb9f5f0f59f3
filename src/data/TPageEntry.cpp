// Reading texture-page entries out of the image.
#include "TPageEntry.h"

#include "GameDataLayout.h"

#include <cstddef>

// Zeroes the caller's entry and then fills it from the image, with the layout constants checked
// against the struct at compile time.
static_assert(TexturePageEntryLayout::kRecordSize == sizeof(TPageEntry));
static_assert(TexturePageEntryLayout::kPageByte == offsetof(TPageEntry, page));

bool TPageEntry_Read(const GameImage& image, uint32_t offset, TPageEntry* entry)
{
    *entry = TPageEntry{};
    return offset != 0 && image.Read(offset, *entry);
}
