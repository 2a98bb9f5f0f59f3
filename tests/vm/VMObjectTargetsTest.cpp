// The targets that name a script object on the stack: -9 reads and writes a
// property by its slot id, -10 by a key, and deletes push their answer after
// consuming container and key.
#include "VMTestSupport.h"

#include "script/ScriptTestSupport.h"

#include "BuiltinVariables.h"
#include "CodeFunction.h"
#include "JSException.h"
#include "VMInstall.h"

using namespace scripttest;
using namespace vmtest;

namespace {
// Its own namespace: the unity build compiles it with the other VM tests, whose
// helpers have the same names.
namespace object_targets {

std::vector<std::string> g_shown;
QZObjectBase* g_object = nullptr;

void Show(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    std::string joined;
    for (int32_t i = 0; i < count; ++i)
        joined += (i ? "," : "") + Text(arguments[i]);
    g_shown.push_back(joined);
    SetReal(result, 0);
}

void TheObject(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    SetObjectValue(result, g_object);
}

void Key(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* arguments)
{
    MakeStringValue(result, arguments[0].real == 0 ? "x" : "y");
}

enum : int32_t { kShow, kObject, kKey };

constexpr uint32_t kRef = 0xA0000000u; // no index, target in the word

Words KeyOf(int which)
{
    return Join({PushD(which), {Conv(0, 5)}, Call(kKey, 1)});
}

class VMObjectTargetsTest : public ScriptWorld {
protected:
    void SetUp() override
    {
        ScriptWorld::SetUp();
        Code_Function_Free();
        Code_Function_Add("vm_show", Show, -1);
        Code_Function_Add("vm_object", TheObject, 0);
        Code_Function_Add("vm_key", Key, 1);
        VM_Install();
        VM_Init();
        g_shown.clear();
        g_object = NewObject({{"x", 1}});
    }
    void TearDown() override
    {
        EXPECT_EQ(VM_StackBlocksInUse(), 0);
        VM_Remove();
        Code_Function_Free();
        g_object = nullptr;
        ScriptWorld::TearDown();
    }

    void Run(const Words& words)
    {
        Unit unit = MakeUnit(words);
        VM_Execute(unit.get(), nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr);
    }
};

TEST_F(VMObjectTargetsTest, PropertiesBySlotAndByKey)
{
    const uint32_t x = kRef | static_cast<uint32_t>(kVariableSlotIdBase + Code_Variable_FindSlot(g_object, "x"));
    // -9: o.x = 5 (pop.v.v: reference with its container, then the value), then o.x read back.
    Run(Join({PushD(5), {Conv(0, 5)}, Call(kObject, 0), {0x4555FFF7u, x}, Call(kObject, 0), {0xC005FFF7u, x},
              Call(kShow, 1), {0x9E050000u}}));
    // -10: o["y"] = 7, then o["y"] and o["x"] read back (the container above its key).
    Run(Join({PushD(7), {Conv(0, 5)}, KeyOf(1), Call(kObject, 0), {0x4555FFF6u, kRef}, KeyOf(1), Call(kObject, 0),
              {0xC005FFF6u, kRef}, KeyOf(0), Call(kObject, 0), {0xC005FFF6u, kRef}, Call(kShow, 2), {0x9E050000u}}));
    EXPECT_EQ(g_shown, (std::vector<std::string>{"5", "5,7"}));
}

TEST_F(VMObjectTargetsTest, ADeleteByKeyPushesItsAnswerAndConsumesContainerAndKey)
{
    // Below the delete a marker value: the answer must sit right on top of it.
    Run(Join({PushD(42), {Conv(0, 5)}, KeyOf(0), Call(kObject, 0), {0x4585FFF6u, kRef}, Call(kShow, 2),
              {0x9E050000u}}));
    EXPECT_EQ(g_shown, (std::vector<std::string>{"bool:1,42"}));
    ScriptValue x;
    SetUnset(&x);
    JS_Object_Get(g_object, &x, "x");
    EXPECT_EQ(ValueKindOf(&x), static_cast<uint32_t>(VALUE_UNSET)) << "x is gone";
}

} // namespace object_targets
} // namespace
