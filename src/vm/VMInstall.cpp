// The interpreter's place in the program: the code table runs bytecode through
// it, the script runtime calls script functions through it, and error reports
// name the bytecode it is running.
#include "VMInstall.h"

#include "CCode.h"
#include "InterfaceHooks.h"
#include "JSFunction.h"
#include "RuntimeError.h"
#include "ScriptArguments.h"
#include "VMInstructions.h"
#include "VMRun.h"
#include "VMSource.h"
#include "VMSupport.h"

namespace {

const char* RunningCodeName()
{
    const VMRegisters* frame = VM_CurrentFrame();
    return frame ? frame->codeName : nullptr;
}

void ExecuteForScript(CCode* unit, QZObjectBase* self, QZObjectBase* other, ScriptValue* result, QZObjectBase* locals,
                      int32_t count, ScriptValue* arguments, ScriptValue* argumentsObject)
{
    VM_Execute(unit, reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(other), result, locals, count,
               arguments, 0, argumentsObject);
}

// A function made now keeps the running level's locals as its scope: the level
// marks itself (its level word) and leaves them to the collector at its end.
QZObjectBase* CaptureScope()
{
    VMRegisters* frame = VM_CurrentFrame();
    if (!frame || !frame->locals)
        return nullptr;
    ++frame->capturedScopes;
    frame->levelWord = 1;
    return frame->locals;
}

bool BytecodeContext(VMErrorContext* out)
{
    const VMRegisters* frame = VM_CurrentFrame();
    if (!frame)
        return false;
    out->codeName = frame->codeName;
    const VMLineEntry* entry = VM_FindLineEntry(frame->lineTable, frame->currentOffset);
    out->hasDebugInfo = entry != nullptr;
    out->scriptName = frame->codeName;
    out->line = VM_SourceLineNumber(entry, frame->sourceText, nullptr);
    out->sourceLine = VM_SourceLineText(entry, frame->sourceText);
    return true;
}

// The scope chain of scope variables starts at the running level's locals.
QZObjectBase* CurrentScope()
{
    const VMRegisters* frame = VM_CurrentFrame();
    return frame ? frame->locals : nullptr;
}

void StopRun(VMFrame* state)
{
    auto* frame = static_cast<VMRegisters*>(state);
    frame->pc = frame->codeSize;
    frame->callDepth = 0;
    frame->stopped = true;
}

} // namespace

void VM_Install()
{
    InterfaceHooks.runBytecode = &VM_RunBytecode;
    InterfaceHooks.beginBytecodeWalk = &VM_BeginWalk;
    InterfaceHooks.runBytecodeInWalk = &VM_RunInWalk;
    InterfaceHooks.endBytecodeWalk = &VM_EndWalk;
    InterfaceHooks.runningCodeName = &RunningCodeName;
    InterfaceHooks.currentScope = &CurrentScope;
    ScriptVMHooks.execute = &ExecuteForScript;
    ScriptVMHooks.captureScope = &CaptureScope;
    ErrorHooks.bytecodeContext = &BytecodeContext;
    VM_SetStopHandler(&StopRun);
    VM_SetBreakWordWatcher(&VM_FollowBreakWord);
}

void VM_Remove()
{
    VM_FreeSpareLocals();
    VM_SetStopHandler(nullptr);
    VM_SetBreakWordWatcher(nullptr);
    ErrorHooks.bytecodeContext = nullptr;
    ScriptVMHooks.captureScope = nullptr;
    ScriptVMHooks.execute = nullptr;
    InterfaceHooks.currentScope = nullptr;
    InterfaceHooks.runningCodeName = nullptr;
    InterfaceHooks.endBytecodeWalk = nullptr;
    InterfaceHooks.runBytecodeInWalk = nullptr;
    InterfaceHooks.beginBytecodeWalk = nullptr;
    InterfaceHooks.runBytecode = nullptr;
}
