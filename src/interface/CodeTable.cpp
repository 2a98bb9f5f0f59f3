// The code table and code execution. Compiled units call their entry directly;
// bytecode goes to the interpreter that the bytecode layer installs.
#include "CodeTable.h"

#include "CCode.h"
#include "CompiledCode.h"
#include "InterfaceHooks.h"
#include "MemoryManager.h"
#include "ProfilerProbe.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "VMBuffer.h"

#include <algorithm>

bool CodeOldExec = false;
CCode* volatile CodeRunningUnit = nullptr;

namespace {

// Units nest (an event performs another); the outer one is running again after.
class RunningGuard {
public:
    explicit RunningGuard(CCode* unit) : m_outer(CodeRunningUnit) { CodeRunningUnit = unit; }
    ~RunningGuard() { CodeRunningUnit = m_outer; }
    RunningGuard(const RunningGuard&) = delete;
    RunningGuard& operator=(const RunningGuard&) = delete;

private:
    CCode* m_outer;
};

CCode** Table = nullptr;
int32_t Count = 0;
int32_t Capacity = 0;

void Grow()
{
    const CompiledCodeDescriptor* code = CompiledCode_Loaded();
    int32_t capacity = (Capacity * 3 + 1) / 2;
    if (capacity == 0 && code)
        capacity = code->codeCount;
    capacity = std::max(capacity, Count + 1);
    void* block = MEM_REALLOC(Table, sizeof(CCode*) * static_cast<size_t>(capacity));
    if (!block)
        OutOfMemoryHandler(sizeof(CCode*) * static_cast<size_t>(capacity));
    Table = static_cast<CCode**>(block);
    Capacity = capacity;
}

bool GameHasCode()
{
    return CompiledCode_Loaded() || (InterfaceHooks.gameHasCodeChunk && InterfaceHooks.gameHasCodeChunk());
}

void RunBytecode(CCode* unit, CInstance* self, CInstance* other, ScriptValue* result, ScriptValue* arguments)
{
    if (!InterfaceHooks.runBytecode)
        return;
    const bool profiled = InterfaceHooks.profilerActive && InterfaceHooks.profilerActive();
    if (profiled && InterfaceHooks.profileBegin)
        InterfaceHooks.profileBegin(unit->index);
    InterfaceHooks.runBytecode(unit, self, other, result, arguments);
    if (profiled && InterfaceHooks.profileEnd)
        InterfaceHooks.profileEnd(unit->index);
}

void RunUnit(CCode* unit, CInstance* self, CInstance* other, ScriptValue* result, ScriptValue* arguments)
{
    RunningGuard running(unit);
    if (unit->compiledEntry) {
        if (unit->compiledEntry->event) {
            ProfileScope profile(kProfileCode, unit->index);
            unit->compiledEntry->event(self, other);
        }
    } else if (unit->bytecode && unit->bytecode->size > 0) {
        RunBytecode(unit, self, other, result, arguments);
    }
}

// A compiled event outside a profiled frame: every event of every instance comes
// here, so it keeps nothing live across the call but the running unit's guard.
[[gnu::always_inline]] inline bool RunsPlainEvent(const CCode* unit)
{
    return (unit->kind == kCodeKindCompiled || unit->kind == kCodeKindCompiledAlt) && unit->compiledEntry &&
           unit->compiledEntry->event && !ProfilingNow;
}

// Bytecode outside a profiled frame: straight to the interpreter.
[[gnu::always_inline]] inline bool RunsPlainBytecode(const CCode* unit)
{
    return (unit->kind == kCodeKindCompiled || unit->kind == kCodeKindCompiledAlt) && !unit->compiledEntry &&
           unit->bytecode && unit->bytecode->size > 0 && InterfaceHooks.runBytecode &&
           !(InterfaceHooks.profilerActive && InterfaceHooks.profilerActive());
}

// Everything but a plain compiled event: a profiled one, bytecode, a constant.
[[gnu::noinline]] void RunOther(CCode* unit, CInstance* self, CInstance* other, ScriptValue* result,
                                ScriptValue* arguments)
{
    switch (unit->kind) {
    case kCodeKindCompiled:
    case kCodeKindCompiledAlt:
        RunUnit(unit, self, other, result, arguments);
        break;
    case kCodeKindConstant:
        if (result)
            AssignValue(result, &unit->value);
        break;
    default:
        break;
    }
}

} // namespace

int32_t Code_Add(int32_t codeIndex, int32_t flag)
{
    if (Count == Capacity)
        Grow();
    Table[Count] = codeIndex == -1 || !GameHasCode() ? nullptr : new CCode(codeIndex, flag);
    return Count++;
}

const CCode* Code_RunningUnit()
{
    return CodeRunningUnit;
}

CCode* Code_GetEntry(int32_t i)
{
    return i >= 0 && i < Count ? Table[i] : nullptr;
}

int32_t Code_TableCount()
{
    return Count;
}

void Code_FreeTable()
{
    for (int32_t i = 0; i < Count; ++i)
        delete Table[i];
    MEM_FREE(Table);
    Table = nullptr;
    Count = Capacity = 0;
}

bool Code_Execute(CInstance* self, CInstance* other, CCode* unit, ScriptValue* result, ScriptValue* arguments)
{
    if (CodeOldExec || !unit)
        return true;
    ErrorState.errorRaised = false;
    if (RunsPlainEvent(unit)) [[likely]] {
        RunningGuard running(unit);
        unit->compiledEntry->event(self, other);
        return true;
    }
    if (RunsPlainBytecode(unit)) {
        RunningGuard running(unit);
        InterfaceHooks.runBytecode(unit, self, other, result, arguments);
        return true;
    }
    RunOther(unit, self, other, result, arguments);
    return true;
}

void CodeWalk::Aim(CCode* unit)
{
    if (unit == m_unit)
        return;
    if (m_walk && InterfaceHooks.endBytecodeWalk)
        InterfaceHooks.endBytecodeWalk(m_walk);
    m_walk = nullptr;
    m_unit = unit;
    if (unit && !CodeOldExec && RunsPlainBytecode(unit) && InterfaceHooks.beginBytecodeWalk &&
        InterfaceHooks.runBytecodeInWalk && InterfaceHooks.endBytecodeWalk) {
        // The hooks stay installed from start-up to shutdown: read once for the walk.
        m_run = InterfaceHooks.runBytecodeInWalk;
        m_walk = InterfaceHooks.beginBytecodeWalk(unit);
    }
}

void CodeWalk::Execute(CInstance* self, CInstance* other, CCode* unit)
{
    // Another unit goes the plain way. Aim decided the rest for the whole walk: no run
    // can set -oldexec, and the profiler starts measuring only when a frame begins,
    // never while a stage walks (the debugger, which alone stops it in a frame, makes
    // every walk's run the plain one).
    if (!m_walk || unit != m_unit) [[unlikely]] {
        Code_Execute(self, other, unit, nullptr, nullptr);
        return;
    }
    RunAimed(self, other);
}

bool Code_ExecuteOrReport(CInstance* self, CInstance* other, CCode* unit, ScriptValue* result, ScriptValue* arguments)
{
    return Code_Execute(self, other, unit, result, arguments);
}

bool Code_ExecuteOrErrorValue(CInstance* self, CInstance* other, CCode* unit, ScriptValue* result,
                              ScriptValue* arguments)
{
    return Code_Execute(self, other, unit, result, arguments);
}
