// Whether any object type answers an event, its own or inherited. A walk over many
// instances that finds no type with the event need not read an instance's object at
// all: in a large room that is a cache line less for each instance.
#pragma once

#include "CObjectType.h"
#include "GlobalTables.h"

#include <cstdint>

class EventPresence {
public:
    // The first question finds the answer: the mark it was found at starts behind.
    EventPresence(int32_t type, int32_t subtype) : m_type(type), m_subtype(subtype), m_at(ObjectTypes_Changes - 1) {}

    // Asked again whenever a type or an event map changed since the last answer, so
    // an event run between two questions that gives or takes events is seen at once.
    bool Any()
    {
        if (m_at != ObjectTypes_Changes) [[unlikely]] {
            m_any = Find();
            m_at = ObjectTypes_Changes;
        }
        return m_any;
    }

private:
    bool Find() const
    {
        HashTableBase::Cursor cursor;
        while (const CObjectType* objectType = ObjectTypeTable.IteratorNext(cursor)) {
            if (objectType->HasEvent(m_type, m_subtype))
                return true;
        }
        return false;
    }

    int32_t m_type;
    int32_t m_subtype;
    uint32_t m_at;
    bool m_any = false;
};
