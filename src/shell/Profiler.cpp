// The profiler's node tree, its report and its debugger packet.
#include "Profiler.h"

#include "CCode.h"
#include "CodeFunction.h"
#include "Console.h"
#include "FileAreas.h"
#include "IBuffer.h"
#include "InstanceServices.h"
#include "InterfaceHooks.h"
#include "ProfilerProbe.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "SoundServices.h"
#include "Timing.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

// Measures how long nested engine stages, built-ins and script code take, and turns the figures
// into a text report or a binary packet. Probes call Begin and End in pairs, and each distinct
// call path gets a node in a tree stored in one vector and linked by index. BeginFrame must come
// first, since it empties the stack of open nodes, restarts the overhead count and sets
// ProfilingNow, which the step and frame ends test. Report merges nodes by key, while WritePacket
// sends the tree as it stands and then starts over. The installed hooks find the profiler through
// TheProfiler, which may be null.
Profiler* TheProfiler = nullptr;
ProfilerHookTable ProfilerHooks;

namespace {

constexpr uint32_t kIdMask = 0x0FFFFFFFu;
constexpr int32_t kLinuxOsType = 6;
constexpr size_t kLineCapacity = 1022;

// The position of a name is its stage id, both when a name is looked up and when NameOf prints
// one, so the order has to match the stage constants such as kStageDoAStep.
const char* const kStageNames[kProfileStageCount] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
    "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse",
    "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush", "SpriteDraw",
    "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process", "RoomSpeedSync", "DoAStep",
    "RoundTrip", "ProfileCode", "TickDebugger", "Start_Frame", "End_Frame"};

const char* const kPlatformNames[] = {"Win32", "MacOSX", "PSP", "iOS", "Android", "Symbian", "Linux",
                                      "WindowsPhone", "Tizen", "Windows8Native", "WiiU", "3DS", "PSVita",
                                      "BB10", "PS4", "XboxOne", "PS3", "Xbox360", "Windows UWP"};

uint64_t Now()
{
    return static_cast<uint64_t>(Timing_Time());
}

// Packs the category into the top four bits and the id into the low 28: category 2 with id 5 gives
// 0x20000005.
uint32_t KeyOf(int32_t category, int32_t id)
{
    return (static_cast<uint32_t>(category) << 28) | (static_cast<uint32_t>(id) & kIdMask);
}

// The decimal form of a key used in the history and the packet: 0x20000005 becomes 200005.
uint32_t CodeOf(uint32_t key)
{
    return (key >> 28) * 100000u + (key & kIdMask);
}

// One printf line of at most 1,022 characters, then a line feed.
void AddLine(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AddLine(std::string* out, const char* format, ...)
{
    char line[kLineCapacity + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    *out += line;
    *out += '\n';
}

void WriteNumber(IBuffer* buffer, int32_t type, double value)
{
    ScriptValue item;
    SetReal(&item, value);
    buffer->Write(type, &item);
}

float Milliseconds(uint64_t microseconds)
{
    return static_cast<float>(microseconds) / 1000.0f;
}

// Per frame of what frames were counted; a report before the first frame shows 0.
float PerFrame(float value, int32_t frames)
{
    return frames > 0 ? value / static_cast<float>(frames) : 0.0f;
}

std::string DumpPath(const char* name)
{
    // A name with a slash or backslash is taken as a path and used as given; a bare name goes to
    // the save area.
    if (std::strchr(name, '/') || std::strchr(name, '\\'))
        return name;
    return FileAreas_SavePath(name);
}

// The probes' side of the table: the profiler may be gone (between runs).
void ProbeBegin(int32_t category, int32_t id)
{
    if (TheProfiler)
        TheProfiler->Begin(category, id);
}

void ProbeEnd()
{
    if (TheProfiler)
        TheProfiler->End();
}

// Turns a member function into a plain function pointer, which is what the probe table holds, and
// looks up the profiler at the time of the call.
template <void (Profiler::*Method)()>
void Call()
{
    if (TheProfiler)
        (TheProfiler->*Method)();
}

bool Running()
{
    return ProfilingNow;
}

void BeginCode(int32_t codeIndex)
{
    ProbeBegin(kProfileCode, codeIndex);
}

// The code index is not needed because End closes whatever node is on top of the stack.
void EndCode(int32_t)
{
    ProbeEnd();
}

// The sound tick opens its node whether or not the frame is measured: the end
// closes only what the begin opened.
bool g_namedStageOpen = false;

void BeginNamedStage(const char* name)
{
    g_namedStageOpen = ProfilingNow && TheProfiler;
    if (!g_namedStageOpen)
        return;
    int32_t id = 0;
    // A name not in the list gets the id kIdMask, which NameOf later prints as "<?>".
    while (id < kProfileStageCount && std::strcmp(kStageNames[id], name) != 0)
        ++id;
    ProbeBegin(kProfileEngine, id < kProfileStageCount ? id : static_cast<int32_t>(kIdMask));
}

void EndNamedStage()
{
    if (g_namedStageOpen)
        ProbeEnd();
    g_namedStageOpen = false;
}

} // namespace

Profiler::Profiler(const char* dumpFile, int32_t interval)
    : m_created(true), m_interval(interval)
{
    m_nodes.reserve(128);
    m_stack.reserve(10);
    // Node 0 is the root. It stands for no call of its own, and m_current returns to it when no
    // node is open.
    m_nodes.push_back(ProfilerNode{});
    if (dumpFile && *dumpFile) {
        m_dumpFile = DumpPath(dumpFile);
        m_dumping = true;
        m_enabled = true;
    }
    // History words are kept just for first-format games that do not dump to a file.
    m_history = !m_dumping && !Format2Game;
    // NameOf tests built-in ids against this count, so built-ins registered after the profiler was
    // created are printed as "<?>".
    m_builtinCount = Code_Function_Count();
}

// Walks the parent's list of children and adds a node at its end when the key is new, so siblings
// stay in the order of their first call. Nodes are addressed by index because growing the vector
// moves them; a reference held across this call could dangle.
int32_t Profiler::FindOrAddChild(int32_t parent, uint32_t key)
{
    int32_t last = -1;
    for (int32_t child = m_nodes[parent].firstChild; child != -1; child = m_nodes[child].nextSibling) {
        if (m_nodes[child].key == key)
            return child;
        last = child;
    }
    if (m_nodes.size() + 1 >= m_nodes.capacity())
        m_nodes.reserve(m_nodes.capacity() * 2);
    ProfilerNode node;
    node.key = key;
    m_nodes.push_back(node);
    const int32_t index = static_cast<int32_t>(m_nodes.size() - 1);
    if (last == -1)
        m_nodes[parent].firstChild = index;
    else
        m_nodes[last].nextSibling = index;
    return index;
}

// Keeps the profiler's own cost out of the figures by storing the start time less the overhead so
// far. Say the overhead is 10, entry is at 1000 and exit at 1004: the overhead becomes 14 and the
// start 990. An End at 1100 then gets 1100 - 14 - 990 = 96, the time since 1004. If inner Begin
// calls cost 6 more meanwhile, it gets 90.
void Profiler::Begin(int32_t category, int32_t id)
{
    const uint64_t entered = Now();
    const int32_t node = FindOrAddChild(m_current, KeyOf(category, id));
    m_stack.push_back({category, id, node, 0});
    m_current = node;
    const uint64_t left = Now();
    m_overhead += left - entered;
    m_stack.back().start = left - m_overhead;
}

void Profiler::End()
{
    // An End with nothing open is ignored, for example when BeginFrame emptied the stack after the
    // matching Begin.
    if (m_stack.empty())
        return;
    const ProfilerOpenNode open = m_stack.back();
    m_stack.pop_back();
    // The time includes that of nested nodes, so a parent's total covers its children.
    const uint64_t elapsed = Now() - m_overhead - open.start;
    ProfilerNode& node = m_nodes[open.node];
    ++node.calls;
    node.totalTime += elapsed;
    node.frameTime += static_cast<uint32_t>(elapsed);
    m_current = m_stack.empty() ? 0 : m_stack.back().node;
}

void Profiler::BeginFrame()
{
    if (!m_enabled || m_paused) {
        ProfilingNow = false;
        // Zero marks a break, so that the time spent disabled or paused is not added to the real
        // time when measuring resumes.
        m_frameStart = 0;
        return;
    }
    ProfilingNow = true;
    m_inFrame = true;
    // The stored start times depend on the overhead, so the overhead can restart just when the
    // stack of open nodes is emptied too.
    m_overhead = 0;
    m_stack.clear();
    m_current = 0;
    const uint64_t now = Now();
    // Real time runs from one frame start to the next and so includes any wait in between, unlike
    // the frame time taken in EndFrame.
    if (m_frameStart != 0)
        m_totalRealTime += now - m_frameStart;
    m_frameStart = now;
}

void Profiler::BeginStep()
{
    if (!ProfilingNow)
        return;
    m_stepStart = Now();
    // This node becomes the parent of the probes that fire during the step. They must be balanced,
    // or the End in EndStep closes one of them instead.
    Begin(kProfileEngine, kStageDoAStep);
}

void Profiler::EndStep()
{
    if (!ProfilingNow)
        return;
    End();
    m_lastStepTime = static_cast<uint32_t>(Now() - m_overhead - m_stepStart);
    m_totalStepTime += m_lastStepTime;
}

void Profiler::AppendHistory(uint32_t word)
{
    // Space starts at 32768 words and doubles from there, so long recordings reallocate rarely.
    if (m_historyWords.size() == m_historyWords.capacity())
        m_historyWords.reserve(std::max<size_t>(32768, m_historyWords.capacity() * 2));
    m_historyWords.push_back(word);
}

// A frame record is three words, then three more for each node, root included: 4 nodes make 15
// words. When there is just the root, the node words are left out, though the count of 1 is still
// written.
void Profiler::WriteHistoryFrame(uint32_t frameTime)
{
    AppendHistory(frameTime);
    AppendHistory(m_lastStepTime);
    AppendHistory(static_cast<uint32_t>(m_nodes.size()));
    if (m_nodes.size() < 2)
        return;
    for (ProfilerNode& node : m_nodes) {
        AppendHistory(CodeOf(node.key));
        AppendHistory(node.frameTime);
        // Cleared after it is written, so the next record holds the time of its own frame alone.
        node.frameTime = 0;
        // Both links share one word, the sibling in the upper half. A link of -1 becomes 0xFFFF:
        // sibling 5 with no child gives 0x0005FFFF.
        AppendHistory((static_cast<uint32_t>(node.nextSibling) & 0xFFFF) << 16 |
                      (static_cast<uint32_t>(node.firstChild) & 0xFFFF));
    }
}

void Profiler::EndFrame()
{
    if (!ProfilingNow)
        return;
    ++m_frameCount;
    const uint64_t now = Now();
    const uint64_t frameTime = now - m_overhead - m_frameStart;
    m_totalFrameTime += frameTime;
    m_inFrame = false;
    if (m_history)
        WriteHistoryFrame(static_cast<uint32_t>(frameTime));
    // With an interval of zero or less there are no dumps during the run, just the one at
    // shutdown.
    if (!m_dumping || m_interval <= 0)
        return;
    if (m_frameCount == 1)
        m_dumpTimerStart = now;
    // The interval is in seconds and the clock in microseconds, so 10 means 10,000,000. The timer
    // restarts after the dump, which keeps the time spent writing out of the next interval. Dump
    // does not reset the counters, so each file covers everything since the last Reset.
    if (now - m_dumpTimerStart > static_cast<uint64_t>(m_interval) * 1000000u) {
        Dump();
        m_dumpTimerStart = Now();
    }
}

// Turning off works at once, but turning on waits for the next BeginFrame, so a frame is not
// measured from its middle. SetPaused follows the same rule.
void Profiler::SetEnabled(bool on)
{
    m_enabled = on;
    if (!on)
        ProfilingNow = false;
}

void Profiler::SetPaused(bool on)
{
    m_paused = on;
    if (on)
        ProfilingNow = false;
}

void Profiler::Reset()
{
    m_frameCount = 0;
    m_totalFrameTime = m_totalRealTime = m_totalStepTime = 0;
    m_lastStepTime = 0;
    // Open nodes hold indices into the tree, so the stack is emptied along with it. The root has
    // to be put back at once because m_current points to index 0.
    m_stack.clear();
    m_nodes.clear();
    m_nodes.push_back(ProfilerNode{});
    m_current = 0;
}

void Profiler::WritePacket(IBuffer* buffer)
{
    // A single zero in place of the frame count tells the reader that no data follows.
    if (m_paused || m_frameCount == 0) {
        WriteNumber(buffer, buffer_s32, 0);
        return;
    }
    WriteNumber(buffer, buffer_s32, m_frameCount);
    WriteNumber(buffer, buffer_f32, Milliseconds(m_totalFrameTime));
    WriteNumber(buffer, buffer_f32, Milliseconds(m_totalStepTime));
    WriteNumber(buffer, buffer_f32, Milliseconds(m_totalRealTime));
    WriteNumber(buffer, buffer_s32, static_cast<double>(m_nodes.size()));
    if (m_nodes.size() >= 2) {
        // Nodes go out in index order because the links written with them are positions in this
        // list.
        for (const ProfilerNode& node : m_nodes) {
            WriteNumber(buffer, buffer_u32, CodeOf(node.key));
            WriteNumber(buffer, buffer_u32, static_cast<uint32_t>(node.calls));
            WriteNumber(buffer, buffer_u32, static_cast<uint32_t>(node.totalTime));
            WriteNumber(buffer, buffer_s32, node.firstChild);
            WriteNumber(buffer, buffer_s32, node.nextSibling);
        }
    }
    WriteNumber(buffer, buffer_u32, m_history ? 1 : 0);
    if (m_history)
        for (uint32_t word : m_historyWords)
            WriteNumber(buffer, buffer_u32, word);
    m_historyWords.clear();
    Reset();
}

// Merges nodes with the same key under different parents: 3 calls in 2 ms and 1 call in 5 ms
// become 4 calls in 7 ms. The root is skipped. Entries are sorted by total time, longest first,
// and the stable sort keeps ties in the order first seen.
std::vector<ProfilerEntry> Profiler::FoldedEntries() const
{
    std::vector<ProfilerEntry> entries;
    for (size_t i = 1; i < m_nodes.size(); ++i) {
        const ProfilerNode& node = m_nodes[i];
        auto found = std::find_if(entries.begin(), entries.end(),
                                  [&](const ProfilerEntry& e) { return e.key == node.key; });
        if (found == entries.end())
            found = entries.insert(entries.end(), ProfilerEntry{node.key, 0, 0});
        found->calls += node.calls;
        found->totalTime += node.totalTime;
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ProfilerEntry& a, const ProfilerEntry& b) { return a.totalTime > b.totalTime; });
    return entries;
}

std::string Profiler::NameOf(uint32_t key)
{
    const uint32_t category = key >> 28;
    const uint32_t id = key & kIdMask;
    if (category == kProfileEngine && id < kProfileStageCount)
        return std::string("[") + kStageNames[id] + "]";
    if (category == kProfileBuiltin && id < static_cast<uint32_t>(m_builtinCount))
        return Code_Function_Entry(static_cast<int32_t>(id)).name;
    if (category == kProfileCode) {
        // The code names are gathered on the first request and kept, so units added to the list
        // later are not found. If two units share an index, the first one in the list gives the
        // name.
        if (!m_codeNamesBuilt) {
            m_codeNamesBuilt = true;
            for (const CCode* unit = CodeList_Head(); unit; unit = unit->next)
                if (unit->index >= 0 && unit->name)
                    m_codeNames.emplace(static_cast<uint32_t>(unit->index), unit->name);
        }
        const auto found = m_codeNames.find(id);
        if (found != m_codeNames.end())
            return found->second;
    }
    return "<?>";
}

std::string Profiler::Report()
{
    const std::vector<ProfilerEntry> entries = FoldedEntries();
    // Without the hook the type is 6, which the platform table prints as "Linux".
    const int32_t osType = ProfilerHooks.osType ? ProfilerHooks.osType() : kLinuxOsType;
    std::string out;
    // The format ends in its own line feed and AddLine adds another, which leaves a blank line
    // under the title.
    AddLine(&out, "%s (%s)\n", Runner.gameFilePath ? Runner.gameFilePath : "", Profiler_PlatformName(osType));
    const float frameMs = Milliseconds(m_totalFrameTime);
    AddLine(&out, "%-30s %d", "Frame Count:", m_frameCount);
    AddLine(&out, "%-30s %d", "Frame total ms:", static_cast<int32_t>(m_totalFrameTime / 1000));
    AddLine(&out, "%-30s %.2f", "Average frame time(ms):", static_cast<double>(PerFrame(frameMs, m_frameCount)));
    AddLine(&out, "%-30s %.2f", "Average step time(ms):",
            static_cast<double>(PerFrame(Milliseconds(m_totalStepTime), m_frameCount)));
    AddLine(&out, "%s", "");
    AddLine(&out, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    for (const ProfilerEntry& entry : entries) {
        const float ms = Milliseconds(entry.totalTime);
        // A node that was opened but not yet closed has no calls, so the division is guarded.
        const float perCall = entry.calls > 0 ? ms / static_cast<float>(entry.calls) : 0.0f;
        AddLine(&out, "%-50s %-12.3f %-12.3f %.3f", NameOf(entry.key).c_str(),
                static_cast<double>(PerFrame(ms, m_frameCount)), static_cast<double>(perCall),
                static_cast<double>(PerFrame(static_cast<float>(entry.calls), m_frameCount)));
    }
    return out;
}

bool Profiler::Dump()
{
    OutputConsole->Output("Dumping profile data to %s\n", m_dumpFile.c_str());
    // Mode "w" replaces the previous dump, so the file holds the latest report alone.
    FILE* file = LoadSave_fopen(m_dumpFile.c_str(), "w");
    if (!file) {
        OutputConsole->Output("...FAILED to open file\n");
        return false;
    }
    const std::string report = Report();
    std::fwrite(report.data(), 1, report.size(), file);
    std::fclose(file);
    return true;
}

void Profiler::DumpAtShutdown()
{
    if (m_created && m_dumping && !m_dumpFile.empty())
        Dump();
}

const char* Profiler_PlatformName(int32_t osType)
{
    constexpr int32_t count = static_cast<int32_t>(sizeof kPlatformNames / sizeof kPlatformNames[0]);
    return osType >= 0 && osType < count ? kPlatformNames[osType] : "?";
}

// An earlier profiler is deleted without being written out, and so it is in Profiler_Free;
// Profiler_DumpAtShutdown has to run before either if its figures are wanted.
void Profiler_Create(const char* dumpFile, int32_t interval)
{
    delete TheProfiler;
    TheProfiler = new Profiler(dumpFile, interval);
}

void Profiler_DumpAtShutdown()
{
    if (TheProfiler)
        TheProfiler->DumpAtShutdown();
    ProfilingNow = false;
}

void Profiler_Free()
{
    delete TheProfiler;
    TheProfiler = nullptr;
    ProfilingNow = false;
}

// The hooks look up TheProfiler on each call, so they can be installed before a profiler exists
// and stay in place after it is freed.
void Profiler_InstallProbes()
{
    ProfilerProbe.begin = &ProbeBegin;
    ProfilerProbe.end = &ProbeEnd;
    ProfilerProbe.beginFrame = &Call<&Profiler::BeginFrame>;
    ProfilerProbe.endFrame = &Call<&Profiler::EndFrame>;
    ProfilerProbe.beginStep = &Call<&Profiler::BeginStep>;
    ProfilerProbe.endStep = &Call<&Profiler::EndStep>;
    InstanceServices.profilerRunning = &Running;
    InstanceServices.profilerBegin = &ProbeBegin;
    InstanceServices.profilerEnd = &ProbeEnd;
    InterfaceHooks.profilerActive = &Running;
    InterfaceHooks.profileBegin = &BeginCode;
    InterfaceHooks.profileEnd = &EndCode;
    AudioServices.profileBegin = &BeginNamedStage;
    AudioServices.profileEnd = &EndNamedStage;
}

// Undoes Profiler_InstallProbes. A hook added there needs a matching line here, or its table would
// keep pointing at the probe.
void Profiler_RemoveProbes()
{
    AudioServices.profileEnd = nullptr;
    AudioServices.profileBegin = nullptr;
    InterfaceHooks.profileEnd = nullptr;
    InterfaceHooks.profileBegin = nullptr;
    InterfaceHooks.profilerActive = nullptr;
    InstanceServices.profilerEnd = nullptr;
    InstanceServices.profilerBegin = nullptr;
    InstanceServices.profilerRunning = nullptr;
    ProfilerProbe = ProfilerProbeTable{};
}
