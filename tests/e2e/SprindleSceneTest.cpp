// The compiled-code contract of Sprindle against the real data.win: the tables,
// their binding at load, a run of frames, the error report's frames and the
// routines compiled code calls directly.
#include "SprindleScene.h"

#include "BuiltinCall.h"
#include "BuiltinVariables.h"
#include "CCode.h"
#include "CInstance.h"
#include "CodeFunction.h"
#include "CodeTable.h"
#include "CompiledCode.h"
#include "EventDispatch.h"
#include "GameEvents.h"
#include "Kzl.h"
#include "MiscBuiltins.h"
#include "MiscHooks.h"
#include "RefString.h"
#include "RunnerState.h"
#include "RuntimeError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// Parsed anew on each call. If the file cannot be opened, parse finds no input and throws, which
// fails the calling test.
nlohmann::json GameDescription()
{
    std::ifstream in(SPRINDLE_CONTENT_DIR "/game.json");
    return nlohmann::json::parse(in);
}

// Works on a freshly filled descriptor with no scene loaded.
TEST(SprindleContract, DescriptorHoldsTheThreeTablesInOrder)
{
    CompiledCodeDescriptor d{};
    FillCompiledCodeDescriptor(&d);
    EXPECT_EQ(d.dataImage, nullptr);
    EXPECT_EQ(d.dataSize, 4383518);
    EXPECT_EQ(d.globalCount, 55);
    EXPECT_EQ(d.instanceCount, 55);
    ASSERT_EQ(d.codeCount, 81);
    EXPECT_EQ(d.stackTraceHead, &kzl::StackHead);

    const nlohmann::json game = GameDescription();
    // An ASSERT, since the loop below indexes both tables up to 80 and must not run on a shorter
    // list.
    ASSERT_EQ(game["code"].size(), 81u);
    for (int32_t i = 0; i < 81; ++i)
        EXPECT_EQ(d.code[i].name, game["code"][i]["name"].get<std::string>()) << i;
    // The entry after the last real one closes the table: a null name and an event pointer of -1.
    EXPECT_EQ(d.code[81].name, nullptr);
    EXPECT_EQ(reinterpret_cast<intptr_t>(d.code[81].event), -1);

    int32_t variables = 0;
    // As filled, the first 55 references, the game's own variables, carry their position as id,
    // and the other 24 carry -1. So "yTo" at 54 is the last with an id and "room" at 55 the first
    // without.
    for (CompiledVariableRef** ref = d.variables; *ref; ++ref, ++variables)
        EXPECT_EQ((*ref)->id, variables < 55 ? variables : -1) << (*ref)->name;
    EXPECT_EQ(variables, 79);
    EXPECT_STREQ(d.variables[2]->name, "camera_bottom");
    EXPECT_STREQ(d.variables[54]->name, "yTo");
    EXPECT_STREQ(d.variables[55]->name, "room");
    EXPECT_STREQ(d.variables[78]->name, "sprite_index");
    int32_t functions = 0;
    for (CompiledFunctionRef** ref = d.functions; *ref; ++ref)
        ++functions;
    EXPECT_EQ(functions, 72);
    EXPECT_STREQ(d.functions[0]->name, "file_exists");
    EXPECT_STREQ(d.functions[38]->name, "kzl_release_mode");
    EXPECT_STREQ(d.functions[71]->name, "instance_place");

    // Objects in registry order with pEnemy the parent of the four enemies.
    const auto& objects = game["objects"];
    ASSERT_EQ(objects.size(), 23u);
    EXPECT_EQ(objects[5]["name"], "pEnemy");
    for (int i : {16, 17, 18, 19})
        EXPECT_EQ(objects[i]["parent"], 5) << objects[i]["name"];
    EXPECT_EQ(objects[0]["persistent"], true);
    EXPECT_EQ(objects[1]["persistent"], true);
    EXPECT_EQ(game["rooms"][4]["name"], "rLevel_3");
    // Code 80 is the last of the 81 entries, the room's creation code.
    EXPECT_EQ(game["rooms"][4]["code"], 80);
}

class SceneTest : public testing::Test {
protected:
    // Some tests write CurrentEvent by hand; it is global, so it is put back to its defaults
    // before the next test.
    void TearDown() override { CurrentEvent = CurrentEventState{}; }
};

TEST_F(SceneTest, LoadBindsEveryEntryByPositionAndPatchesEveryReference)
{
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    const nlohmann::json description = GameDescription();
    // Every event and the room code: a unit named as the file's entry of its index.
    std::set<int32_t> bound;
    for (const CCode* unit = CodeList_Head(); unit; unit = unit->next) {
        // A negative index points at no entry of the file's code list, so there is nothing to
        // compare.
        if (unit->index < 0)
            continue;
        ASSERT_LT(unit->index, 81);
        EXPECT_EQ(unit->name, description["code"][unit->index]["name"].get<std::string>()) << unit->index;
        EXPECT_EQ(unit->compiledEntry, CompiledCode_Entry(unit->index));
        bound.insert(unit->index);
    }
    // A set, so a unit met twice counts once. The count also shows that ten of the 81 entries have
    // no unit of their index in this list.
    EXPECT_EQ(bound.size(), 71u) << "70 object events and one room creation code";
    for (int32_t i = 0; i < kzl::kVariableRefCount; ++i) {
        const CompiledVariableRef& ref = kzl::VariableRefs[i];
        // A built-in variable not registered yet resolves as a name of its own.
        const int32_t builtin = FindBuiltinVariable(ref.name);
        // Game variables take their slots in table order, so "yTo", at position 54, gets
        // kVariableSlotIdBase + 54. A name that is neither a game variable nor a registered
        // built-in gets a slot beyond the game's 55.
        if (i < kzl::kGameVariableCount)
            EXPECT_EQ(ref.id, kVariableSlotIdBase + i) << ref.name;
        else if (builtin >= 0)
            EXPECT_EQ(ref.id, builtin) << ref.name;
        else
            EXPECT_GE(ref.id, kVariableSlotIdBase + kzl::kGameVariableCount) << ref.name;
        EXPECT_NE(ref.id, -1) << ref.name;
    }
    const std::vector<std::string>& missing = scene::UnregisteredFunctions();
    for (int32_t i = 0; i < kzl::kFunctionRefCount; ++i) {
        const CompiledFunctionRef& ref = kzl::FunctionRefs[i];
        // An unregistered function has no index to compare with; other tests report it by name.
        if (std::find(missing.begin(), missing.end(), ref.name) != missing.end())
            continue;
        int32_t index = -1;
        ASSERT_TRUE(Code_Function_Find(ref.name, &index)) << ref.name;
        EXPECT_EQ(ref.index, index) << ref.name;
    }
}

TEST_F(SceneTest, TheGameRunsThreeHundredFramesWithoutAnError)
{
    // Comes before the scene is built: when a built-in is missing, the ASSERT leaves the test with
    // the names instead of an error somewhere in the frames.
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    game.Start();
    game.Step(300);
    EXPECT_TRUE(game.Running());
    EXPECT_EQ(ErrorState.lastError, nullptr);
    // No key is held, so the game is expected to be still in its first room after 300 frames, with
    // one instance of each of the two objects.
    EXPECT_EQ(game.Room(), 0);
    EXPECT_EQ(game.Count("oVariableControl"), 1);
    EXPECT_EQ(game.Count("oTransitions"), 1);
}

TEST_F(SceneTest, EveryBuiltinTheGameCallsIsRegistered)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    scene::SprindleScene game;
    EXPECT_TRUE(game.Loaded());
}

// Calls the room's creation code directly on a bare instance, without Start. The load is still
// needed, because it patches the variable ids the code uses to store hsp.
TEST_F(SceneTest, RoomCodeOfTheLastLevelSetsHsp)
{
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    CInstance instance(0.0f, 0.0f, 0, 0, false);
    kzl_RoomCC_rLevel_3_0_Create(&instance, &instance);
    const ScriptValue hsp = game.Variable(&instance, "hsp");
    EXPECT_EQ(game.Real(hsp), 2.0);
    // Null again means the frame the code pushed was taken off when it returned.
    EXPECT_EQ(kzl::StackHead, nullptr);
}

// The pre-create events reach the parent's event of the same kind; an object
// without a parent runs nothing.
TEST_F(SceneTest, PreCreateInheritsThroughTheParent)
{
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    struct Performed {
        int32_t object, type, subtype;
    };
    // Static, so that the recorders below can reach it without a capture; cleared because it
    // outlives a run when the test is repeated.
    static std::vector<Performed> performed;
    performed.clear();
    const MiscServiceTable saved = MiscServices;
    MiscServices.performObjectEvent = [](CInstance*, CInstance*, int32_t o, int32_t t, int32_t s) {
        performed.push_back({o, t, s});
    };
    MiscServices.performInstanceEvent = [](CInstance*, CInstance*, int32_t t, int32_t s) {
        // -1 stands in for the object, which this service is not given, and tells these records
        // apart from those of performObjectEvent.
        performed.push_back({-1, t, s});
    };
    CInstance instance(0.0f, 0.0f, 0, 0, false);
    CurrentEvent.eventType = kEventPreCreate;
    CurrentEvent.eventSubtype = 0;
    // CurrentEvent.objectIndex, not the instance, tells the code whose parent to look for: the
    // instance below has object 0 throughout. For 16 the parent is 5, so the record expected is
    // object 5, pre-create, subtype 0.
    CurrentEvent.objectIndex = 16; // oAnt
    kzl_Object_oAnt_PreCreate_0(&instance, &instance);
    CurrentEvent.objectIndex = 8; // oWall: no parent
    kzl_Object_oWall_PreCreate_0(&instance, &instance);
    CurrentEvent.objectIndex = 5; // pEnemy: no parent
    kzl_Object_pEnemy_PreCreate_0(&instance, &instance);

    // event_user(3) is other event 13.
    int32_t index = -1;
    ASSERT_TRUE(Code_Function_Find("event_user", &index));
    ScriptValue three;
    SetReal(&three, 3.0);
    ScriptValue* arguments[] = {&three};
    ScriptValue result;
    SetUndefined(&result);
    CallBuiltinByIndex(&instance, &instance, &result, 1, index, arguments);
    // Restored before the checks on the records, so that a failed ASSERT there does not leave the
    // recorders in place for later tests.
    MiscServices = saved;

    // One record from oAnt and one from event_user: oWall and pEnemy, which have no parent, must
    // have added none.
    ASSERT_EQ(performed.size(), 2u);
    EXPECT_EQ(performed[0].object, 5);
    EXPECT_EQ(performed[0].type, kEventPreCreate);
    EXPECT_EQ(performed[0].subtype, 0);
    EXPECT_EQ(performed[1].object, -1);
    EXPECT_EQ(performed[1].type, kEventOther);
    EXPECT_EQ(performed[1].subtype, 13);
}

// A script called from an event fails: the report lists the script's frame, then
// the event's, each with the line stored last.
ScriptValue* FailingScript(CInstance*, CInstance*, ScriptValue* result, int32_t count, ScriptValue** arguments)
{
    kzl::Frame frame("kzl_Script_test_fail");
    frame.Line(1);
    kzl::AssignReal(result, 0.0);
    frame.Line(4);
    kzl::Argument(count, arguments, 1);
    return result;
}

void CallingEvent(CInstance* self, CInstance* other)
{
    kzl::Frame frame("kzl_Object_oTest_Step_0");
    frame.Line(2);
    frame.Line(9);
    kzl::Temp result;
    kzl::Temp argument(5.0);
    ScriptValue* arguments[] = {&argument};
    FailingScript(self, other, &result, 1, arguments);
}

TEST_F(SceneTest, AnErrorInAScriptListsBothFramesWithTheirLastLines)
{
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    // Clears what an earlier test may have left, so that the error found below is this test's own.
    RuntimeError_ResetState();
    const RuntimeErrorHooks saved = ErrorHooks;
    // The hooks are replaced so that the error neither waits on a dialog nor runs the real end of
    // the game.
    ErrorHooks.showErrorDialog = [] { return 0; };
    ErrorHooks.gameEnd = [] {};
    ErrorState.startedByAnotherGame = true; // the game ends instead of the process
    CurrentEvent.eventType = kEventStep;
    CurrentEvent.objectIndex = 7;
    CInstance instance(0.0f, 0.0f, 0, 7, false);
    // Keeps the expected error report out of the test's output. The captured text is dropped,
    // since the checks read the report from ErrorState.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    CallingEvent(&instance, &instance);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ErrorHooks = saved;
    ASSERT_NE(ErrorState.lastError, nullptr);
    // Copied before the reset, so the checks below do not depend on the error record staying
    // alive.
    const std::string report = ErrorState.lastError->text;
    RuntimeError_ResetState();
    // The pending room change is global too; it is cleared so that a request made on the error
    // path does not outlast this test.
    PendingRoomChange = kRoomChangeNone;
    EXPECT_NE(report.find("referencing argument index out of range 1"), std::string::npos) << report;
    // Innermost frame first: the failing script, then the event that called it. The report must
    // end with exactly these two lines, so a further frame after them would fail the comparison.
    const std::string tail = "called from - kzl_Script_test_fail (line 4)\n"
                             "called from - kzl_Object_oTest_Step_0 (line 9)\n";
    ASSERT_GE(report.size(), tail.size());
    EXPECT_EQ(report.substr(report.size() - tail.size()), tail) << report;
    EXPECT_EQ(kzl::StackHead, nullptr);
}

} // namespace

namespace {

// Calls with no self or other instance, so it suits only built-ins that need neither, such as the
// ds_list ones. The caller owns the result and must free it when it holds a string.
ScriptValue CallBuiltinNamed(const char* name, std::vector<ScriptValue*> arguments)
{
    int32_t index = -1;
    EXPECT_TRUE(Code_Function_Find(name, &index)) << name;
    ScriptValue result;
    SetUndefined(&result);
    CallBuiltinByIndex(nullptr, nullptr, &result, static_cast<int32_t>(arguments.size()), index, arguments.data());
    return result;
}

TEST_F(SceneTest, SecondsAndFillList)
{
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    CInstance instance(0.0f, 0.0f, 0, 0, false);
    // 60 steps make a second: 0.125 gives 0.125 * 60 = 7.5, so fractions are not rounded, and -2
    // gives -120, so negatives are not clamped.
    const struct {
        double seconds, steps;
    } cases[] = {{0.125, 7.5}, {0, 0}, {1, 60}, {-2, -120}};
    for (const auto& c : cases) {
        kzl::Temp n(c.seconds);
        kzl::Temp result;
        ScriptValue* arguments[] = {&n};
        kzl_Script_seconds(&instance, &instance, &result, 1, arguments);
        EXPECT_EQ(game.Real(*result.get()), c.steps) << c.seconds;
    }

    // 0 must leave the list empty, and 30 must fill it to the last index.
    for (int32_t count : {0, 30}) {
        ScriptValue list = CallBuiltinNamed("ds_list_create", {});
        kzl::Temp n(count);
        kzl::Temp text("00.00");
        kzl::Temp result;
        ScriptValue* arguments[] = {&list, &n, &text};
        kzl_Script_fill_list(&instance, &instance, &result, 3, arguments);
        EXPECT_EQ(game.Real(*result.get()), 0.0);
        ScriptValue size = CallBuiltinNamed("ds_list_size", {&list});
        EXPECT_EQ(game.Real(size), count);
        if (count > 0) {
            // Index 29 is the last of 30 entries, so finding the text there shows that the fill
            // reached the end.
            kzl::Temp last(29.0);
            ScriptValue entry = CallBuiltinNamed("ds_list_find_value", {&list, &last});
            // An ASSERT, because entry.str may be read only when the value is a string.
            ASSERT_EQ(ValueKindOf(&entry), VALUE_STRING);
            EXPECT_STREQ(entry.str->text, "00.00");
            FreeValuePayload(&entry);
        }
    }
    EXPECT_EQ(kzl::StackHead, nullptr);
}

} // namespace
