// Object types: their instance lists, name and shape points.
#include "CObjectType.h"

#include "CInstance.h"
#include "GlobalTables.h"
#include "MemoryManager.h"

#include <cstring>

CObjectType::CObjectType(int32_t objectIndex) : objectIndex(objectIndex) {}

CObjectType::~CObjectType()
{
    MEM_FREE(name);
    MEM_FREE(shapePoints);
}

void CObjectType::AddInstance(CInstance* instance)
{
    ownInstances.Append(instance);
    for (CObjectType* type = this; type; type = type->parent)
        type->allInstances.Append(instance);
}

void CObjectType::RemoveInstance(CInstance* instance)
{
    ownInstances.RemoveElement(instance);
    for (CObjectType* type = this; type; type = type->parent)
        type->allInstances.RemoveElement(instance);
}

void CObjectType::ClearInstanceLists()
{
    ownInstances.Clear(0);
    allInstances.Clear(0);
}

void CObjectType::SetName(const char* text)
{
    MEM_FREE(name);
    name = nullptr;
    if (!text)
        return;
    size_t bytes = std::strlen(text) + 1;
    name = static_cast<char*>(MEM_ALLOC(bytes));
    std::memcpy(name, text, bytes);
}

void CObjectType::SetShapePoints(const float* xy, int32_t count)
{
    MEM_FREE(shapePoints);
    shapePoints = nullptr;
    pointCount = count > 0 ? count : 0;
    if (pointCount == 0)
        return;
    size_t bytes = sizeof(float) * 2 * static_cast<size_t>(pointCount);
    shapePoints = static_cast<float*>(MEM_ALLOC(bytes));
    std::memcpy(shapePoints, xy, bytes);
}

CObjectType* ObjectType_Find(int32_t objectIndex)
{
    return ObjectTypeTable.Find(objectIndex);
}
