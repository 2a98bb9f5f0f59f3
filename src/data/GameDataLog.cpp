// The walks' consoles and the damaged-data report.
#include "GameDataLog.h"

#include "ChunkTags.h"

#include <cstdarg>
#include <cstdio>

namespace {

// A null member stands for the default console. The getters choose on each call, so a new setting
// takes effect with the next line written.
GameDataConsoles g_consoles;
bool g_reportFaults = true;

} // namespace

void GameData_SetConsoles(const GameDataConsoles& consoles)
{
    g_consoles = consoles;
}

tagIConsole* GameData_ProgressLog()
{
    return g_consoles.progress ? g_consoles.progress : SilentConsole;
}

tagIConsole* GameData_DebugLog()
{
    return g_consoles.debug ? g_consoles.debug : DebugConsole;
}

tagIConsole* GameData_ReleaseLog()
{
    return g_consoles.release ? g_consoles.release : OutputConsole;
}

void GameData_SetFaultReports(bool on)
{
    g_reportFaults = on;
}

void GameData_ReportFault(const char* fault)
{
    if (g_reportFaults && fault)
        GameData_DebugLog()->Output("Corrupt game data: %s\n", fault);
}

// Formats the detail into a fixed buffer, where vsnprintf cuts longer text to 255 characters plus
// the NUL.
ChunkStatus GameData_Corrupt(const ChunkBody& chunk, const char* format, ...)
{
    // A quiet walk still gets Corrupt, so it stops just as a reporting one does.
    if (!g_reportFaults)
        return ChunkStatus::Corrupt;
    char detail[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(detail, sizeof detail, format, args);
    va_end(args);
    // Steps back from the body over the 8-byte tag and length: a body at 108 is reported as 100.
    const uint32_t header = chunk.Offset() - 8;
    GameData_DebugLog()->Output("Corrupt game data: chunk %s at offset %u: %s\n",
                                ChunkTag_Text(chunk.Tag()).text, header, detail);
    return ChunkStatus::Corrupt;
}
