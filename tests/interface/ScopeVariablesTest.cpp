// Variables along the scope chain: the nearest scope that holds a variable is read,
// written or deleted; writes fall back to the innermost scope; accessor holders
// run their getter and setter; reads make no cells.
#include "InterfaceTestSupport.h"
#include "QZObjectBase.h"
#include "ScopeVariables.h"
#include "core/ValueTestSupport.h"

#include <vector>

namespace {

// Slot 2 lies inside the four slots that each scope is given, and Put and Cell subtract the base
// to get from the id back to the slot.
constexpr int32_t kSpeed = kVariableSlotIdBase + 2;

// The currentScope hook reads this at each call, so a test can move or empty the start of the
// chain after SetUp has installed the hook.
QZObjectBase* Innermost = nullptr;

// One run of the getter or setter hook. The getter is handed no value, so it records -1 there.
struct AccessorCall {
    QZObjectBase* accessor;
    QZObjectBase* self;
    double value;
};
std::vector<AccessorCall> Calls;

class ScopeVariablesTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        // This comes first because it replaces the whole hook table; a currentScope hook set
        // before it would be lost.
        InterfaceTest::SetUp();
        Calls.clear();
        for (QZObjectBase*& scope : m_scopes)
            scope = new QZObjectBase(4, VALUE_UNSET);
        m_scopes[0]->scopeNext = m_scopes[1];
        m_scopes[1]->scopeNext = m_scopes[2]; // the global object, outermost
        Innermost = m_scopes[0];
        InterfaceHooks.currentScope = [] { return Innermost; };
    }

    void TearDown() override
    {
        for (QZObjectBase* scope : m_scopes)
            delete scope;
        // The accessor goes after the scopes because a cell of m_scopes[1] may still point to it.
        // In tests that make none the pointer is null and the delete does nothing.
        delete m_accessor;
        InterfaceTest::TearDown();
    }

    // Fills the cell of one chosen scope directly, without the search along the chain. The default
    // flags, 7, are those that SetScopeVariable gives a new variable, and they include the
    // deletable bit 2.
    static void Put(QZObjectBase* scope, double number, uint32_t flags = 7)
    {
        ScriptValue* cell = scope->GetSlot(kSpeed - kVariableSlotIdBase);
        SetReal(cell, number);
        cell->flags = flags;
    }

    static ScriptValue* Cell(QZObjectBase* scope) { return scope->FindSlot(kSpeed - kVariableSlotIdBase); }

    // Answers -1 for anything that is not a number, so the values that tests store for it are
    // positive.
    static double Read()
    {
        ScopedValue out;
        EXPECT_TRUE(GetScopeVariable(kSpeed, kNoArrayIndex, &out.v));
        return ValueKindOf(&out.v) == VALUE_NUMBER ? out.v.real : -1;
    }

    QZObjectBase* m_scopes[3] = {};
    QZObjectBase* m_accessor = nullptr;
};

TEST_F(ScopeVariablesTest, ReadsTakeTheNearestScopeThatHoldsTheVariable)
{
    ScopedValue out;
    EXPECT_TRUE(GetScopeVariable(kSpeed, kNoArrayIndex, &out.v)) << "nothing held: the last read's answer";
    EXPECT_EQ(ValueKindOf(&out.v), VALUE_UNSET);
    for (QZObjectBase* scope : m_scopes)
        EXPECT_EQ(Cell(scope), nullptr) << "a read made a cell";

    // The scopes are filled from the outermost inwards, so each new value has to hide the one
    // before it: 3 is read first, then 2.
    Put(m_scopes[2], 3);
    EXPECT_EQ(Read(), 3);
    Put(m_scopes[1], 2);
    EXPECT_EQ(Read(), 2);
    // A scope without slots is passed over.
    m_scopes[1]->slotCount = 0;
    // The 2 is still stored in m_scopes[1]; only its slot count hides it, so the search goes on to
    // the 3 of the global object.
    EXPECT_EQ(Read(), 3);
    m_scopes[1]->slotCount = 4;

    // An empty chain differs from a chain without a holder: the read answers false here, but true
    // with an unset value above.
    Innermost = nullptr;
    EXPECT_FALSE(GetScopeVariable(kSpeed, kNoArrayIndex, &out.v)) << "no scope";
}

TEST_F(ScopeVariablesTest, WritesGoToTheHolderOrTheInnermostScope)
{
    ScopedValue five(5.0);
    EXPECT_TRUE(SetScopeVariable(kSpeed, kNoArrayIndex, &five.v));
    ASSERT_NE(Cell(m_scopes[0]), nullptr);
    EXPECT_EQ(Cell(m_scopes[0])->real, 5.0);
    EXPECT_EQ(Cell(m_scopes[0])->flags, 7u) << "a new variable";

    // A cell that exists but is unset does not make its scope the holder. The write of 6 therefore
    // passes the innermost scope and lands in m_scopes[2], whose flags of 3 differ from the 7 of a
    // new variable.
    Put(m_scopes[0], 0, 0);
    SetUnset(Cell(m_scopes[0]));
    Put(m_scopes[2], 1, 3);
    ScopedValue six(6.0);
    EXPECT_TRUE(SetScopeVariable(kSpeed, kNoArrayIndex, &six.v));
    EXPECT_EQ(Cell(m_scopes[2])->real, 6.0);
    EXPECT_EQ(Cell(m_scopes[2])->flags, 3u) << "an existing variable keeps its flags";
    EXPECT_EQ(ValueKindOf(Cell(m_scopes[0])), VALUE_UNSET);

    // Now no cell holds a value and the innermost scope has no slots to fall back on, so the write
    // has to answer false.
    m_scopes[0]->slotCount = 0;
    Put(m_scopes[2], 1, 3);
    SetUnset(Cell(m_scopes[2]));
    EXPECT_FALSE(SetScopeVariable(kSpeed, kNoArrayIndex, &six.v)) << "nowhere to write";
}

TEST_F(ScopeVariablesTest, DeletesNeedTheDeletableFlag)
{
    EXPECT_TRUE(DeleteScopeVariable(kSpeed, kNoArrayIndex)) << "nothing to delete";
    // 5 is 4 + 1, so the delete is refused and the 4.0 stays; 7 is 4 + 2 + 1 and lets the same
    // delete through.
    Put(m_scopes[1], 4, 5); // flags without 2
    EXPECT_FALSE(DeleteScopeVariable(kSpeed, kNoArrayIndex));
    EXPECT_EQ(Cell(m_scopes[1])->real, 4.0);
    Cell(m_scopes[1])->flags = 7;
    EXPECT_TRUE(DeleteScopeVariable(kSpeed, kNoArrayIndex));
    EXPECT_EQ(ValueKindOf(Cell(m_scopes[1])), VALUE_UNSET);
}

TEST_F(ScopeVariablesTest, AccessorHoldersRunTheirGetterAndSetterWithTheHolderAsThis)
{
    InterfaceHooks.callGetter = [](QZObjectBase* accessor, QZObjectBase* self, ScriptValue* result) {
        Calls.push_back({accessor, self, -1});
        SetReal(result, 42);
    };
    // This setter only records the value and stores nothing, so any change to the cell would have
    // to come from SetScopeVariable itself.
    InterfaceHooks.callSetter = [](QZObjectBase* accessor, QZObjectBase* self, const ScriptValue* value) {
        Calls.push_back({accessor, self, value->real});
    };
    m_accessor = new QZObjectBase(0, VALUE_UNSET);
    m_accessor->kind = OBJECT_KIND_ACCESSOR;
    // The accessor sits in the middle scope so that the self passed to the hooks can be told from
    // both the innermost scope and the global object.
    ScriptValue* cell = m_scopes[1]->GetSlot(kSpeed - kVariableSlotIdBase);
    cell->obj = m_accessor;
    cell->kind = VALUE_OBJECT;
    cell->flags = 7;

    EXPECT_EQ(Read(), 42);
    ScopedValue eight(8.0);
    EXPECT_TRUE(SetScopeVariable(kSpeed, kNoArrayIndex, &eight.v));
    ASSERT_EQ(Calls.size(), 2u);
    EXPECT_EQ(Calls[0].accessor, m_accessor);
    EXPECT_EQ(Calls[0].self, m_scopes[1]);
    EXPECT_EQ(Calls[1].self, m_scopes[1]);
    EXPECT_EQ(Calls[1].value, 8.0);
    EXPECT_EQ(cell->obj, m_accessor) << "the setter ran in place of the write";
}

} // namespace
