// The group order of the built-in table. A step may hold several groups; the
// gesture group runs only for second-format games.
#include "BuiltinGroups.h"

#include "CodeFunction.h"
#include "Console.h"
#include "RunnerHooks.h"

#include <initializer_list>

namespace {

// In the order of BuiltinGroup.
constexpr const char* GroupNames[] = {
    "camera",  "highscore",     "game",          "math",          "graphic",         "action",
    "file",    "resource",      "interaction",   "gesture",       "d3d",             "particle",
    "misc",    "ds",            "sound",         "physics",       "gamepad",         "buffer",
    "vertex_buffer", "network", "shader",        "vertex_format", "steam",           "push",
    "platform", "runtime_support", "win8",       "layer",
};
// Stops the build when the number of names differs from the number of groups. It cannot notice two
// names in swapped places.
static_assert(sizeof GroupNames / sizeof GroupNames[0] == kBuiltinGroupCount);

struct GroupSlot {
    BuiltinGroupRegisterFn registerGroup = nullptr;
    BuiltinGroupRange range;
};
GroupSlot Slots[kBuiltinGroupCount];

struct Step {
    const char* label;
    // The list only refers to its elements. They live as long as Steps because each row is
    // initialised in place there.
    std::initializer_list<BuiltinGroup> groups;
};

using G = BuiltinGroup;
// The order decides which table indices each group receives: moving a group, or adding rows to
// one, shifts the groups after it.
const Step Steps[] = {
    {"HighScore..", {G::HighScore}},
    {"Game..", {G::Game}},
    {"Math..", {G::Math}},
    {"Graphic..", {G::Graphic}},
    {"Action..", {G::Action}},
    {"File..", {G::File}},
    {"Resource..", {G::Resource}},
    {"Interaction..", {G::Interaction, G::Gesture}},
    {"3D..", {G::D3D}},
    {"Particle..", {G::Particle}},
    {"Misc..", {G::Misc}},
    {"DS..", {G::DS}},
    {"Sound..", {G::Sound}},
    {"Physics..", {G::Physics}},
    {"Gamepad..", {G::Gamepad}},
    {"Buffers..", {G::Buffer, G::VertexBuffer}},
    {"Networking..", {G::Network}},
    {"Shaders..", {G::Shader, G::VertexFormat, G::Steam, G::Push}},
    {"Qozo..", {G::Platform, G::RuntimeSupport, G::Win8, G::Layer}},
};

tagIConsole* Log = nullptr;

GroupSlot& SlotOf(BuiltinGroup group)
{
    return Slots[static_cast<int32_t>(group)];
}

// Records the group's rows as a half-open range taken from the table count before and after. If
// 200 rows exist and the group adds 30, first is 200 and end is 230. A group that is not
// installed, or a skipped gesture group, gets first equal to end, an empty range at the current
// position.
void RunGroup(BuiltinGroup group)
{
    GroupSlot& slot = SlotOf(group);
    slot.range.first = Code_Function_Count();
    if (slot.registerGroup && (group != BuiltinGroup::Gesture || Format2Game))
        slot.registerGroup();
    slot.range.end = Code_Function_Count();
}

} // namespace

void BuiltinGroup_Install(BuiltinGroup group, BuiltinGroupRegisterFn registerGroup)
{
    SlotOf(group).registerGroup = registerGroup;
}

bool BuiltinGroup_IsInstalled(BuiltinGroup group)
{
    return SlotOf(group).registerGroup != nullptr;
}

const char* BuiltinGroup_Name(BuiltinGroup group)
{
    return GroupNames[static_cast<int32_t>(group)];
}

// Describes the group's last run, so ask only after the group has been registered.
BuiltinGroupRange BuiltinGroup_Range(BuiltinGroup group)
{
    return SlotOf(group).range;
}

void BuiltinGroups_SetLog(tagIConsole* console)
{
    Log = console;
}

// Camera is in none of the steps, so InitKZLFunctions does not register it; this call has to be
// made separately.
void RegisterCameraGroup()
{
    RunGroup(BuiltinGroup::Camera);
}

void InitKZLFunctions()
{
    // Without a console of its own the progress text goes to SilentConsole, so the loop needs no
    // null test.
    tagIConsole* log = Log ? Log : SilentConsole;
    for (const Step& step : Steps) {
        log->Output("%s", step.label);
        for (BuiltinGroup group : step.groups)
            RunGroup(group);
    }
    log->Output("Fini\n");
}
