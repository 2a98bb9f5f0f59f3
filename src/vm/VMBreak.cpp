// The break instruction: the array-index check and breakpoints, with the
// breakpoint operations the core does not hold.
#include "VMHandlers.h"

#include "DebugControl.h"
#include "DebugLink.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "VMInstructions.h"
#include "ValueConvert.h"
#include "VMSupport.h"

namespace {

constexpr int32_t kArrayIndexCheck = 0xFFFF;
constexpr int32_t kArrayIndexLimit = 32000;

} // namespace

void VM_RemoveBreakpoint(uint32_t* address)
{
    for (VMBreakpoint& breakpoint : VMBreakpoints) {
        if (breakpoint.address == address && address)
            breakpoint = VMBreakpoint{0, nullptr, 0, 0};
    }
}

void VM_RestoreBreakpoints()
{
    const VMBreakWordFn watcher = VM_BreakWordWatcher();
    for (const VMBreakpoint& breakpoint : VMBreakpoints) {
        if (!breakpoint.address)
            continue;
        uint32_t held = 0;
        std::memcpy(&held, breakpoint.address, sizeof held);
        if (held == breakpoint.savedWord)
            continue;
        std::memcpy(breakpoint.address, &breakpoint.savedWord, sizeof breakpoint.savedWord);
        if (watcher)
            watcher(breakpoint.address);
    }
}

uint8_t* DoBreak(int32_t subOperation, uint32_t word, uint8_t* sp, const uint8_t* operand, VMRegisters* frame,
                 bool rewind)
{
    (void)word;
    (void)operand;
    if (subOperation == kArrayIndexCheck) {
        const int32_t index = VM_Load<int32_t>(sp);
        if (index < 0)
            RaiseVMError(frame, "Array index must be positive");
        else if (index >= kArrayIndexLimit)
            RaiseVMError(frame, "Array index must be < %d", kArrayIndexLimit);
        return sp;
    }
    if (subOperation != 0)
        return sp;
    // The instruction a breakpoint or a step stands in for is the one at the break's
    // own offset; bytes inside a break's operand are no instruction.
    if (rewind)
        frame->pc = frame->currentOffset;
    const uint32_t* address = frame->pc >= 0 && frame->pc + 4 <= frame->codeSize
                                  ? reinterpret_cast<const uint32_t*>(frame->codeBytes + frame->pc)
                                  : nullptr;
    bool takes = true;
    int32_t conditionSize = 0;
    const uint8_t* condition = Format2Game && address ? Debug_BreakpointCondition(address, &conditionSize) : nullptr;
    if (condition) {
        ScriptValue value;
        SetUnset(&value);
        // A condition that cannot be evaluated still breaks.
        takes = !Debug_EvaluateCondition(&value, condition, conditionSize) || ValueToReal(&value) > 0.5;
        if (IsReleasingKind(value.kind))
            FreeValuePayload(&value);
        VM_SetCurrentFrame(frame);
    }
    if (takes && DebugLinkSources.pauseProfiler)
        DebugLinkSources.pauseProfiler(true);
    VM_RestoreBreakpoints();
    if (takes && Debug_ServerRunning()) {
        Debug_WaitWhilePaused();
        // The pause loop served the debugger, which re-armed the table.
        VM_RestoreBreakpoints();
        VM_SetCurrentFrame(frame);
    }
    uint8_t* result = sp;
    if (frame->pc >= 0 && frame->pc + 4 <= frame->codeSize) {
        const uint32_t restored = VM_Load<uint32_t>(frame->codeBytes + frame->pc);
        // A word that is still a break (none was armed here) must not run itself again.
        if (VM_OpcodeByte(restored) != 0xFF) {
            frame->currentOffset = frame->pc;
            frame->pc += VM_InstructionLength(restored);
            if (frame->pc > frame->codeSize) {
                RaiseVMError(frame, "the instruction under a breakpoint in %s runs past its code", frame->codeName);
                return sp;
            }
            VM_SetCurrentFrame(frame);
            frame->cursor = frame->indexMap ? frame->indexMap[frame->currentOffset / 4] + 1 : 0;
            result = VM_SlotHandler(VM_SlotOf(restored))(restored, sp, frame->codeBytes + frame->currentOffset + 4,
                                                         frame);
            VM_SetCurrentFrame(frame);
        } else {
            // A break no breakpoint was armed at runs nothing: the run goes on after
            // the whole instruction, never back.
            frame->pc += VM_InstructionLength(restored);
            frame->cursor = frame->indexMap ? frame->indexMap[frame->currentOffset / 4] + 1 : 0;
        }
    }
    VM_RearmBreakpoints();
    return result;
}
