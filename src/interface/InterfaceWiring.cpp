// The script interface's hooks in the running program.
#include "InterfaceWiring.h"

#include "CodeVariable.h"
#include "ObjectHooks.h"

namespace {

// Hands the object code two callbacks that turn a property name into a slot id, one that may add a
// slot and one that only looks, and clears both on removal.
int32_t GetOrAddSlot(QZObjectBase* object, const char* name)
{
    return Code_Variable_GetOrAddSlot(object, name);
}

int32_t FindSlot(QZObjectBase* object, const char* name)
{
    return Code_Variable_FindSlot(object, name);
}

} // namespace

void InterfaceWiring_Install()
{
    ObjectHooks_SetSlotNames(&GetOrAddSlot, &FindSlot);
}

void InterfaceWiring_Remove()
{
    ObjectHooks_SetSlotNames(nullptr, nullptr);
}
