// Walks an object base's slot array and slot map by slot id. Undefined and unset
// cells are properties that were read, never written: they are left out.
#include "ObjectProperties.h"

#include "CodeVariable.h"
#include "QZObjectBase.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

bool Holds(const ScriptValue* value)
{
    const uint32_t kind = ValueKindOf(value);
    return kind != VALUE_UNDEFINED && kind != VALUE_UNSET;
}

} // namespace

void Object_VisitNamedProperties(QZObjectBase* object, PropertyVisitFn visit, void* context)
{
    if (!object || !visit)
        return;
    std::vector<std::pair<int32_t, const ScriptValue*>> cells;
    for (int32_t slot = 0; object->slots && slot < object->slotCount; ++slot)
        cells.emplace_back(slot, &object->slots[slot]);
    if (const SlotMap* map = object->slotMap) {
        for (int32_t i = 0; i < map->Capacity(); ++i)
            if (map->At(i).hash != 0 && map->At(i).value)
                cells.emplace_back(map->At(i).key, map->At(i).value);
    }
    std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [slot, value] : cells) {
        const char* name = Code_Variable_ObjectSlotName(object, slot);
        if (name && Holds(value))
            visit(context, name, value);
    }
}
