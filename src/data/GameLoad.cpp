// Finding and reading the game file and the files beside it, and the load and
// prepare sequence around the chunk loop.
#include "GameLoad.h"

#include "ChunkLoop.h"
#include "ChunkTags.h"
#include "CodeBinding.h"
#include "CodeConstant.h"
#include "CodeTable.h"
#include "DebugInfo.h"
#include "Extension.h"
#include "GameData.h"
#include "GameDataHooks.h"
#include "GameDataLog.h"
#include "GameFiles.h"
#include "GameHeader.h"
#include "GameOptions.h"
#include "IniFile.h"
#include "LanguageTable.h"
#include "MemoryManager.h"
#include "ProcessExit.h"
#include "RefString.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "StartupOptions.h"
#include "TexturePages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <sys/stat.h>

// Turns a game name into a loaded image held in GameLoad, hands that image to the chunk loop, runs
// the prepare hooks and later releases it all. RunnerLoadGame settles the path first, because the
// options file, the debug file and the image are all looked up from it; LoadGameData then relies
// on the image it left. A hook left null in GameLoadHooks is skipped and its step counts as done.
// Paths and images are memory-manager blocks, while the options object is made with new, so the
// two are released differently.
GameLoadState GameLoad;

namespace {

// The old text is freed before the new one is copied, so text must not point into the slot's
// current block.
void ReplaceText(char*& slot, const char* text)
{
    MEM_FREE(slot);
    slot = DuplicateString(text);
}

// Shows the message and ends the process; a run that another game started
// answers false instead, and so does a test's exit hook.
std::string DefaultGameFile;

// stat follows symbolic links, so a link to a folder counts as one; a null path or a failing stat
// answers false.
bool IsDirectory(const char* path)
{
    struct stat info {};
    return path && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool GameNotFound(const char* name)
{
    // With no game named, the message names the file that was looked for.
    if (!name || !*name)
        name = DefaultGameFile.c_str();
    // snprintf cuts a longer message to 1023 characters and still ends it with a zero byte.
    char message[1024];
    std::snprintf(message, sizeof message, "Unable to find game!!: %s%s", name,
                  IsDirectory(name) ? " is a directory, not a game file" : "");
    // A box alone leaves nothing on the terminal the program was started from.
    if (!RunnerHeadless) {
        std::fprintf(stderr, "%s\n", message);
        std::fflush(stderr);
    }
    MessageBoxUTF8(message);
    // This test comes before the exit, so a failed change of game goes back to the caller instead
    // of ending the process.
    if (GameChangeRun)
        return false;
    // An exit hook may return; control then falls through to the false below, which RunnerLoadGame
    // passes on.
    if (GameLoadHooks.exitProcess)
        GameLoadHooks.exitProcess(1);
    else
        Process_Exit(1);
    return false;
}

// The game file's full path, or null after asking for one in vain.
char* ResolveGamePath()
{
    const char* name = Runner.gameFilePath;
    if (name && *name)
        return GamePath_Resolve(name);
    // Stays null in a headless run or without a chooser, and resolving null gives null, which the
    // caller takes as no game.
    char* chosen = nullptr;
    if (!RunnerHeadless && GameLoadHooks.chooseGameFile)
        chosen = GameLoadHooks.chooseGameFile();
    // The resolved path is a new block of its own, so the chosen text can be freed at once; the
    // caller frees the result.
    char* resolved = GamePath_Resolve(chosen);
    MEM_FREE(chosen);
    return resolved;
}

// The name beside the game file, looked up as written and then ignoring case.
char* FindBeside(const std::string& path)
{
    return GamePath_FindFile(path.c_str());
}

void ReadOptionsFile(const char* gamePath, tagIConsole* log)
{
    // Looking for "/" is enough here, since the path was resolved and its backslashes are already
    // gone.
    const char* slash = std::strrchr(gamePath, '/');
    if (!slash)
        return;
    // The range stops before the slash, so "/games/a/data.win" gives "/games/a/options.ini".
    const std::string path = std::string(gamePath, slash) + "/options.ini";
    log->Output("Checking if INIFile exists at %s\n", path.c_str());
    char* found = FindBeside(path);
    // The path is replaced at every load, even when the options object of the first game is kept,
    // so it can name a file that was not the one loaded.
    MEM_FREE(GameLoad.optionsPath);
    GameLoad.optionsPath = found;
    // A game started by another keeps the options file of the first.
    if (!found && !GameChangeRun) {
        delete GameLoad.options;
        GameLoad.options = nullptr;
    }
    // After a change of game the file is loaded just when no options are held yet, as when the
    // first game had no options file.
    if (found && !(GameChangeRun && GameLoad.options)) {
        log->Output("INIFile %s Exists, loading....\n", found);
        int64_t size = 0;
        uint8_t* text = GameFile_ReadWhole(found, &size);
        delete GameLoad.options;
        GameLoad.options = new IniFile();
        GameLoad.options->LoadFromString(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
        MEM_FREE(text);
    }
    if (!GameLoad.options)
        return;
    // Reached for kept options too, so they are applied again at each load.
    if (GameLoadHooks.readVirtualButtonOptions)
        GameLoadHooks.readVirtualButtonOptions(*GameLoad.options);
    ReadStartupOptions(*GameLoad.options);
}

// The game path with its extension replaced; a dot in a folder name is no extension.
void ReadDebugFile(const char* gamePath)
{
    const char* slash = std::strrchr(gamePath, '/');
    // The search starts at the last slash: "/games/v1.2/data" has no extension, while
    // "/games/v1.2/data.win" leads to "/games/v1.2/data.qzdebug".
    const char* dot = std::strrchr(slash ? slash : gamePath, '.');
    MEM_FREE(GameLoad.debugPath);
    GameLoad.debugPath = nullptr;
    // The old path is already cleared, so a game from the save area, or one without an extension,
    // ends up with no debug path.
    if (!dot || !GameLoad.fromBundle)
        return;
    const std::string path = std::string(gamePath, dot) + ".qzdebug";
    GameLoad.debugPath = FindBeside(path);
    if (!GameLoad.debugPath)
        return;
    // RunnerLoadGame has called FreeImages before this, so no earlier debug block is lost by the
    // assignment.
    GameLoad.debugImage = GameFile_ReadWhole(GameLoad.debugPath, &GameLoad.debugImageSize);
    if (GameLoad.debugImage)
        ReadDebugInfoFile(GameLoad.debugImage, static_cast<uint64_t>(GameLoad.debugImageSize));
}

// References in a data file are u32 offsets: a larger file cannot be a game, and
// is refused before it is read.
bool TooLarge(const char* path, int64_t size)
{
    // A size of -1 passes, leaving the read itself to report the failure. 4294967295 bytes are
    // accepted and 4294967296 are refused.
    if (size < 0 || static_cast<uint64_t>(size) <= kGameDataSizeLimit)
        return false;
    GameData_ReleaseLog()->Output("File %s holds %lld bytes, more than a game data file can (%llu)\n", path,
                                  static_cast<long long>(size), static_cast<unsigned long long>(kGameDataSizeLimit));
    return true;
}

void ReadDataImage(const char* path, tagIConsole* log)
{
    log->Output("Reading File %s\n", path);
    if (GameLoad.fromBundle) {
        // Asking for the size first keeps an oversized file from being read into memory; refused,
        // the image stays null and takes the failure path below.
        if (!TooLarge(path, GameFile_Size(path)))
            GameLoad.image = GameFile_ReadWhole(path, &GameLoad.imageSize);
    } else {
        GameLoad.image = static_cast<uint8_t*>(FileArea_ReadSave(path, &GameLoad.imageSize));
        // The save area's reader gives no size first.
        if (GameLoad.image && TooLarge(path, GameLoad.imageSize)) {
            MEM_FREE(GameLoad.image);
            GameLoad.image = nullptr;
        }
    }
    // Both readers and both refusals meet here. The size is zeroed with the image so that the pair
    // agrees, and RunnerLoadGame tests the null image.
    if (!GameLoad.image) {
        GameLoad.imageSize = 0;
        GameData_ReleaseLog()->Output("FAILED to load File %s\n", path);
        return;
    }
    log->Output("Loaded File %s(%d)\n", path, static_cast<int>(GameLoad.imageSize));
    // The tag decides a log line and nothing else: another tag, or a file under four bytes, is
    // left for the chunk loop to judge.
    uint32_t tag = 0;
    if (GameImage(GameLoad.image, static_cast<uint64_t>(GameLoad.imageSize)).Read(0, tag) &&
        (tag == kFormTagWord || tag == kFormTagReversedWord))
        log->Output("IFF wad found\n");
}

void FreeImages()
{
    // The debug tables are reset while their image still exists. Clearing pointers and sizes
    // afterwards lets this run again, as it does when a load follows RunnerFreeGameData.
    DebugInfo_Reset();
    MEM_FREE(GameLoad.image);
    MEM_FREE(GameLoad.debugImage);
    GameLoad.image = nullptr;
    GameLoad.imageSize = 0;
    GameLoad.debugImage = nullptr;
    GameLoad.debugImageSize = 0;
}

} // namespace

void GameLoad_SetDefaultGameFile(const char* path)
{
    // A std::string cannot be built from a null pointer, so null becomes the empty text.
    DefaultGameFile = path ? path : "";
}

void GameLoad_SetGameFile(const char* name)
{
    // An empty name is stored as null, which sends ResolveGamePath to the chooser.
    ReplaceText(Runner.gameFilePath, name && *name ? name : nullptr);
}

void InitWorkingDirectory(const char* gameFile)
{
    // A directory already set wins, so a later game does not move it.
    if (Runner.gameDirectory || !gameFile)
        return;
    const char* separator = std::strrchr(gameFile, '/');
    if (!separator)
        separator = std::strrchr(gameFile, '\\');
    // The separator is kept: in "/games/a/data.win" it stands at index 8, so 9 characters,
    // "/games/a/", are taken. For "/data.win" it is the first character and the length is 0.
    const size_t length = separator && separator != gameFile ? static_cast<size_t>(separator - gameFile) + 1 : 0;
    ReplaceText(Runner.gameDirectory, std::string(gameFile, length).c_str());
    if (length == 0)
        return;
    const std::string rule(73, '#');
    tagIConsole* log = GameData_ProgressLog();
    log->Output("%s\n", rule.c_str());
    log->Output("####!!!!$$$$$$ pwd - %s\n", Runner.gameDirectory);
    log->Output("%s\n", rule.c_str());
}

bool RunnerLoadGame()
{
    tagIConsole* log = GameData_ProgressLog();
    log->Output("RunnerLoadGame: %s\n", Runner.gameFilePath ? Runner.gameFilePath : "");
    // What the previous game left in the images is dropped before the search, so a failed search
    // leaves no old image behind.
    GameData_LoadCompiledCode();
    FreeImages();

    char* path = ResolveGamePath();
    if (!path)
        return GameNotFound(Runner.gameFilePath);
    // In the game's folder (as named, or ignoring case), else in the save area.
    if (char* found = GamePath_FindFile(path)) {
        // The found name may differ in letter case from the one asked for, so it replaces the path
        // used from here on.
        MEM_FREE(path);
        path = found;
        GameLoad.fromBundle = true;
    } else {
        // The path stays as resolved, and the cleared flag makes ReadDataImage try the save area
        // under that name.
        GameLoad.fromBundle = false;
    }
    InitWorkingDirectory(path);
    log->Output("RunnerLoadGame() - %s\n", path);
    // The runner keeps its own copy, so the local path can be freed; gamePath then points into
    // that copy and holds until the game file is set again.
    ReplaceText(Runner.gameFilePath, path);
    MEM_FREE(path);
    const char* gamePath = Runner.gameFilePath;

    log->Output("QZG Game launching. Game file: %s\n", gamePath);
    // These calls need fromBundle and the final path, both settled above. A missing options or
    // debug file does not stop the load; a missing image does.
    ReadOptionsFile(gamePath, log);
    ReadDebugFile(gamePath);
    ReadDataImage(gamePath, log);
    if (!GameLoad.image)
        return GameNotFound(gamePath);
    // Set by the first load that succeeds and left alone by later ones.
    if (!GameLoad.firstGameFile)
        GameLoad.firstGameFile = DuplicateString(gamePath);
    return true;
}

bool InitGameGraphics()
{
    // Widths and heights share one index, so resolution 3 means 800 by 600. Entry 0 of each table
    // is -1, passed on when the option picks nothing.
    static const int32_t kWidths[] = {-1, 320, 640, 800, 1024, 1280, 1600};
    static const int32_t kHeights[] = {-1, 240, 480, 600, 768, 1024, 1200};
    static const int32_t kFrequencies[] = {-1, 60, 70, 85, 100, 120};
    static const int32_t kDepths[] = {-1, 16, 32};
    const GameDataHooks& hooks = GameLoadHooks;
    if (GameOptions_Flag(OptionFlag::SetDisplayMode) && hooks.setDisplayMode) {
        const uint32_t resolution = GameOptions_Value(OptionValue::Resolution);
        const uint32_t frequency = GameOptions_Value(OptionValue::Frequency);
        const uint32_t depth = GameOptions_Value(OptionValue::ColourDepth);
        // A number past the table falls back to entry 0: resolution 9 gives -1 by -1, and
        // frequency 6 gives -1.
        const uint32_t r = resolution < std::size(kWidths) ? resolution : 0;
        hooks.setDisplayMode(kWidths[r], kHeights[r], kFrequencies[frequency < std::size(kFrequencies) ? frequency : 0],
                             kDepths[depth < std::size(kDepths) ? depth : 0]);
    }
    tagIConsole* log = GameData_ProgressLog();
    log->Output("GR_D3D_Init()\n");
    // A device that fails to start stops here, before the texture hooks run.
    if (hooks.startGraphics &&
        !hooks.startGraphics(GameHeader.windowWidth, GameHeader.windowHeight, GameHeader.windowFlags))
        return false;
    log->Output("Background_InitTextures()\n");
    if (hooks.initBackgroundTextures)
        hooks.initBackgroundTextures();
    log->Output("Sprite_InitTextures()\n");
    if (hooks.initSpriteTextures)
        hooks.initSpriteTextures();
    return true;
}

bool LoadGameData()
{
    GameData_ProgressLog()->Output("LoadGameData()\n");
    // The image must have been read by RunnerLoadGame; a false answer means the chunk loop
    // stopped.
    if (!ProcessChunks(GameLoad.image, static_cast<uint64_t>(GameLoad.imageSize)))
        return false;
    // Without a general header nothing says what the file is: it is not a game.
    if (!ProcessChunks_ReadHeader()) {
        GameData_ReportFault("the file has no general header chunk");
        return false;
    }
    return true;
}

namespace {

// Gives the constants step the argument-free form the step table needs. The names come from the
// options chunk, so LoadGameData has to run first.
bool PrepareConstants()
{
    return Code_Constant_Prepare(GameOptions.constantNames, GameOptions.constantCount);
}

// Stands in for the room step, which just logs its line; since it cannot fail, that row needs no
// failure text.
bool Succeeds()
{
    return true;
}

// One row of the sequence: the line logged before the step, the function to run (null counts as
// success) and the text shown when it answers false.
struct PrepareStep {
    const char* log;
    bool (*run)();
    const char* failure;
};

bool RunHook(bool (*hook)())
{
    return !hook || hook();
}

} // namespace

bool PrepareGameResources()
{
    const GameDataHooks& hooks = GameLoadHooks;
    // The rows run from top to bottom, so their order is the order of preparation.
    const PrepareStep steps[] = {
        {"Extension_Prepare() \n", hooks.prepareExtensions, "Failed to prepare extension packages."},
        {"Code_Constant_Prepare() \n", &PrepareConstants, "Failed to define the constants."},
        {"Script_Prepare() \n", hooks.prepareScripts, "Failed to compile the scripts."},
        {"TimeLine_Prepare() \n", hooks.prepareTimeLines, "Failed to compile the actions in the time lines."},
        {"Object_Prepare() \n", hooks.prepareObjects, "Failed to compile the actions in the objects."},
        {"Room_Prepare() \n", &Succeeds, nullptr},
        {"Sound_Prepare() \n", hooks.prepareSounds, "Failed to prepare the sounds."},
    };
    tagIConsole* log = GameData_ProgressLog();
    for (const PrepareStep& step : steps) {
        log->Output("%s", step.log);
        if (!RunHook(step.run)) {
            // The first failure ends the sequence, so later steps and the audio start are not
            // reached.
            MessageBoxUTF8(step.failure);
            return false;
        }
    }
    // Audio starts after the sounds and all the other steps have succeeded.
    if (hooks.startAudio)
        hooks.startAudio();
    log->Output("InitGraphics() \n");
    log->Output("Finished PrepareGame() \n");
    return true;
}

void RunnerFreeGameData()
{
    const GameDataHooks& hooks = GameLoadHooks;
    // The rooms' instance code units read their bytecode from the image freed
    // below: kept, the next game's load would check them again, and its rooms
    // would number their positions after them.
    Code_FreeTable();
    if (hooks.freePaths)
        hooks.freePaths();
    if (hooks.freeTimeLines)
        hooks.freeTimeLines();
    // The tables built from the game data go before FreeImages, so the image outlives them.
    GameData_FreeCompiledCode();
    Extension_Free();
    TexturePages_Free();
    Language_Free();
    Options_Free();
    GameData_Free();
    FreeImages();
    MEM_FREE(GameLoad.optionsPath);
    MEM_FREE(GameLoad.debugPath);
    // Cleared so that the next load, which frees these paths before setting them, does not free
    // them twice.
    GameLoad.optionsPath = nullptr;
    GameLoad.debugPath = nullptr;
}

void GameLoad_FreeAll()
{
    // Game data goes first; the options and the first game's name are cleared after release, so a
    // second call finds nothing left to free.
    RunnerFreeGameData();
    delete GameLoad.options;
    GameLoad.options = nullptr;
    MEM_FREE(GameLoad.firstGameFile);
    GameLoad.firstGameFile = nullptr;
}
