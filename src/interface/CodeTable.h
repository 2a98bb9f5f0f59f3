// The runner's table of code units and the one routine that runs a unit.
#pragma once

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

private:
    CCode* m_unit = nullptr;
    void* m_walk = nullptr;
};

// The innermost unit Code_Execute is running, null outside any; a crash report
// reads it from a signal handler.
const CCode* Code_RunningUnit();
