// Defaults for the hooks the shell replaces once it is up.
#include "RunnerHooks.h"

#include "GameHeader.h"
#include "Thread.h"

#include <cstdio>

// Holds the runner-wide flags and the replaceable callbacks, with a fallback for the time before a
// callback is installed. Setters publish the function pointers with release stores and callers
// fetch them with acquire loads, so another thread that sees a new callback also sees what was
// written before it was installed. Message pumping depends on the main-thread mark too: until
// MarkMainThread has run, ProcessMessages returns without pumping.
bool RunnerHeadless = false;
bool Format2Game = false;
bool InAWindow = false;
bool GameChangeRun = false;
bool NativeCallsDisabled = false;
bool DllCallsSuppressed = false;
bool RunnerDebugMode = false;
uint32_t RunnerDebugFlags = 0;
bool ScriptCallTrace = false;
std::atomic<bool> RunnerQuitRequested{false};
std::atomic<bool> RunnerQuitTaken{false};
bool RunnerGameEnding = false;

namespace {

void StderrMessageBox(const char* text, const char* caption)
{
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
}

std::atomic<MessagePumpFn> g_pump{nullptr};
// Starts with a real function, and the setter turns null back into it, so ShowMessageBox can call
// the loaded pointer without a test.
std::atomic<MessageBoxFn> g_messageBox{&StderrMessageBox};
int g_mainThreadSlot = -1;
std::atomic<FileAreaReadFn> g_readSave{nullptr};
std::atomic<FileAreaReadFn> g_readBundle{nullptr};

void* ReadThrough(const std::atomic<FileAreaReadFn>& reader, const char* name, int64_t* size)
{
    *size = 0;
    // Loaded once, so the null test and the call use the same pointer even if a setter runs in
    // between.
    FileAreaReadFn read = reader.load(std::memory_order_acquire);
    return read && name ? read(name, size) : nullptr;
}

} // namespace

void ProcessMessages()
{
    if (!IsMainThread())
        return;
    if (MessagePumpFn pump = g_pump.load(std::memory_order_acquire))
        pump();
}

void SetMessagePump(MessagePumpFn pump)
{
    g_pump.store(pump, std::memory_order_release);
}

void ShowMessageBox(const char* text, const char* caption)
{
    // After a quit no box waits for an answer: its text is not lost.
    if (RunnerHeadless || RunnerQuitRequested.load(std::memory_order_relaxed)) {
        StderrMessageBox(text, caption);
        return;
    }
    g_messageBox.load(std::memory_order_acquire)(text, caption);
}

void SetMessageBoxHandler(MessageBoxFn handler)
{
    g_messageBox.store(handler ? handler : &StderrMessageBox, std::memory_order_release);
}

void MessageBoxUTF8(const char* text)
{
    ShowMessageBox(text, GameHeader.displayName ? GameHeader.displayName : kDefaultDisplayName);
}

void MarkMainThread()
{
    // The slot is allocated once; a later call reuses it and marks the calling thread.
    if (g_mainThreadSlot < 0)
        g_mainThreadSlot = Thread::AllocTlsSlot();
    Thread::SetTlsValue(g_mainThreadSlot, reinterpret_cast<void*>(1));
}

bool IsMainThread()
{
    // The slot test comes first because -1 means that no slot exists to be read yet.
    return g_mainThreadSlot >= 0 && Thread::GetTlsValue(g_mainThreadSlot) != nullptr;
}

int MainThreadSlot()
{
    return g_mainThreadSlot;
}

void SetFileAreaReaders(FileAreaReadFn saveArea, FileAreaReadFn bundle)
{
    g_readSave.store(saveArea, std::memory_order_release);
    g_readBundle.store(bundle, std::memory_order_release);
}

void* FileArea_ReadSave(const char* name, int64_t* size)
{
    return ReadThrough(g_readSave, name, size);
}

void* FileArea_ReadBundle(const char* name, int64_t* size)
{
    return ReadThrough(g_readBundle, name, size);
}
