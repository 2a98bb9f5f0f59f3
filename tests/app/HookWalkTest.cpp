// Every hook whose owner is built is filled by the program itself. The rows come
// from the engine's headers (hook_rows.py), so a field added to a table is walked
// without anyone listing it; the compiler checks that the rows are every member.
// An empty field must be named in waiting_hooks.txt with the family that will fill
// it, and a filled one must not be: the list shrinks as families land.
#include "RunnerApp.h"
#include "RunnerStart.h"

#include "HookHeaders.inc"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstddef>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The size a struct of these members in this order has: equal to the real size
// only when no member is missing from the rows.
template <class... Members>
constexpr size_t LayoutSize()
{
    size_t size = 0;
    size_t align = 1;
    ((size = (size + alignof(Members) - 1) / alignof(Members) * alignof(Members) + sizeof(Members),
      align = std::max(align, alignof(Members))),
     ...);
    return (size + align - 1) / align * align;
}

#define HOOK_TABLE(instance, type)
#define HOOK_FIELD(instance, field)
#define HOOK_DATA(instance, field)
#define HOOK_GLOBAL(name)
#define HOOK_LAYOUT(type, ...) \
    static_assert(LayoutSize<__VA_ARGS__>() == sizeof(type), #type " has a member that hook_rows.py did not read");
#include "HookRows.inc"
#undef HOOK_LAYOUT

#define HOOK_LAYOUT(type, ...)
#undef HOOK_FIELD
#undef HOOK_GLOBAL

// Each hook by name, and whether it is filled now.
std::map<std::string, bool> WalkHooks()
{
    std::map<std::string, bool> hooks;
#define HOOK_FIELD(instance, field) hooks[#instance "." #field] = instance.field != nullptr;
#define HOOK_GLOBAL(name) hooks[#name] = name != nullptr;
#include "HookRows.inc"
#undef HOOK_FIELD
#undef HOOK_GLOBAL
    return hooks;
}

#undef HOOK_TABLE
#undef HOOK_DATA
#undef HOOK_LAYOUT

// waiting_hooks.txt: "<Table.field>  <family>" per line; '#' starts a comment.
struct WaitingHook {
    std::string family;
    int line = 0;
};

std::map<std::string, WaitingHook> ReadWaitingList(std::vector<std::string>* problems)
{
    std::ifstream in(ENGINE_SOURCE_DIR "/tests/app/waiting_hooks.txt");
    EXPECT_TRUE(in) << "tests/app/waiting_hooks.txt is missing";
    std::map<std::string, WaitingHook> list;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        text = text.substr(0, text.find('#'));
        std::istringstream fields(text);
        std::string name;
        if (!(fields >> name))
            continue;
        std::string family;
        std::getline(fields >> std::ws, family);
        while (!family.empty() && family.back() == ' ')
            family.pop_back();
        if (family.empty())
            problems->push_back("line " + std::to_string(number) + ": " + name + " names no family");
        else if (!list.emplace(name, WaitingHook{family, number}).second)
            problems->push_back("line " + std::to_string(number) + ": " + name + " is listed twice");
    }
    return list;
}

std::string Lines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += "  " + line + "\n";
    return out;
}

TEST(HookWalk, EveryHookIsFilledByTheProgramOrWaitsForItsFamily)
{
    std::vector<std::string> listProblems;
    const std::map<std::string, WaitingHook> waiting = ReadWaitingList(&listProblems);

    const std::map<std::string, bool> before = WalkHooks();
    for (const auto& [name, entry] : waiting)
        if (!before.count(name))
            listProblems.push_back("line " + std::to_string(entry.line) + ": " + name + " is no hook field");

    // The program's own start on a small game with the collector on: the core's
    // tables, each folder's modules, the platform back ends (a real GL device,
    // windowless), the game's load and preparation. A program with compiled code
    // binds it through the fill hook; this one has none to bind.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::vector<std::string> arguments = {"runner", "-game", ENGINE_BUILT_FIXTURES "/e2e_collector.win"};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    ASSERT_TRUE(RunnerApp_Start(static_cast<int>(argv.size()), argv.data(), &FillNoCompiledCode));
    const std::map<std::string, bool> started = WalkHooks();
    RunnerApp_Stop();
    const std::map<std::string, bool> stopped = WalkHooks();

    std::vector<std::string> empty;
    std::vector<std::string> filledButListed;
    std::vector<std::string> leftInstalled;
    for (const auto& [name, set] : started) {
        const auto listed = waiting.find(name);
        if (!set && listed == waiting.end())
            empty.push_back(name);
        if (set && listed != waiting.end())
            filledButListed.push_back(name + "  (listed for " + listed->second.family + ")");
        if (stopped.at(name) && !before.at(name))
            leftInstalled.push_back(name);
    }
    EXPECT_TRUE(listProblems.empty()) << "waiting_hooks.txt:\n" << Lines(listProblems);
    EXPECT_TRUE(empty.empty()) << "Empty after start-up and not waiting for a family (fill them, or list them in "
                                  "tests/app/waiting_hooks.txt with the family that will):\n"
                               << Lines(empty);
    EXPECT_TRUE(filledButListed.empty()) << "Filled by the program but still listed in waiting_hooks.txt "
                                            "(remove the rows):\n"
                                         << Lines(filledButListed);
    EXPECT_TRUE(leftInstalled.empty()) << "Still installed after the program's shutdown:\n" << Lines(leftInstalled);
}

} // namespace
