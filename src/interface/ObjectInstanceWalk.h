// The instances an object index selects, in the order every walk over an object
// takes them: the type's all-descendants list, then the instances changed into the
// object and those whose activation changed since the lists were last brought up to
// date, then (when asked) the room's deactivated instances of the object or of a
// descendant. Nothing is filtered here; callers skip what they must.
#pragma once

#include "CObjectType.h"
#include "PointerList.h"
#include "WaitingFiling.h"

#include <cstdint>
#include <functional>

class CInstance;

class ObjectInstanceWalk {
public:
    ObjectInstanceWalk(int32_t objectIndex, bool includeDeactivated);
    ~ObjectInstanceWalk();
    ObjectInstanceWalk(const ObjectInstanceWalk&) = delete;
    ObjectInstanceWalk& operator=(const ObjectInstanceWalk&) = delete;

    // Takes the instances the test picks out of an all-instances list, in one pass. A
    // walk standing on one keeps it as its current candidate and goes on, at Next, from
    // the first node that stays after it (as on every removal from a type's lists):
    // code run from inside a walk (a Destroy event changing a parent) may do this.
    static void UnlistAll(SLinkedList<CInstance>& list, const std::function<bool(const CInstance*)>& leaves);

    // The candidate at the present position (searching on through the later phases),
    // null at the end.
    CInstance* Current();
    // Moves past the current candidate.
    void Next();
    const CObjectType* Type() const { return m_type; }

private:
    enum Phase : int32_t { kDescendants, kChanged, kActivated, kDeactivated, kEnd };

    using Node = SLinkedList<CInstance>::Node;

    CInstance* FromList(const PointerList<CInstance>& list);
    CInstance* FromChanged();
    CInstance* FromActivated();
    CInstance* FromDeactivated();
    void Advance(Phase next);

    Node* ListNode() const { return static_cast<Node*>(const_cast<void*>(m_cursor.node)); }
    // The current candidate when it was taken out of the list, else null.
    CInstance* Unlisted() const { return static_cast<CInstance*>(m_cursor.left); }

    const CObjectType* m_type;
    SListCursor m_cursor; // registered while the walk lives
    WaitingCursor m_waiting; // in the activation list's filing
    CInstance* m_inactive = nullptr;
    int32_t m_objectIndex;
    Phase m_phase = kDescendants;
    int32_t m_listIndex = 0;
    bool m_includeDeactivated;
    bool m_inactiveStarted = false;
};
