// Construction and destruction of callable objects.
#include "CScriptRef.h"

#include "GarbageCollector.h"
#include "ObjectTable.h"

// Sets the kind and unsets both values before the object table and the collector learn of the
// object; destruction releases those two values.
CScriptRef::CScriptRef(int32_t slotCount, uint32_t defaultKind) : QZObjectBase(slotCount, defaultKind)
{
    kind = OBJECT_KIND_CALLABLE;
    SetUnset(&capturedScope);
    SetUnset(&boundThis);
    ObjectTable_Add(this);
    GC_NoteNewObject(this);
}

CScriptRef::~CScriptRef()
{
    ReleaseValue(&capturedScope);
    ReleaseValue(&boundThis);
}
