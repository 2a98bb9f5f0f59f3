// The language table of the "LANG" chunk: entry names and, per language, its name,
// region and one text per entry. The texts stay in the data image; only the
// arrays are allocated. The first language is selected at load.
#pragma once

#include "GameDataLog.h"

#include <cstdint>

struct LanguageRecord {
    const char* name;    // null when the file gives none
    const char* region;
    const char** texts;  // entryCount texts, null where the file gives none
};

struct LanguageTableState {
    int32_t languageCount = 0;
    int32_t entryCount = 0;
    const char** entryNames = nullptr;
    LanguageRecord* languages = nullptr;
    int32_t current = -1; // -1: none
};

extern LanguageTableState LanguageTable;

// Replaces the table. Corrupt when the table or a text it refers to leaves the file
// (the table is then empty).
ChunkStatus LANG_Load(const ChunkBody& body);
void Language_Free();
