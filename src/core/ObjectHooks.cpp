// The object base's hooks and their defaults.
#include "ObjectHooks.h"

namespace {

// Holds one function pointer for each installed routine and forwards calls through it, doing
// nothing or answering -1 while the pointer is null. Installing again replaces the earlier
// routine.
SlotIdFn g_getOrAddSlot = nullptr;
SlotIdFn g_findSlot = nullptr;
MethodCallFn g_methodCall = nullptr;
RegexReleaseFn g_regexRelease = nullptr;

} // namespace

void ObjectHooks_SetSlotNames(SlotIdFn getOrAdd, SlotIdFn find)
{
    g_getOrAddSlot = getOrAdd;
    g_findSlot = find;
}

void ObjectHooks_SetMethodCall(MethodCallFn call)
{
    g_methodCall = call;
}

void ObjectHooks_SetRegexRelease(RegexReleaseFn release)
{
    g_regexRelease = release;
}

int32_t Object_GetOrAddSlotId(QZObjectBase* object, const char* name)
{
    // The routine's own -1 passes through, so a caller cannot tell a missing registry from a
    // missing id.
    return g_getOrAddSlot ? g_getOrAddSlot(object, name) : -1;
}

int32_t Object_FindSlotId(QZObjectBase* object, const char* name)
{
    return g_findSlot ? g_findSlot(object, name) : -1;
}

void Object_CallMethod(QZObjectBase* self, QZObjectBase* method)
{
    if (g_methodCall)
        g_methodCall(self, method);
}

void Object_ReleaseRegex(void* regex, void* extra)
{
    // Skipped when both pointers are null, as there is nothing to free.
    if (g_regexRelease && (regex || extra))
        g_regexRelease(regex, extra);
}
