#include "ActivationChanges.h"

#include "GlobalTables.h"

#include <unordered_map>

namespace {

// Kept only once an instance is listed again: until then the list's order is theirs.
std::unordered_map<const CInstance*, uint64_t> Latest;
uint64_t Changes = 0;
bool Repeated = false;

} // namespace

void ActivationChanges_Note(CInstance* instance, bool left)
{
    // An empty list holds no instance the kept turns could be about (a freed one's
    // memory may be another instance's now).
    if (ActivationChangeList.Count() == 0) {
        Latest.clear();
        Repeated = false;
    }
    if (!ActivationChangeList.Contains(instance)) {
        if (left)
            ActivationChangeList.AppendLeft(instance);
        else
            ActivationChangeList.Append(instance);
        if (!Repeated)
            return;
    } else if (!Repeated) {
        for (int32_t i = 0; i < ActivationChangeList.Count(); ++i)
            Latest[ActivationChangeList.At(i)] = ++Changes;
        Repeated = true;
    }
    Latest[instance] = ++Changes;
}

bool ActivationChanges_Repeated()
{
    return Repeated && ActivationChangeList.Count() != 0;
}

uint64_t ActivationChanges_Latest(const CInstance* instance)
{
    const auto found = Latest.find(instance);
    return found == Latest.end() ? 0 : found->second;
}
