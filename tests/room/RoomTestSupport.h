// The room tests' fixture game: loaded with the room folder installed, rooms
// entered as the room start enters them, and Destroy events that run handlers the
// tests set.
#pragma once

#include "data/DataTestSupport.h"

#include "CInstance.h"
#include "CRoom.h"
#include "CompiledCode.h"
#include "FrameTimer.h"
#include "GlobalTables.h"
#include "Layers.h"
#include "RoomFlow.h"
#include "RoomInstances.h"
#include "RoomModule.h"
#include "RoomRegistry.h"
#include "RunnerHooks.h"
#include "RunnerState.h"

#include "ArgGetters.h"
#include "LayerBuiltinSupport.h"
#include "LegacyTileBuiltins.h"
#include "QZObjectBase.h"
#include "RefArray.h"
#include "RefString.h"

#include <cstdio>
#include <functional>
#include <variant>
#include <string>
#include <vector>

namespace roomtest {

// The handler is a function-local static returned by reference, so a test that assigns to
// DestroyHandler() changes the very object the fixture's code entry reads. Being inline, the
// function shares that one object across all translation units that include it.
inline std::function<void(CInstance*)>& DestroyHandler()
{
    static std::function<void(CInstance*)> handler;
    return handler;
}

// The entry looks the handler up when it runs, not when it is installed, so a test may set or swap
// it after SetUp has loaded the game.
inline CompiledCodeEntry FixtureCode[1] = {
    {"destroy", {[](CInstance* self, CInstance*) {
         // Calling an empty std::function throws, so a test that sets no handler gets a Destroy
         // event that does nothing.
         if (DestroyHandler())
             DestroyHandler()(self);
     }}},
};

// Enter and Empty hand out raw room pointers that the fixture owns; tests must not delete them,
// because TearDown does.
class LayersTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        // The descriptor is installed by address, which is why it is a member and not a local of
        // SetUp. Its count must match the length of FixtureCode.
        m_compiled.code = FixtureCode;
        m_compiled.codeCount = 1;
        CompiledCode_Install(&m_compiled);
        GlobalTables_Init();
        RoomInstances_Install();
        Room_Install();
        // A failed ASSERT leaves SetUp at once and the test body is skipped, but TearDown still
        // runs, so it has to cope with a game that did not load.
        ASSERT_TRUE(Load(ReadBuiltFixture("room_layers.win")));
        ASSERT_TRUE(Format2Game);
        FrameTimer.SetFPS(60.0);
    }

    void TearDown() override
    {
        for (CRoom* room : m_running)
            RoomRun_Delete(room);
        m_running.clear();
        // The current room and its instance list pointed into rooms deleted just above, so both
        // are cleared before the remaining cleanup.
        Runner.currentRoom = nullptr;
        CurrentRoomInstances = nullptr;
        Resources_FreeAll();
        Room_Remove();
        RoomInstances_Remove();
        DestroyedInstanceCount = 0;
        FreeAllInstances();
        GlobalTables_Free();
        // The handler is static and outlives the test object; left set, it would run in the next
        // test's Destroy events.
        DestroyHandler() = nullptr;
        CurrentRoomIndex = -1;
        GameDataTest::TearDown();
    }

    // A running room made from the resource, as the room start makes it.
    CRoom* Enter(int32_t index)
    {
        auto* room = new CRoom();
        // The room is recorded before anything else is done with it, so it is freed even if the
        // test stops early. Entering another room leaves this one alive until TearDown.
        m_running.push_back(room);
        Runner.currentRoom = room;
        CurrentRoomIndex = index;
        CurrentRoomInstances = &room->instances;
        room->Assign(Room_Data(index), false, true);
        CLayerManager::InitRoomRuntime(room);
        return room;
    }

    // A bare room of the running game.
    CRoom* Empty()
    {
        // Unlike Enter, this assigns no resource, sets up no layers and leaves CurrentRoomIndex as
        // it was.
        auto* room = new CRoom();
        m_running.push_back(room);
        Runner.currentRoom = room;
        CurrentRoomInstances = &room->instances;
        return room;
    }

    CInstance* Make(CRoom* room, float depth)
    {
        return RoomRun_CreateInstanceAtDepth(room, 0.0f, 0.0f, depth, 0);
    }

    // The label is a kind letter plus whatever tells elements of that kind apart. A tile shows its
    // x cut to a whole number, so x = 12.7 gives "T12"; backgrounds and tile maps show only their
    // letter.
    static std::string Describe(const CLayerElement* e)
    {
        switch (e->kind) {
        case kLayerElementInstance:
            return "I" + std::to_string(static_cast<const CLayerInstanceElement*>(e)->instanceId);
        case kLayerElementSprite:
            return "S" + std::string(e->name ? e->name : "");
        case kLayerElementTile:
            return "T" + std::to_string(static_cast<int>(static_cast<const CLayerTileElement*>(e)->x));
        case kLayerElementBackground:
            return "B";
        case kLayerElementTilemap:
            return "M";
        default:
            return "?";
        }
    }

    static std::vector<std::string> Elements(const CLayer* layer)
    {
        std::vector<std::string> out;
        for (const CLayerElement* e = layer->elements.first; e; e = e->next)
            out.push_back(Describe(e));
        // The walk follows the next links, so this catches a list whose stored count has drifted
        // from its links, even when the caller's own comparison passes.
        EXPECT_EQ(static_cast<int32_t>(out.size()), layer->elements.count);
        return out;
    }

    // Depths come in list order, unsorted, so a test can check the order itself.
    static std::vector<int32_t> Depths(CRoom* room)
    {
        std::vector<int32_t> out;
        for (const CLayer* l = Room_Layers(room)->layers.first; l; l = l->next)
            out.push_back(l->depth);
        return out;
    }

    // The element comes from the pool and is in no layer until the caller links it. The name
    // pointer is stored as given, so the text must outlive the element.
    static CLayerSpriteElement* NewSprite(const char* name)
    {
        auto* e = static_cast<CLayerSpriteElement*>(LayerPools::TakeElement(kLayerElementSprite));
        e->name = name;
        return e;
    }

    std::vector<CRoom*> m_running;
    CompiledCodeDescriptor m_compiled{};
};

using Arg = std::variant<double, std::string>;

class LayerBuiltinsTest : public LayersTest {
protected:
    void TearDown() override
    {
        // The last result may still hold a string or an array, so it is released before the base
        // class takes the game down.
        ReleaseValue(&m_result);
        LayerBuiltin::TargetRoomIndex = -1;
        LayerBuiltin::ForcedDepthOn = false;
        LayerBuiltin::ForcedDepth = 0.0f;
        LayersTest::TearDown();
    }

    // Calls the built-in; its result stays in m_result.
    double Call(const char* name, const std::vector<Arg>& args = {})
    {
        // The layer table is searched first and the legacy tile table only when that finds
        // nothing; the loop stops at the first match.
        BuiltinFunction function = nullptr;
        if (const LayerBuiltinRow* row = LayerBuiltins_Find(name))
            function = row->function;
        int32_t count = 0;
        const LegacyTileBuiltinRow* legacy = LegacyTileBuiltins_Rows(&count);
        for (int32_t i = 0; i < count && !function; ++i)
            function = std::string(legacy[i].name) == name ? legacy[i].function : nullptr;
        EXPECT_NE(function, nullptr) << name;
        if (!function)
            return -12345;
        // One spare slot keeps the argument pointer valid when there are no arguments; the count
        // passed to the built-in leaves it out.
        std::vector<ScriptValue> values(args.size() + 1);
        for (size_t i = 0; i < args.size(); ++i) {
            SetReal(&values[i], 0);
            if (const double* n = std::get_if<double>(&args[i]))
                SetReal(&values[i], *n);
            else
                MakeStringValue(&values[i], std::get<std::string>(args[i]).c_str());
        }
        ReleaseValue(&m_result);
        // The preset number shows when a built-in leaves its result untouched: Call then returns
        // -12345.
        SetReal(&m_result, -12345);
        function(&m_result, nullptr, nullptr, static_cast<int32_t>(args.size()), values.data());
        for (ScriptValue& v : values)
            ReleaseValue(&v);
        // Strings and arrays have no number to return, so -999 stands for them and the test reads
        // the value through Text() or Array().
        const uint32_t kind = ValueKindOf(&m_result);
        return kind == VALUE_STRING || kind == VALUE_ARRAY ? -999 : ArgAsReal(&m_result, 0);
    }

    std::string Text() const { return ValueStringText(&m_result) ? ValueStringText(&m_result) : "<none>"; }

    std::vector<double> Array()
    {
        std::vector<double> out;
        // One impossible number marks a result that is no array, which keeps it distinct from an
        // empty array.
        if (ValueKindOf(&m_result) != VALUE_ARRAY)
            return {-54321};
        for (int32_t i = 0; i < m_result.arr->rows[0].length; ++i)
            out.push_back(ArgAsReal(GetArrayElement(&m_result, i), 0));
        return out;
    }

    // Builds a name from an id in lower-case hex: 26 gives "_layer_1a". The id must not be
    // negative, as it is converted to unsigned.
    static std::string Hex(double id)
    {
        char text[32];
        std::snprintf(text, sizeof text, "_layer_%x", static_cast<unsigned>(id));
        return text;
    }

    ScriptValue m_result{};
};

} // namespace roomtest
