// Instance selection by id: -1 self, -2 other, -3 every active instance of the room,
// 100000 and above one instance by id, anything else an object with its descendants.
#include "WithIterator.h"

#include "CInstance.h"
#include "InstanceList.h"

namespace {

constexpr int32_t kSelectSelf = -1;
constexpr int32_t kSelectOther = -2;
constexpr int32_t kSelectAll = -3;
constexpr int32_t kFirstId = 100000;
constexpr int32_t kSelectNoone = -4;

} // namespace

CInstance* SelectableInstance(CInstance* instance)
{
    return InstanceOrNull(instance);
}

int32_t ResolveSelfOther(CInstance* self, CInstance* other, int32_t selector)
{
    CInstance* const chosen = selector == kSelectSelf ? self : selector == kSelectOther ? other : nullptr;
    if (!chosen)
        return selector;
    const CInstance* instance = SelectableInstance(chosen);
    return instance ? instance->id : kSelectNoone;
}

WithIterator::WithIterator(int32_t selector, CInstance* self, CInstance* other, bool includeDeactivated)
    : m_kind(Kind::kSingle)
{
    if (selector == kSelectSelf) {
        m_single = SelectableInstance(self);
    } else if (selector == kSelectOther) {
        m_single = SelectableInstance(other);
    } else if (selector == kSelectAll) {
        m_kind = Kind::kAll;
        m_all = CurrentRoomInstances ? CurrentRoomInstances->active.first : nullptr;
    } else if (selector >= kFirstId) {
        m_single = GetInstanceById(selector);
    } else {
        m_kind = Kind::kObject;
        m_walk.emplace(selector, includeDeactivated);
    }
}

CInstance* WithIterator::Current()
{
    switch (m_kind) {
    case Kind::kSingle:
        return m_single;
    case Kind::kAll:
        return m_all;
    case Kind::kObject:
        break;
    }
    // An instance may sit in the descendants list and a pending list, or in the
    // activation list more than once: only its first place counts.
    for (CInstance* instance = m_walk->Current(); instance; instance = m_walk->Current()) {
        if (m_yielded.Find(instance) < 0)
            return instance;
        m_walk->Next();
    }
    return nullptr;
}

void WithIterator::Next()
{
    switch (m_kind) {
    case Kind::kSingle:
        m_single = nullptr;
        break;
    case Kind::kAll:
        if (m_all)
            m_all = m_all->next;
        break;
    case Kind::kObject:
        if (CInstance* instance = Current()) {
            if (!m_yielded.Capacity())
                m_yielded.Init(16);
            m_yielded.Insert(instance, instance);
            m_walk->Next();
        }
        break;
    }
}
