// Code units and the code-unit list.
#include "CCode.h"

#include "CodeBytecode.h"
#include "CompiledCode.h"
#include "MemoryManager.h"
#include "VMBuffer.h"

#include <climits>
#include <cstring>

namespace {
CCode* Head = nullptr;
int32_t Count = 0;

// Freeing every unit of a large game must not walk the list once per unit.
void Unlink(CCode* unit)
{
    if (unit->previous)
        unit->previous->next = unit->next;
    else if (Head == unit)
        Head = unit->next;
    else
        return;
    if (unit->next)
        unit->next->previous = unit->previous;
    unit->next = unit->previous = nullptr;
    --Count;
}
} // namespace

CCode::CCode(int32_t codeIndex, int32_t flag)
    : kind(flag == 1 ? kCodeKindCompiledAlt : kCodeKindCompiled), index(codeIndex)
{
    compiledEntry = CompiledCode_Entry(codeIndex);
    name = compiledEntry ? compiledEntry->name : nullptr;
    if (!compiledEntry)
        TakeBytecode();
    if (codeIndex >= 0) {
        next = Head;
        if (Head)
            Head->previous = this;
        Head = this;
        ++Count;
    }
}

// A unit the compiled game does not cover runs the data file's bytecode.
void CCode::TakeBytecode()
{
    const CodeBytecodeEntry* entry = CodeBytecode_Find(index);
    if (!entry)
        return;
    bytecode = new VMBuffer();
    bytecode->code = entry->code;
    bytecode->size = entry->size;
    bytecode->localCount = entry->localCount;
    bytecode->argumentCount = entry->argumentCount;
    bytecode->viewsGameData = true;
    startOffset = entry->startOffset;
    name = entry->name;
    localCount = entry->localCount;
    argumentCount = entry->argumentCount;
    flags = entry->flags;
    if (entry->source)
        text = text2 = entry->source;
    // A copy: the debug file's words need not be aligned.
    if (entry->lines && entry->lineBytes >= 8 && entry->lineBytes <= INT32_MAX) {
        lineTable = new VMBuffer();
        lineTable->code = static_cast<uint8_t*>(MEM_ALLOC(entry->lineBytes));
        std::memcpy(lineTable->code, entry->lines, entry->lineBytes);
        lineTable->size = static_cast<int32_t>(entry->lineBytes);
    }
}

CCode::~CCode()
{
    if (!detached)
        Unlink(this);
    delete bytecode;
    delete lineTable;
    if (IsReleasingKind(value.kind))
        FreeValuePayload(&value);
}

CCode* CodeList_Head()
{
    return Head;
}

int32_t CodeList_Count()
{
    return Count;
}
