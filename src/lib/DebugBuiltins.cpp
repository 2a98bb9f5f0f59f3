// Debug output: show_debug_message, the frame-rate overlay switch, debug_event's
// commands and counts, and the compiled code's call stack.
#include "MiscBuiltins.h"

#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "Console.h"
#include "DebugMessages.h"
#include "GameHeader.h"
#include "GarbageCollector.h"
#include "LibBuiltins.h"
#include "MemoryManager.h"
#include "MiscHooks.h"
#include "RefArray.h"
#include "ResourceRegistries.h"
#include "RunnerHooks.h"
#include "StackTrace.h"
#include "ValueString.h"

#include <cstdio>
#include <cstring>

// Sends script debug output to the console and, when the debugger accepts messages, to its queue
// as well. ShowDebugMessage turns a value of any kind into text, prints it in pieces and queues
// it. debug_event logs its text, runs the first command in the table that matches, and queues the
// text whether or not one did. Several commands only set fields of DebugSwitches, the state shared
// with other code. The call-stack function is separate and builds an array from the linked stack
// frames.
DebugSwitchState DebugSwitches;

namespace {

constexpr size_t kPieceSize = 1023;
constexpr size_t kWholeLimit = 1024;
constexpr size_t kRenderStart = 256;
constexpr int32_t kDebuggerTextMessage = 1;

bool DebuggerTakesMessages()
{
    // Gates only the queue: console output and debug_event commands go ahead regardless.
    return Format2Game && !GameHeader.debuggerDisabled;
}

void WriteInPieces(const char* text)
{
    const size_t length = std::strlen(text);
    if (length <= kWholeLimit) {
        OutputConsole->Output("%s\n", text);
        return;
    }
    // Subtracting 1 keeps the tail from being empty: 2046 characters make one piece of 1023 and a
    // tail of 1023, and 1025 make one piece and a tail of 2. Only the tail ends with a newline, so
    // the pieces read as one line.
    const size_t pieces = (length - 1) / kPieceSize;
    for (size_t i = 0; i < pieces; ++i)
        OutputConsole->Output("%.*s", static_cast<int>(kPieceSize), text + i * kPieceSize);
    OutputConsole->Output("%s\n", text + pieces * kPieceSize);
}

int32_t Count(int32_t (*count)())
{
    // A service whose hook is not set is reported as 0.
    return count ? count() : 0;
}

void WriteResourceCounts()
{
    // Sprites, paths, fonts, rooms and timelines come from this one snapshot; the other counts are
    // fetched through service hooks as each line is written.
    const ResourceCounts resources = Resources_CountUsed();
    const MiscServiceTable& s = MiscServices;
    tagIConsole* out = DebugConsole;
    out->Output("Resource Counts\n");
    out->Output("DS Lists: %d\n", Count(s.dsLists));
    out->Output("DS Maps: %d\n", Count(s.dsMaps));
    out->Output("DS Queues: %d\n", Count(s.dsQueues));
    out->Output("DS Grids: %d\n", Count(s.dsGrids));
    out->Output("DS Priority: %d\n", Count(s.dsPriorities));
    out->Output("DS Stacks: %d\n", Count(s.dsStacks));
    out->Output("MP Grids: %d\n", Count(s.motionGrids));
    out->Output("Instances: %d\n", Count(s.roomInstances));
    out->Output("Sprites: %d\n", resources.sprites);
    out->Output("Surfaces: %d\n", Count(s.surfaces));
    out->Output("Paths: %d\n", resources.paths);
    out->Output("Buffers: %d\n", Count(s.buffers));
    out->Output("Fonts: %d\n", resources.fonts);
    out->Output("Rooms: %d\n", resources.rooms);
    out->Output("Timelines: %d\n", resources.timeLines);
    out->Output("Audio Emitters: %d\n", Count(s.audioEmitters));
    out->Output("Particle Systems: %d\n", Count(s.particleSystems));
    out->Output("Particle Types: %d\n", Count(s.particleTypes));
    out->Output("Particle Emitters: %d\n", Count(s.particleEmitters));
}

// Each command compares only its own first characters; the first match wins.
struct DebugCommand {
    const char* name;
    // How many leading characters must match, case included. Text after them is ignored, so
    // "DumpMe" is enough for DumpMemory.
    size_t compared;
    void (*run)();
};

// No two rows can match the same text at present, so their order is free. A new name that begins
// with another row's compared characters has to stand before that row, or it is not reached.
// MultithreadGCOff compares 15 of its 16 characters, which still tells "Of" from "On".
const DebugCommand kDebugCommands[] = {
    {"DumpMemory", 6, [] { MemoryManager::DumpTotal(); }},
    {"VMTraceOn", 9, [] { DebugSwitches.vmTrace = true; }},
    {"VMTraceOff", 10, [] { DebugSwitches.vmTrace = false; }},
    {"VMBadRefsIgnore", 15, [] { DebugSwitches.badReferencesIgnored = true; }},
    {"VMBadRefsCrash", 14, [] { DebugSwitches.badReferencesIgnored = false; }},
    {"MultithreadGCOn", 15, [] { GC_SetConfiguredThreaded(true); }},
    {"MultithreadGCOff", 15, [] { GC_SetConfiguredThreaded(false); }},
    {"OutputDebugOn", 13, [] { Console_SetDebuggerOutput(true); }},
    {"OutputDebugOff", 14, [] { Console_SetDebuggerOutput(false); }},
    {"BreakOnError", 12, [] { DebugSwitches.breakOnError = true; }},
    {"ResourceCounts", 14, WriteResourceCounts},
};

void F_ShowDebugMessage(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ShowDebugMessage(&args[0]);
}

void F_ShowDebugOverlay(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    // Only the frame-rate bit changes; the other debug flags keep their values.
    if (ArgAsBool(args, 0))
        RunnerDebugFlags |= kOverlayFrameRate;
    else
        RunnerDebugFlags &= ~kOverlayFrameRate;
}

void F_DebugEvent(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const char* text = ArgAsString(args, 0);
    // The script's text is passed as an argument, not as the format, so percent signs in it are
    // not interpreted.
    MemoryLog_Event("%s", text);
    for (const DebugCommand& command : kDebugCommands) {
        // strncmp stops at the end of a shorter text, which then counts as a mismatch.
        if (std::strncmp(text, command.name, command.compared) == 0) {
            command.run();
            break;
        }
    }
    if (DebuggerTakesMessages())
        Debug_QueueMessage(kDebuggerTextMessage, "%s", text);
}

void F_DebugGetCallstack(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    result->kind = VALUE_ARRAY;
    result->flags = 0;
    result->arr = CreateRefArray(result);
    int32_t i = 0;
    // Runs from the head frame back through its callers, so the current frame comes first in the
    // array.
    for (const StackTraceFrame* frame = StackTrace_Head(); frame; frame = frame->previous) {
        const char* name = frame->name ? frame->name : "";
        char text[kBuiltinNameCapacity * 4];
        // A negative line means there is no position to show, so only the name is written. Other
        // lines are stored from 0 and shown from 1: 11 becomes ":12".
        if (frame->line < 0)
            std::snprintf(text, sizeof text, "%s", name);
        else
            std::snprintf(text, sizeof text, "%s:%lld", name, static_cast<long long>(frame->line) + 1);
        ScriptValue entry;
        MakeStringValue(&entry, text);
        ArraySetValue(result, &entry, i++);
        FreeValuePayload(&entry);
    }
    // The list ends with the number 0, so even the top level answers [0].
    ScriptValue end;
    SetReal(&end, 0.0);
    // i now equals the number of frames, so the 0 lands just behind the last one.
    ArraySetValue(result, &end, i);
}

const BuiltinTableRow kDebugRows[] = {
    {"show_debug_message", F_ShowDebugMessage, 1},
    {"show_debug_overlay", F_ShowDebugOverlay, 1},
    {"debug_event", F_DebugEvent, 1},
    {"debug_get_callstack", F_DebugGetCallstack, 0},
};

} // namespace

void ShowDebugMessage(const ScriptValue* value)
{
    char* rendered = nullptr;
    const char* text = "";
    // A string's own characters are used in place; other kinds are rendered into a buffer that
    // this function has to free.
    if (ValueKindOf(value) == VALUE_STRING) {
        text = value->str && value->str->text ? value->str->text : "";
    } else {
        ValueToTextBuffer(value, kRenderStart, &rendered);
        text = rendered ? rendered : "";
    }
    WriteInPieces(text);
    if (DebuggerTakesMessages())
        Debug_QueueMessage(kDebuggerTextMessage, "%s", text);
    // Has to come last, since text may point into this buffer until the message is printed and
    // queued.
    MEM_FREE(rendered);
}

void RegisterDebugBuiltins()
{
    RegisterBuiltinTable(kDebugRows);
}
