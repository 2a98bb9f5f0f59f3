// Variable access by id: built-in accessors and instance slots on one instance,
// reads and writes through targets with their messages, and the checked read of
// compiled code with its three messages.
#include "BuiltinVariables.h"
#include "GlobalTables.h"
#include "InstanceScene.h"
#include "InstanceTarget.h"
#include "VariableAccess.h"
#include "VariableConventions.h"
#include "core/ValueTestSupport.h"

#include <string>
#include <vector>

namespace {

bool GetX(CInstance* instance, int32_t, ScriptValue* value)
{
    Variable_ReturnNumber(value, instance->x);
    return true;
}

// Variable_Single narrows the number to single precision before the store, so 0.1 would not read
// back as 0.1. The tests write 5.0, which is exact in both widths.
bool SetX(CInstance* instance, int32_t, ScriptValue* value)
{
    instance->x = Variable_Single(value);
    return true;
}

bool GetName(CInstance*, int32_t, ScriptValue* value)
{
    Variable_ReturnString(value, "a name");
    return true;
}

// Built-in ids follow the order of the AddBuiltinVariable calls in SetUp: x comes first and gets
// 0, the variable without a setter gets 1. Swapping those calls would swap the ids.
constexpr int32_t kX = 0;
constexpr int32_t kReadOnly = 1;
// Ids from the base up name instance slots. The expected messages print these two as 100003 and
// 100005.
constexpr int32_t kHp = kVariableSlotIdBase + 3;
constexpr int32_t kScore = kVariableSlotIdBase + 5;

class VariableAccessTest : public InstanceScene {
protected:
    void SetUp() override
    {
        InstanceScene::SetUp();
        BuiltinVariable_InitTable();
        AddBuiltinVariable("x", &GetX, &SetX);
        AddBuiltinVariable("object_name_of_test", &GetName, nullptr);
        // The numbers are the object indices that the tests use as targets. oAnt is a child of
        // pEnemy, so target 2 can be met by an instance of type 3.
        m_wall = AddNamedType(1, "oWall");
        m_enemy = AddNamedType(2, "pEnemy");
        AddNamedType(3, "oAnt", m_enemy);
        AddNamedType(4, "oSeed");
    }

    // Reads a slot or built-in that has to exist and hold a number. A failed check names the id
    // but does not stop the test.
    static double Number(CInstance* instance, int32_t id)
    {
        ScopedValue out;
        EXPECT_TRUE(GetVariableDirect(instance, id, kNoArrayIndex, &out.v)) << id;
        EXPECT_EQ(ValueKindOf(&out.v), static_cast<uint32_t>(VALUE_NUMBER)) << id;
        return out.v.real;
    }

    // The answer of the write is dropped, so a test that cares about it calls SetVariableDirect
    // itself.
    static void Put(CInstance* instance, int32_t id, double number)
    {
        ScopedValue value(number);
        SetVariableDirect(instance, id, kNoArrayIndex, &value.v);
    }

    CObjectType* m_wall = nullptr;
    CObjectType* m_enemy = nullptr;
};

TEST_F(VariableAccessTest, DirectAccessToBuiltinsAndSlots)
{
    CInstance* in = InRoom(1);
    ScopedValue five(5.0);
    EXPECT_TRUE(SetVariableDirect(in, kX, kNoArrayIndex, &five.v));
    EXPECT_EQ(in->x, 5.0f);
    EXPECT_EQ(Number(in, kX), 5.0);
    EXPECT_FALSE(SetVariableDirect(in, kReadOnly, kNoArrayIndex, &five.v)) << "read-only: no setter";
    EXPECT_FALSE(SetVariableDirect(in, 7, kNoArrayIndex, &five.v)) << "an id past the table";
    // The value starts as a string to show that a failed read also replaces what was there: it
    // ends unset, not with the old text.
    ScopedValue out("old text is released");
    EXPECT_FALSE(GetVariableDirect(in, -1, kNoArrayIndex, &out.v)) << "the look-up id of an unknown name";
    EXPECT_EQ(ValueKindOf(&out.v), VALUE_UNSET);

    EXPECT_TRUE(GetVariableDirect(in, kReadOnly, kNoArrayIndex, &out.v));
    EXPECT_STREQ(out.v.str->text, "a name");

    EXPECT_TRUE(SetVariableDirect(in, kHp, kNoArrayIndex, &five.v));
    EXPECT_EQ(Number(in, kHp), 5.0);
    // An element write makes the slot an array.
    ScopedValue two(2.0);
    // kScore has not been written before, so this one call has to make both the slot and the
    // element at row 1, column 2.
    EXPECT_TRUE(SetVariableDirect(in, kScore, Index2(1, 2), &two.v));
    EXPECT_TRUE(GetVariableDirect(in, kScore, Index2(1, 2), &out.v));
    EXPECT_EQ(out.v.real, 2.0);
}

TEST_F(VariableAccessTest, ReadsOfMissingSlotsFailWithoutMakingThem)
{
    CInstance* in = InRoom(1);
    ScopedValue out;
    EXPECT_FALSE(GetVariableDirect(in, kHp, kNoArrayIndex, &out.v));
    EXPECT_EQ(ValueKindOf(&out.v), VALUE_UNSET);
    // An instance may have no slot map at all or an empty one; both count as no slot made.
    EXPECT_EQ(in->slotMap ? in->slotMap->Count() : 0, 0) << "a read made a slot";

    // Without slots: writes take nothing and answer true, reads answer false.
    InstanceVariableCount = 0;
    // The variable count is cleared before this instance is made, so it has no slots, unlike the
    // one above.
    CInstance* bare = InRoom(1);
    ScopedValue five(5.0);
    EXPECT_TRUE(SetVariableDirect(bare, kHp, kNoArrayIndex, &five.v));
    EXPECT_EQ(bare->slotMap ? bare->slotMap->Count() : 0, 0);
    EXPECT_FALSE(GetVariableDirect(bare, kHp, kNoArrayIndex, &out.v));
}

TEST_F(VariableAccessTest, TargetReads)
{
    // The deactivated instance is made first, both in the room and among the instances of oWall. A
    // read of all or of object 1 that failed to skip it would give 1 instead of 2.
    CInstance* sleeping = InRoom(1, kInstanceDeactivated);
    CInstance* wall = InRoom(1);
    CInstance* ant = InRoom(3);
    CInstance* marked = InRoom(4, kInstanceMarked);
    AddNamedType(5, "oBush");
    AddNamedType(6, "oRock");
    CInstance* pending = InRoom(6);
    // Each instance gets its own number, so the value read tells which instance answered.
    Put(sleeping, kHp, 1);
    Put(wall, kHp, 2);
    Put(ant, kHp, 3);
    Put(marked, kHp, 4);
    Put(pending, kHp, 5);
    // Changed into oBush this step: found through the pending list until the lists are relinked.
    pending->ChangeObject(5);

    const struct {
        int32_t target;
        bool found;
        double hp;
    } cases[] = {
        {kTargetAll, true, 2},         // the first live instance of the room
        {1, true, 2},                  // oWall's first live instance
        {2, true, 3},                  // pEnemy through its child oAnt
        {5, true, 5},                  // oBush: only pending
        {6, true, 5},                  // oRock: still in its first type's lists
        {4, false, 0},                 // oSeed: only a marked instance
        {9, false, 0},                 // no such object
        {sleeping->id, true, 1},       // an id names a deactivated instance too
        {marked->id, false, 0},
        {999999, false, 0},
        {kTargetSelf, false, 0},
        {kTargetNoone, false, 0},
        {kTargetGlobal, false, 0},
    };
    for (const auto& c : cases) {
        ScopedValue out;
        VariableNotFound = !c.found;
        EXPECT_EQ(GetVariableOnTarget(c.target, kHp, kNoArrayIndex, &out.v), c.found) << c.target;
        EXPECT_EQ(VariableNotFound, !c.found) << c.target;
        // The hp of 0 in the rows that find nothing is only a filler, so it is compared for found
        // targets alone.
        if (c.found) {
            EXPECT_EQ(out.v.real, c.hp) << c.target;
        }
    }
}

TEST_F(VariableAccessTest, TargetWritesReachEverySelectedInstance)
{
    CInstance* wall = InRoom(1);
    CInstance* ant = InRoom(3);
    CInstance* sleeping = InRoom(3, kInstanceDeactivated);
    CInstance* seed = InRoom(4);
    CapturedErrors errors;

    ScopedValue one(1.0);
    EXPECT_TRUE(SetVariableOnTarget(kTargetAll, kHp, kNoArrayIndex, &one.v));
    EXPECT_EQ(Number(wall, kHp), 1);
    EXPECT_EQ(Number(ant, kHp), 1);
    EXPECT_EQ(Number(seed, kHp), 1);
    ScopedValue out;
    // The instance never got the variable, so a failed read proves that the write passed it by.
    EXPECT_FALSE(GetVariableDirect(sleeping, kHp, kNoArrayIndex, &out.v)) << "all skips deactivated instances";

    ScopedValue two(2.0);
    // Object 2 has no instance of its own here, so the write has to go through the child type. The
    // wall keeps its 1 as it is no descendant.
    EXPECT_TRUE(SetVariableOnTarget(2, kHp, kNoArrayIndex, &two.v));
    EXPECT_EQ(Number(ant, kHp), 2) << "pEnemy's child";
    EXPECT_EQ(Number(wall, kHp), 1);

    ScopedValue three(3.0);
    // An id reaches a deactivated instance that a write to all skips.
    EXPECT_TRUE(SetVariableOnTarget(sleeping->id, kHp, kNoArrayIndex, &three.v));
    EXPECT_EQ(Number(sleeping, kHp), 3);

    // A new instance still in a pending list is written with its object.
    AddNamedType(5, "oBush");
    // This is the one instance of type 5, and it is put into the activation list by hand, so the
    // write below can find it only through that list.
    CInstance* made = MakeLoose(0, 0, 0, 5, false);
    ActivationChangeList.Append(made);
    ScopedValue four(4.0);
    EXPECT_TRUE(SetVariableOnTarget(5, kHp, kNoArrayIndex, &four.v));
    EXPECT_EQ(Number(made, kHp), 4);

    // A built-in without a setter: the answer is the write's.
    EXPECT_FALSE(SetVariableOnTarget(1, kReadOnly, kNoArrayIndex, &four.v));
    // Neither this nor the read-only write raises an error, although both answer false. Only a
    // target that should name an instance and finds none gets a message, as the next test shows.
    EXPECT_FALSE(SetVariableOnTarget(kTargetNoone, kHp, kNoArrayIndex, &four.v)) << "left to the interpreter";
    EXPECT_TRUE(CapturedErrors::Messages().empty());
}

TEST_F(VariableAccessTest, TargetWritesThatFindNothingSaySo)
{
    // The room holds one deactivated and one marked instance, so neither all nor object 1 has a
    // live one to write to.
    InRoom(1, kInstanceDeactivated);
    CInstance* marked = InRoom(4, kInstanceMarked);
    CapturedErrors errors;
    ScopedValue one(1.0);
    // All and instance ids are reported by number alone, while object indices also get a name.
    // Object 42 does not exist, so its name prints as (null).
    const struct {
        int32_t target;
        std::string message;
    } cases[] = {
        {kTargetAll, "Unable to find any instance for object index '-3'"},
        {marked->id, "Unable to find any instance for object index '" + std::to_string(marked->id) + "'"},
        {100777, "Unable to find any instance for object index '100777'"},
        {1, "Unable to find any instance for object index '1' name 'oWall'"},
        {42, "Unable to find any instance for object index '42' name '(null)'"},
    };
    for (const auto& c : cases) {
        // Cleared each round, so the comparison also proves that one failed write raises exactly
        // one message.
        CapturedErrors::Messages().clear();
        EXPECT_FALSE(SetVariableOnTarget(c.target, kHp, kNoArrayIndex, &one.v)) << c.target;
        EXPECT_EQ(CapturedErrors::Messages(), std::vector<std::string>{c.message}) << c.target;
    }
}

TEST_F(VariableAccessTest, ObjectNamesOfTargets)
{
    // With no instance in the room, all has nothing to take a name from, and the call sets
    // VariableNotFound.
    EXPECT_STREQ(ObjectNameOfTarget(kTargetAll), "<unknown_object>");
    EXPECT_TRUE(VariableNotFound);
    CInstance* ant = InRoom(3);
    CInstance* marked = InRoom(1, kInstanceMarked);
    EXPECT_STREQ(ObjectNameOfTarget(kTargetAll), "oAnt");
    // The only oWall instance is marked, yet the name is found: an object index is looked up among
    // the types and needs no live instance.
    EXPECT_STREQ(ObjectNameOfTarget(1), "oWall");
    // An object index that does not exist gives <undefined>, while ids and special targets that
    // lead to no instance give <unknown_object>.
    EXPECT_STREQ(ObjectNameOfTarget(77), "<undefined>");
    EXPECT_STREQ(ObjectNameOfTarget(ant->id), "oAnt");
    EXPECT_STREQ(ObjectNameOfTarget(marked->id), "<unknown_object>");
    EXPECT_STREQ(ObjectNameOfTarget(kTargetOther), "<unknown_object>");
}

TEST_F(VariableAccessTest, CheckedReadsNameTheirFailure)
{
    CInstance* wall = InRoom(1);
    ScopedValue one(1.0);
    SetVariableDirect(wall, kScore, Index2(0, 1), &one.v); // an array of one row of two
    CapturedErrors errors;
    const auto id = std::to_string(wall->id);
    // The range in a message is the row count and then the length of the row asked for. With one
    // row of two, [2,5] names a missing row and gives [1,-1], while [0,9] gives [1,2]. The last
    // number is the flat index, 2 * 32000 + 5 = 64005 for [2,5]; a read without an index prints
    // -2147483648.
    const struct {
        int32_t target;
        int32_t variable;
        int32_t index;
        std::string message;
    } cases[] = {
        {wall->id, kScore, Index2(2, 5),
         "Variable Index [2,5] out of range [1,-1] - " + id + ".100005(100005,64005)"},
        {wall->id, kScore, Index2(0, 9), "Variable Index [0,9] out of range [1,2] - " + id + ".100005(100005,9)"},
        {4, kHp, kNoArrayIndex, "Unable to find any instance for object index '4' name 'oSeed'"},
        {100777, kHp, kNoArrayIndex, "Unable to find any instance for object index '100777' name '<undefined>'"},
        {wall->id, kHp, kNoArrayIndex, "Variable Get " + id + " (100003, -2147483648)"},
    };
    for (const auto& c : cases) {
        CapturedErrors::Messages().clear();
        ScopedValue out;
        // A checked read raises its own message, so a failure has to give both the answer false
        // and exactly one text.
        EXPECT_FALSE(GetVariableChecked(c.target, c.variable, c.index, &out.v)) << c.message;
        EXPECT_EQ(CapturedErrors::Messages(), std::vector<std::string>{c.message});
    }
    // A success after an out-of-range read raises nothing.
    CapturedErrors::Messages().clear();
    ScopedValue out;
    // Target 1 is the object index here, not the instance id, and it leads to the same wall and
    // its stored element.
    EXPECT_TRUE(GetVariableChecked(1, kScore, Index2(0, 1), &out.v));
    EXPECT_EQ(out.v.real, 1.0);
    EXPECT_TRUE(CapturedErrors::Messages().empty());
}

TEST_F(VariableAccessTest, AnEarlierOutOfRangeRecordDoesNotChooseTheMessage)
{
    CInstance* wall = InRoom(1);
    ScopedValue row(0.0);
    // This makes a row of one element, so the read at column 3 below is out of range.
    SetVariableDirect(wall, kScore, Index2(0, 0), &row.v);
    ScopedValue out;
    CapturedErrors errors;
    GetVariableDirect(wall, kScore, Index2(0, 3), &out.v); // leaves the record set
    // The rest of the test means nothing unless the record is really set, so it stops here if it
    // is not.
    ASSERT_TRUE(g_ArrayOutOfRange.flag);
    // Whatever the direct read may have raised is dropped, so that only the message of the checked
    // read is compared.
    CapturedErrors::Messages().clear();
    // kHp was never written, so this fails as a missing variable. A record left by kScore must not
    // turn it into an index message.
    EXPECT_FALSE(GetVariableChecked(wall->id, kHp, kNoArrayIndex, &out.v));
    EXPECT_EQ(CapturedErrors::Messages(),
              std::vector<std::string>{"Variable Get " + std::to_string(wall->id) + " (100003, -2147483648)"});
}

} // namespace
