// The once-only destruction of marked nested structures.
#include "DsNested.h"

#include "CDS_List.h"
#include "CDS_Map.h"
#include "DsSlots.h"
#include "ScriptValue.h"
#include "ValueConvert.h"

DsNestedDestroy::DsNestedDestroy(const void* root) : m_root(root)
{
    DsMutex_Lock();
}

DsNestedDestroy::~DsNestedDestroy()
{
    // Whatever was collected but not yet destroyed goes now, while the lock is still held.
    Run();
    DsMutex_Unlock();
}

void DsNestedDestroy::Collect(const ScriptValue* value)
{
    const uint32_t kind = value->kind;
    // The marks are the two highest bits, so a kind below the lower mark carries neither and names
    // no structure.
    if (kind < kValueMarkDsList)
        return;
    const int32_t handle = ValueToInt32(value);
    if (kind & kValueMarkDsMap) {
        CDS_Map* map = DsMaps.Get(handle);
        if (map && map != m_root)
            m_pending.push_back({nullptr, DsMaps.Take(handle)});
    } else {
        CDS_List* list = DsLists.Get(handle);
        if (list && list != m_root)
            m_pending.push_back({DsLists.Take(handle), nullptr});
    }
}

void DsNestedDestroy::Run()
{
    while (!m_pending.empty()) {
        // Copied and popped before the entries are released: that step is handed this object and
        // may collect more, which can move the vector's storage.
        const Pending next = m_pending.back();
        m_pending.pop_back();
        if (next.list) {
            next.list->ReleaseEntries(this);
            delete next.list;
        } else {
            next.map->ReleaseEntries(this);
            delete next.map;
        }
    }
}
