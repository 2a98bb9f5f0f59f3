// The program's main road, one table of named steps per sequence.
#include "RunnerMain.h"

#include "AtSignFiles.h"
#include "CommandLine.h"
#include "QuitSignals.h"
#include "DebugLink.h"
#include "HeadlessHandlers.h"
#include "HighScore.h"
#include "Gestures.h"
#include "InputState.h"
#include "InputVariables.h"
#include "Profiler.h"
#include "ProgramPaths.h"
#include "Splash.h"
#include "Window.h"

#include "BuiltinGroups.h"
#include "BuiltinVariables.h"
#include "CInstance.h"
#include "CSprite.h"
#include "ChunkLoop.h"
#include "CodeConstant.h"
#include "CodeFunction.h"
#include "CodeVariable.h"
#include "Console.h"
#include "Crc32.h"
#include "DataStructures.h"
#include "DeferredLists.h"
#include "DrawState.h"
#include "Embedded.h"
#include "FileAreas.h"
#include "FileSupport.h"
#include "LibBuiltins.h"
#include "FontRegistry.h"
#include "GameDataLog.h"
#include "GameFiles.h"
#include "GameHeader.h"
#include "GameLoad.h"
#include "GameOptions.h"
#include "LanguageTable.h"
#include "TPageEntryHandles.h"
#include "GarbageCollector.h"
#include "GraphicsDisplay.h"
#include "GraphicsPresent.h"
#include "GlobalTables.h"
#include "GlobalVariables.h"
#include "MainLoop.h"
#include "MemoryManager.h"
#include "MotionGrid.h"
#include "NetworkBuiltins.h"
#include "ObjectLists.h"
#include "ObjectRegistry.h"
#include "ParticleDraw.h"
#include "ParticleModule.h"
#include "PathRegistry.h"
#include "PlatformStep.h"
#include "ProcessExit.h"
#include "PushNotifications.h"
#include "ResourceRegistries.h"
#include "RoomFlow.h"
#include "RoomOrder.h"
#include "RoomRegistry.h"
#include "RunnerHooks.h"
#include "Steam.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "ScriptArguments.h"
#include "VMRun.h"
#include "ScriptRegistry.h"
#include "SoundServices.h"
#include "SoundSystem.h"
#include "SoundTable.h"
#include "SpriteRegistry.h"
#include "BackgroundRegistry.h"
#include "TimeLineRegistry.h"
#include "TextLayout.h"
#include "Timing.h"
#include "VertexFormat.h"
#include "ViewPorts.h"
#include "WithList.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

GameChangeRequest PendingGameChange;
bool RunnerRestarted = false;

namespace {

const ProgramHooks* g_hooks = nullptr;
bool g_gameStarted = false;   // Run_Start ran in this run
bool g_loadFailed = false;
bool g_startGame = true;      // false: the caller starts the game itself (test scenes)

tagIConsole* StartupLog()
{
    return GameData_ProgressLog();
}

template <void (*F)()>
bool Do()
{
    F();
    return true;
}

// "data.win" beside the program (matched ignoring case, as every file beside the
// game is); empty when there is none.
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

bool ClearPointerRecords()
{
    for (int32_t i = 0; i < kPointerRecords; ++i)
        PointerRecords[i] = PointerRecordsStep[i] = PointerRecord{};
    return true;
}

bool SetTempDirectory()
{
    InitTempDirectory();
    return true;
}

// Each run starts from the form's defaults and a cleared table.
bool ClearHighScores()
{
    HighScore_ResetForm();
    HighScore_Clear();
    return true;
}

bool OneMessagePass()
{
    ProcessMessages();
    return true;
}

const std::vector<RunnerStep> kInitRunnerModules = {
    {"OutOfMemoryHook", &Do<InstallOutOfMemoryHandler>},
    {"EmbeddedImages", &Do<Embedded_InitOnFirstUse>},
    {"Timing_Init", &Do<Timing_Init>},
    {"Crc32_InitTable", &Do<Crc32_InitTable>},
    {"InitGdiPlus", &ClearPointerRecords},
    {"InitTempDirectory", &SetTempDirectory},
    {"InitCirclePrecision", &Do<InitCirclePrecision>},
    {"Code_Constant_AddBuiltins", &Do<Code_Constant_AddBuiltins>},
    {"Views_Init", &Do<Views_Init>},
    {"Particles_Init", &Do<Particle_Init>},
    {"InitRunnerState", &Do<Runner_ResetState>},
    {"BuiltinVariables_Init", &Do<InitBuiltinVariables>},
    {"Path_Init", &Do<Path_Init>},
    {"HighScore_Clear", &ClearHighScores},
    {"MainLoop_ResetLists", &Do<DeferredLists_Clear>},
    {"RegisterCameraGroup", &Do<RegisterCameraGroup>},
    {"ProcessMessages", &OneMessagePass},
};

bool CreateErrorForm()
{
    // The error dialog's form comes with the dialogs; the banner follows.
    return true;
}

bool InitRemoteInterface()
{
    Debug_InitRemoteInterface(Shell.debugServerPort, GameLoad.options);
    return true;
}

bool Banner()
{
    StartupLog()->Output("\n***************************************\n*     Qozo Games Runner v%d.%d(%d)[r%d]    *\n"
                         "***************************************\t \n",
                         1, 0, 999, 32908);
    return true;
}

bool LoadGameFile()
{
    if (!RunnerLoadGame()) {
        g_loadFailed = true;
        return false;
    }
    return true;
}

bool ReadHeader()
{
    ReadHeaderChunks(GameLoad.image, static_cast<uint64_t>(GameLoad.imageSize));
    return true;
}

bool CreateWindow()
{
    CreateMainWindow(GameHeader.windowWidth, GameHeader.windowHeight);
    return true;
}

bool InitGraphics()
{
    if (InitGameGraphics())
        return true;
    g_loadFailed = true;
    return false;
}

// The first frame is begun before the game's own start; a device that cannot
// begin one is no reason to stop here.
bool StartFrame()
{
    Start_Frame();
    return true;
}

bool DoTheWork()
{
    if (PrepareGame())
        return true;
    g_loadFailed = true;
    return false;
}

// One dialog for every skeleton sprite that failed; each was written out as it
// failed.
bool ReportSkeletonErrors()
{
    if (SkeletonErrorCount <= 0)
        return true;
    char text[1536];
    std::snprintf(text, sizeof text,
                  "Spine Errors Detected: %d errors found - last error:\n%s\n see console output for further errors",
                  SkeletonErrorCount, SkeletonLastError);
    ShowErrorMessage(text, true);
    return true;
}

// Steps whose log line is the step's name; the banner and the memory-manager
// steps log nothing of their own.
const std::vector<RunnerStep> kStartRunner = {
    {"Create Error Form\n", &CreateErrorForm},
    {"", &Do<MemoryManager_CreateMutex>},
    {"", &Banner},
    {"", &Do<MarkMainThread>},
    {"", &LoadGameFile},
    {"Get Resolution\n", &ReadHeader},
    {"Create Window\n", &CreateWindow},
    {"Init Graphics\n", &InitGraphics},
    {"IO Init\n", &Do<IO_Init>},
    {"Process Messages\n", &OneMessagePass},
    {"Splash!\n", &Do<ShowSplash>},
    {"Start Frame\n", &StartFrame},
    {"Part Create Textures\n", &Do<Particle_CreateTextures>},
    {"Debug Init Remote Interface\n", &InitRemoteInterface},
    {"VM Init\n", &Do<VM_Init>},
    {"Create Score Form\n", &Do<HighScoreForm_Create>},
    {"Create Load Form\n", &CreateErrorForm},
    {"Do The Work\n", &DoTheWork},
    {"Skeleton errors", &ReportSkeletonErrors},
};

bool FreeFonts()
{
    Font_Free();
    Font_Clear();
    return true;
}

bool FreeGameData()
{
    Path_Free();
    GameLoad_FreeAll();
    return true;
}

bool DestroyWindow()
{
    Window_Destroy();
    return true;
}

const std::vector<RunnerStep> kShutdownRunner = {
    {"Gesture_Final", &Do<Gesture_Final>},
    {"GC_Shutdown", &Do<GC_Shutdown>},
    {"FreeAllDataStructures", &Do<FreeAllDataStructures>},
    {"GC_Finish", &Do<GC_Finish>},
    {"AchievementCache_Save", &Do<Platform_Shutdown>},
    {"Network_CloseAll", &Do<Network_Shutdown>},
    {"Steam_Shutdown", &Do<Steam_Shutdown>},
    {"HighScore_Final", &Do<HighScore_Final>},
    {"Code_Constant_Free", &Do<Code_Constant_Free>},
    {"Code_Function_FreeAll", &Do<Code_Function_Free>},
    {"MPGrid_FreeAll", &Do<MotionGrid_FreeAll>},
    {"Room_Free", &Do<Room_Free>},
    {"FreeAllInstances", &Do<FreeAllInstances>},
    {"Persistent_FreeAll", &Do<CarriedInstances_Free>},
    {"ObjectLists_Free", &Do<ObjectLists_Free>},
    {"Object_Free", &Do<Object_Free>},
    {"Particles_FreeAll", &Do<Particle_Shutdown>},
    {"Sprite_Free", &Do<Sprite_Free>},
    {"VertexFormat_FreeAll", &Do<VertexFormat_Shutdown>},
    {"Background_Free", &Do<Background_Free>},
    {"TexturePage_FreeAll", &Do<TPageEntryHandles_Clear>},
    {"Script_Free", &Do<Script_Free>},
    {"ClearBuiltinVariables", &Do<ClearBuiltinVariables>},
    {"Font_Free", &FreeFonts},
    {"Text_Shutdown", &Do<Text_Shutdown>},
    {"Push_FreeAll", &Do<Push_Shutdown>},
    {"File_CloseAll", &Do<File_CloseAll>},
    {"TimeLine_Free", &Do<TimeLine_Free>},
    {"RunnerFreeGameData", &FreeGameData},
    {"Sound_Free", &Do<Sound_Free>},
    {"Profiler::Free", &Do<Profiler_Free>},
    {"GR_Shutdown", &Do<GR_D3D_Finalise>},
    {"Window_Destroy", &DestroyWindow},
    {"ShutdownGdiPlus", nullptr},
    {"Buffer_DeleteAll", &Do<Buffers_Shutdown>},
};

void RunSteps(const std::vector<RunnerStep>& steps)
{
    for (const RunnerStep& step : steps)
        if (step.run)
            step.run();
}

// What the program makes before the modules start and frees after the finalisers:
// the core's tables, each folder's install, the platform back ends.
void StartProgram()
{
    MarkMainThread();
    MemoryManager_CreateMutex();
    GlobalTables_Init();
    if (g_hooks->installModules)
        g_hooks->installModules();
    if (g_hooks->selectBackends)
        g_hooks->selectBackends();
}

void StopProgram()
{
    WithList_Free();
    ScriptArguments_Free();
    if (g_hooks->removeModules)
        g_hooks->removeModules();
    if (g_hooks->freeBackends)
        g_hooks->freeBackends();
    Code_Variable_Free();
    Runner_Cleanup();
    GlobalTables_Free();
}

// The frame loop of the entry (the overlay's frame times each frame for fps_real).
void FrameLoop()
{
    // A quit that arrived during the start (SIGTERM while loading) still ends the run.
    if (MainWindowInfo.quit || QuitSignals_Pending())
        Runner.running = false;
    while (Runner.running) {
        for (int32_t i = 0; i < kPointerRecords; ++i)
            PointerRecordsStep[i] = PointerRecords[i];
        Mainloop_Process();
        ProcessMessages();
    }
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

// The first half of a run: command line, modules, runner start.
void StartRun(const std::vector<std::string>& arguments)
{
    const std::string beside = DefaultGameFile();
    if (!beside.empty())
        Shell.gameFile = beside;
    ParseCommandLine(arguments);
    if (Shell.headlessHandlers)
        InstallHeadlessHandlers();
    g_NoAudio = Shell.noAudio;
    Shell.gameFile = AbsoluteGameFile(Shell.gameFile);
    Console_SetFile(0, Shell.output ? Shell.outputFile : "");
    Console_SetFile(1, Shell.debugOutput ? Shell.debugOutputFile : "");
    // The start-up console prints only with -debugoutput, into its file.
    tagIConsole* startup = Shell.debugOutput ? DebugConsole : SilentConsole;
    GameData_SetConsoles({startup, nullptr, nullptr});
    BuiltinGroups_SetLog(startup);
    // No game known: the load asks for one, unless nothing may be shown.
    const std::string none = RunnerHeadless ? BesideProgram() : "";
    GameLoad_SetDefaultGameFile(BesideProgram().c_str());
    GameLoad_SetGameFile(Shell.gameFile.empty() ? none.c_str() : Shell.gameFile.c_str());

    g_gameStarted = g_loadFailed = false;
    MainWindowInfo.quit = false;
    // A quit signal is the process's: a run that starts after one ends at once.
    RunnerQuitRequested = QuitSignals_Pending();
    RunnerQuitTaken = false;
    RunnerGameEnding = false;
    StartProgram();
    InitRunnerModules();
    StartRunner();
    if (!g_loadFailed)
        ReportLoadedGame();
}

void StopRun()
{
    StopRunnerServices();
    ShutdownRunner();
    StopProgram();
}

// One run: command line to per-game reset. Answers whether the program runs again.
bool RunOnce(std::vector<std::string>* arguments)
{
    StartRun(*arguments);
    const bool played = g_gameStarted && !RunnerHeadless && !RoomFlow_HeadlessEnded();
    if (played) {
        FrameLoop();
        EndGame();
    } else if (g_gameStarted) {
        RoomFlow_FreeRooms();
    }
    StopRun();
    // A quit signal ends the program: no next game, not even the one it asked for.
    const bool again = !QuitSignals_Pending() && PrepareGameChange(arguments);
    ProgramPaths_ResetGame();
    RunnerRestarted = true;
    return again;
}

} // namespace

const std::vector<RunnerStep>& InitRunnerModules_Steps()
{
    return kInitRunnerModules;
}

const std::vector<RunnerStep>& StartRunner_Steps()
{
    return kStartRunner;
}

const std::vector<RunnerStep>& ShutdownRunner_Steps()
{
    return kShutdownRunner;
}

bool InitRunnerModules()
{
    RunSteps(kInitRunnerModules);
    return true;
}

// Each step's line is logged before it runs; a failed load or graphics start
// ends the sequence there.
void StartRunner()
{
    for (const RunnerStep& step : kStartRunner) {
        const std::string name = step.name;
        if (!name.empty() && name.back() == '\n')
            StartupLog()->Output("%s", step.name);
        if (step.run && !step.run())
            return;
    }
}

bool PrepareGame()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    Crc32_InitTable();
    if (!LoadGameData()) {
        OutputConsole->Output("Failed to load the game\n");
        return false;
    }
    ResetGlobalVariableFlags();
    StartupLog()->Output("PrepareGame()\n");
    if (!PrepareGameResources())
        return false;
    VM_CheckLoadedUnits();
    // A game without rooms has nothing to start: -headless ends it at once.
    if (!g_startGame || (RunnerHeadless && Room_First() < 0))
        return true;
    StartupLog()->Output("Run_Start\n");
    Profiler_Create(Shell.profileDumpFile.c_str(), Shell.profileDumpCount);
    Run_Start();
    g_gameStarted = true;
    // After the first room has started: the audio system announces itself.
    Audio_PostSystemStatus();
    return true;
}

void StopRunnerServices()
{
    IO_End();
    SoundSystem_Quit();
    Profiler_DumpAtShutdown();
}

void ShutdownRunner()
{
    RunSteps(kShutdownRunner);
}

bool PrepareGameChange(std::vector<std::string>* nextArguments)
{
    const std::string program = nextArguments->empty() ? std::string() : nextArguments->front();
    if (PendingGameChange.pending) {
        *nextArguments = {program, "-game", PendingGameChange.game};
        if (!PendingGameChange.returnTo.empty()) {
            nextArguments->push_back("-exit");
            nextArguments->push_back(PendingGameChange.returnTo);
        }
        std::string line;
        for (size_t i = 1; i < nextArguments->size(); ++i)
            line += (i > 1 ? " " : "") + (*nextArguments)[i];
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        GameChangeRun = true;
        SetSavePrePend(PendingGameChange.savePrefix.c_str());
        FileAreas_SetParentSaveArea(PendingGameChange.saveRedirect.c_str());
        PendingGameChange = GameChangeRequest{};
        return true;
    }
    if (!Shell.exitGameFile.empty()) {
        ErrorState.aborting = false;
        *nextArguments = {program, "-game", Shell.exitGameFile};
        GameChangeRun = false;
        Shell.exitGameFile.clear();
        SetSavePrePend("");
        FileAreas_SetParentSaveArea("");
        return true;
    }
    return false;
}

namespace {

// The program started again in one process (a test's second start) begins as a
// new process would: without the earlier start's switches, options, error state
// or game change.
void BeginProgram()
{
    QuitSignals_Reset();
    CommandLine_ResetSettings();
    RuntimeError_ResetState();
    PendingGameChange = GameChangeRequest{};
    GameChangeRun = false;
    SetSavePrePend("");
    FileAreas_SetParentSaveArea("");
}

} // namespace

bool RunnerMain_Start(const std::vector<std::string>& arguments, const ProgramHooks& hooks)
{
    static ProgramHooks kept;
    kept = hooks;
    g_hooks = &kept;
    g_startGame = false;
    BeginProgram();
    MarkMainThread();
    UnpackAtSignFiles();
    StartRun(arguments);
    return !g_loadFailed;
}

void RunnerMain_Stop()
{
    StopRun();
    g_startGame = true;
    g_hooks = nullptr;
}

int WinMain(const std::vector<std::string>& arguments, const ProgramHooks& hooks)
{
    g_hooks = &hooks;
    g_startGame = true;
    // Reset before the handlers go in: a signal from the first moment on counts.
    BeginProgram();
    QuitSignals_Install();
    // Whatever ends the process (a library's exit too), its threads stop before exit
    // destroys what they use: all of it made before main or on the heap (a static
    // made later is destroyed before this stop runs).
    static const bool stopsAtExit = std::atexit(&Process_StopThreads) == 0;
    (void)stopsAtExit;
    MarkMainThread();
    std::vector<std::string> tokens = arguments;
    UnpackAtSignFiles();
    while (RunOnce(&tokens)) {
    }
    g_hooks = nullptr;
    return ErrorState.exitCode != 0 ? ErrorState.exitCode : (g_loadFailed ? 1 : 0);
}
