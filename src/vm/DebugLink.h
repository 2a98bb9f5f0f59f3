// The debugger link: a debug server on 127.0.0.1 that a remote debugger logs in
// to, its request dispatch and the replies built from the game's state. Off
// unless the program is started with -debugserver PORT.
#pragma once

#include <cstdint>
#include <vector>

class Buffer_Standard;
class IBuffer;
class IniFile;

// What the link reads from the program's other folders; each may stay empty.
struct DebugLinkSourceTable {
    double (*fpsReal)() = nullptr;
    void (*setProfiling)(bool on) = nullptr;
    void (*pauseProfiler)(bool on) = nullptr;
    // Appends the profiler's data to a status reply.
    void (*writeProfile)(IBuffer* reply) = nullptr;
    // The pixels of a surface (or of a texture page), rows top first, after the
    // pending drawing: a new memory-manager block with its page and size, or null.
    uint8_t* (*readImage)(int32_t id, bool surface, int32_t* texture, int32_t* width, int32_t* height) = nullptr;
    // The number of texture-page slots; the application surface's id and every
    // surface's id in the surface table's order.
    int32_t (*surfaces)(int32_t* applicationSurface, std::vector<int32_t>* ids) = nullptr;
};
extern DebugLinkSourceTable DebugLinkSources;

// Makes the debug server on 127.0.0.1:port with the [Debugger] login words of
// options (may be null); port 0 leaves the link off. False when it cannot listen.
bool Debug_InitRemoteInterface(int32_t port, const IniFile* options);
// Per-frame service: reads the debug server and samples the frame rate.
void Debug_Update();
// The interpreter's stepping loop, once per instruction: serves the link from
// within a long script every 20000 instructions once half a second has passed.
void Debug_PollFromInterpreter();
int64_t Debug_LastServiceTime();
void Debug_SetConnected(bool connected);
bool Debug_IsConnected();
bool Debug_ServerRunning();
void Debug_SetSelectedInstance(int32_t id);
// The captured console text, then the capture emptied.
void Debug_WriteCapturedOutput(Buffer_Standard* reply);
// Not wanted: u32 0. Wanted: s32 the texture-page slots and, when above 0, s32 the
// application surface's id and a counted list of the surface ids.
void Debug_WriteSurfaceList(Buffer_Standard* reply, bool wanted);
// The link's hooks into the server, and back out; Remove also kills the server.
void DebugLink_Install();
void DebugLink_Remove();
// The "Debugger Thread" serves the link while the main thread waits in a dialog.
void Debug_StartThread();
void Debug_StopThread();
// Around a blocking dialog: the thread runs only while a debugger is connected.
class DebugDialogScope {
public:
    DebugDialogScope();
    ~DebugDialogScope();
    DebugDialogScope(const DebugDialogScope&) = delete;
    DebugDialogScope& operator=(const DebugDialogScope&) = delete;

private:
    bool m_served;
};
// Console lines while the capture is on (a debugger is connected).
void Debug_CaptureOutput(const char* text);
