/*
 * Runs the program's end of a debugger connection. Packets handed to ProcessDebugPacket are sorted
 * by command number: read commands build a reply in one shared buffer, control commands go to
 * Debug_ControlCommand, and a quit request only sets a flag. Debug_Update drives the server from
 * the main thread, Debug_PollFromInterpreter calls it during long scripts, and a helper thread
 * calls the server directly while a dialog blocks. All of them share Link, so the helper thread
 * must be joined before the server is freed.
 */
#include "DebugLink.h"

#include "Buffer.h"
#include "BufferTable.h"
#include "Console.h"
#include "DebugControl.h"
#include "DebugLinkHooks.h"
#include "DebugDumps.h"
#include "DebugMessages.h"
#include "DebugRecords.h"
#include "DebugStructure.h"
#include "IniFile.h"
#include "MainLoop.h"
#include "MemoryManager.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "SocketTable.h"
#include "Thread.h"
#include "Timing.h"
#include "VMHandlers.h"
#include "VMRun.h"
#include "VMSupport.h"
#include "qzSocket.h"
#include "qzServer.h"

#include <cstdlib>
#include <cstring>
#include <vector>

DebugLinkSourceTable DebugLinkSources;

namespace {

// First word of a reply; the total size and the command number follow it.
constexpr uint32_t kMagic = 0xBE11C0DE;
constexpr int32_t kMaxSamples = 128;
// Includes the terminating zero, so at most 32766 characters of text are held.
constexpr int32_t kCaptureSize = 32768;
constexpr int32_t kPageSize = 1024;

// pingSocket is a slot in NetworkSockets, not a system handle, and -1 means none. captureLength
// leaves out the terminating zero.
struct LinkState {
    qzServer* server = nullptr;
    bool connected = false;
    bool quitRequested = false;
    bool capturing = false;
    int32_t selectedInstance = -1;
    std::vector<float> samples;
    char* capture = nullptr;
    int32_t captureLength = 0;
    // Pings announce the runner to a debugger waiting on a port of this machine.
    int32_t pingSocket = -1;
    // Taken when the slot is filled; the slot number alone cannot tell whether the entry still
    // holds the ping socket.
    NetworkRef pingRef;
    int32_t pingPort = 0;
    bool pinging = false;
    int64_t pingTime = 0;
    // Serves the link while a blocking dialog holds the main thread.
    Thread* thread = nullptr;
    // Set by Debug_Update only; service by the helper thread does not move it.
    int64_t lastService = 0;
    // A request may run bytecode, whose loop must not serve the link again.
    bool serving = false;
};
LinkState Link;

constexpr char kPingAddress[] = "127.0.0.1";
constexpr int64_t kPingIntervalUs = 500000;
constexpr int kThreadSleepMs = 16;
constexpr uint32_t kPollInstructions = 20000;
constexpr int64_t kPollIntervalUs = 500000;

// Takes the link's own buffers out of the heap total, so that attaching a debugger does not show
// up as memory used by the game. The result is clamped at 0 because callers cast it to an unsigned
// word.
int64_t MemoryInUse()
{
    int64_t used = MemoryManager::HeapTotal();
    if (Link.server)
        used -= Link.server->receiveSize + Link.server->debuggerBufferSize;
    if (Link.capture)
        used -= kCaptureSize;
    return used < 0 ? 0 : used;
}

// With nothing captured this still writes a valid text, length 1 and a zero byte. Both resets are
// needed: the length decides where the next line is appended, the zero byte makes the next reply
// read as empty.
void WriteCapturedOutput(Buffer_Standard* reply)
{
    DebugWrite_Text(reply, Link.capture ? Link.capture : "");
    Link.captureLength = 0;
    if (Link.capture)
        Link.capture[0] = '\0';
}

// Samples, messages and captured text are handed over once: each is cleared after being written,
// so a status reply carries what gathered since the one before. Arguments missing from the request
// read as 0, which turns profiling off and frame sleeping on.
void WriteStatus(Buffer_Standard* reply, DebugRequest& request)
{
    const uint32_t echo = request.U32();
    const int32_t flags = request.S32();
    DebugWrite_U32(reply, Debug_IsPaused() ? 1u : 0u);
    DebugWrite_U32(reply, echo);
    DebugWrite_U32(reply, static_cast<uint32_t>(Link.samples.size()));
    for (float sample : Link.samples)
        DebugWrite_F32(reply, sample);
    DebugWrite_S32(reply, FrameTick.fps);
    Link.samples.clear();
    DebugWrite_U32(reply, static_cast<uint32_t>(MemoryInUse()));
    DebugWrite_U64(reply, 0);
    const int32_t count = Debug_MessageCount();
    DebugWrite_U16(reply, static_cast<uint16_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        int32_t type = 0;
        const char* text = Debug_MessageText(i, &type);
        DebugWrite_U16(reply, static_cast<uint16_t>(type));
        DebugWrite_Text(reply, text ? text : "");
    }
    // Must follow the loop, which still reads the message texts.
    Debug_ClearMessages();
    WriteCapturedOutput(reply);
    if (DebugLinkSources.setProfiling)
        DebugLinkSources.setProfiling((flags & 1) != 0);
    // Bit 0 asks for profiling and bit 1 for running without the frame sleep: flags 3 gives both,
    // flags 0 neither.
    FrameTick.sleepEnabled = (flags & 2) == 0;
    // Comes last, so without a profiler source the reply simply ends after the captured text.
    if (DebugLinkSources.writeProfile)
        DebugLinkSources.writeProfile(reply);
}

// Each item takes 8 request bytes, an index and a page number, and returns at most one page of
// 1024 bytes. The index is echoed before the lookup, so the debugger can match a missing buffer to
// its question.
void WriteBuffers(Buffer_Standard* reply, DebugRequest& request)
{
    const int32_t n = request.Count(8);
    DebugWrite_U32(reply, static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const int32_t index = request.S32();
        const uint32_t page = request.U32();
        DebugWrite_U32(reply, static_cast<uint32_t>(index));
        Buffer_Standard* buffer = Buffer_GetByIndex(index);
        if (!buffer) {
            // Stands where the size would be, and no other field of this item follows.
            DebugWrite_U32(reply, kDebugAbsent);
            continue;
        }
        const int64_t size = buffer->size;
        // Pages count in 64 bits: a huge one lands on the last page.
        int64_t offset = static_cast<int64_t>(page) * kPageSize;
        // A page past the end falls back to the last one that has data. With size 2500, page 9
        // asks for offset 9216 and gets 2499 / 1024 * 1024 = 2048, leaving 452 bytes. Subtracting
        // 1 first matters for exact multiples: size 2048 gives 1024, not an empty page at 2048.
        if (offset >= size)
            offset = size > 0 ? ((size - 1) / kPageSize) * kPageSize : 0;
        int64_t count = size - offset;
        if (count > kPageSize)
            count = kPageSize;
        if (count < 0)
            count = 0;
        DebugWrite_U32(reply, static_cast<uint32_t>(size));
        DebugWrite_U32(reply, static_cast<uint32_t>(buffer->type));
        DebugWrite_U32(reply, static_cast<uint32_t>(buffer->alignment));
        DebugWrite_U32(reply, static_cast<uint32_t>(buffer->position));
        DebugWrite_U32(reply, static_cast<uint32_t>(offset));
        DebugWrite_U32(reply, static_cast<uint32_t>(count));
        if (count > 0 && buffer->data)
            DebugWrite_Bytes(reply, buffer->data + offset, static_cast<int32_t>(count));
    }
}

// The body of one read command; false when the request ran short.
void ReadCommand(uint32_t command, Buffer_Standard* reply, DebugRequest& request)
{
    // Each case must consume exactly its own arguments, because in a batch the next command is
    // read from where this one stopped.
    switch (command) {
    case 1:
        WriteStatus(reply, request);
        break;
    case 7:
        Debug_ReadInstances(reply, request);
        break;
    case 8:
        Debug_ReadObjects(reply, request);
        break;
    case 12:
        Debug_ReadArrays(reply, request);
        break;
    case 15:
        // Without a selection the -1 travels as 0xFFFFFFFF.
        DebugWrite_U32(reply, static_cast<uint32_t>(Link.selectedInstance));
        break;
    case 18:
        Debug_ReadImages(reply, request);
        break;
    case 16:
        WriteBuffers(reply, request);
        break;
    case 11: {
        // Read before the pause test, so the request advances equally in both states.
        const int32_t flags = request.S32();
        DebugWrite_U32(reply, Debug_IsPaused() ? 1u : 0u);
        if (Debug_IsPaused()) {
            DebugWrite_U32(reply, static_cast<uint32_t>(MemoryInUse()));
            DebugWrite_U64(reply, 0);
            Debug_WriteBreakState(reply, flags);
        } else {
            Debug_WriteRunState(reply, flags);
        }
        break;
    }
    case 10:
    case 13:
    case 17:
        Debug_ReadControlCommand(command, reply, request);
        break;
    // An unknown command adds no body and consumes no arguments.
    default:
        DebugConsole->Output("Debug_ReadCommand: unknown command %u\n", command);
        break;
    }
}

// Fills in the size word that ProcessReadPacket left as 0 at byte 4. The size counts the 12 header
// bytes too: a reply with an 8-byte body says 20. Nothing may be appended after this.
void SendReply(qzSocket* client, Buffer_Standard* reply)
{
    const uint32_t size = static_cast<uint32_t>(reply->position);
    std::memcpy(reply->data + 4, &size, 4);
    client->Send(reply->data, reply->position);
}

// Rewinds the shared reply buffer, so the previous reply is overwritten. The caller must pass at
// least 16 packet bytes: the command sits at byte 12 and the arguments start at 16.
void ProcessReadPacket(uint32_t command, qzSocket* client, Buffer_Standard* reply, const uint8_t* packet,
                       int64_t size)
{
    reply->Seek(buffer_seek_start, 0);
    DebugWrite_U32(reply, kMagic);
    DebugWrite_U32(reply, 0);
    DebugWrite_U32(reply, command);
    DebugRequest request(packet + 16, size - 16);
    // Command 19 is a batch: a count, then for each entry a command number directly followed by
    // its arguments. The smallest entry is 4 bytes, which is what Count checks against. A 19
    // inside a batch ends in ReadCommand's default case, so batches do not nest.
    if (command == 19) {
        const int32_t n = request.Count(4);
        DebugWrite_U32(reply, static_cast<uint32_t>(n));
        // Stops at the first overrun, since further command numbers would all read as 0.
        for (int32_t i = 0; i < n && !request.Failed(); ++i) {
            const uint32_t sub = request.U32();
            DebugWrite_U32(reply, sub);
            ReadCommand(sub, reply, request);
        }
    } else {
        ReadCommand(command, reply, request);
    }
    // The reply is sent even so, built from zeros wherever arguments were missing.
    if (request.Failed())
        DebugConsole->Output("Debugger request %u ran past its %lld bytes\n", command, static_cast<long long>(size));
    SendReply(client, reply);
}

// Commands that need the reply buffer are dropped silently when it is null; 15, 20 and the control
// commands work without it.
void ProcessDebugPacket(qzSocket* client, Buffer_Standard* reply, const uint8_t* packet, int64_t size)
{
    uint32_t command = 0;
    std::memcpy(&command, packet + 12, 4);
    switch (command) {
    case 1:
    case 7:
    case 8:
    case 10:
    case 11:
    case 12:
    case 13:
    case 16:
    case 17:
    case 18:
    case 19:
        if (reply)
            ProcessReadPacket(command, client, reply, packet, size);
        break;
    case 15: {
        // The same layout as a built reply, with 16 being the size of these four words in bytes.
        uint32_t words[4] = {kMagic, 16, 15, static_cast<uint32_t>(Link.selectedInstance)};
        client->Send(reinterpret_cast<const uint8_t*>(words), sizeof words);
        break;
    }
    case 3:
    case 4:
    case 6:
    case 9:
    case 14:
        Debug_ControlCommand(command, packet, size);
        break;
    case 2:
        if (reply)
            Debug_SendGameStructure(client, reply);
        break;
    case 21:
        if (reply)
            Debug_SendQZDebug(client, reply);
        break;
    case 20:
        // Only noted here, because the server is still in the middle of delivering this packet.
        // Debug_Update frees it once the debugger has disconnected.
        Link.quitRequested = true;
        OutputConsole->Output("Got Debugger quit command\n");
        break;
    default:
        OutputConsole->Output("ProcessDebugPacket called with unknown command %u\n", command);
        break;
    }
}

void Connected() { Debug_SetConnected(true); }
void Disconnected() { Debug_SetConnected(false); }

// Does nothing without a server, so DebugLink_Remove can call it after a quit command has already
// freed it.
void KillServer()
{
    if (!Link.server)
        return;
    Network_FreeServer(Link.server);
    Link.server = nullptr;
    VMDebuggerPresent = false;
}

// A missing or empty entry quietly gives the fallback; an unusable one gives it with a console
// line.
uint32_t ReadWord(const IniFile* options, const char* key, uint32_t fallback)
{
    if (!options)
        return fallback;
    const char* text = options->ReadString("Debugger", key, nullptr);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    // Base 0 lets the prefix choose the notation: "16" and "0x10" both give 16, while "010" is
    // octal and gives 8.
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (end == text || value > 0xFFFFFFFFull) {
        DebugConsole->Output("options.ini [Debugger] %s: \"%s\" is not a 32-bit number; the default is used\n", key,
                             text);
        return fallback;
    }
    return static_cast<uint32_t>(value);
}

// May be called repeatedly, as pingSocket becomes -1 after the first time.
void DestroyPingSocket()
{
    if (Link.pingSocket < 0)
        return;
    OutputConsole->Output("DebuggerDestroyIPSocket %d\n", Link.pingSocket);
    // A game may have destroyed it already, and a socket of its own taken the entry.
    if (Network_Holds(Link.pingRef))
        Network_Destroy(Link.pingSocket);
    Link.pingSocket = -1;
    Link.pinging = false;
}

// Failure here only means that nothing is pinged; the debug server runs regardless.
void StartPinging(int32_t port)
{
    auto* socket = new qzSocket(1);
    // A slot is asked for only once the socket exists, so a failed creation leaves no reserved
    // entry behind.
    const int32_t slot = socket->CreateSocket() == 0 ? Network_AllocSocketSlot() : -1;
    if (slot < 0) {
        DebugConsole->Output("Debug server: no datagram socket for pinging\n");
        delete socket;
        return;
    }
    // Once in the table the socket is torn down by slot through Network_Destroy and must not be
    // deleted directly.
    NetworkSockets[slot].socket = socket;
    Link.pingSocket = slot;
    Link.pingRef = Network_RefOf(slot);
    Link.pingPort = port;
    Link.pinging = true;
    // A start time of 0 makes the first ping due at once when the clock is already past half a
    // second.
    Link.pingTime = 0;
}

void Ping()
{
    const int64_t now = Timing_Time();
    if (now - Link.pingTime < kPingIntervalUs)
        return;
    // Moved on before the socket is checked, so a lost socket still logs no more than one line per
    // interval.
    Link.pingTime = now;
    OutputConsole->Output("PingIP %s Port:%d\n", kPingAddress, Link.pingPort);
    if (Link.pingSocket < 0 || !Network_Holds(Link.pingRef) || !NetworkSockets[Link.pingSocket].socket)
        return;
    // Eight bytes without a terminating zero, so sizeof is exactly what is sent.
    static const uint8_t kPing[] = {'K', 'Z', 'S', ':', 'P', 'i', 'n', 'g'};
    const int64_t sent =
        NetworkSockets[Link.pingSocket].socket->SendUDP(kPingAddress, Link.pingPort, kPing, sizeof kPing, true);
    DebugConsole->Output("---sent= %d\n", static_cast<int>(sent));
}

// Calls only the server's Process, without the pruning, breakpoint handling, pinging and sampling
// of Debug_Update. A stop request is noticed after at most one sleep and one Process call, which
// bounds how long Debug_StopThread waits in Join.
uint32_t ThreadMain(Thread* self)
{
    for (;;) {
        if (Link.server)
            Link.server->Process();
        bool stop = false;
        {
            MutexHold hold(self->TermMutex());
            stop = self->StopRequested();
        }
        if (stop)
            return 0;
        Thread_SleepMs(kThreadSleepMs);
    }
}

} // namespace

// A port of 0 or below, or a server that already runs, counts as success and changes nothing.
bool Debug_InitRemoteInterface(int32_t port, const IniFile* options)
{
    if (port <= 0 || Link.server)
        return true;
    auto* server = new qzServer(false);
    // Set before Init, which is what starts the listening.
    server->loopbackOnly = true;
    static const char* const keys[4] = {"ClientProof1", "ClientProof2", "ServerProof1", "ServerProof2"};
    for (int i = 0; i < 4; ++i)
        server->loginWords[i] = ReadWord(options, keys[i], server->loginWords[i]);
    if (server->Init(0, port, 1, true) != 0) {
        DebugConsole->Output("Debug server: cannot listen on 127.0.0.1:%d\n", port);
        delete server;
        return false;
    }
    // Stored only after Init succeeded, so Debug_ServerRunning does not report a server that
    // failed to listen.
    Link.server = server;
    VMDebuggerPresent = true;
    DebugConsole->Output("Debug server listening on 127.0.0.1:%d\n", port);
    // Pinging starts after the server listens, so a debugger that reacts to the ping finds it
    // there. 0 means no pinging, 1 to 65535 is used, and 70000 is reported and ignored.
    const uint32_t pingPort = ReadWord(options, "PingPort", 0);
    if (pingPort > 0 && pingPort <= 65535)
        StartPinging(static_cast<int32_t>(pingPort));
    else if (pingPort != 0)
        DebugConsole->Output("options.ini [Debugger] PingPort: %u is no port; nothing is pinged\n", pingPort);
    return true;
}

void Debug_Update()
{
    if (!Link.server)
        return;
    if (Link.serving)
        return;
    // Taken before the packets are handled, so the interpreter's half second counts from the start
    // of a service.
    Link.lastService = Timing_Time();
    Link.serving = true;
    // Pruned before any request is read, so replies start from ids whose arrays and objects are
    // still in use.
    DebugRefs_Prune();
    Debug_RearmAfterRestart();
    // Paired with VM_RearmBreakpoints below; packet handling has to stay between the two.
    VM_RestoreBreakpoints();
    Link.server->Process();
    Link.serving = false;
    // Process can lead to the server being removed, so the pointer is tested afresh.
    if (!Link.server)
        return;
    VM_RearmBreakpoints();
    if (Link.pinging)
        Ping();
    // Samples are taken only while the game runs, and stop at 128 until a status reply empties the
    // list; the earliest ones are kept.
    if (Debug_IsPaused())
        Debug_PickInstanceUnderMouse();
    else if (Link.samples.size() < kMaxSamples && DebugLinkSources.fpsReal)
        Link.samples.push_back(static_cast<float>(DebugLinkSources.fpsReal()));
    // Waits for the disconnect and runs outside Process, so the server is not freed while it is at
    // work.
    if (!Link.connected && Link.quitRequested) {
        OutputConsole->Output("Killing debug server\n");
        Link.quitRequested = false;
        KillServer();
    }
}

void Debug_SetConnected(bool connected)
{
    Link.connected = connected;
    Link.capturing = connected;
    if (connected) {
        // Pinging does not resume after a disconnect, since only Debug_InitRemoteInterface starts
        // it.
        DestroyPingSocket();
        OutputConsole->Output("Debugger connected\n");
        return;
    }
    // Undoes what the debugger may have left behind: breakpoints and the pause would hold the game
    // with nobody to continue it, the ids keep arrays referenced, and the last status flags may
    // have turned sleeping off and profiling on.
    Debug_ClearBreakpoints();
    Debug_SetPaused(false);
    OutputConsole->Output("Debugger disconnected\n");
    DebugRefs_Clear();
    FrameTick.sleepEnabled = true;
    if (DebugLinkSources.setProfiling)
        DebugLinkSources.setProfiling(false);
}

bool Debug_IsConnected() { return Link.connected; }

// Runs once per instruction, so the cheap tests come first and the clock is read only when the
// counter passes 20000. The counter restarts even if half a second has not gone by.
void Debug_PollFromInterpreter()
{
    if (!Link.server || !Runner.running || ++VMInstructionCounter <= kPollInstructions)
        return;
    VMInstructionCounter = 0;
    // The debugger thread runs bytecode for watches; only the main thread polls.
    if (Timing_Time() - Link.lastService > kPollIntervalUs && IsMainThread())
        Debug_Update();
}

int64_t Debug_LastServiceTime() { return Link.lastService; }

void Debug_StartThread()
{
    // Done even when no thread gets started; Debug_StopThread likewise resumes the profiler
    // without one.
    if (DebugLinkSources.pauseProfiler)
        DebugLinkSources.pauseProfiler(true);
    VMStep.breakRequest = false;
    if (Link.thread || !Link.server)
        return;
    // Happens here because the thread itself never prunes.
    DebugRefs_Prune();
    Link.thread = new Thread();
    if (!Link.thread->Start(&ThreadMain, nullptr, "Debugger Thread", -1)) {
        DebugConsole->Output("Debugger Thread: cannot start\n");
        // Link.thread must be null whenever no thread runs, as Debug_StopThread joins whatever it
        // finds there.
        delete Link.thread;
        Link.thread = nullptr;
    }
}

void Debug_StopThread()
{
    if (DebugLinkSources.pauseProfiler)
        DebugLinkSources.pauseProfiler(false);
    if (!Link.thread)
        return;
    Link.thread->RequestStop();
    // The thread uses its Thread object until it returns, so the delete has to wait for the join.
    Link.thread->Join();
    delete Link.thread;
    Link.thread = nullptr;
}

// The answer is kept because the debugger may disconnect while the dialog is open; the destructor
// must still stop the thread it started.
DebugDialogScope::DebugDialogScope() : m_served(Debug_IsConnected())
{
    if (m_served)
        Debug_StartThread();
}

DebugDialogScope::~DebugDialogScope()
{
    if (m_served)
        Debug_StopThread();
}
bool Debug_ServerRunning() { return Link.server != nullptr; }
void Debug_SetSelectedInstance(int32_t id) { Link.selectedInstance = id; }
void Debug_WriteCapturedOutput(Buffer_Standard* reply) { WriteCapturedOutput(reply); }

void Debug_WriteSurfaceList(Buffer_Standard* reply, bool wanted)
{
    if (!wanted) {
        DebugWrite_U32(reply, 0);
        return;
    }
    int32_t application = -1;
    std::vector<int32_t> ids;
    const int32_t slots = DebugLinkSources.surfaces ? DebugLinkSources.surfaces(&application, &ids) : 0;
    DebugWrite_S32(reply, slots);
    if (slots <= 0)
        return;
    DebugWrite_S32(reply, application);
    // Created after the application id is written, because it reserves its count word at the
    // current position.
    DebugCountedList list(reply);
    for (int32_t id : ids) {
        DebugWrite_U32(reply, static_cast<uint32_t>(id));
        list.Add();
    }
}

void Debug_CaptureOutput(const char* text)
{
    // Worker threads write to the consoles too; the capture is the main thread's.
    if (!Link.capturing || !text || !IsMainThread())
        return;
    // Allocated on the first captured line, so a run without a debugger never pays for it.
    if (!Link.capture) {
        Link.capture = static_cast<char*>(MemoryManager::Alloc(kCaptureSize, __FILE__, __LINE__, true));
        Link.captureLength = 0;
    }
    const size_t length = std::strlen(text);
    // A text that does not fit is dropped whole. With 32760 characters held, 6 more fit (32766)
    // and 7 do not (32767); a shorter line may still get in later.
    if (Link.captureLength + length >= kCaptureSize - 1)
        return;
    // The extra byte copies the terminating zero, which keeps the capture a complete string after
    // each append.
    std::memcpy(Link.capture + Link.captureLength, text, length + 1);
    Link.captureLength += static_cast<int32_t>(length);
}

void DebugLink_Install()
{
    DebugLinkHooks.processPacket = &ProcessDebugPacket;
    DebugLinkHooks.connected = &Connected;
    DebugLinkHooks.disconnected = &Disconnected;
}

// The thread goes first because it uses the server. Ids are dropped once no server can ask for new
// ones, and the hooks are cleared last so that they are still in place while the server is freed.
void DebugLink_Remove()
{
    Debug_StopThread();
    DestroyPingSocket();
    KillServer();
    DebugRefs_Clear();
    Debug_FreeGlobalNameMarks();
    Link.connected = Link.capturing = Link.quitRequested = false;
    Link.samples.clear();
    MemoryManager::Free(Link.capture);
    Link.capture = nullptr;
    Link.captureLength = 0;
    DebugLinkHooks.disconnected = nullptr;
    DebugLinkHooks.connected = nullptr;
    DebugLinkHooks.processPacket = nullptr;
}
