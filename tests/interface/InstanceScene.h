// A room scene for the tests that need game instances: object types with their
// parent links, instances in the current room's active list, and the interface
// tables reset around each test.
#pragma once

#include "InstanceList.h"
#include "InterfaceTestSupport.h"
#include "core/InstanceTestSupport.h"

class InstanceScene : public insttest::InstanceWorld {
protected:
    void SetUp() override
    {
        InstanceWorld::SetUp();
        ResetInterfaceTables();
        InstanceVariableCount = kSlots;
        m_room = RoomInstanceLists{};
        CurrentRoomInstances = &m_room;
    }

    void TearDown() override
    {
        CurrentRoomInstances = nullptr;
        m_room = RoomInstanceLists{};
        ResetInterfaceTables();
        InstanceWorld::TearDown();
    }

    CObjectType* AddNamedType(int32_t index, const char* name, CObjectType* parent = nullptr)
    {
        CObjectType* type = AddType(index);
        type->SetName(name);
        type->parent = parent;
        type->parentIndex = parent ? parent->objectIndex : -1;
        return type;
    }

    // A new instance of the object, appended to the room's active list.
    CInstance* InRoom(int32_t objectIndex, uint32_t flags = 0)
    {
        CInstance* instance = Make(0, 0, objectIndex);
        instance->instanceFlags |= flags;
        InstanceList_Append(&m_room.active, instance);
        return instance;
    }

    static constexpr int32_t kSlots = 8;
    RoomInstanceLists m_room;
};
