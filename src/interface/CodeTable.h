// The runner's table of code units and the one routine that runs a unit.
#pragma once

#include "RuntimeError.h"

#include <cstdint>

class CCode;
class CInstance;
struct ScriptValue;

// -oldexec: code units are not run.
extern bool CodeOldExec;

// A new entry: a unit for the code index (null for -1, or when the game has
// neither compiled code nor a code chunk). Answers the entry's position.
int32_t Code_Add(int32_t codeIndex, int32_t flag);
// Entry i, null outside the table.
CCode* Code_GetEntry(int32_t i);
int32_t Code_TableCount();
// Deletes every unit of the table and frees it.
void Code_FreeTable();

// Runs a unit: its compiled function with (self, other), its bytecode through
// the interpreter, or (constant units) copies its value into result. Clears the
// error-raised flag first; always true.
bool Code_Execute(CInstance* self, CInstance* other, CCode* unit, ScriptValue* result, ScriptValue* arguments);
bool Code_ExecuteOrReport(CInstance* self, CInstance* other, CCode* unit, ScriptValue* result, ScriptValue* arguments);
bool Code_ExecuteOrErrorValue(CInstance* self, CInstance* other, CCode* unit, ScriptValue* result,
                              ScriptValue* arguments);
// Runs one event's unit for instance after instance (a stage's walk): each run is
// Code_Execute's with no result and no arguments, the interpreter's set-up made once
// for the walk. Aim names the unit (null: none); Execute runs any other unit the
// plain way.
class CodeWalk {
public:
    CodeWalk() = default;
    ~CodeWalk() { Aim(nullptr); }
    CodeWalk(const CodeWalk&) = delete;
    CodeWalk& operator=(const CodeWalk&) = delete;
    void Aim(CCode* unit);
    void Execute(CInstance* self, CInstance* other, CCode* unit);
    // Whether Execute would run unit through the walk's set-up (RunAimed may stand
    // in for it).
    bool Runs(const CCode* unit) const { return m_walk && unit == m_unit; }
    // Execute of the aimed unit, inline, where Runs answered true.
    inline void RunAimed(CInstance* self, CInstance* other);

private:
    CCode* m_unit = nullptr;
    void* m_walk = nullptr;
    void (*m_run)(void* walk, CInstance* self, CInstance* other) = nullptr;
};

// The innermost unit Code_Execute is running, null outside any; a crash report
// reads it from a signal handler.
const CCode* Code_RunningUnit();

// Code_RunningUnit's cell; written only by the runs of this table.
extern CCode* volatile CodeRunningUnit;

inline void CodeWalk::RunAimed(CInstance* self, CInstance* other)
{
    // Units nest (an event performs another); the outer one is running again after.
    struct Running {
        explicit Running(CCode* unit) : outer(CodeRunningUnit) { CodeRunningUnit = unit; }
        ~Running() { CodeRunningUnit = outer; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
        CCode* outer;
    } running(m_unit);
    ErrorState.errorRaised = false;
    m_run(m_walk, self, other);
}
