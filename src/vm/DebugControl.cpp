/*
 * Holds, steps and inspects the running game for an attached debugger. Debug_ControlCommand takes
 * the commands that change the run, Debug_ReadControlCommand those that answer with data, and
 * Debug_WriteBreakState describes a stopped game. Control and VMStep are the shared state, and
 * FrameTick.debuggerPaused is set together with Control.paused. Debug_WaitWhilePaused keeps the
 * main thread in a service loop until the game is resumed or a step begins; Debug_StepEnds then
 * decides where that step stops. Watches and breakpoint conditions arrive as compiled code, which
 * ReadExpressionBlock patches to this program's ids before Debug_EvaluateWatch runs it.
 */
#include "DebugControl.h"

#include "Buffer.h"
#include "CCode.h"
#include "CInstance.h"
#include "CodeFunction.h"
#include "CodeVariable.h"
#include "DebugRecords.h"
#include "GarbageCollector.h"
#include "DebugDsDump.h"
#include "DebugDumps.h"
#include "DebugLink.h"
#include "DebugMessages.h"
#include "DsSlots.h"
#include "InstanceList.h"
#include "MainLoop.h"
#include "MemoryManager.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "ScriptArguments.h"
#include "ScriptValue.h"
#include "Timing.h"
#include "VMBuffer.h"
#include "VMHandlers.h"
#include "VMInstructions.h"
#include "VMRun.h"
#include "VMSource.h"
#include "VMSupport.h"

#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

DebugControlSourceTable DebugControlSources;
// Debug_Step records here where a step began and Debug_StepEnds compares against it. Mode -1 means
// that no step is under way.
VMStepState VMStep;


namespace {

constexpr int32_t kCallRecordsPerFrame = 100;
// The length of the array handed to the renderState hook, which must not write past it.
constexpr int32_t kRenderWords = 38;
constexpr const char* kUnableToEvaluate = "Unable to evaluate";

struct ControlState {
    bool paused = false;
    bool restartRequested = false;
    bool breakpointsReceived = false;
    // The button's state at the last look, kept so that a held button picks only once.
    bool lastLeftDown = false;
    std::string pendingError;
    bool hasPendingError = false;
    // Condition blocks by the instruction word they guard.
    std::map<const uint32_t*, std::vector<uint8_t>> conditions;
    // Stands in as self and other for a watch while no code is running. Made by the first watch
    // and deleted by DebugControl_Reset.
    CInstance* watchInstance = nullptr;
};
ControlState Control;


void PauseProfiler(bool on)
{
    if (DebugLinkSources.pauseProfiler)
        DebugLinkSources.pauseProfiler(on);
}

// A length-prefixed text whose bytes end with their zero; "" (and the request
// failed) otherwise.
std::string ReadText(DebugRequest& in)
{
    char* text = Debug_ReadString(in);
    // Copied before the buffer is freed, so callers own nothing but the string.
    std::string out = text ? text : "";
    MemoryManager::Free(text);
    return out;
}

// Count bytes of the request into out; false when it cannot hold them.
bool TakeBytes(DebugRequest& in, uint32_t count, std::vector<uint8_t>& out)
{
    // The count is compared with what is left before out is resized, so a wrong count in a request
    // cannot ask for more memory than the request has bytes.
    if (count > in.Left()) {
        // Read to the end and once more, so that the request is marked short.
        std::vector<uint8_t> rest(static_cast<size_t>(in.Left()));
        if (!rest.empty())
            in.Take(rest.data(), static_cast<int64_t>(rest.size()));
        in.U32();
        return false;
    }
    out.resize(count);
    // A count of 0 succeeds without a read, as an empty vector may have no data pointer to give.
    return count == 0 || in.Take(out.data(), count);
}

// A compiled expression block, patched into code of its own.
struct ExpressionBlock {
    std::string name;
    std::vector<uint8_t> code;
    // The interpreter is given a pointer to this vector, so the block has to outlive the run.
    std::vector<std::string> strings;
};

// Replaces only the bits in mask: word 0xA0000000 with mask 0x0FFFFFFF and bits 5 becomes
// 0xA0000005. An offset that is negative, not a multiple of 4, or too near the end answers false
// and leaves the code as it was.
bool PatchWord(std::vector<uint8_t>& code, int64_t at, uint32_t mask, uint32_t bits)
{
    if (at < 0 || at % 4 != 0 || at + 4 > static_cast<int64_t>(code.size()))
        return false;
    uint32_t word;
    std::memcpy(&word, code.data() + at, 4);
    word = (word & ~mask) | (bits & mask);
    std::memcpy(code.data() + at, &word, 4);
    return true;
}

// False when the block runs short, an offset lies outside its code or off a
// word, or a name does not resolve. A refused block is still read to its end, so
// that the blocks after it in a request keep their place.
bool ReadExpressionBlock(DebugRequest& in, ExpressionBlock& block)
{
    bool ok = true;
    block.name = ReadText(in);
    if (!TakeBytes(in, in.U32(), block.code))
        return false;
    // From here on a bad value only clears ok while the reading continues. Once ok is false the
    // short-circuit tests below skip further patches.
    ok = block.code.size() % 4 == 0;

    const uint32_t variables = in.U32();
    for (uint32_t i = 0; i < variables && !in.Failed(); ++i) {
        const std::string name = ReadText(in);
        const uint32_t m = in.U32();
        // Each use is a kind and an offset, 8 bytes together. The product is taken in 64 bits, so
        // a huge m cannot wrap round to a small size.
        if (in.Failed() || static_cast<int64_t>(m) * 8 > in.Left())
            return false;
        for (uint32_t k = 0; k < m; ++k) {
            const int32_t variableKind = static_cast<int32_t>(in.U32());
            const int64_t offset = in.U32();
            // Looked up for each use and not once for each name, because the kind can differ
            // between uses.
            const int32_t slot = Code_Variable_FindForDebugger(name.c_str(), variableKind);
            // The offset names the word before the operand, hence the added 4: offset 8 patches
            // bytes 12 to 15. The mask keeps the operand's top four bits.
            ok = ok && slot >= 0 && PatchWord(block.code, 4 + offset, 0x0FFFFFFFu, static_cast<uint32_t>(slot));
        }
    }
    const uint32_t functions = in.U32();
    for (uint32_t i = 0; i < functions && !in.Failed(); ++i) {
        const std::string name = ReadText(in);
        const uint32_t m = in.U32();
        if (in.Failed() || static_cast<int64_t>(m) * 4 > in.Left())
            return false;
        int32_t id = -1;
        // One lookup serves all uses of the name. If it fails, ok is false and the -1 in id is
        // never written into the code.
        ok = ok && Code_Function_Find(name.c_str(), &id);
        for (uint32_t k = 0; k < m; ++k) {
            const int64_t offset = in.U32();
            ok = ok && PatchWord(block.code, 4 + offset, 0xFFFFFFFFu, static_cast<uint32_t>(id));
        }
    }
    const uint32_t strings = in.U32();
    if (in.Failed() || static_cast<int64_t>(strings) * 4 > in.Left())
        return false;
    for (uint32_t i = 0; i < strings && !in.Failed(); ++i)
        block.strings.push_back(ReadText(in));
    const uint32_t patches = in.U32();
    if (in.Failed() || static_cast<int64_t>(patches) * 4 > in.Left())
        return false;
    for (uint32_t k = 0; k < patches; ++k) {
        // Unlike the offsets above, this one names the operand itself, so the word to rewrite lies
        // 4 bytes before it: offset 12 rewrites bytes 8 to 11 and leaves the operand as sent.
        const int64_t offset = in.U32();
        // The push word before the offset and its operand at it, both inside the code.
        ok = ok && offset >= 4 && offset + 4 <= static_cast<int64_t>(block.code.size()) &&
             PatchWord(block.code, offset - 4, 0xFFFFFFFFu, 0xC0070000u);
    }
    return ok && !in.Failed();
}

void SetUnable(ScriptValue* out)
{
    // out may already hold a result, whose payload has to be released before the text replaces it.
    if (IsReleasingKind(out->kind))
        FreeValuePayload(out);
    MakeStringValue(out, kUnableToEvaluate);
}

// Evaluates a read block; a refused block answers "Unable to evaluate".
void EvaluateBlock(DebugRequest& in, ScriptValue* out)
{
    ExpressionBlock block;
    if (!ReadExpressionBlock(in, block) || block.code.empty()) {
        SetUnable(out);
        return;
    }
    auto* buffer = new VMBuffer();
    buffer->size = static_cast<int32_t>(block.code.size());
    buffer->code = static_cast<uint8_t*>(MEM_ALLOC(block.code.size() + 4));
    std::memcpy(buffer->code, block.code.data(), block.code.size());
    // The strings are lent for this one run and withdrawn before block goes out of scope;
    // otherwise the interpreter would keep a pointer to a dead vector.
    VM_SetDebuggerStrings(&block.strings);
    Debug_EvaluateWatch(block.name.c_str(), buffer, out);
    VM_SetDebuggerStrings(nullptr);
    delete buffer;
}

// Counts each run on the frame chain as one, plus the script calls nested inside it: a run with
// callDepth 2 above one with callDepth 0 gives 3 + 1 = 4. Stepping compares these sums to tell a
// call from a return.
int32_t FrameDepth(const VMRegisters* frame)
{
    int32_t depth = 0;
    for (const VMFrame* at = frame; at; at = at->previous)
        depth += 1 + at->callDepth;
    return depth;
}

int32_t LineOf(const VMRegisters* frame)
{
    return VM_SourceLineNumber(VM_FindLineEntry(frame->lineTable, frame->currentOffset), frame->sourceText, nullptr);
}

uint32_t InstanceId(const CInstance* instance) { return instance ? static_cast<uint32_t>(instance->id) : 0u; }

} // namespace

bool Debug_IsPaused()
{
    return Control.paused;
}

void Debug_SetPaused(bool paused)
{
    PauseProfiler(paused);
    Control.paused = paused;
    FrameTick.debuggerPaused = paused;
    VMStep.line = -1;
    VMStep.source = nullptr;
    // Only resuming brings the game forward; pausing leaves the debugger's window where it is.
    if (!paused && DebugControlSources.bringToFront)
        DebugControlSources.bringToFront();
}

// Has the same effect as Debug_SetPaused(true).
void Debug_Pause()
{
    PauseProfiler(true);
    Control.paused = true;
    FrameTick.debuggerPaused = true;
    VMStep.line = -1;
    VMStep.source = nullptr;
}

// Notes where the step starts, then lets the game go. The pause is cleared directly because
// Debug_SetPaused would wipe the line and source just recorded.
void Debug_Step(int32_t mode)
{
    const VMRegisters* frame = VM_CurrentFrame();
    if (frame) {
        VMStep.line = LineOf(frame);
        VMStep.source = frame->sourceText;
        VMStep.depth = FrameDepth(frame);
    } else {
        // With no code running there is no starting line. The null source differs from every real
        // one, so a mode 0 step ends at the first line reached that has source text.
        VMStep.line = -1;
        VMStep.source = nullptr;
        VMStep.depth = 0;
    }
    VMStep.mode = mode;
    Control.paused = false;
    FrameTick.debuggerPaused = false;
}

bool Debug_StepEnds(const VMRegisters* frame)
{
    // Code without source text never ends a step, since there would be no line to show.
    if (VMStep.mode == -1 || !frame->sourceText || !*frame->sourceText)
        return false;
    const int32_t line = LineOf(frame);
    // Sources are compared by pointer, not by content.
    const bool otherSource = frame->sourceText != VMStep.source;
    if (!otherSource && line == VMStep.line)
        return false;
    const int32_t depth = FrameDepth(frame);
    // With a step begun at depth 3, a new line in a called function at depth 4 ends mode 0 only. A
    // new line back at depth 3 or less ends mode 1 too, while mode 2 also waits for a different
    // source, so it runs on to the caller.
    switch (VMStep.mode) {
    case 0:
        return true;
    case 1:
        return depth <= VMStep.depth;
    case 2:
        return depth <= VMStep.depth && otherSource;
    default:
        return false;
    }
}

// Answers 1 when the wait ended with a step, and 0 when the game was resumed, a quit was requested
// or the caller is not on the main thread.
int32_t Debug_WaitWhilePaused()
{
    // The window and the server belong to the main thread.
    if (!IsMainThread())
        return 0;
    VMStep.breakRequest = false;
    Control.paused = true;
    FrameTick.debuggerPaused = true;
    while (Control.paused && !(DebugControlSources.quitRequested && DebugControlSources.quitRequested())) {
        ProcessMessages();
        // Picks under the mouse, notes the service time and serves the debugger.
        Debug_Update();
        // With the server gone no resume command can arrive, so the pause is lifted here;
        // otherwise the loop would wait for good.
        if (!Debug_ServerRunning())
            Debug_SetPaused(false);
        // Debug_Step, called while the debugger is served above, has set a mode: the game runs on
        // to the end of that step.
        if (VMStep.mode != -1)
            return 1;
        // A millisecond's rest each round keeps the paused game from using a whole processor core.
        usleep(1000);
    }
    return 0;
}

void Debug_PickInstanceUnderMouse()
{
    if (!DebugControlSources.leftButton)
        return;
    int32_t x = 0;
    int32_t y = 0;
    const bool down = DebugControlSources.leftButton(&x, &y);
    const bool changed = down != Control.lastLeftDown;
    // Stored before the early return, so a release is noted too and the next press counts as a
    // change.
    Control.lastLeftDown = down;
    if (!changed || !down || !CurrentRoomInstances)
        return;
    // Cleared first, so a click on an empty spot deselects.
    Debug_SetSelectedInstance(-1);
    // Without a conversion hook the window position is used as the room position.
    int32_t rx = x;
    int32_t ry = y;
    if (DebugControlSources.mouseToRoom)
        DebugControlSources.mouseToRoom(static_cast<float>(x), static_cast<float>(y), &rx, &ry);
    // The first hit in the order of the active list wins, even where several instances overlap.
    for (CInstance* instance = CurrentRoomInstances->active.first; instance; instance = instance->next) {
        if (instance->IsMarked() || instance->IsDeactivated())
            continue;
        if (instance->Collision_Point(static_cast<float>(rx), static_cast<float>(ry), true)) {
            Debug_SetSelectedInstance(instance->id);
            return;
        }
    }
}

// The breakpoints are restored while the table still lists them, and only then is it emptied. The
// conditions go too, as they are keyed by the same instruction words.
void Debug_ClearBreakpoints()
{
    VM_RestoreBreakpoints();
    VM_ClearBreakpoints();
    Control.conditions.clear();
}

VMBreakpoint* VM_FindBreakpoint(const uint32_t* address)
{
    for (VMBreakpoint& breakpoint : VMBreakpoints) {
        // Entries without an address are passed over, so looking up null finds nothing.
        if (breakpoint.address && breakpoint.address == address)
            return &breakpoint;
    }
    return nullptr;
}

// Answers null, with size untouched, when the breakpoint has no condition. The pointer leads into
// Control.conditions and holds only until that entry is replaced or erased.
const uint8_t* Debug_BreakpointCondition(const uint32_t* address, int32_t* size)
{
    const auto found = Control.conditions.find(address);
    if (found == Control.conditions.end() || found->second.empty())
        return nullptr;
    *size = static_cast<int32_t>(found->second.size());
    return found->second.data();
}

void Debug_RestartGame()
{
    // Tells Debug_RearmAfterRestart that the breakpoints were lifted here and have to be set
    // again.
    Control.restartRequested = true;
    VM_RestoreBreakpoints();
    PendingRoomChange = kRoomChangeRestart;
    Debug_QueueMessage(2, "Game restarted");
    // A paused game sits in the wait loop and would not get to the room change, so it is resumed.
    if (Control.paused)
        Debug_SetPaused(false);
}

void Debug_RearmAfterRestart()
{
    if (!Debug_ServerRunning() || !Control.restartRequested)
        return;
    // Cleared before rearming, so each restart rearms once.
    Control.restartRequested = false;
    VM_RearmBreakpoints();
}

void Debug_EvaluateWatch(const char* name, VMBuffer* unit, ScriptValue* out)
{
    if (!Control.watchInstance)
        Control.watchInstance = new CInstance(0.0f, 0.0f, 0, -1, false);
    if (IsReleasingKind(out->kind))
        FreeValuePayload(out);
    SetUnset(out);
    const int32_t savedMode = VMStep.mode;
    // Switches stepping off for the run; otherwise a line inside the watch could end the step the
    // user has under way.
    VMStep.mode = -1;
    bool raised = false;
    // The watch runs on its own: an exception it throws never reaches the game's
    // handlers, and whatever it leaves pending goes with it.
    JSExceptionState gameException = JSException;
    JSException = JSExceptionState{};
    {
        ErrorCatchScope caught;
        const bool shown = ErrorState.errorsShown;
        ErrorState.errorsShown = false;
        // A watch sees self, other and the locals of the code that is stopped, so names mean what
        // they mean at the break.
        VMRegisters* current = VM_CurrentFrame();
        CCode code(-1, 0);
        code.name = name && *name ? name : "watch";
        code.bytecode = unit;
        CInstance* self = current ? current->self : Control.watchInstance;
        CInstance* other = current ? current->other : Control.watchInstance;
        // The interpreter starts the watch with no frame beneath it. The stopped frame is put back
        // right after the run, before anything else can ask for it.
        VM_SetCurrentFrame(nullptr);
        VM_Execute(&code, self, other, out, current ? current->locals : nullptr, 0, nullptr, 0, nullptr);
        // The unit still belongs to the caller, which deletes it, so code lets go of it before its
        // own end.
        code.bytecode = nullptr;
        VM_SetCurrentFrame(current);
        raised = caught.Raised() || JSException.pending;
        ErrorState.errorsShown = shown;
        // A unit the interpreter refused never ran: nothing to show either.
        if (!raised && unit->refused)
            raised = true;
    }
    // Clears what the watch left before the game's own exception is put back; in the other order
    // the game's would be lost.
    JS_ClearException();
    JSException = gameException;
    VMStep.mode = savedMode;
    if (raised)
        SetUnable(out);
}

// The answer tells whether the expression could be evaluated, not whether it holds; the caller
// judges that from out. The bytes have the same layout as a watch's block.
bool Debug_EvaluateCondition(ScriptValue* out, const uint8_t* bytes, int64_t size)
{
    DebugRequest in(bytes, size);
    EvaluateBlock(in, out);
    const char* text = ValueStringText(out);
    return !(text && std::strcmp(text, kUnableToEvaluate) == 0);
}

// The text is kept for the length of the wait, so a break state written in that time can carry it.
// It is dropped afterwards, even if no reply took it.
void Debug_ErrorBreak(const char* text)
{
    Control.pendingError = text ? text : "";
    Control.hasPendingError = true;
    Debug_WaitWhilePaused();
    Control.hasPendingError = false;
    Control.pendingError.clear();
}

// Hands the error over once: a second reply in the same pause gets an empty text. The string is
// written either way, so the reply keeps its layout.
void Debug_WritePendingError(Buffer_Standard* reply)
{
    WriteLengthPrefixedString(reply, Control.hasPendingError ? Control.pendingError.c_str() : "");
    Control.hasPendingError = false;
    Control.pendingError.clear();
}

// The six counts carry no labels, so the reader knows them only by this order.
void Debug_WriteDsCounts(Buffer_Standard* reply)
{
    DebugWrite_U32(reply, static_cast<uint32_t>(DsLists.count));
    DebugWrite_U32(reply, static_cast<uint32_t>(DsStacks.count));
    DebugWrite_U32(reply, static_cast<uint32_t>(DsMaps.count));
    DebugWrite_U32(reply, static_cast<uint32_t>(DsQueues.count));
    DebugWrite_U32(reply, static_cast<uint32_t>(DsPriorities.count));
    DebugWrite_U32(reply, static_cast<uint32_t>(DsGrids.count));
}

void Debug_WriteRenderState(Buffer_Standard* reply, bool wanted)
{
    if (!wanted) {
        DebugWrite_U32(reply, 0);
        return;
    }
    // Starts as zeros, so without a hook the debugger still gets a full block of 38 words, 152
    // bytes.
    uint32_t words[kRenderWords] = {};
    if (DebugControlSources.renderState)
        DebugControlSources.renderState(words);
    DebugWrite_U32(reply, kRenderWords);
    DebugWrite_Bytes(reply, words, static_cast<int64_t>(sizeof words));
}

void DebugControl_Reset()
{
    Control.paused = false;
    FrameTick.debuggerPaused = false;
    Control.restartRequested = false;
    Control.breakpointsReceived = false;
    Control.lastLeftDown = false;
    Control.pendingError.clear();
    Control.hasPendingError = false;
    Control.conditions.clear();
    delete Control.watchInstance;
    Control.watchInstance = nullptr;
    VMStep = VMStepState{};
}

// Applies changes and does not replace the whole set: breakpoints the request does not name stay
// as they are.
void Debug_SetBreakpoints(const uint8_t* request, int64_t size)
{
    // The list begins after a 16-byte header, which size includes, so size must be at least 16.
    DebugRequest in(request + 16, size - 16);
    const uint32_t n = in.U32();
    Control.breakpointsReceived = true;
    for (uint32_t i = 0; i < n && !in.Failed(); ++i) {
        const uint64_t address = in.U64();
        const uint32_t enabled = in.U32();
        std::vector<uint8_t> condition;
        // An entry is an 8-byte address and a 4-byte switch; in this format a condition follows,
        // as a 4-byte length and its bytes. Reading it under the wrong format would shift every
        // later entry.
        if (Format2Game) {
            if (!TakeBytes(in, in.U32(), condition))
                break;
        }
        if (in.Failed())
            break;
        // An address that leads to no instruction is skipped after its entry has been read, so the
        // entries behind it still apply.
        uint32_t* word = Debug_CodeWord(address);
        if (!word)
            continue;
        if (enabled) {
            VM_AddBreakpoint(word, static_cast<int32_t>(condition.size()), 0);
            // The lookup shows whether the breakpoint was really added; a condition is kept only
            // for one that exists.
            if (VM_FindBreakpoint(word)) {
                // Sending a breakpoint again without a condition removes the one it had.
                if (condition.empty())
                    Control.conditions.erase(word);
                else
                    Control.conditions[word] = std::move(condition);
            }
        } else {
            VM_RemoveBreakpoint(word);
            Control.conditions.erase(word);
        }
    }
}

uint32_t* Debug_CodeWord(uint64_t address)
{
    int32_t offset = 0;
    CCode* unit = Debug_FindCode(address, &offset);
    VMBuffer* buffer = unit ? unit->bytecode : nullptr;
    // The whole word has to lie inside the code: with size 16, offset 12 is the last one accepted,
    // while 14 and 16 are refused.
    if (!buffer || !buffer->code || offset < 0 || offset % 4 != 0 || offset + 4 > buffer->size)
        return nullptr;
    // The handler list is built first because the test for an instruction start relies on it. An
    // offset on an operand word is refused, as no instruction begins there.
    if (!VMBuffer_BuildHandlerList(buffer, unit->name ? unit->name : "<unknown>", unit->startOffset) ||
        !VMBuffer_IsInstructionStart(buffer, offset))
        return nullptr;
    return reinterpret_cast<uint32_t*>(buffer->code + offset);
}

void Debug_ControlCommand(uint32_t command, const uint8_t* packet, int64_t size)
{
    switch (command) {
    case 3:
        Debug_Pause();
        break;
    case 4:
        Debug_SetPaused(false);
        break;
    case 6: {
        int32_t mode = -1;
        // The mode sits in bytes 16 to 19. A shorter packet leaves it at -1, which the test below
        // turns away.
        if (size >= 20)
            std::memcpy(&mode, packet + 16, 4);
        // Only the three step modes: another would leave the game paused for good.
        if (mode >= 0 && mode <= 2)
            Debug_Step(mode);
        break;
    }
    case 9:
        Debug_SetBreakpoints(packet, size);
        break;
    case 14:
        Debug_RestartGame();
        break;
    default:
        break;
    }
}

void Debug_ReadWatches(Buffer_Standard* reply, DebugRequest& in)
{
    // Every watch holds at least its id, a name and a code size.
    const int32_t n = in.Count(12);
    // The count goes out before the watches are evaluated, so each must produce an entry; one that
    // fails sends the "Unable to evaluate" text as its value.
    DebugWrite_U32(reply, static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t id = in.U32();
        ScriptValue value;
        SetUnset(&value);
        EvaluateBlock(in, &value);
        DebugWrite_U32(reply, id);
        Debug_WriteValue(&value, reply);
        if (IsReleasingKind(value.kind))
            FreeValuePayload(&value);
    }
}

void Debug_ReadControlCommand(uint32_t command, Buffer_Standard* reply, DebugRequest& request)
{
    switch (command) {
    case 10:
        Debug_ReadWatches(reply, request);
        break;
    case 13:
        Debug_ReadDsPages(reply, request);
        break;
    case 17:
        Debug_ReadDsSet(reply, request);
        break;
    default:
        break;
    }
}

namespace {

// Searches the code list for the unit that owns the buffer. Units with a negative index are passed
// over, and 0 stands for code that has no address to give.
uint64_t CodeAddressOf(const VMBuffer* buffer)
{
    if (!buffer)
        return 0;
    for (CCode* unit = CodeList_Head(); unit; unit = unit->next) {
        if (unit->bytecode == buffer && unit->index >= 0)
            return Debug_CodeAddress(unit, 0);
    }
    return 0;
}

void WriteSelfInstance(Buffer_Standard* reply, CInstance* self, bool wanted)
{
    // Other kinds of object can be self as well; they are reported as absent, with a 0 in place of
    // the 1 and the instance.
    if (!wanted || !self || self->kind != OBJECT_KIND_INSTANCE) {
        DebugWrite_U32(reply, 0);
        return;
    }
    DebugWrite_U32(reply, 1);
    Debug_WriteInstance(reply, self);
}

void WriteArguments(Buffer_Standard* reply, const ScriptValue* values, int32_t count)
{
    DebugWrite_U32(reply, static_cast<uint32_t>(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i)
        Debug_WriteValue(&values[i], reply);
}

// Frames and call records share this layout, so both can go into one list.
void WriteEntry(Buffer_Standard* reply, const VMBuffer* buffer, int32_t pc, const CInstance* self,
                const CInstance* other, const ScriptValue* arguments, int32_t count, QZObjectBase* locals)
{
    DebugWrite_U64(reply, CodeAddressOf(buffer));
    DebugWrite_U32(reply, static_cast<uint32_t>(pc));
    DebugWrite_U32(reply, InstanceId(self));
    DebugWrite_U32(reply, InstanceId(other));
    WriteArguments(reply, arguments, arguments ? count : 0);
    Debug_WriteLocals(reply, locals, true);
}

// The call records of one run, newest first, at most 100, up to its bottom record.
void WriteCallRecords(Buffer_Standard* reply, const VMRegisters* frame, DebugCountedList& list)
{
    if (!frame->stackBase || !frame->stackBlock)
        return;
    // Records store distances back from the end of the stack block, not pointers: in a block of
    // 4096 bytes a distance of 96 means offset 4000.
    const uint8_t* end = frame->stackBlock + frame->blockSize;
    const uint8_t* at = frame->stackBase;
    const int32_t limit = frame->levels < kCallRecordsPerFrame ? frame->levels : kCallRecordsPerFrame;
    for (int32_t i = 0; i < limit && at; ++i) {
        const VMCallRecord record = VM_Load<VMCallRecord>(at);
        if (!record.buffer)
            break;
        const auto* arguments = reinterpret_cast<const ScriptValue*>(end - record.argumentsDistance);
        WriteEntry(reply, record.buffer, static_cast<int32_t>(record.pc), record.self, record.other, arguments,
                   static_cast<int32_t>(record.argumentCount), record.locals);
        list.Add();
        // A negative distance marks the bottom record, which has been written by now.
        if (record.stackBaseDistance < 0)
            break;
        at = end - record.stackBaseDistance;
    }
}

} // namespace

void Debug_WriteCallStack(Buffer_Standard* reply, const VMRegisters* frame, bool wanted)
{
    if (!wanted) {
        DebugWrite_Absent(reply);
        return;
    }
    // The arguments of the code now running go ahead of the list, because the top frame gets no
    // entry of its own.
    const VM_ArgumentState current = ScriptArguments_Current();
    WriteArguments(reply, current.values, current.values ? current.count : 0);
    DebugCountedList list(reply);
    for (const VMRegisters* at = frame; at; at = static_cast<const VMRegisters*>(at->previous)) {
        // Debug_WriteBreakState has already written the top frame's position, instances and
        // locals, so only its call records are listed here.
        if (at != frame) {
            WriteEntry(reply, at->buffer, at->pc, at->self, at->other, at->arguments, at->argumentCount,
                       at->locals);
            list.Add();
        }
        WriteCallRecords(reply, at, list);
    }
    // The number of entries is known only after the walk, so the list is closed last.
    list.Finish();
}

// The short form of Debug_WriteBreakState, without frame, output or error. The flag bits mean the
// same in both: 8 for globals, 1 for room instances.
void Debug_WriteRunState(Buffer_Standard* reply, int32_t flags)
{
    Debug_WriteGlobals(reply, (flags & 8) != 0);
    Debug_WriteDsCounts(reply);
    Debug_WriteRoomInstances(reply, (flags & 1) != 0);
}

void Debug_WriteBreakState(Buffer_Standard* reply, int32_t flags)
{
    const VMRegisters* frame = VM_CurrentFrame();
    if (!frame) {
        // All ones in place of a code address says that no code is running. The frame's fields are
        // then left out, and the reply goes on with the globals.
        DebugWrite_U64(reply, ~0ull);
    } else {
        DebugWrite_U64(reply, CodeAddressOf(frame->buffer));
        DebugWrite_U32(reply, static_cast<uint32_t>(frame->pc));
        // With the collector on, self and other are written as object values; otherwise as plain
        // ids, 0 for none.
        if (GC_IsEnabled()) {
            for (CInstance* instance : {frame->self, frame->other}) {
                ScriptValue object{};
                object.kind = VALUE_OBJECT;
                object.obj = instance;
                Debug_WriteValue(&object, reply);
            }
        } else {
            DebugWrite_U32(reply, InstanceId(frame->self));
            DebugWrite_U32(reply, InstanceId(frame->other));
        }
        Debug_WriteLocals(reply, frame->locals, (flags & 16) != 0);
        WriteSelfInstance(reply, frame->self, (flags & 32) != 0);
        Debug_WriteCallStack(reply, frame, (flags & 64) != 0);
    }
    // From here the parts are written with or without a frame. Their order is the reply's layout,
    // and unwanted parts are still called with false so that they can mark themselves absent.
    Debug_WriteGlobals(reply, (flags & 8) != 0);
    Debug_WriteCapturedOutput(reply);
    Debug_WriteDsCounts(reply);
    Debug_WriteRoomInstances(reply, (flags & 1) != 0);
    Debug_WriteRenderState(reply, (flags & 2) != 0);
    Debug_WriteSurfaceList(reply, (flags & 4) != 0);
    Debug_WritePendingError(reply);
}
