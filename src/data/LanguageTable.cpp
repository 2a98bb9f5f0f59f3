// Reading the language table: every reference is checked before anything is
// allocated, so a damaged chunk leaves no half table behind.
#include "LanguageTable.h"

#include "GameDataLayout.h"
#include "MemoryManager.h"

namespace LL = LanguageLayout;

// Builds the language table in two steps: LANG_Load first checks the counts, the extent and every
// text reference, then allocates the arrays and fills them. The filling helpers therefore report
// no errors. The old table is freed before anything is checked, so a refused chunk leaves an empty
// table.
constinit LanguageTableState LanguageTable;

namespace {

// Ignores the result of the lookup, so CheckTexts must have accepted the word beforehand.
const char* TextAt(const ChunkBody& body, uint64_t word)
{
    uint32_t reference = 0;
    const char* text = nullptr;
    body.Read(word * 4, reference);
    body.Image().Text(reference, text);
    return text;
}

// Starts at the entry names, since the count words are not references, and stops at the first
// damaged one.
ChunkStatus CheckTexts(const ChunkBody& body, uint32_t words)
{
    for (uint32_t word = LL::kEntryNamesWord; word < words; ++word) {
        uint32_t reference = 0;
        const char* text = nullptr;
        body.Read(uint64_t{word} * 4, reference);
        if (!body.Image().Text(reference, text))
            return GameData_Corrupt(body, "word %u refers to a text outside the file", word);
    }
    return ChunkStatus::Loaded;
}

void ReadLanguage(const ChunkBody& body, uint32_t entries, uint32_t language)
{
    // A block holds the name, the region, then the texts: with 3 entries, words 0 and 1 of the
    // block, then 2 to 4.
    const uint64_t block = LL::BlockWord(entries, language);
    LanguageRecord& record = LanguageTable.languages[language];
    record.name = TextAt(body, block);
    record.region = TextAt(body, block + 1);
    record.texts = static_cast<const char**>(MEM_ALLOC_CLEAR(entries * sizeof(const char*)));
    for (uint32_t entry = 0; entry < entries; ++entry)
        record.texts[entry] = TextAt(body, block + 2 + entry);
}

} // namespace

ChunkStatus LANG_Load(const ChunkBody& body)
{
    Language_Free();
    int32_t languages = 0;
    int32_t entries = 0;
    if (!body.Read(uint64_t{LL::kEntryCountWord} * 4, entries))
        return GameData_Corrupt(body, "the chunk is too short for its counts");
    body.Read(uint64_t{LL::kLanguageCountWord} * 4, languages);
    // A count below 1 is an empty table, not damage; past this point both casts to unsigned keep
    // their value.
    if (languages < 1 || entries < 1)
        return ChunkStatus::Loaded;
    // Language indices start at 0, so the block at index languages begins just past the last one,
    // which gives the chunk's length in words.
    const uint64_t words = LL::BlockWord(static_cast<uint32_t>(entries), static_cast<uint32_t>(languages));
    if (!body.Contains(0, words * 4))
        return GameData_Corrupt(body, "%d languages of %d entries run past the end of the chunk", languages, entries);
    if (CheckTexts(body, static_cast<uint32_t>(words)) == ChunkStatus::Corrupt)
        return ChunkStatus::Corrupt;

    const auto entryCount = static_cast<uint32_t>(entries);
    LanguageTable.languages = static_cast<LanguageRecord*>(MEM_ALLOC_CLEAR(languages * sizeof(LanguageRecord)));
    LanguageTable.entryNames = static_cast<const char**>(MEM_ALLOC_CLEAR(entryCount * sizeof(const char*)));
    for (uint32_t entry = 0; entry < entryCount; ++entry)
        LanguageTable.entryNames[entry] = TextAt(body, LL::kEntryNamesWord + entry);
    for (uint32_t language = 0; language < static_cast<uint32_t>(languages); ++language)
        ReadLanguage(body, entryCount, language);
    LanguageTable.languageCount = languages;
    LanguageTable.entryCount = entries;
    LanguageTable.current = 0;
    return ChunkStatus::Loaded;
}

// Each texts array goes before the records that point to it; the strings themselves are not freed.
// The reset zeroes languageCount, so a repeated call visits no records.
void Language_Free()
{
    for (int32_t i = 0; i < LanguageTable.languageCount; ++i)
        MEM_FREE(LanguageTable.languages[i].texts);
    MEM_FREE(LanguageTable.languages);
    MEM_FREE(LanguageTable.entryNames);
    LanguageTable = LanguageTableState();
}
