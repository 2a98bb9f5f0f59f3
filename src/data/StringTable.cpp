// The string table, kept as the checked "STRG" body.
#include "StringTable.h"

#include "GameDataLayout.h"

namespace {

// Serves strings straight from the game's image without copying them. StringTable_Load checks the
// whole list before storing the body and count, so a corrupt chunk leaves the former table in
// place. Returned texts stay valid only as long as the image does.
ChunkBody g_table;
uint32_t g_count = 0;

// The text of a string record, checked: its length word, its bytes and the NUL
// after them lie in the image.
const char* RecordText(const GameImage& image, uint32_t record)
{
    uint32_t length = 0;
    if (!image.Read(record, length))
        return nullptr;
    const uint64_t text = uint64_t{record} + kStringLengthSize;
    // Computed in 64 bits: a length of 0xFFFFFFFF plus one for the NUL would wrap to 0 in 32 bits
    // and pass the range test.
    if (!image.Contains(text, uint64_t{length} + 1) || image.Base()[text + length] != 0)
        return nullptr;
    return reinterpret_cast<const char*>(image.Base() + text);
}

} // namespace

void StringTable_Reset()
{
    g_table = ChunkBody();
    g_count = 0;
}

ChunkStatus StringTable_Check(const ChunkBody& body)
{
    uint32_t count = 0;
    if (!body.ListCount(count))
        return GameData_Corrupt(body, "the string count runs past the end of the chunk");
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0;
        body.ListEntry(i, record);
        // A zero record is a legal empty slot, for which StringTable_Get returns null.
        if (record != 0 && !RecordText(body.Image(), record))
            return GameData_Corrupt(body, "string %u at offset %u is not a string inside the file", i, record);
    }
    return ChunkStatus::Loaded;
}

ChunkStatus StringTable_Load(const ChunkBody& body)
{
    if (StringTable_Check(body) == ChunkStatus::Corrupt)
        return ChunkStatus::Corrupt;
    body.ListCount(g_count);
    g_table = body;
    return ChunkStatus::Loaded;
}

uint32_t StringTable_Count()
{
    return g_count;
}

const char* StringTable_Get(uint32_t index)
{
    uint32_t record = 0;
    if (index >= g_count || !g_table.ListEntry(index, record) || record == 0)
        return nullptr;
    return RecordText(g_table.Image(), record);
}
