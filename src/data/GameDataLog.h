// Where the chunk walks write, and how a loader reports a damaged chunk. Progress
// lines go to the silent console and faults to the debug console, unless a test
// points them at consoles of its own.
#pragma once

#include "Console.h"
#include "GameImage.h"

// What a chunk loader answers. The walks ignore a loader's own failure; a damaged
// chunk stops the walk and fails the load, and so does a fatal load error (a name
// the compiled code needs is missing), which has been reported already.
enum class ChunkStatus { Loaded, Failed, Corrupt, Fatal };

// Damage or a fatal load error: the walk stops there.
constexpr bool ChunkStatus_Stops(ChunkStatus status)
{
    return status == ChunkStatus::Corrupt || status == ChunkStatus::Fatal;
}

struct GameDataConsoles {
    tagIConsole* progress = nullptr; // null: the silent console
    tagIConsole* debug = nullptr;    // null: the debug console
    tagIConsole* release = nullptr;  // null: the release (output) console
};

void GameData_SetConsoles(const GameDataConsoles& consoles);
tagIConsole* GameData_ProgressLog();
tagIConsole* GameData_DebugLog();
tagIConsole* GameData_ReleaseLog();

// Writes "Corrupt game data: chunk TAG at offset N: <detail>" on the debug console
// (unless the walk is quiet) and answers ChunkStatus::Corrupt.
ChunkStatus GameData_Corrupt(const ChunkBody& chunk, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The same for a damaged container (the walker's fault text).
void GameData_ReportFault(const char* fault);
// The header pre-pass walks quietly: the main loop meets the same damage and reports it once.
void GameData_SetFaultReports(bool on);
