// The profiler: per frame, a tree of timed nodes (engine stages, code units and
// built-in functions) opened only while it measures, its text report written
// every interval and at shutdown, and the packet the debugger fetches.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

class IBuffer;

// Key: category in the top 4 bits, id in the low 28.
struct ProfilerNode {
    uint32_t key = 0;
    uint64_t calls = 0;
    uint64_t totalTime = 0; // microseconds
    int32_t firstChild = -1;
    int32_t nextSibling = -1;
    uint32_t frameTime = 0;
};

struct ProfilerOpenNode {
    int32_t category = 0;
    int32_t id = 0;
    int32_t node = 0;
    uint64_t start = 0; // with the profiler's own time taken off
};

// One line of the report: a key's calls and time summed over every parent.
struct ProfilerEntry {
    uint32_t key = 0;
    uint64_t calls = 0;
    uint64_t totalTime = 0;
};

class Profiler {
public:
    // An empty file name: idle until the debugger enables it.
    Profiler(const char* dumpFile, int32_t interval);

    void Begin(int32_t category, int32_t id);
    void End();
    void BeginFrame();
    void EndFrame();
    void BeginStep();
    void EndStep();
    void SetEnabled(bool on);
    void SetPaused(bool on);
    void WritePacket(IBuffer* buffer);
    void Reset();
    void DumpAtShutdown();
    // Writes the report to the dump file: false when it cannot be opened.
    bool Dump();

    // The report's lines (each ends with a line feed), for the dump file.
    std::string Report();
    std::vector<ProfilerEntry> FoldedEntries() const;
    const std::vector<ProfilerNode>& Nodes() const { return m_nodes; }
    const std::string& DumpFile() const { return m_dumpFile; }
    bool Enabled() const { return m_enabled; }
    int32_t FrameCount() const { return m_frameCount; }

private:
    int32_t FindOrAddChild(int32_t parent, uint32_t key);
    std::string NameOf(uint32_t key);
    void AppendHistory(uint32_t word);
    void WriteHistoryFrame(uint32_t frameTime);

    uint64_t m_overhead = 0;
    std::vector<ProfilerOpenNode> m_stack;
    std::vector<ProfilerNode> m_nodes;
    bool m_created = false;
    bool m_enabled = false;
    bool m_paused = false;
    bool m_inFrame = false;
    bool m_history = false;
    bool m_dumping = false;
    std::string m_dumpFile;
    int32_t m_interval = 0;
    int32_t m_frameCount = 0;
    int32_t m_builtinCount = 0;
    uint64_t m_dumpTimerStart = 0;
    uint64_t m_frameStart = 0;
    uint64_t m_totalFrameTime = 0;
    uint64_t m_totalRealTime = 0;
    uint64_t m_stepStart = 0;
    uint64_t m_totalStepTime = 0;
    uint32_t m_lastStepTime = 0;
    int32_t m_current = 0;
    std::vector<uint32_t> m_historyWords;
    std::unordered_map<uint32_t, std::string> m_codeNames;
    bool m_codeNamesBuilt = false;
};

// The one profiler of the run: null before the game starts and after Free.
extern Profiler* TheProfiler;

// The profiler's services to the rest of the program; filled by the platform
// services (none: this build's own platform, Linux).
struct ProfilerHookTable {
    int32_t (*osType)() = nullptr;
};
extern ProfilerHookTable ProfilerHooks;

// The platform name of an operating-system type number ("?" outside the table).
const char* Profiler_PlatformName(int32_t osType);

// Made when the game starts running, from -profiledump's file and interval.
void Profiler_Create(const char* dumpFile, int32_t interval);
void Profiler_DumpAtShutdown();
void Profiler_Free();

// Installs and removes the profiler's probes in the engine's hook tables.
void Profiler_InstallProbes();
void Profiler_RemoveProbes();
