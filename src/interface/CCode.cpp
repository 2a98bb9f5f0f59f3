// Code units and the code-unit list.
#include "CCode.h"

#include "CompiledCode.h"
#include "VMBuffer.h"

namespace {
CCode* Head = nullptr;
int32_t Count = 0;

void Unlink(CCode* unit)
{
    for (CCode** link = &Head; *link; link = &(*link)->next) {
        if (*link == unit) {
            *link = unit->next;
            --Count;
            return;
        }
    }
}
} // namespace

CCode::CCode(int32_t codeIndex, int32_t flag)
    : kind(flag == 1 ? kCodeKindCompiledAlt : kCodeKindCompiled), index(codeIndex)
{
    compiledEntry = CompiledCode_Entry(codeIndex);
    name = compiledEntry ? compiledEntry->name : nullptr;
    if (codeIndex >= 0) {
        next = Head;
        Head = this;
        ++Count;
    }
}

CCode::~CCode()
{
    if (!detached)
        Unlink(this);
    delete bytecode;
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
