// The table of the ten best scores, kept in memory, read from "hiscore.dat" in the
// save area while the built-ins are registered and written back at shutdown when
// it changed; the legacy high-score form's settings and the image, video and text
// display back ends.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t kHighScoreEntries = 10;
// A stored name longer than this ends the load.
constexpr uint32_t kHighScoreNameLimit = 256;

struct HighScoreEntry {
    std::string name;
    bool hasName = false; // an entry a damaged file left without a name
    int32_t score = 0;
};

struct HighScoreTable {
    HighScoreEntry entries[kHighScoreEntries]; // position 1 first
    bool changed = false;
    // The file is there but could not be read: the run's table is not written over it.
    bool unreadable = false;
};
extern HighScoreTable HighScores;

// The form's settings: stored for a form that shows nothing here.
struct HighScoreFormSettings {
    int32_t background = -1;
    bool border = true;
    int32_t backColour = 15793151;
    int32_t newColour = 255;
    int32_t otherColour = 0;
    std::string fontName = "Times New Roman";
    int32_t fontSize = 12;
    std::string caption = "Top Ten Players";
    std::string nobody = "<nobody>";
    std::string escape = "press <Escape> to close";
};
extern HighScoreFormSettings HighScoreForm;

// Ten entries of the nobody name with score 0; the changed flag is left alone.
void HighScore_Clear();
// The first place whose score is lower takes the entry (equal scores stay above);
// nothing when every score is at least as high.
void HighScore_Add(const char* name, int32_t score);
// Place 1 to 10; another place gives "" and 0.
const char* HighScore_GetName(int32_t place);
int32_t HighScore_GetValue(int32_t place);

// The file's bytes for the table as it stands.
std::string HighScore_Encode();
// Reads a file's bytes into the table: false (table untouched) without "HISC" or
// when the length word exceeds the bytes. A name length above 256, or one that
// points past the data, stops the reading there.
bool HighScore_Decode(const uint8_t* data, int64_t size);
void HighScore_Load();
// Writes "hiscore.dat" when the table changed (and the file read at the load was
// not there or was read), through a file beside it renamed over it; the changed
// flag ends false.
void HighScore_Final();

void HighScoreForm_Create();
void HighScoreForm_Show(int32_t score);

// The high-score built-ins, in their group order.
void HighScore_RegisterBuiltins();
// The form's settings and the table back to their start values (each run).
void HighScore_ResetForm();
