// A small world for instance tests: object types entered in the object registry's
// table, a sprite registry behind the instance services, a recording collision
// index, and a teardown that checks every instance and object is gone.
#pragma once

#include "CInstance.h"
#include "CObjectType.h"
#include "GlobalTables.h"
#include "InstanceServices.h"
#include "ObjectTable.h"
#include "RunnerHooks.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace insttest {

inline std::map<int32_t, CollisionSprite>& Sprites()
{
    static std::map<int32_t, CollisionSprite> sprites;
    return sprites;
}

inline bool FindSprite(int32_t index, CollisionSprite* out)
{
    auto it = Sprites().find(index);
    if (it == Sprites().end())
        return false;
    *out = it->second;
    return true;
}

// What the collision index was told.
struct TreeLog {
    std::vector<CInstance*> dirty;
    std::vector<CInstance*> removed;
    std::vector<std::pair<CInstance*, InstanceBBox>> updated;
    bool keepsAll = false;
};

inline TreeLog& Tree()
{
    static TreeLog log;
    return log;
}

// A bitmap sprite with one frame per count and the given mask box and origin.
inline CollisionSprite BoxSprite(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t originX = 0,
                                 int32_t originY = 0, int32_t frames = 1)
{
    CollisionSprite s;
    s.frameCount = frames;
    s.maskLeft = left;
    s.maskTop = top;
    s.maskRight = right;
    s.maskBottom = bottom;
    s.originX = originX;
    s.originY = originY;
    return s;
}

class InstanceWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        GlobalTables_Init();
        InstanceServices = InstanceServiceHooks{};
        InstanceServices.findSprite = &FindSprite;
        InstanceServices.treeMarkDirty = [](CInstance* in) { Tree().dirty.push_back(in); };
        InstanceServices.treeRemove = [](CInstance* in) { Tree().removed.push_back(in); };
        InstanceServices.treeUpdate = [](CInstance* in, const InstanceBBox& old) {
            Tree().updated.emplace_back(in, old);
        };
        InstanceServices.treeKeepsAll = [] { return Tree().keepsAll; };
        CollisionOptions = CollisionOptionValues{};
        Format2Game = false;
        InstanceIdCounter = 100000;
        InstanceVariableCount = 0;
        Sprites().clear();
        Tree() = TreeLog{};
        m_tableBaseline = ObjectTable.count;
        m_liveBaseline = Instance_LiveCount();
    }

    void TearDown() override
    {
        for (CInstance* in : m_loose)
            delete in;
        FreeAllInstances();
        ObjectTypeTable.Clear(1);
        EXPECT_EQ(Instance_LiveCount(), m_liveBaseline);
        EXPECT_EQ(ObjectTable.count, m_tableBaseline);
        InstanceServices = InstanceServiceHooks{};
        CollisionOptions = CollisionOptionValues{};
        Format2Game = false;
        InstanceVariableCount = 0;
        Sprites().clear();
        GlobalTables_Free();
    }

    CObjectType* AddType(int32_t index, int32_t sprite = -1, uint32_t flags = kObjectTypeVisible)
    {
        auto* type = new CObjectType(index);
        type->spriteIndex = sprite;
        type->flags = flags;
        ObjectTypeTable.Insert(index, type);
        return type;
    }

    // An instance with the next id, in the id table and its type's lists.
    CInstance* Make(float x, float y, int32_t objectIndex = 0)
    {
        auto* in = new CInstance(x, y, Instance_NextId(), objectIndex, true);
        InstanceById_Add(in);
        return in;
    }

    // An instance outside the id table; the teardown destroys it.
    CInstance* MakeLoose(float x, float y, int32_t id = 0, int32_t objectIndex = 0, bool join = false)
    {
        auto* in = new CInstance(x, y, id, objectIndex, join);
        m_loose.push_back(in);
        return in;
    }

    // An instance whose sprite (and so its collision sprite) is the given one.
    CInstance* WithSprite(const CollisionSprite& sprite, float x, float y, int32_t spriteIndex = 1)
    {
        Sprites()[spriteIndex] = sprite;
        CInstance* in = Make(x, y);
        in->SetSpriteIndex(spriteIndex);
        return in;
    }

    void Destroy(CInstance* in)
    {
        InstanceById_Remove(in);
        delete in;
    }

    int32_t m_tableBaseline = 0;
    int32_t m_liveBaseline = 0;
    std::vector<CInstance*> m_loose;
};

} // namespace insttest
