// Program file, game folder and save-area prefix.
#include "ProgramPaths.h"

#include "FileAreas.h"
#include "GameDataLog.h"
#include "GameHeader.h"
#include "RunnerState.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr uint32_t kRoamingSaveFlag = 0x2000;

// An empty string means "not computed yet". The getters return pointers into these strings, so a
// pointer kept by a caller goes stale once its string is set or cleared.
std::string g_executable;
std::string g_programDirectory;
std::string g_gameDirectory;
std::string g_savePrePend;

// The game's name must stay one folder under the save area.
bool UsableFolderName(const char* name)
{
    // Null is tested first because GameName can pass on a null project name.
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    for (const char* c = name; *c; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte < 32 || byte == 127 || *c == '/' || *c == '\\')
            return false;
    }
    return true;
}

// Only an absolute path counts, from the variable or from HOME; with neither, the result is empty
// and no prefix is built. With HOME=/home/u and the variable unset, the plain area is
// /home/u/.local/share.
std::string BaseFolder(bool roaming)
{
    const char* variable = roaming ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME";
    const char* set = std::getenv(variable);
    if (set && set[0] == '/')
        return set;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return {};
    return std::string(home) + (roaming ? "/.config" : "/.local/share");
}

const char* GameName()
{
    return GameHeader.displayName && *GameHeader.displayName ? GameHeader.displayName : GameHeader.projectName;
}

} // namespace

const char* GetExecutablePath()
{
    if (g_executable.empty()) {
        char path[4096];
        // readlink writes no terminator, so the returned length sets the string's end. On failure
        // the path stays empty and the next call tries again.
        const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
        if (length > 0)
            g_executable.assign(path, static_cast<size_t>(length));
    }
    return g_executable.c_str();
}

const char* GetProgramDirectory()
{
    if (g_programDirectory.empty()) {
        const std::string program = GetExecutablePath();
        // With no slash, rfind gives npos, and npos + 1 wraps to 0: the folder comes out empty and
        // becomes "/" below.
        g_programDirectory = program.substr(0, program.rfind('/') + 1);
        if (g_programDirectory.empty())
            g_programDirectory = "/";
    }
    return g_programDirectory.c_str();
}

const char* GetGameDirectory()
{
    if (g_gameDirectory.empty()) {
        const std::string game = Runner.gameFilePath ? Runner.gameFilePath : "";
        // A backslash counts only when the path has no forward slash. "/games/a/data.win" gives
        // "/games/a/", while "data.win" gives "/".
        size_t cut = game.rfind('/');
        if (cut == std::string::npos)
            cut = game.rfind('\\');
        g_gameDirectory = (cut == std::string::npos ? std::string() : game.substr(0, cut)) + "/";
    }
    return g_gameDirectory.c_str();
}

const char* GetSavePrePend()
{
    // While the name or base folder is unusable the prefix stays empty, so each call tries again;
    // once built, it is kept even if the header changes.
    if (g_savePrePend.empty() && UsableFolderName(GameName())) {
        const std::string base = BaseFolder((GameHeader.windowFlags & kRoamingSaveFlag) != 0);
        if (!base.empty()) {
            g_savePrePend = base + "/" + GameName() + "/";
            GameData_ProgressLog()->Output("SavePrePend = %s\n", g_savePrePend.c_str());
        }
    }
    return g_savePrePend.c_str();
}

void SetSavePrePend(const char* prefix)
{
    // Null or "" empties the prefix, and the next GetSavePrePend then builds one from the header.
    g_savePrePend = prefix ? prefix : "";
    // The mapping of file names must write where the prefix says.
    FileAreas_SetSavePrePend(g_savePrePend.c_str());
}

void ProgramPaths_ResetGame()
{
    // The next GetGameDirectory reads Runner.gameFilePath afresh. The program's own paths stay, as
    // the process keeps its executable across games.
    g_gameDirectory.clear();
}
