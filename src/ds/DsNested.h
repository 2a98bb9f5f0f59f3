// Destruction of the lists and maps that marked values name. Each structure is
// taken out of its slot when its mark is first met and destroyed from a work list,
// so cycles and self-references end and nothing is destroyed twice, and a long
// chain of nested structures needs no deep recursion.
#pragma once

#include <cstdint>
#include <vector>

struct ScriptValue;
class CDS_List;
class CDS_Map;

class DsNestedDestroy {
public:
    // root: the structure being cleared, which stays in its slot and is never
    // destroyed through its own marks. Holds "DsMutex" for its lifetime.
    explicit DsNestedDestroy(const void* root);
    ~DsNestedDestroy();
    DsNestedDestroy(const DsNestedDestroy&) = delete;
    DsNestedDestroy& operator=(const DsNestedDestroy&) = delete;

    // Map mark (bit 31) first, else list mark (bit 30): the structure the value
    // names leaves its slot and waits in the work list.
    void Collect(const ScriptValue* value);
    // Destroys every structure collected, and what they name in turn.
    void Run();

private:
    struct Pending {
        CDS_List* list;
        CDS_Map* map;
    };
    const void* m_root;
    std::vector<Pending> m_pending;
};
