// The walk over the instances an id selects, for the commands that act on "self",
// "other", "all", an object (with its descendants) or one instance. Current does not
// filter destroyed or deactivated instances; callers do. An object walk yields each
// instance once even when it also sits in a pending list.
#pragma once

#include "ObjectInstanceWalk.h"
#include "OpenHashMap.h"

#include <cstdint>
#include <optional>

class CInstance;

// The id with() takes for -1 (self) and -2 (other) when there is one (noone when
// that is a struct); any other selector unchanged. For the built-ins that pass a
// selector on to a query.
int32_t ResolveSelfOther(CInstance* self, CInstance* other, int32_t selector);

// The instance, or null for a struct or method a with-block or a method call made
// self (and so other, one level in).
CInstance* SelectableInstance(CInstance* instance);

class WithIterator {
public:
    WithIterator(int32_t selector, CInstance* self, CInstance* other, bool includeDeactivated);
    WithIterator(const WithIterator&) = delete;
    WithIterator& operator=(const WithIterator&) = delete;

    // The current instance, null at the end.
    CInstance* Current();
    void Next();

private:
    enum class Kind { kSingle, kAll, kObject };

    Kind m_kind;
    CInstance* m_single = nullptr;   // self, other or the instance of an id
    CInstance* m_all = nullptr;      // cursor in the room's active list
    std::optional<ObjectInstanceWalk> m_walk;
    OpenHashMap<PointerKey> m_yielded;
};
