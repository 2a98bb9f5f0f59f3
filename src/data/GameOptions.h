// The game options of the "OPTN" chunk: switches, values, and the game's constant
// names. Every option is set to its default before the chunk loop, so a game
// without the chunk runs with the defaults.
#pragma once

#include "GameDataLayout.h"
#include "GameDataLog.h"

#include <cstdint>

struct GameOptionsValues {
    uint64_t flags = 0; // OptionFlag_Bit of each switch that is on
    uint32_t values[static_cast<size_t>(OptionValue::Count)] = {}; // the Text slot stays 0
    const char* text = nullptr; // the option text, in the image
    // The constant pairs in their order (the "@@" pairs left out); memory-manager
    // copies of the texts, a value null when the pair had none.
    int32_t constantCount = 0;
    char** constantNames = nullptr;
    char** constantValues = nullptr;
    int32_t versionMajor = 0;
    int32_t versionMinor = 0;
    // "@@DrawColour": second-format games start every game with it (white without).
    uint32_t drawColour = 0xFFFFFF;
};

extern GameOptionsValues GameOptions;

inline bool GameOptions_Flag(OptionFlag flag)
{
    return (GameOptions.flags & OptionFlag_Bit(flag)) != 0;
}

inline uint32_t GameOptions_Value(OptionValue value)
{
    return GameOptions.values[static_cast<size_t>(value)];
}

// The defaults. The audio engine, option flags 23 to 25, the collision tree, the
// older bounding boxes, the unrestricted file names and the version keep what
// the previous game set.
void Options_SetDefaults();
// Failed for a new-layout chunk of another layout version (nothing is read);
// Corrupt when the chunk or a text it refers to leaves the file.
ChunkStatus OPTN_Load(const ChunkBody& body);
// Frees the constant pairs.
void Options_Free();
