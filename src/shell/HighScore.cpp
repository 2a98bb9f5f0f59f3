// The high-score table, its file and its built-ins.
#include "HighScore.h"

#include "InputState.h"

#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "CodeFunction.h"
#include "FileAreas.h"
#include "MemoryManager.h"
#include "RunnerState.h"
#include "TextDraw.h"
#include "TextLayout.h"

#include <cstdio>
#include <cstring>

// Keeps a ranked score table in memory, offers it to scripts and stores it in a small binary file.
// HighScore_Load fills the table through HighScore_Decode, HighScore_Add inserts in descending
// order and marks it changed, and HighScore_Final writes it back through HighScore_Encode only if
// that mark is set. Loading has to come before adding, because decoding overwrites entries in
// place and loading resets the mark. The script functions convert their arguments and pass them on
// or store them in HighScoreForm, whose nobody text also names the rows of a cleared table.
HighScoreTable HighScores;
HighScoreFormSettings HighScoreForm;

namespace {

constexpr char kFileName[] = "hiscore.dat";
constexpr uint8_t kPadding = 0xF0;

// Places count from 1, so place 1 is entries[0]. Anything outside the table gives null, which
// callers taking a place from a script must check.
HighScoreEntry* At(int32_t place)
{
    return place >= 1 && place <= kHighScoreEntries ? &HighScores.entries[place - 1] : nullptr;
}

// Lowest byte first whatever the host's byte order: 5 becomes 05 00 00 00. Reader::Word is the
// inverse.
void PutWord(std::string* out, uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8)
        out->push_back(static_cast<char>((word >> shift) & 0xFF));
}

// Little-endian reads that stop at the end of the data.
class Reader {
public:
    Reader(const uint8_t* data, int64_t size) : m_data(data), m_size(size) {}
    bool Word(uint32_t* word)
    {
        // A failed read leaves m_at where it was.
        if (m_size - m_at < 4)
            return false;
        *word = 0;
        for (int i = 3; i >= 0; --i)
            *word = (*word << 8) | m_data[m_at + i];
        m_at += 4;
        return true;
    }
    // Hands out a pointer into the source data without copying, so it is valid only as long as
    // that buffer. The count is widened to 64 bits so that a huge value from the file compares
    // correctly.
    bool Bytes(uint32_t count, const uint8_t** bytes)
    {
        if (m_size - m_at < static_cast<int64_t>(count))
            return false;
        *bytes = m_data + m_at;
        m_at += count;
        return true;
    }

private:
    const uint8_t* m_data;
    int64_t m_size;
    int64_t m_at = 0;
};

// One entry; false when the reading stops at it (the entry keeps its score).
bool DecodeEntry(Reader* in, HighScoreEntry* entry)
{
    entry->name.clear();
    entry->hasName = false;
    uint32_t length = 0;
    // The limit rejects a corrupt length before it is used to size a name.
    if (!in->Word(&length) || length > kHighScoreNameLimit)
        return false;
    if (length > 0) {
        const uint8_t* name = nullptr;
        const uint8_t* padding = nullptr;
        // Names are padded to a multiple of four: length 5 skips 3 bytes, length 8 skips none. The
        // outer % 4 turns a padding of 4 into 0. The padding's content is not checked.
        if (!in->Bytes(length, &name) || !in->Bytes((4 - length % 4) % 4, &padding))
            return false;
        entry->name.assign(reinterpret_cast<const char*>(name), length);
        entry->hasName = true;
    }
    uint32_t score = 0;
    // If the data ends here, the new name is already in place beside the old score.
    if (!in->Word(&score))
        return false;
    entry->score = static_cast<int32_t>(score);
    return true;
}

#define BUILTIN(name) void name(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)

BUILTIN(F_HighscoreShow)
{
    (void)result;
    HighScoreForm_Show(ArgAsInt32(args, 0));
    IO_Clear();
}

BUILTIN(F_HighscoreSetBackground)
{
    (void)result;
    HighScoreForm.background = ArgAsInt32(args, 0);
}

BUILTIN(F_HighscoreSetBorder)
{
    (void)result;
    HighScoreForm.border = ArgAsBool(args, 0);
}

BUILTIN(F_HighscoreSetFont)
{
    (void)result;
    // Without a name the size is ignored too, so font and size change together or not at all.
    if (const char* name = ArgAsString(args, 0)) {
        HighScoreForm.fontName = name;
        HighScoreForm.fontSize = ArgAsInt32(args, 1);
    }
}

// A missing string becomes empty text here, unlike the font name, which keeps its earlier value.
void SetText(std::string* setting, const ScriptValue* args, int32_t i)
{
    const char* text = ArgAsString(args, i);
    *setting = text ? text : "";
}

BUILTIN(F_HighscoreSetStrings)
{
    (void)result;
    SetText(&HighScoreForm.caption, args, 0);
    SetText(&HighScoreForm.nobody, args, 1);
    SetText(&HighScoreForm.escape, args, 2);
}

BUILTIN(F_HighscoreSetColors)
{
    (void)result;
    HighScoreForm.backColour = ArgAsInt32(args, 0);
    HighScoreForm.newColour = ArgAsInt32(args, 1);
    HighScoreForm.otherColour = ArgAsInt32(args, 2);
}

BUILTIN(F_HighscoreShowExt)
{
    (void)result;
    HighScoreForm.background = ArgAsInt32(args, 1);
    HighScoreForm.border = ArgAsBool(args, 2);
    HighScoreForm.newColour = ArgAsInt32(args, 3);
    HighScoreForm.otherColour = ArgAsInt32(args, 4);
    // Only the name is conditional; the size below is set either way.
    if (const char* name = ArgAsString(args, 5))
        HighScoreForm.fontName = name;
    HighScoreForm.fontSize = ArgAsInt32(args, 6);
    HighScoreForm_Show(0);
    IO_Clear();
}

BUILTIN(F_HighscoreClear)
{
    (void)result;
    (void)args;
    HighScore_Clear();
}

BUILTIN(F_HighscoreAdd)
{
    (void)result;
    const char* name = ArgAsString(args, 0);
    HighScore_Add(name ? name : "", ArgAsInt32(args, 1));
}

BUILTIN(F_HighscoreAddCurrent)
{
    (void)result;
    (void)args;
    HighScore_Add("DEFAULT", Runner.score);
    IO_Clear();
}

BUILTIN(F_HighscoreValue)
{
    ReturnReal(result, HighScore_GetValue(ArgAsInt32(args, 0)));
}

BUILTIN(F_HighscoreName)
{
    ReturnString(result, HighScore_GetName(ArgAsInt32(args, 0)));
}

BUILTIN(F_DrawHighscore)
{
    (void)result;
    const int32_t x1 = ArgAsInt32(args, 0);
    const int32_t y1 = ArgAsInt32(args, 1);
    const int32_t x2 = ArgAsInt32(args, 2);
    const int32_t y2 = ArgAsInt32(args, 3);
    // In 64 bits: the difference of two extreme rows does not fit 32.
    const int64_t row = (static_cast<int64_t>(y2) - y1) / 10;
    for (int32_t place = 1; place <= kHighScoreEntries; ++place) {
        const float y = static_cast<float>(y1 + (place - 1) * row);
        const HighScoreEntry& entry = *At(place);
        if (entry.hasName)
            Text_Draw(static_cast<float>(x1), y, entry.name.c_str(), -1, -1);
        char score[256];
        std::snprintf(score, sizeof score, "%d", entry.score);
        // The score is right-aligned by starting it its own width to the left of x2, while names
        // start at x1.
        const int32_t width = Text_StringWidth(score, -1, -1);
        Text_Draw(static_cast<float>(x2 - width), y, score, -1, -1);
    }
}

struct Row {
    const char* name;
    BuiltinFunction function;
    int32_t arguments;
};

// The last column is the argument count given to Code_Function_Add. It has to cover the highest
// index the function reads from args, plus one.
const Row kHighScoreBuiltins[] = {
    {"highscore_show", F_HighscoreShow, 1},
    {"highscore_set_background", F_HighscoreSetBackground, 1},
    {"highscore_set_border", F_HighscoreSetBorder, 1},
    {"highscore_set_font", F_HighscoreSetFont, 3},
    {"highscore_set_strings", F_HighscoreSetStrings, 3},
    {"highscore_set_colors", F_HighscoreSetColors, 3},
    {"highscore_show_ext", F_HighscoreShowExt, 7},
    {"highscore_clear", F_HighscoreClear, 0},
    {"highscore_add", F_HighscoreAdd, 2},
    {"highscore_add_current", F_HighscoreAddCurrent, 0},
    {"highscore_value", F_HighscoreValue, 1},
    {"highscore_name", F_HighscoreName, 1},
    {"draw_highscore", F_DrawHighscore, 4},
};

} // namespace

void HighScore_Clear()
{
    for (HighScoreEntry& entry : HighScores.entries) {
        // The text is copied now, so a later highscore_set_strings does not rename rows that
        // already exist.
        entry.name = HighScoreForm.nobody;
        entry.hasName = true;
        entry.score = 0;
    }
}

void HighScore_Add(const char* name, int32_t score)
{
    int32_t p = 0;
    // With >= a tie goes below the scores already there: adding 30 to 50, 30, 30, 0 stops at index
    // 3. This also means a score of 0 never enters a freshly cleared table.
    while (p < kHighScoreEntries && HighScores.entries[p].score >= score)
        ++p;
    if (p == kHighScoreEntries)
        return;
    // Moves rows down from the bottom up, so each is copied before it is overwritten; the last row
    // drops out.
    for (int32_t i = kHighScoreEntries - 1; i > p; --i)
        HighScores.entries[i] = HighScores.entries[i - 1];
    HighScores.entries[p].name = name;
    HighScores.entries[p].hasName = true;
    HighScores.entries[p].score = score;
    HighScores.changed = true;
}

const char* HighScore_GetName(int32_t place)
{
    const HighScoreEntry* entry = At(place);
    return entry && entry->hasName ? entry->name.c_str() : "";
}

int32_t HighScore_GetValue(int32_t place)
{
    const HighScoreEntry* entry = At(place);
    return entry ? entry->score : 0;
}

// A nameless entry (left by a damaged file) keeps its score: a length word of 0
// and the score read back the same.
std::string HighScore_Encode()
{
    std::string out = "HISC";
    // Holds the place of the total size, which is known only once the entries have been written.
    PutWord(&out, 0);
    for (const HighScoreEntry& entry : HighScores.entries) {
        // A named entry whose name is empty also writes 0, so it reads back as nameless;
        // HighScore_GetName returns an empty string in both cases.
        const uint32_t length = entry.hasName ? static_cast<uint32_t>(entry.name.size()) : 0;
        PutWord(&out, length);
        out.append(entry.name, 0, length);
        // The name "Bob" takes 3 bytes plus 1 of padding, so its whole entry is 12 bytes with the
        // length and score words.
        out.append((4 - length % 4) % 4, static_cast<char>(kPadding));
        PutWord(&out, static_cast<uint32_t>(entry.score));
    }
    const uint32_t total = static_cast<uint32_t>(out.size());
    // Overwrites bytes 4 to 7, just after the magic, with the size of the whole file including
    // this header.
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<char>((total >> (8 * i)) & 0xFF);
    return out;
}

bool HighScore_Decode(const uint8_t* data, int64_t size)
{
    Reader in(data, size);
    const uint8_t* magic = nullptr;
    uint32_t length = 0;
    // A bad header returns before any entry is touched. The stored size may be smaller than the
    // data but not larger, which catches a file that was cut short.
    if (!data || !in.Bytes(4, &magic) || std::memcmp(magic, "HISC", 4) != 0 || !in.Word(&length) ||
        static_cast<int64_t>(length) > size)
        return false;
    // Damage further in still counts as success: entries before the bad one are taken from the
    // file, and those after it keep what they held.
    for (HighScoreEntry& entry : HighScores.entries)
        if (!DecodeEntry(&in, &entry))
            break;
    return true;
}

void HighScore_Load()
{
    int64_t size = 0;
    uint8_t* data = nullptr;
    const std::string path = FileAreas_SavePath(kFileName);
    // Remembers a failed read so that HighScore_Final does not replace a file whose contents were
    // never seen.
    HighScores.unreadable = FileAreas_ReadForUpdate(path.c_str(), &data, &size) == FileRead::failed;
    if (data)
        HighScore_Decode(data, size);
    MEM_FREE(data);
    HighScores.changed = false;
}

void HighScore_Final()
{
    if (!HighScores.changed)
        return;
    // Cleared before the attempt, so a second call does nothing unless another score was added,
    // even when this one wrote no file.
    HighScores.changed = false;
    if (HighScores.unreadable)
        return;
    const std::string path = FileAreas_SavePath(kFileName);
    if (path.empty())
        return;
    const std::string bytes = HighScore_Encode();
    FileAreas_WriteWholeFile(path.c_str(), bytes.data(), static_cast<int64_t>(bytes.size()));
}

void HighScoreForm_Create() {}

void HighScoreForm_Show(int32_t) {}

void HighScore_RegisterBuiltins()
{
    for (const Row& row : kHighScoreBuiltins)
        Code_Function_Add(row.name, row.function, row.arguments);
}

void HighScore_ResetForm()
{
    // Puts both the form settings and the table back to their defaults, dropping unsaved scores
    // along with the changed and unreadable marks.
    HighScoreForm = HighScoreFormSettings{};
    HighScores = HighScoreTable{};
}
