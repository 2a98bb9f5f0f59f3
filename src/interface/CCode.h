// A code unit: one piece of game logic (script, event, room creation code, time-line
// moment, global initialisation code), bound by its code index to an entry of the
// compiled code table. Units made with an index are kept on one list.
#pragma once

#include "ScriptValue.h"

#include <cstdint>

struct CompiledCodeEntry;
class VMBuffer;

// Kinds a unit can have.
constexpr int32_t kCodeKindCompiled = 1;
constexpr int32_t kCodeKindCompiledAlt = 2;
constexpr int32_t kCodeKindConstant = 3; // yields its value instead of running

class CCode {
public:
    // A compiled unit for code index index (flag 1 makes kind 2); on the list
    // when the index is 0 or more.
    CCode(int32_t index, int32_t flag);
    // Unless detached: off the list. Deletes the bytecode buffer and the line
    // table, and releases the constant value.
    virtual ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    CCode* next = nullptr;
    CCode* previous = nullptr; // so that leaving the list takes one step
    int32_t kind = kCodeKindCompiled;
    int32_t word3 = 1;
    const char* text = "";       // source text; "" for compiled units
    ScriptValue value{};         // a constant unit's value (number 0 until set)
    int32_t startOffset = 0;     // offset of the unit inside a shared bytecode buffer
    VMBuffer* bytecode = nullptr;
    VMBuffer* lineTable = nullptr;
    const char* text2 = "";
    const char* name = nullptr;  // the compiled entry's name, "kzl_Script_..."
    int32_t index = -1;
    const CompiledCodeEntry* compiledEntry = nullptr;
    bool detached = false;
    int32_t localCount = 0;
    int32_t argumentCount = 0;
    int32_t flags = 0;

private:
    void TakeBytecode();
};

// The list of live units made with an index, most recent first.
CCode* CodeList_Head();
int32_t CodeList_Count();
