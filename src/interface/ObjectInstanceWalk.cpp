// The object walk shared by the with statement and the world's instance iterator.
#include "ObjectInstanceWalk.h"

#include "CInstance.h"
#include "GlobalTables.h"
#include "InstanceList.h"
#include "WaitingSelection.h"

#ifdef ENGINE_FUZZ_CHECKS
#include <cstdio>
#include <cstdlib>
#endif

// Yields instances one at a time through a phase machine: Current finds the candidate without
// consuming it, and Next steps past it. m_cursor holds the place in the descendants list,
// m_listIndex the place in the two pending lists, and m_inactive the place in the deactivated
// chain. The cursor stays registered from construction to destruction, so a removal from the list
// during the walk can adjust it. Nothing filters duplicates, so an instance found in two phases is
// yielded twice.
ObjectInstanceWalk::ObjectInstanceWalk(int32_t objectIndex, bool includeDeactivated)
    : m_type(ObjectType_Find(objectIndex)), m_objectIndex(objectIndex), m_includeDeactivated(includeDeactivated)
{
    // An index without a type only empties the first phase; the later ones compare object indices
    // and still run.
    m_cursor.node = m_type ? m_type->allInstances.Head() : nullptr;
    SListCursor_Register(&m_cursor);
}

ObjectInstanceWalk::~ObjectInstanceWalk()
{
    // The registry was given the address of this member, so the entry must go before the walk's
    // storage does.
    SListCursor_Unregister(&m_cursor);
}

void ObjectInstanceWalk::UnlistAll(SLinkedList<CInstance>& list, const std::function<bool(const CInstance*)>& leaves)
{
    for (Node* node = list.Head(); node;) {
        // The follower is read first because the node may be gone after Remove.
        Node* next = node->next;
        if (leaves(node->element))
            list.Remove(node);
        node = next;
    }
#ifdef ENGINE_FUZZ_CHECKS
    list.CheckConsistent("an object's instance list after a parent change");
#endif
}

void ObjectInstanceWalk::Advance(Phase next)
{
    m_phase = next;
    // Both pending lists share this index. If the changed list ended at 5, keeping the 5 would
    // skip the first five activation entries.
    m_listIndex = 0;
    m_waiting = WaitingCursor{};
}

CInstance* ObjectInstanceWalk::FromList(const PointerList<CInstance>& list)
{
    // Resumes at the walk's place and stops on the match without passing it, so repeated calls
    // give the same instance until Next adds one. Only the exact object matches here, not its
    // descendants.
    for (; m_listIndex < list.Count(); ++m_listIndex) {
        LIST_SCAN_STEP();
        CInstance* instance = list.At(m_listIndex);
        if (instance->objectIndex == m_objectIndex)
            return instance;
    }
    return nullptr;
}

// No instance was changed into an object the summary leaves out: a scan finds none.
CInstance* ObjectInstanceWalk::FromChanged()
{
    if (ChangedInstancesList.Count() != 0 && !WaitingSelection_MayTake(m_objectIndex)) {
#ifdef ENGINE_FUZZ_CHECKS
        if (FromList(ChangedInstancesList)) {
            std::fprintf(stderr, "fuzz: an object walk of %d passed over an object-change list holding its own\n",
                         m_objectIndex);
            std::abort();
        }
#endif
        // Leaves the index where a scan without a match would have left it.
        m_listIndex = ChangedInstancesList.Count();
        return nullptr;
    }
    return FromList(ChangedInstancesList);
}

// The object's entries of the activation list from the filing, at the positions a scan
// of the list from the walk's place would find, whatever the walk's callers did to the
// lists between its steps; a scan where only a scan can tell.
CInstance* ObjectInstanceWalk::FromActivated()
{
    // The answer is a list position, kWaitingEnd when no entry remains, or kWaitingScan when the
    // filing cannot tell.
    const int32_t at = WaitingFiling_NextOf(m_objectIndex, m_listIndex, &m_waiting);
    if (at == kWaitingScan)
        return FromList(ActivationChangeList);
#ifdef ENGINE_FUZZ_CHECKS
    const int32_t from = m_listIndex;
    CInstance* scanned = FromList(ActivationChangeList);
    const int32_t expected = scanned ? m_listIndex : kWaitingEnd;
    // The comparison scan moved the index, so it is put back before the filing's answer is
    // applied.
    m_listIndex = from;
    if (at != expected) {
        std::fprintf(stderr, "fuzz: an object walk of %d from %d took activation entry %d where a scan takes %d\n",
                     m_objectIndex, from, at, expected);
        std::abort();
    }
#endif
    if (at == kWaitingEnd) {
        m_listIndex = ActivationChangeList.Count();
        return nullptr;
    }
    m_listIndex = at;
    return ActivationChangeList.At(at);
}

CInstance* ObjectInstanceWalk::FromDeactivated()
{
    // The chain's head is read on entering this phase, not at construction. The flag is needed
    // because a null m_inactive also means that the chain is exhausted.
    if (!m_inactiveStarted) {
        m_inactiveStarted = true;
        m_inactive = CurrentRoomInstances ? CurrentRoomInstances->inactive.first : nullptr;
    }
    for (; m_inactive; m_inactive = m_inactive->next) {
        if (m_inactive->objectIndex == m_objectIndex)
            return m_inactive;
        const CObjectType* type = m_inactive->objectType;
        if (type && type->IsChildOf(m_objectIndex))
            return m_inactive;
    }
    return nullptr;
}

CInstance* ObjectInstanceWalk::Current()
{
    CInstance* found = nullptr;
    while (!found) {
        switch (m_phase) {
        case kDescendants:
            // An instance taken out of the list comes first: the cursor's node already stands on
            // its follower, which would otherwise be returned too early.
            if (CInstance* unlisted = Unlisted())
                return unlisted;
            if (Node* node = ListNode())
                return node->element;
            Advance(kChanged);
            break;
        case kChanged:
            if (!(found = FromChanged()))
                Advance(kActivated);
            break;
        case kActivated:
            if (!(found = FromActivated()))
                Advance(m_includeDeactivated ? kDeactivated : kEnd);
            break;
        case kDeactivated:
            if (!(found = FromDeactivated()))
                Advance(kEnd);
            break;
        case kEnd:
            return nullptr;
        }
    }
    return found;
}

void ObjectInstanceWalk::Next()
{
    // Current settles the phase and position first, so the step below applies to a real candidate.
    // At the end this does nothing.
    if (!Current())
        return;
    if (m_cursor.left) {
        m_cursor.left = nullptr; // the node that followed it is already in place
        return;
    }
    switch (m_phase) {
    case kDescendants:
        m_cursor.node = ListNode()->next;
        break;
    case kChanged:
    case kActivated:
        // With matches at 2 and 5, Current stops at 2, this makes it 3, and the next Current finds
        // 5.
        ++m_listIndex;
        break;
    case kDeactivated:
        m_inactive = m_inactive->next;
        break;
    case kEnd:
        break;
    }
}
