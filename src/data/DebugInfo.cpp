// Reading the debug-information file and the debugger's instance-source lookup.
#include "DebugInfo.h"

#include "ChunkTags.h"
#include "ChunkWalker.h"
#include "GameDataLog.h"

// Loads the debug file's three list tables and answers lookups into them by entry number.
// ReadDebugInfoFile walks the chunks and keeps a table only once Keep has checked its list. The
// lookups then follow offsets through the shared image, checking each step and giving null at the
// first one that fails. Image and tables sit in one global, which DebugInfo_Reset replaces whole.
DebugInfoTables DebugInfo;

namespace {

constexpr uint32_t kScriptSourcesTag = ChunkTag_Word("SCPT");
constexpr uint32_t kLineTablesTag = ChunkTag_Word("DBGI");
constexpr uint32_t kInstancesTag = ChunkTag_Word("INST");

// A list that fails the check leaves the table as it was; a later chunk with the same tag and a
// sound list replaces the earlier one.
void Keep(const ChunkBody& body, ChunkBody& table)
{
    uint32_t count = 0;
    if (body.ListCount(count))
        table = body;
    else
        GameData_DebugLog()->Output("Corrupt debug information: chunk %s runs past its end\n",
                                    ChunkTag_Text(body.Tag()).text);
}

} // namespace

bool ReadDebugInfoFile(uint8_t* image, uint64_t size)
{
    // Dropping the old tables first keeps lookups from pairing a table of an earlier file with the
    // new image.
    DebugInfo_Reset();
    DebugInfo.image = GameImage(image, size);
    ChunkWalker walker(DebugInfo.image);
    ChunkBody body;
    while (walker.Next(body)) {
        GameData_ProgressLog()->Output("Process Chunk: %s   %d\n", ChunkTag_Text(body.Tag()).text,
                                       static_cast<int>(body.Length()));
        // An empty chunk has no room for a count word, so it is passed over before Keep could
        // report it as damaged.
        if (body.Length() == 0)
            continue;
        if (body.Tag() == kScriptSourcesTag)
            Keep(body, DebugInfo.sources);
        else if (body.Tag() == kLineTablesTag)
            Keep(body, DebugInfo.lineTables);
        else if (body.Tag() == kInstancesTag)
            Keep(body, DebugInfo.instances);
    }
    if (walker.Fault())
        GameData_DebugLog()->Output("Corrupt debug information: %s\n", walker.Fault());
    return !walker.Fault();
}

const char* DebugInfo_InstanceSource(uint32_t k)
{
    uint32_t count = 0;
    uint32_t entry = 0;
    uint32_t textOffset = 0;
    const char* text = nullptr;
    if (!DebugInfo.instances.ListCount(count) || k >= count || !DebugInfo.instances.ListEntry(k, entry))
        return nullptr;
    // Two steps lead to the text: the list entry is the offset of a word, and that word is the
    // offset of the text.
    if (entry == 0 || !DebugInfo.image.Read(entry, textOffset) || !DebugInfo.image.Text(textOffset, text))
        return nullptr;
    return text;
}

const char* DebugInfo_CodeSource(uint32_t i)
{
    uint32_t count = 0;
    uint32_t entry = 0;
    uint32_t textOffset = 0;
    const char* text = nullptr;
    if (!DebugInfo.sources.ListCount(count) || i >= count || !DebugInfo.sources.ListEntry(i, entry))
        return nullptr;
    if (entry == 0 || !DebugInfo.image.Read(entry, textOffset) || !DebugInfo.image.Text(textOffset, text))
        return nullptr;
    return text;
}

const uint8_t* DebugInfo_CodeLines(uint32_t i, uint32_t* bytes)
{
    uint32_t count = 0;
    uint32_t entry = 0;
    uint32_t words = 0;
    *bytes = 0;
    if (!DebugInfo.lineTables.ListCount(count) || i >= count || !DebugInfo.lineTables.ListEntry(i, entry))
        return nullptr;
    // The word at the entry is the number of words that follow, and two words make a pair of 8
    // bytes. With 5 words, words / 2 is 2 and the table is 16 bytes.
    if (entry == 0 || !DebugInfo.image.Read(entry, words))
        return nullptr;
    // A word left over from the last pair is no entry.
    const uint64_t length = uint64_t{words / 2} * 8;
    // The pairs start 4 bytes past the entry, after the count word.
    const uint8_t* table = length ? DebugInfo.image.At(uint64_t{entry} + 4, length) : nullptr;
    if (table)
        *bytes = static_cast<uint32_t>(length);
    return table;
}

void DebugInfo_Reset()
{
    DebugInfo = DebugInfoTables();
}
