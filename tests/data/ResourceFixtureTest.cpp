// The packed resources fixture through the chunk loop: every registry holds what
// the description said, texture-page entries are bound to their pages, objects
// are linked with their events inherited and expanded, rooms keep their records
// (code words made code-table positions) and layers, and the per-event lists
// are built from the object tree.
#include "DataTestSupport.h"

#include "BackgroundRegistry.h"
#include "CBackground.h"
#include "CCode.h"
#include "CFontKZ.h"
#include "CObjectType.h"
#include "CPath.h"
#include "CRoom.h"
#include "CScript.h"
#include "CSprite.h"
#include "CTimeLine.h"
#include "CodeTable.h"
#include "CompiledCode.h"
#include "FontRegistry.h"
#include "GameDataLayout.h"
#include "InstanceServices.h"
#include "ObjectLists.h"
#include "ObjectRegistry.h"
#include "PathRegistry.h"
#include "RoomOrder.h"
#include "RoomRegistry.h"
#include "ScriptRegistry.h"
#include "SpriteRegistry.h"
#include "TPageEntry.h"
#include "TimeLineRegistry.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Each test starts from a fresh load of the same packed file and ends with the code table freed. A
// test here may therefore rely on the fixture's indices, such as object 3 or room 0, but not on
// changes made by another test.
class ResourceFixtureTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        // Each page made by this hook answers the same id, 0x1234. That differs from a small page
        // index, so a test can tell an entry bound to its page from one that still holds the
        // index.
        GameLoadHooks.createTexturePage = [](const uint8_t*, uint32_t, bool) { return 0x1234; };
        // The fixture carries no code chunk; with a compiled game (of no entries)
        // the code units are made all the same.
        CompiledCode_Install(&m_compiled);
        // A fatal failure in SetUp keeps the test body from running, so the tests below read the
        // registries without first asking whether the load worked. TearDown still runs in that
        // case.
        ASSERT_TRUE(Load(ReadBuiltFixture("resources.win")));
    }

    void TearDown() override
    {
        Code_FreeTable();
        GameDataTest::TearDown();
    }

    // Kept as a member because its address is handed to CompiledCode_Install: it has to outlive
    // the test body and TearDown. The empty braces zero it, which gives the compiled game without
    // entries.
    CompiledCodeDescriptor m_compiled{};

    // Reads a texture-page entry from the loaded image at a byte offset, not at an index. A failed
    // read is reported but does not stop the test, and the caller then gets the zeroed entry.
    static TPageEntry Entry(uint32_t offset)
    {
        TPageEntry entry{};
        EXPECT_TRUE(TPageEntry_Read(GameData_Image(), offset, &entry));
        return entry;
    }
};

// Freeing the game data ends every code unit the load made, the rooms' instance
// units of the code table too: none is left on the list pointing into the freed
// image, and a second game loaded in the same process numbers its table from 0.
TEST_F(ResourceFixtureTest, FreeingTheGameDataEndsEveryCodeUnitTheLoadMade)
{
    // Both counts must start above zero, or the checks for zero after freeing would pass without
    // proving anything.
    ASSERT_GT(Code_TableCount(), 0);
    ASSERT_GT(CodeList_Count(), 0);
    // The second round frees what the first round's reload made, so a leftover that appears after
    // a reload is caught as well as one from the first load.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Resources_FreeAll();
        RunnerFreeGameData();
        EXPECT_EQ(CodeList_Count(), 0);
        EXPECT_EQ(Code_TableCount(), 0);
        EXPECT_EQ(CodeList_Head(), nullptr);
        ASSERT_TRUE(Load(ReadBuiltFixture("resources.win")));
        const CRoom* first = Room_Data(0);
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(first->instanceRecords.count, 2);
        // Position 0 shows that the table was numbered afresh; had the old units stayed in it, the
        // reloaded room would get a later position. The position is not the code entry's own
        // index, which is 21 on the next line.
        EXPECT_EQ(first->instanceRecords.items[0].creationCode, 0);
        EXPECT_EQ(Code_GetEntry(first->instanceRecords.items[0].creationCode)->index, 21);
    }
}

TEST_F(ResourceFixtureTest, SpritesAndBackgroundsReadTheirRecordsAndPageEntries)
{
    ASSERT_EQ(Sprite_Number(), 2);
    EXPECT_EQ(Sprite_Find("spr_player"), 0);
    EXPECT_EQ(Sprite_Find("spr_seed"), 1);
    // Differs from the name above by one capital letter, so the lookup is shown to be
    // case-sensitive.
    EXPECT_EQ(Sprite_Find("spr_Seed"), -1);
    const CSprite* player = Sprite_Data(0);
    EXPECT_STREQ(player->name, "spr_player");
    EXPECT_EQ(player->index, 0);
    EXPECT_EQ(player->frameCount, 3);
    EXPECT_EQ(player->width, 8);
    EXPECT_EQ(player->xOrigin, 4);
    EXPECT_EQ(player->yOrigin, 7);
    EXPECT_EQ((std::vector<int32_t>{player->bboxLeft, player->bboxTop, player->bboxRight, player->bboxBottom}),
              (std::vector<int32_t>{1, 2, 6, 7}));
    EXPECT_TRUE(player->precise);
    EXPECT_FLOAT_EQ(player->playbackSpeed, 12.0f);
    EXPECT_EQ(player->speedType, 1);
    EXPECT_EQ(player->storedMaskCount, 3);
    EXPECT_TRUE(player->oneMaskPerFrame);
    // ceil(sqrt(4^2 + 7^2)) is the farthest corner from the origin (4, 7).
    EXPECT_EQ(player->cullRadius, 9);
    for (int32_t frame = 0; frame < 3; ++frame) {
        // FrameEntry gives an offset into the image rather than the entry itself, so each frame's
        // entry is read back through the helper before its fields are compared.
        const TPageEntry entry = Entry(player->FrameEntry(frame));
        EXPECT_EQ(entry.width, 8);
        EXPECT_EQ(entry.page, 0x1234) << "the page index becomes the page's texture id";
    }
    const CSprite* seed = Sprite_Data(1);
    EXPECT_FALSE(seed->precise);
    EXPECT_TRUE(seed->smooth);
    EXPECT_EQ(seed->bboxMode, 1);

    CollisionSprite collision;
    ASSERT_TRUE(Sprite_FindCollision(0, &collision));
    EXPECT_EQ(collision.frameCount, 3);
    // The collision view takes its right edge from the sprite's bounding box (6), while width and
    // height below stay those of the full 8 x 8 frame.
    EXPECT_EQ(collision.maskRight, 6);
    EXPECT_EQ(collision.width, 8);
    EXPECT_EQ(collision.height, 8);
    // With two sprites loaded, index 2 is the first one past the end, and the lookup answers
    // false.
    EXPECT_FALSE(Sprite_FindCollision(2, &collision));

    const CBackground* tiles = Background_Data(0);
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(Background_Find("bg_tiles"), 0);
    EXPECT_EQ(tiles->GetWidth(), 16);
    EXPECT_EQ(tiles->GetHeight(), 8);
    EXPECT_FALSE(tiles->GetTransparent());
    EXPECT_EQ(tiles->tileColumns, 2);
    EXPECT_EQ(tiles->tileCount, 2);
    EXPECT_EQ(tiles->tileFrameTime, 125000);
}

TEST_F(ResourceFixtureTest, PathsScriptsFontsAndTimeLinesAreLoaded)
{
    const CPath* path = Path_Data(Path_Find("path_patrol"));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->pointCount, 3);
    EXPECT_EQ(path->internalCount, 4); // closed: back to the first point
    EXPECT_NEAR(path->length, 341.42f, 0.01f);
    EXPECT_EQ(Path_Capacity(), 1);

    // The number counts slots, empty ones included: slot 1 holds no script, yet scr_land keeps
    // index 2 and the answer is 3.
    EXPECT_EQ(Script_Number(), 3);
    EXPECT_FALSE(Script_Exists(1));
    EXPECT_STREQ(Script_Name(1), "<undefined>");
    EXPECT_EQ(Script_Find("scr_land"), 2);
    EXPECT_EQ(Script_Data(2)->CodeIndex(), 2);
    EXPECT_STREQ(Script_Data(2)->Name(), "scr_land");

    const CFontKZ* font = Font_Data(0);
    ASSERT_NE(font, nullptr);
    // A font has two names: the resource name the registry finds it by, and the face name that the
    // font object itself answers on the next line.
    EXPECT_STREQ(Font_Name(0), "fnt_small");
    EXPECT_STREQ(font->GetName(), "Pixel Sans");
    EXPECT_FLOAT_EQ(font->GetSize(), 8.0f);
    EXPECT_EQ(font->GetFirst(), 65);
    EXPECT_EQ(font->GetLast(), 66);
    EXPECT_EQ(font->antialias, 1);
    EXPECT_EQ(font->ascenderOffset, 1);
    EXPECT_EQ(font->sheetWidth, 12);
    EXPECT_EQ(font->lineHeight, 6);
    ASSERT_NE(font->GetGlyph('B'), nullptr);
    EXPECT_EQ(font->GetGlyph('B')->x, 6);
    EXPECT_EQ(font->GetGlyph('B')->kerningCount, 1);
    EXPECT_EQ(font->GetGlyph('Z'), nullptr) << "no glyph and no fallback glyph";

    const CTimeLine* intro = TimeLine_Data(TimeLine_Find("tl_intro"));
    ASSERT_NE(intro, nullptr);
    ASSERT_EQ(intro->GetMomentCount(), 3);
    EXPECT_EQ(intro->GetTime(0), 10);
    EXPECT_EQ(intro->GetTime(2), 30);
    // GetEvent answers a packed entry, which TimeLineEntry_Event turns into the event. The event
    // and its code are asserted separately because an event may exist with no code, as the second
    // moment shows.
    const ObjectEvent* moment = TimeLineEntry_Event(intro->GetEvent(0));
    ASSERT_NE(moment, nullptr);
    ASSERT_NE(moment->code, nullptr);
    EXPECT_EQ(moment->code->index, 30);
    EXPECT_EQ(TimeLineEntry_Event(intro->GetEvent(1))->code, nullptr) << "a moment without an event record";
}

TEST_F(ResourceFixtureTest, ObjectsAreLinkedAndInheritNearestAncestorFirst)
{
    EXPECT_EQ(Object_Number(), 6);
    EXPECT_FALSE(Object_Exists(4));
    EXPECT_STREQ(Object_Name(4), "<undefined>");
    EXPECT_EQ(Object_Find("obj_ant"), 2);
    CObjectType* base = ObjectType_Find(0);
    CObjectType* enemy = ObjectType_Find(1);
    CObjectType* ant = ObjectType_Find(2);
    CObjectType* player = ObjectType_Find(3);
    CObjectType* seed = ObjectType_Find(5);
    EXPECT_EQ(ant->parent, enemy);
    EXPECT_EQ(enemy->parent, base);
    EXPECT_EQ(seed->parent, nullptr) << "parent 100 names no object";
    // The children map is keyed by object index, so key 1 must lead to the very object that
    // ObjectType_Find(1) answered.
    EXPECT_EQ(base->children.FindValue(1), enemy);
    // The test climbs the whole parent chain: the ant's parent is object 1, whose parent is object
    // 0. The next line checks that the relation does not hold in the other direction.
    EXPECT_TRUE(ant->IsChildOf(0));
    EXPECT_FALSE(base->IsChildOf(2));

    // The ant's step is its parent's, its create its grandparent's.
    ASSERT_NE(ant->FindEvent(3, 0), nullptr);
    EXPECT_EQ(ant->FindEvent(3, 0)->objectIndex, 1);
    EXPECT_EQ(ant->FindEvent(3, 0)->code->index, 12);
    EXPECT_EQ(ant->FindEvent(0, 0)->objectIndex, 0);
    // FindOwnEvent leaves inherited events out. The ant answers a step event through FindEvent
    // just above but has none of its own.
    EXPECT_EQ(ant->FindOwnEvent(3, 0), nullptr);
    EXPECT_EQ(ant->FindEvent(3, 0), enemy->FindEvent(3, 0)) << "inherited events are shared, not copied";

    // The player's collision with the enemy also answers the enemy's child.
    EXPECT_TRUE(player->HasEvent(kEventCollision, 2));
    // Pointer equality: the entry under subtype 2 (ant) is the same event as the one under subtype
    // 1 (enemy), not a second event with equal fields.
    EXPECT_EQ(player->FindEvent(kEventCollision, 2), player->FindEvent(kEventCollision, 1));
    EXPECT_EQ(player->FindEvent(2, 1)->code, nullptr) << "an alarm without an action has no code";

    EXPECT_TRUE(player->physicsEnabled);
    EXPECT_EQ(player->physicsShapeKind, kPhysicsShapePolygon);
    EXPECT_FLOAT_EQ(player->physicsFriction, 0.5f);
    ASSERT_EQ(player->pointCount, 3);
    // The points lie flat as x, y pairs, so element 4 is the x of the third point (2 * 2). The
    // assertion on the count keeps this read inside the six floats.
    EXPECT_FLOAT_EQ(player->shapePoints[4], 8.0f);
    EXPECT_EQ(player->flags & kObjectTypePersistent, kObjectTypePersistent);
    EXPECT_EQ(seed->flags & kObjectTypeVisible, 0u);
    EXPECT_EQ(ant->depth, -5);
    EXPECT_EQ(player->maskIndex, 1);
}

TEST_F(ResourceFixtureTest, PerEventListsFollowTheTreeAndCollisionPairsAreRecordedOnce)
{
    ObjectLists_Build();
    // Gathers one event's list through the count and entry calls, so that both the members and
    // their order can be compared at once.
    const auto list = [](int32_t type, int32_t subtype) {
        std::vector<int32_t> objects;
        for (int32_t i = 0; i < ObjectLists_Count(type, subtype); ++i)
            objects.push_back(ObjectLists_Entry(type, subtype, i));
        return objects;
    };
    // Objects 1 and 2 are listed for the create event of object 0 that they inherit, so a list
    // names whoever answers an event, not just the object that defines it.
    EXPECT_EQ(list(0, 0), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(list(3, 0), (std::vector<int32_t>{0, 1, 2}));
    // The player is listed for this alarm although the alarm has no code, as the test above shows:
    // having the event is enough.
    EXPECT_EQ(list(2, 1), (std::vector<int32_t>{3}));
    EXPECT_EQ(list(8, 0), (std::vector<int32_t>{3}));
    EXPECT_EQ(list(4, 3), std::vector<int32_t>{}) << "collision lists are never built";
    EXPECT_EQ(ObjectLists_Count(5, 129), 0);
    // Player against enemy and its child ant, ant against player: the pairs
    // (3, 1) and (2, 3) once each.
    ASSERT_EQ(CollisionPairs_Count(), 2);
    // Here the ant comes first. The player's inherited collision with the ant would be (3, 2), the
    // same two objects turned round, so it adds no third pair.
    EXPECT_EQ(CollisionPairs_At(0)->first, 2);
    EXPECT_EQ(CollisionPairs_At(0)->second, 3);
    EXPECT_EQ(CollisionPairs_At(1)->first, 3);
    EXPECT_EQ(CollisionPairs_At(1)->second, 1);
    // Object 1 stands in the recorded pairs just as the second of (3, 1), and it still carries the
    // flag. Object 0 is in neither pair and does not.
    EXPECT_NE(ObjectType_Find(1)->flags & kObjectTypeHasCollisionEvents, 0u);
    EXPECT_EQ(ObjectType_Find(0)->flags & kObjectTypeHasCollisionEvents, 0u);
}

TEST_F(ResourceFixtureTest, RoomsKeepTheirSettingsRecordsLayersAndTheOrder)
{
    ASSERT_EQ(Room_Number(), 2);
    EXPECT_EQ(Room_Find("rm_second"), 1);
    // The play order is its own list and not the index order: room 1 comes first and room 0 last.
    EXPECT_EQ(Room_First(), 1);
    EXPECT_EQ(Room_Last(), 0);
    const CRoom* first = Room_Data(0);
    EXPECT_STREQ(first->caption, "First");
    EXPECT_EQ(first->speed, 60);
    EXPECT_EQ(first->colour, 0x00203040u);
    EXPECT_TRUE(first->viewsEnabled);
    EXPECT_TRUE(first->clearDisplayBuffer);
    ASSERT_NE(first->creationCode, nullptr);
    EXPECT_EQ(first->creationCode->index, 20);
    // A stretched background scales to the room: 256 / 16 and 144 / 8.
    EXPECT_FLOAT_EQ(first->backgrounds[0].xscale, 16.0f);
    EXPECT_FLOAT_EQ(first->backgrounds[0].yscale, 18.0f);
    EXPECT_FLOAT_EQ(first->backgrounds[0].hspeed, 1.0f);
    EXPECT_EQ(first->views[0].object, 3);
    EXPECT_EQ(first->views[0].portWidth, 960);
    EXPECT_FALSE(first->views[1].visible);

    ASSERT_EQ(first->instanceRecords.count, 2);
    const RoomInstanceRecord& ant = first->instanceRecords.items[1];
    EXPECT_EQ(ant.id, 100002);
    EXPECT_FLOAT_EQ(ant.xscale, -1.0f);
    EXPECT_EQ(ant.colour, 0x80FFFFFFu);
    // The code words now name code-table positions; the table holds the units.
    EXPECT_EQ(first->instanceRecords.items[0].creationCode, 0);
    EXPECT_EQ(ant.preCreateCode, 3);
    // The image's own record holds the same positions.
    const int32_t start[] = {64, 120, 2, 100002};
    const GameImage& image = GameData_Image();
    // Finds the second instance's record by its first four words, compared as raw bytes in the
    // host's byte order. This checks the image itself, not the room's parsed copy of the record.
    const uint8_t* at = std::search(image.Base(), image.Base() + image.Size(), reinterpret_cast<const uint8_t*>(start),
                                    reinterpret_cast<const uint8_t*>(start) + sizeof start);
    ASSERT_NE(at, image.Base() + image.Size());
    // Twelve words cover the record up to its pre-create code: word 4 is the creation code and
    // word 11 the pre-create code. They are copied out because the match may not be aligned for an
    // int32_t.
    int32_t words[12] = {};
    std::memcpy(words, at, sizeof words);
    EXPECT_EQ(words[4], ant.creationCode);
    EXPECT_EQ(words[11], ant.preCreateCode);
    EXPECT_EQ(Code_GetEntry(first->instanceRecords.items[0].creationCode)->index, 21);
    // The ant has no creation code. The value kept for it must lead to no unit, instead of to
    // whichever unit sits at a nearby position.
    EXPECT_EQ(Code_GetEntry(ant.creationCode), nullptr);
    EXPECT_EQ(Code_GetEntry(ant.preCreateCode)->index, 22);
    EXPECT_EQ(first->tileRecords.count, 1);
    EXPECT_EQ(first->tileCount, 1);
    EXPECT_EQ(first->tileRecords.items[0].id, 10000001);

    ASSERT_EQ(first->layers.count, 4);
    const RoomLayerData& backdrop = first->layers.layers[0];
    EXPECT_STREQ(backdrop.name, "Backdrop");
    EXPECT_EQ(backdrop.depth, 200);
    EXPECT_EQ(backdrop.background.sprite, 1);
    EXPECT_TRUE(backdrop.background.htiled);
    EXPECT_FLOAT_EQ(backdrop.background.alpha, 128.0f / 255.0f);
    const RoomLayerData& instances = first->layers.layers[1];
    ASSERT_EQ(instances.instanceCount, 2);
    EXPECT_EQ(instances.instanceIds[1], 100002);
    const RoomLayerData& assets = first->layers.layers[2];
    ASSERT_EQ(assets.tileCount, 1);
    ASSERT_EQ(assets.spriteCount, 1);
    EXPECT_STREQ(assets.sprites[0].name, "seed_a");
    EXPECT_FLOAT_EQ(assets.sprites[0].imageSpeed, 0.5f);
    const RoomLayerData& ground = first->layers.layers[3];
    EXPECT_EQ(ground.mapWidth, 2);
    uint32_t cell = 0;
    // The cells field is an offset into the image, so it is read through the image. Adding 4 skips
    // one cell of four bytes, which gives column 1 of the first row in this map two cells wide.
    ASSERT_TRUE(GameData_Image().Read(ground.cells + 4, cell));
    EXPECT_EQ(cell, 1u);

    const CRoom* second = Room_Data(1);
    EXPECT_FALSE(second->showColour);
    EXPECT_TRUE(second->physicsEnabled);
    EXPECT_EQ(second->gravityY, 9) << "gravity is kept truncated toward zero";
    EXPECT_FLOAT_EQ(second->pixelsToMetres, 0.05f);
    EXPECT_EQ(second->creationCode, nullptr);
}

TEST_F(ResourceFixtureTest, ThePrepareStepsRunOverTheLoadedRegistries)
{
    ASSERT_TRUE(PrepareGameResources());
    EXPECT_THAT(progress.text, testing::HasSubstr("Object_Prepare() \nPreparing 6 objects:\n"));
    // Preparing leaves CurrentEvent at the last thing it prepared. The time line's third moment
    // lies at step 30, which is why the subtype below is 30.
    EXPECT_EQ(CurrentEvent.eventType, kEventTimeLineMoment);
    EXPECT_EQ(CurrentEvent.eventSubtype, 30) << "the last moment prepared";
    EXPECT_EQ(CurrentEvent.objectIndex, 0);
}

} // namespace
