// The runner as a program: the shell's command line and "@" rule, the game load
// and prepare sequence, a line saying what was loaded, the game's run, and the
// shutdown; exit code 0 (1 when the load fails) or the game's.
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
#include "RoomRegistry.h"
#include "RenderBackend.h"
#include "AudioBackend.h"
#include "SoundServices.h"
#include "SoundSystem.h"
#include "RunnerHooks.h"
#include "RunnerModules.h"
#include "RunnerState.h"
#include "ScriptArguments.h"
#include "Timing.h"
#include "WithList.h"
#include "AtSignFiles.h"
#include "CommandLine.h"
#include "HeadlessHandlers.h"
#include "ProgramPaths.h"
#include "MainLoop.h"
#include "RoomFlow.h"
#include "RuntimeError.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// "data.win" beside the program, matched ignoring case like every file the runner
// looks for beside the game; empty when there is none.
std::string BesideProgram()
{
    std::string folder = GetExecutablePath();
    folder.erase(folder.rfind('/') + 1);
    return folder + "data.win";
}

std::string DefaultGameFile()
{
    char* found = GamePath_FindFile(BesideProgram().c_str());
    const std::string game = found ? found : "";
    MEM_FREE(found);
    return game;
}

// Relative to the working directory; a file that does not exist keeps its name.
std::string AbsoluteGameFile(const std::string& name)
{
    if (name.empty())
        return name;
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(name, failed);
    return failed ? name : absolute.lexically_normal().string();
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
    // A game without rooms has nothing to start: -headless ends it at once.
    if (RunnerHeadless && Room_First() < 0)
        return ErrorState.exitCode;
    Run_Start();
    // After the first room has started: the audio system announces itself.
    Audio_PostSystemStatus();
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

bool RunnerApp_Start(int argc, char** argv, CompiledCodeFillFn fillCompiledCode)
{
    GameLoadHooks.fillCompiledCode = fillCompiledCode;
    UnpackAtSignFiles();
    const std::string beside = DefaultGameFile();
    if (!beside.empty())
        Shell.gameFile = beside;
    ParseCommandLine(std::vector<std::string>(argv, argv + argc));
    if (Shell.headlessHandlers)
        InstallHeadlessHandlers();
    g_NoAudio = Shell.noAudio;
    Shell.gameFile = AbsoluteGameFile(Shell.gameFile);
    Console_SetFile(0, Shell.output ? Shell.outputFile : "");
    Console_SetFile(1, Shell.debugOutput ? Shell.debugOutputFile : "");
    StartModules();
    // The start-up console prints only with -debugoutput, into its file.
    tagIConsole* startup = Shell.debugOutput ? DebugConsole : SilentConsole;
    GameData_SetConsoles({startup, nullptr, nullptr});
    // With no game at all the message names where the game was looked for.
    GameLoad_SetGameFile(Shell.gameFile.empty() ? BesideProgram().c_str() : Shell.gameFile.c_str());
    const bool loaded = LoadGame(startup);
    if (loaded)
        ReportLoadedGame();
    return loaded;
}

void RunnerApp_Stop()
{
    StopModules();
}

int RunnerApp_Main(int argc, char** argv, CompiledCodeFillFn fillCompiledCode)
{
    const bool loaded = RunnerApp_Start(argc, argv, fillCompiledCode);
    const int exitCode = loaded ? RunGame() : 1;
    RunnerApp_Stop();
    return exitCode;
}
