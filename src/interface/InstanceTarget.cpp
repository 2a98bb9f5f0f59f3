// Object matching and naming for the target look-ups.
#include "InstanceTarget.h"

#include "CObjectType.h"

// Instances are matched by their own object index first and then by each parent up the chain,
// while the name look-up falls back to a placeholder for an unknown or a nameless object.
bool Target_MatchesObject(const CInstance* instance, int32_t objectIndex)
{
    if (instance->objectIndex == objectIndex)
        return true;
    for (const CObjectType* type = instance->objectType ? instance->objectType->parent : nullptr; type;
         type = type->parent) {
        if (type->objectIndex == objectIndex)
            return true;
    }
    return false;
}

const char* Target_ObjectName(int32_t objectIndex)
{
    const CObjectType* type = ObjectType_Find(objectIndex);
    return type && type->name ? type->name : "<undefined>";
}
