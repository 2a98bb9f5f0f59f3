// The bytecode of each code entry of the data file, kept by the game load, so
// that a code unit without a compiled entry can be run by the interpreter.
#pragma once

#include <cstdint>

struct CodeBytecodeEntry {
    const char* name = nullptr; // in the game data
    uint8_t* code = nullptr;    // in the game data; null: the entry has none
    int32_t size = 0;
    int32_t startOffset = 0;    // where the unit starts inside a shared block
    int32_t localCount = 0;
    int32_t argumentCount = 0;
    int32_t flags = 0;
    // From the debug-information file, when the game has one.
    const char* source = nullptr;
    const uint8_t* lines = nullptr; // {code offset, source position} pairs
    uint32_t lineBytes = 0;
};

// Replaces the table (copied).
void CodeBytecode_Set(const CodeBytecodeEntry* entries, int32_t count);
void CodeBytecode_Clear();
// The entry of a code index, or null.
const CodeBytecodeEntry* CodeBytecode_Find(int32_t index);
// The code chunk's entry count, empty slots included.
int32_t CodeBytecode_Count();
