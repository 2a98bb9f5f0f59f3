// The test scene's start, steps and reads.
#include "SprindleScene.h"

#include "BuiltinVariables.h"
#include "CInstance.h"
#include "CodeVariable.h"
#include "CompiledCode.h"
#include "FileAreas.h"
#include "InputState.h"
#include "InstanceList.h"
#include "Kzl.h"
#include "MainLoop.h"
#include "ObjectAlloc.h"
#include "ObjectRegistry.h"
#include "RoomFlow.h"
#include "RunnerApp.h"
#include "RunnerState.h"
#include "Sprindle.h"
#include "ValueConvert.h"
#include "VariableAccess.h"

#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace scene {

namespace {

// Every name a group registers today: the unmarked lines of the name lists.
std::set<std::string> RegisteredNames()
{
    std::set<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator(BUILTIN_NAMES_DIR)) {
        std::ifstream in(file.path());
        std::string line;
        while (std::getline(in, line)) {
            // A name marked "[later]" counts as unregistered, so a built-in the game calls shows
            // up as missing until the mark is removed from its line.
            if (line.empty() || line[0] == '#' || line.find("[later]") != std::string::npos)
                continue;
            // The name ends at the first space; on a line without one, find gives npos and substr
            // keeps the whole line.
            names.insert(line.substr(0, line.find(' ')));
        }
    }
    return names;
}

} // namespace

const std::vector<std::string>& UnregisteredFunctions()
{
    // Worked out on the first call and kept for the life of the process. It needs only the
    // descriptor and the name lists, so a test can ask before any scene exists.
    static const std::vector<std::string> missing = [] {
        CompiledCodeDescriptor descriptor{};
        FillCompiledCodeDescriptor(&descriptor);
        const std::set<std::string> registered = RegisteredNames();
        std::vector<std::string> names;
        // The table has no count here: a null pointer ends it.
        for (CompiledFunctionRef** ref = descriptor.functions; *ref; ++ref) {
            if (!registered.count((*ref)->name))
                names.push_back((*ref)->name);
        }
        // Called through direct entry points: the load does not check these.
        for (const char* name : kzl::DirectNames) {
            if (!registered.count(name))
                names.push_back(name);
        }
        return names;
    }();
    return missing;
}

bool ReadKeyScript(const std::string& path, std::vector<KeyStretch>* script)
{
    static const std::map<std::string, int32_t> names = {
        {"A", 65}, {"D", 68}, {"W", 87}, {"S", 83}, {"E", 69}, {"Q", 81}, {"Space", 32}, {"Esc", 27}};
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::string text;
    // Every line of the file is counted, skipped ones too, so the number in a message or a stretch
    // is the one an editor shows.
    for (int32_t line = 1; std::getline(in, text); ++line) {
        // "30 D Space # jump" is cut to "30 D Space " and becomes 30 steps with the keys 68 and
        // 32.
        text = text.substr(0, text.find('#'));
        std::istringstream words(text);
        KeyStretch stretch;
        stretch.line = line;
        // A line that does not open with a number, such as a blank one or a pure comment, adds no
        // stretch and is no error.
        if (!(words >> stretch.steps))
            continue;
        std::string key;
        while (words >> key) {
            if (key == "-")
                continue;
            const auto found = names.find(key);
            if (found == names.end()) {
                std::fprintf(stderr, "%s:%d: unknown key %s\n", path.c_str(), line, key.c_str());
                return false;
            }
            stretch.keys.push_back(found->second);
        }
        // Stretches are appended: what the caller's vector already held stays, and so do the
        // stretches read before an unknown key ends the read.
        script->push_back(stretch);
    }
    return true;
}

SprindleScene::SprindleScene(std::vector<std::string> arguments)
{
    // A writable array, because mkdtemp puts the folder's real name in place of the X's.
    char pattern[] = "/tmp/sprindle_scene_XXXXXX";
    if (mkdtemp(pattern))
        m_dataHome = pattern;
    // Set before RunnerApp_Start, so that whatever reads the variable during the start already
    // finds this scene's folder.
    setenv("XDG_DATA_HOME", m_dataHome.c_str(), 1);
    std::vector<std::string> line = {"sprindle", "-game", SPRINDLE_DATA_PATH, "-noaudio"};
    line.insert(line.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of line, so line must be complete by now: growing it
    // later could move the strings.
    std::vector<char*> argv;
    for (std::string& token : line)
        argv.push_back(token.data());
    m_loaded = RunnerApp_Start(static_cast<int>(argv.size()), argv.data(), FillCompiledCodeDescriptor);
    FrameTick.sleepEnabled = false;
}

SprindleScene::~SprindleScene()
{
    // A scene that was only loaded has no game to end, but the program's modules are stopped
    // either way. The save folder goes last, so that files written while the game ends are removed
    // with it.
    if (m_started) {
        EndGame();
        CarriedInstances_Free();
    }
    RunnerApp_Stop();
    if (!m_dataHome.empty())
        std::filesystem::remove_all(m_dataHome);
}

std::string SprindleScene::SavePath() const
{
    // The name the game writes: its folder's "Saves\", whatever the current directory.
    return FileAreas_SavePath((FileAreas_GameDirectory() + "Saves\\SprinSave.sav").c_str());
}

void SprindleScene::Hold(int32_t key)
{
    IO_OnKeyDown(key, 0, false);
}

void SprindleScene::Release(int32_t key)
{
    IO_OnKeyUp(key, 0);
}

void SprindleScene::Start()
{
    Run_Start();
    m_started = true;
}

void SprindleScene::Step(int32_t frames)
{
    // Stops early once the game ends, so fewer frames than asked may run; Running() tells the two
    // cases apart.
    for (int32_t i = 0; i < frames && Runner.running; ++i)
        Mainloop_Process();
}

bool SprindleScene::Running() const
{
    return Runner.running;
}

int32_t SprindleScene::Room() const
{
    return CurrentRoomIndex;
}

// Matches the instance's own object only, not its parents: asking for "pEnemy" does not find an
// oAnt. Marked instances are passed over, and before there is a current room the answer is null.
CInstance* SprindleScene::First(const char* objectName) const
{
    const int32_t object = Object_Find(objectName);
    if (!CurrentRoomInstances)
        return nullptr;
    for (CInstance* i = CurrentRoomInstances->active.first; i; i = i->next) {
        if (i->objectIndex == object && !i->IsMarked())
            return i;
    }
    return nullptr;
}

// Counts by the same rule as First, so it is 0 exactly when First gives null.
int32_t SprindleScene::Count(const char* objectName) const
{
    const int32_t object = Object_Find(objectName);
    int32_t count = 0;
    if (!CurrentRoomInstances)
        return 0;
    for (CInstance* i = CurrentRoomInstances->active.first; i; i = i->next) {
        if (i->objectIndex == object && !i->IsMarked())
            ++count;
    }
    return count;
}

namespace {

// Looks the name up among the built-in variables first, so a built-in wins over a game variable of
// the same name. Otherwise global picks the table of slots to search, and the slot is shifted by
// kVariableSlotIdBase to make the id.
ScriptValue ReadNamed(CInstance* instance, const char* name, bool global)
{
    ScriptValue value;
    SetUndefined(&value);
    const int32_t builtin = FindBuiltinVariable(name);
    int32_t id = builtin;
    if (builtin < 0) {
        const int32_t slot = global ? Code_Variable_FindGlobalSlot(name) : Code_Variable_FindInstanceSlot(name);
        if (slot < 0)
            return value;
        id = slot + kVariableSlotIdBase;
    }
    // A failed read and an unset variable end alike: whatever was written is freed and the caller
    // gets undefined.
    if (!GetVariableDirect(instance, id, kNoArrayIndex, &value) || ValueKindOf(&value) == VALUE_UNSET) {
        FreeValuePayload(&value);
        SetUndefined(&value);
    }
    return value;
}

} // namespace

ScriptValue SprindleScene::Global(const char* name) const
{
    // The global object is passed as an instance so that globals take the same GetVariableDirect
    // path as instance variables.
    return ReadNamed(reinterpret_cast<CInstance*>(g_GlobalObject), name, true);
}

ScriptValue SprindleScene::Variable(CInstance* instance, const char* name) const
{
    return ReadNamed(instance, name, false);
}

double SprindleScene::Real(const ScriptValue& value) const
{
    return ValueToReal(&value);
}

} // namespace scene
