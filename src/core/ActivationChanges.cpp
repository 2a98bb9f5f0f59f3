#include "ActivationChanges.h"

#include "GlobalTables.h"

#include <unordered_map>

namespace {

std::unordered_map<const CInstance*, uint64_t> Latest;
uint64_t Changes = 0;

} // namespace

void ActivationChanges_Note(CInstance* instance)
{
    // An empty list holds no instance the kept turns could be about (a freed one's
    // memory may be another instance's now).
    if (ActivationChangeList.Count() == 0)
        Latest.clear();
    if (!ActivationChangeList.Contains(instance))
        ActivationChangeList.Append(instance);
    Latest[instance] = ++Changes;
}

uint64_t ActivationChanges_Latest(const CInstance* instance)
{
    const auto found = Latest.find(instance);
    return found == Latest.end() ? 0 : found->second;
}
