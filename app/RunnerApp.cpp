// The runner as a program: until the runner shell exists this is the least
// start-up that loads a game: the switches -game, -headless, -output and
// -debugoutput, the game load and prepare sequence, a line saying what was
// loaded, and exit code 0 (1 when the load fails).
#include "RunnerApp.h"

#include "BuiltinVariables.h"
#include "CInstance.h"
#include "ChunkLoop.h"
#include "CodeConstant.h"
#include "CodeFunction.h"
#include "CodeVariable.h"
#include "Console.h"
#include "GameDataHooks.h"
#include "GameFiles.h"
#include "GameHeader.h"
#include "GameLoad.h"
#include "GameOptions.h"
#include "GarbageCollector.h"
#include "GlobalTables.h"
#include "LanguageTable.h"
#include "MemoryManager.h"
#include "RefString.h"
#include "ResourceRegistries.h"
#include "RoomOrder.h"
#include "RenderBackend.h"
#include "AudioBackend.h"
#include "SoundServices.h"
#include "RunnerHooks.h"
#include "RunnerModules.h"
#include "RunnerState.h"
#include "ScriptArguments.h"
#include "Timing.h"
#include "WithList.h"
#include "MainLoop.h"
#include "RoomFlow.h"
#include "RuntimeError.h"

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

struct CommandLine {
    std::string game;
    bool gameGiven = false;
    bool headless = false;
    bool noAudio = false;
    std::string output;
    std::string debugOutput;
    bool debugOutputGiven = false;
};

// Switches compare exactly; a switch's argument is the next word (empty at the
// end); anything else is ignored.
CommandLine ParseCommandLine(int argc, char** argv)
{
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const std::string next = i + 1 < argc ? argv[i + 1] : "";
        if (word == "-headless") {
            line.headless = true;
        } else if (word == "-noaudio") {
            line.noAudio = true;
        } else if (word == "-game" || word == "-output" || word == "-debugoutput") {
            if (i + 1 < argc)
                ++i;
            if (word == "-game") {
                line.game = next;
                line.gameGiven = true;
            } else if (word == "-output") {
                line.output = next;
            } else {
                line.debugOutput = next;
                line.debugOutputGiven = true;
            }
        }
    }
    return line;
}

// "data.win" beside the program, matched ignoring case like every file the runner
// looks for beside the game; named as written when there is none, so that the
// message names where the game was looked for.
std::string DefaultGameFile()
{
    char program[4096];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    std::string folder = length > 0 ? std::string(program, static_cast<size_t>(length)) : std::string("./sprindle");
    folder.erase(folder.rfind('/') + 1);
    const std::string path = folder + "data.win";
    char* found = GamePath_FindFile(path.c_str());
    const std::string game = found ? found : path;
    MEM_FREE(found);
    return game;
}

void StartModules()
{
    MarkMainThread();
    InstallOutOfMemoryHandler();
    MemoryManager_CreateMutex();
    Timing_Init();
    GlobalTables_Init();
    Runner_ResetState();
    Code_Constant_AddBuiltins();
    RunnerModules_Install();
    InitBuiltinVariables();
    RenderBackend_Select();
    AudioBackend_Select();
}

// The collector's shutdown comes first (its thread stops before anything it may
// still free is gone); instances go before the object types they point at.
void StopModules()
{
    GC_Shutdown();
    GC_Finish();
    Code_Constant_Free();
    Code_Function_Free();
    FreeAllInstances();
    Resources_FreeAll();
    ClearBuiltinVariables();
    GameLoad_FreeAll();
    WithList_Free();
    ScriptArguments_Free();
    RunnerModules_Remove();
    RenderBackend_Free();
    AudioBackend_Free();
    Code_Variable_Free();
    Runner_Cleanup();
    GlobalTables_Free();
}

// The start-up steps that exist so far, each logged before it runs.
bool LoadGame(tagIConsole* startup)
{
    if (!RunnerLoadGame())
        return false;
    startup->Output("Get Resolution\n");
    ReadHeaderChunks(GameLoad.image, static_cast<uint64_t>(GameLoad.imageSize));
    startup->Output("Init Graphics\n");
    if (!InitGameGraphics())
        return false;
    startup->Output("Do The Work\n");
    if (!LoadGameData()) {
        OutputConsole->Output("Failed to load the game\n");
        return false;
    }
    startup->Output("PrepareGame()\n");
    return PrepareGameResources();
}

void ReportLoadedGame()
{
    OutputConsole->Output("Loaded \"%s\" from %s: %lld bytes, header version %d, window %dx%d, %d rooms in order, "
                          "%d game constants, %d languages of %d texts\n",
                          GameHeader.displayName ? GameHeader.displayName : "", Runner.gameFilePath,
                          static_cast<long long>(GameLoad.imageSize), GameHeader.version, GameHeader.windowWidth,
                          GameHeader.windowHeight, RoomOrder.count, GameOptions.constantCount,
                          LanguageTable.languageCount, LanguageTable.entryCount);
    const ResourceCounts counts = Resources_CountUsed();
    OutputConsole->Output("%d sprites, %d backgrounds, %d paths, %d scripts, %d fonts, %d time lines, %d objects, "
                          "%d rooms\n",
                          counts.sprites, counts.backgrounds, counts.paths, counts.scripts, counts.fonts,
                          counts.timeLines, counts.objects, counts.rooms);
}

// Starts the game and ticks while it runs. -headless ends the run as the first room
// is about to run Room Start (at once for a game without rooms); the game-end
// sequence runs only for a game that was played.
int RunGame()
{
    Run_Start();
    if (RoomFlow_HeadlessEnded() || RunnerHeadless) {
        RoomFlow_FreeRooms();
        CarriedInstances_Free();
        return ErrorState.exitCode;
    }
    while (Runner.running)
        Mainloop_Process();
    EndGame();
    CarriedInstances_Free();
    return ErrorState.exitCode;
}

} // namespace

int RunnerApp_Main(int argc, char** argv, CompiledCodeFillFn fillCompiledCode)
{
    GameLoadHooks.fillCompiledCode = fillCompiledCode;
    const CommandLine line = ParseCommandLine(argc, argv);
    RunnerHeadless = line.headless;
    g_NoAudio = line.noAudio;
    Console_SetFile(0, line.output);
    Console_SetFile(1, line.debugOutput);
    StartModules();
    // The start-up console prints only with -debugoutput, into its file.
    tagIConsole* startup = line.debugOutputGiven ? DebugConsole : SilentConsole;
    GameData_SetConsoles({startup, nullptr, nullptr});
    GameLoad_SetGameFile(line.gameGiven ? line.game.c_str() : DefaultGameFile().c_str());

    const bool loaded = LoadGame(startup);
    int exitCode = loaded ? 0 : 1;
    if (loaded) {
        ReportLoadedGame();
        exitCode = RunGame();
    }
    StopModules();
    return exitCode;
}
