// The per-instance stages of a step against the general form of each: the pre-pass's
// image advance for instances without a sprite, run over scenes whose events change
// sprites, objects, event tables and the room-change gate during the walk.
#include "EventDispatch.h"
#include "EventStages.h"
#include "ObjectLists.h"
#include "ObjectRegistry.h"
#include "WorldTestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using worldtest::EventScene;

// The image advance as the pre-pass makes it for any instance (no second-format
// sprite record: the frame count is the instance's own answer).
void GeneralImageAdvance(CInstance* instance)
{
    instance->imageIndex += instance->imageSpeed;
    const auto frames = static_cast<float>(instance->GetImageNumber());
    if (instance->imageIndex >= frames) {
        instance->imageIndex -= frames;
        PerformInstanceEvent(instance, instance, kEventOther, kOtherAnimationEnd);
    } else if (instance->imageIndex < 0.0f) {
        instance->imageIndex += frames;
        PerformInstanceEvent(instance, instance, kEventOther, kOtherAnimationEnd);
    }
}

// One image step of the room's active list, through the pre-pass or through the
// general advance; the pre-pass's two out flags are handed back (false otherwise).
void StepImages(RoomInstanceLists& room, bool general, bool* anyTimeLine, bool* anyPath)
{
    *anyTimeLine = *anyPath = false;
    if (general) {
        for (CInstance* in = room.active.first; in; in = in->next)
            GeneralImageAdvance(in);
    } else {
        *anyTimeLine = *anyPath = true;
        Step_InstancePrePass(anyTimeLine, anyPath);
    }
}

class InstanceStagesTest : public EventScene {
protected:
    struct Run {
        std::string log;              // each animation end: the instance's place and image index
        std::vector<float> images;    // after the last step, in the room's order
        std::vector<int32_t> sprites;
        std::vector<int32_t> objects; // relative to the scene's first type
    };

    // Builds the scene on types from `base` on and steps it three times, through the
    // pre-pass or through the general advance.
    Run Play(int32_t base, bool general)
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        CObjectType* logs = AddNamedType(base, "oLogs");         // animation end logged
        CObjectType* none = AddNamedType(base + 1, "oNone");     // no animation end
        CObjectType* drops = AddNamedType(base + 2, "oDrops");   // takes its own event away
        CObjectType* gives = AddNamedType(base + 3, "oGives");   // gives itself a sprite
        CObjectType* turns = AddNamedType(base + 4, "oTurns");   // changes the next instance's object
        CObjectType* gates = AddNamedType(base + 5, "oGates");   // starts a room change
        (void)none;
        std::vector<CInstance*> room;
        Run run;
        const auto place = [&room](const CInstance* in) {
            for (size_t i = 0; i < room.size(); ++i)
                if (room[i] == in)
                    return std::to_string(i);
            return std::string("?");
        };
        const auto logger = [&](CInstance* self, CInstance*) {
            char text[64];
            std::snprintf(text, sizeof text, "%s:%g:%d ", place(self).c_str(), self->imageIndex,
                          CurrentEvent.objectIndex - base);
            run.log += text;
        };
        Define(logs, kEventOther, kOtherAnimationEnd, logger);
        Define(drops, kEventOther, kOtherAnimationEnd, [&, drops](CInstance* self, CInstance* other) {
            logger(self, other);
            const int32_t at = drops->events.Find(EventKey_Make(kEventOther, kOtherAnimationEnd));
            if (at >= 0)
                drops->events.RemoveAt(at);
        });
        Define(gives, kEventOther, kOtherAnimationEnd, [&](CInstance* self, CInstance* other) {
            logger(self, other);
            self->SetSpriteIndex(1);
        });
        Define(turns, kEventOther, kOtherAnimationEnd, [&, base](CInstance* self, CInstance* other) {
            logger(self, other);
            if (self->next)
                self->next->ChangeObject(base + (self->next->objectIndex == base ? 1 : 0));
        });
        Define(gates, kEventOther, kOtherAnimationEnd, [&](CInstance* self, CInstance* other) {
            logger(self, other);
            PendingRoomChange = PendingRoomChange == kRoomChangeNone ? 3 : kRoomChangeNone;
        });
        struct Placed {
            CObjectType* type;
            float image, speed;
            int32_t sprite = -1;
            uint32_t flags = 0;
        };
        const Placed scene[] = {
            {logs, 0, 1},         {none, 0, 1},          {logs, 0.5f, -1},   {logs, nan, 1},
            {logs, 0, 0},         {logs, -0.0f, 0},      {logs, 0, 0.25f, 0}, {drops, 0, 1},
            {drops, 0, 1},        {gives, 0, 1},         {logs, 2, 1, 1},    {turns, 0, 1},
            {logs, 0, 1},         {turns, 0, 1},         {none, 0, 1},       {gates, 0, 1},
            {logs, 0, 1},         {logs, 0, 1, -1, kInstancePersistent},
            {gates, 0, 1, -1, kInstancePersistent},
            {logs, 5, std::numeric_limits<float>::infinity()},
        };
        for (const Placed& p : scene) {
            CInstance* in = InRoom(p.type->objectIndex, p.flags);
            if (p.sprite >= 0)
                in->SetSpriteIndex(p.sprite);
            in->imageIndex = p.image;
            in->imageSpeed = p.speed;
            room.push_back(in);
        }
        for (int step = 0; step < 3; ++step) {
            run.log += "| ";
            bool anyTimeLine = true, anyPath = true;
            StepImages(m_room, general, &anyTimeLine, &anyPath);
            EXPECT_FALSE(anyTimeLine);
            EXPECT_FALSE(anyPath);
        }
        for (CInstance* in : room) {
            run.images.push_back(in->imageIndex);
            run.sprites.push_back(in->spriteIndex);
            run.objects.push_back(in->objectIndex - base);
            in->instanceFlags |= kInstanceMarked;
            InstanceList_Remove(&m_room.active, in);
        }
        EXPECT_EQ(PendingRoomChange, kRoomChangeNone);
        PendingRoomChange = kRoomChangeNone;
        return run;
    }
};

TEST_F(InstanceStagesTest, ThePrePassAdvancesImagesAsTheGeneralStepDoes)
{
    insttest::Sprites()[1] = insttest::BoxSprite(0, 0, 7, 7, 0, 0, 3);
    insttest::Sprites()[0] = insttest::BoxSprite(0, 0, 7, 7, 0, 0, 1);
    const Run general = Play(10, true);
    const Run fast = Play(20, false);
    EXPECT_EQ(fast.log, general.log);
    ASSERT_EQ(fast.images.size(), general.images.size());
    for (size_t i = 0; i < fast.images.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(0, std::memcmp(&fast.images[i], &general.images[i], sizeof(float)));
    }
    EXPECT_EQ(fast.sprites, general.sprites);
    EXPECT_EQ(fast.objects, general.objects);
    // The scene does what it is there for: the dropped event ran once, the sprite
    // given in the event stopped the ends, the turned instance ran its new object's.
    EXPECT_NE(general.log.find(" 7:1:2 "), std::string::npos) << general.log;
    EXPECT_EQ(general.log.find(" 8:"), std::string::npos) << general.log;
    EXPECT_EQ(general.log.find(" 16:"), std::string::npos) << general.log;
    EXPECT_NE(general.log.find(" 17:"), std::string::npos) << general.log;
    EXPECT_EQ(general.sprites[9], 1);
    EXPECT_EQ(general.objects[12], 1);
}

// When no type answers Animation End, the pre-pass passes over spriteless instances
// without reading their objects. The answer must follow every event map and type
// table change: the table starts without the event, gains it on one type, loses it,
// gains it on another whose event gives it back to the first during the walk, and
// gains a new type with it that one instance is changed to.
class AnimationEndPresenceTest : public EventScene {
protected:
    // Steps the scene through the pre-pass or the general advance; between steps the
    // same changes are made. The run's types lose every event at the end, so the next
    // run starts, as this one did, with no type answering.
    std::string Play(int32_t base, bool general)
    {
        CObjectType* first = AddNamedType(base, "oFirst");
        CObjectType* second = AddNamedType(base + 1, "oSecond");
        std::vector<CInstance*> room;
        std::string log;
        const auto logger = [&](CInstance* self, CInstance*) {
            for (size_t i = 0; i < room.size(); ++i)
                if (room[i] == self)
                    log += std::to_string(i) + ":" + std::to_string(CurrentEvent.objectIndex - base) + " ";
        };
        const auto drop = [](CObjectType* type) {
            if (!type)
                return;
            const int32_t at = type->events.Find(EventKey_Make(kEventOther, kOtherAnimationEnd));
            if (at >= 0)
                type->events.RemoveAt(at);
        };
        const int32_t kinds[] = {0, 1, 0, 1, 1, 0};
        for (int32_t kind : kinds)
            room.push_back(InRoom(base + kind));
        CObjectType* third = nullptr;
        const std::function<void()> between[] = {
            [] {},                                                     // none answers
            [&] { Define(first, kEventOther, kOtherAnimationEnd, logger); },
            [&] { drop(first); },                                      // none again
            [&] {
                // The second's event gives the first one back: the first's instances
                // after it in the walk run it in this very pre-pass.
                Define(second, kEventOther, kOtherAnimationEnd, [&, first](CInstance* self, CInstance* other) {
                    logger(self, other);
                    if (!first->HasEvent(kEventOther, kOtherAnimationEnd))
                        Define(first, kEventOther, kOtherAnimationEnd, logger);
                });
            },
            [&] {
                drop(first);
                drop(second);
                third = AddNamedType(base + 2, "oThird");
                Define(third, kEventOther, kOtherAnimationEnd, logger);
                room[4]->ChangeObject(base + 2);
            },
            [&] { drop(third); },
        };
        for (const auto& change : between) {
            change();
            log += "| ";
            bool anyTimeLine = false, anyPath = false;
            StepImages(m_room, general, &anyTimeLine, &anyPath);
        }
        for (CInstance* in : room) {
            in->instanceFlags |= kInstanceMarked;
            InstanceList_Remove(&m_room.active, in);
        }
        for (CObjectType* type : {first, second, third})
            drop(type);
        return log;
    }
};

TEST_F(AnimationEndPresenceTest, ThePrePassFollowsEveryChangeOfWhichTypesAnswer)
{
    const std::string general = Play(30, true);
    const std::string fast = Play(40, false);
    EXPECT_EQ(fast, general);
    // The scene does what it is there for.
    EXPECT_EQ(general, "| | 0:0 2:0 5:0 | | 1:1 2:0 3:1 4:1 5:0 | 4:2 | ") << general;
}

// The Outside Room event comes once when an instance leaves the room and again only
// after it came back in; the mark it keeps meanwhile is a flag of its own, so the
// mark of a skeleton's holder neither stands in for it nor is wiped by it.
class OutsideRoomTest : public EventScene {
protected:
    void SetUp() override
    {
        EventScene::SetUp();
        m_roomRecord.width = 320;
        m_roomRecord.height = 240;
        Runner.currentRoom = &m_roomRecord;
    }

    void TearDown() override
    {
        ObjectLists_Free();
        Runner.currentRoom = nullptr;
        EventScene::TearDown();
    }

    CRoom m_roomRecord;
};

TEST_F(OutsideRoomTest, TheEventComesOnceEachTimeTheInstanceLeavesAndTheMarkTouchesNoOtherFlag)
{
    struct Row {
        const char* name;
        uint32_t flags;
    };
    const Row rows[] = {{"a plain instance", 0}, {"the holder of a skeleton", kInstanceHasSkeleton}};
    CObjectType* type = ObjectType_Find(Object_Add());
    ASSERT_NE(type, nullptr);
    int events = 0;
    Define(type, kEventOther, kOtherOutsideRoom, [&events](CInstance*, CInstance*) { ++events; });
    ObjectLists_BuildType(kEventOther, kOtherOutsideRoom);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        events = 0;
        CInstance* in = InRoom(type->objectIndex, row.flags);
        in->x = 100;
        in->y = 100;
        // Inside, outside for three steps, back in, out again.
        const float places[] = {100, -10, -20, -30, 50, 400};
        const int expected[] = {0, 1, 1, 1, 1, 2};
        for (size_t step = 0; step < std::size(places); ++step) {
            in->x = places[step];
            HandleOther();
            EXPECT_EQ(events, expected[step]) << "step " << step;
            EXPECT_EQ(in->instanceFlags & kInstanceHasSkeleton, row.flags & kInstanceHasSkeleton) << "step " << step;
        }
        in->instanceFlags |= kInstanceMarked; // the next row's walks pass over it
    }
}

} // namespace
