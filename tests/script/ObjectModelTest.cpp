// The object model: hooks and the nearest-hook rule, the chain reads, the define
// routine's own rules, delete, descriptors to and from objects, and reads that
// leave the name registry alone.
#include "ScriptTestSupport.h"

#include "JSSupport.h"

#include <cmath>
#include <iterator>

using namespace scripttest;

namespace {

class ObjectModel : public ScriptWorld {};

void RecordOwnRead(QZObjectBase* object, ScriptValue* out, const char* name);
std::vector<std::pair<QZObjectBase*, std::string>> g_reads;

void RecordOwnRead(QZObjectBase* object, ScriptValue* out, const char* name)
{
    g_reads.emplace_back(object, name);
    JS_Object_GetOwnProperty(object, out, name);
}

void ReturnSeven(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    SetReal(result, 7);
}

TEST_F(ObjectModel, NewObjectsEndTheirChainsAtObjectPrototype)
{
    QZObjectBase* object = JS_NewObject();
    EXPECT_STREQ(object->className, "Object");
    EXPECT_TRUE(object->IsExtensible());
    EXPECT_EQ(object->prototype, JSPrototypes.object);
    EXPECT_EQ(JSPrototypes.object->prototype, nullptr);
    EXPECT_STREQ(JSPrototypes.object->className, "[[Object]]");
    EXPECT_EQ(JSPrototypes.function->prototype, JSPrototypes.object);
    EXPECT_STREQ(JSPrototypes.function->className, "[[Function]]");
    EXPECT_EQ(JSPrototypes.function->kind, OBJECT_KIND_CALLABLE);
    EXPECT_EQ(object->getOwnProperty, &JS_Object_GetOwnProperty);
    EXPECT_EQ(object->defineOwnProperty, &JS_Object_DefineOwnProperty);
    EXPECT_EQ(object->deleteProperty, &JS_Object_Delete);
}

// An object without a hook reads through the hook of the nearest object up its
// chain, called with the object itself.
TEST_F(ObjectModel, NearestHookIsCalledWithTheObjectItself)
{
    QZObjectBase* base = NewObject();
    base->getOwnProperty = &RecordOwnRead;
    QZObjectBase* middle = NewObject({{"m", 1}});
    middle->getOwnProperty = nullptr;
    JS_SetPrototype(middle, base);
    QZObjectBase* child = NewObject({{"c", 2}});
    child->getOwnProperty = nullptr;
    JS_SetPrototype(child, middle);
    g_reads.clear();
    ScriptValue out;
    JS_Object_Get(child, &out, "m");
    EXPECT_EQ(NumberOf(out), 1);
    ASSERT_EQ(g_reads.size(), 2u);
    EXPECT_EQ(g_reads[0].first, child);
    EXPECT_EQ(g_reads[1].first, middle);
    EXPECT_EQ(JS_NearestGetOwnHook(child), &RecordOwnRead);
    EXPECT_EQ(JS_NearestDefineOwnHook(child), &JS_Object_DefineOwnProperty);

    // No hook anywhere: nothing is found.
    QZObjectBase* bare = AllocObjectBase(kDefaultObjectSlotCount, VALUE_UNSET, false);
    bare->AddReal("m", 3, kAttrAll);
    JS_Object_Get(bare, &out, "m");
    EXPECT_EQ(ValueKindOf(&out), VALUE_UNSET);
}

// An undefined own property ends the chain read; an unset one (deleted) lets it
// go on to the prototype.
TEST_F(ObjectModel, UndefinedOwnPropertyStopsTheReadUnsetDoesNot)
{
    QZObjectBase* prototype = NewObject({{"p", 5}});
    QZObjectBase* object = NewObject();
    JS_SetPrototype(object, prototype);
    ScriptValue undefinedValue = Data(Undef(), kAttrAll);
    ASSERT_EQ(JS_Object_DefineOwn(object, "p", &undefinedValue, false), kDefineDone);
    ScriptValue out;
    JS_Object_Get(object, &out, "p");
    EXPECT_EQ(ValueKindOf(&out), VALUE_UNDEFINED);

    ScriptValue deleted;
    JS_Object_DeleteProperty(object, &deleted, "p", false);
    EXPECT_EQ(ValueKindOf(&deleted), VALUE_BOOL);
    EXPECT_EQ(deleted.real, 1.0);
    JS_Object_Get(object, &out, "p");
    EXPECT_EQ(NumberOf(out), 5);
    JS_Object_Get(object, &out, "nowhere");
    EXPECT_EQ(ValueKindOf(&out), VALUE_UNSET);
}

TEST_F(ObjectModel, GetValueCallsGettersWithTheStartObjectAsThis)
{
    static QZObjectBase* seenThis = nullptr;
    QZObjectBase* getter = NewNative([](ScriptValue* result, CInstance* self, CInstance* other, int32_t, ScriptValue*) {
        seenThis = JS_NativeThis(self);
        EXPECT_EQ(self, other);
        SetReal(result, 42);
    });
    QZObjectBase* prototype = NewObject();
    ScriptValue accessor = Accessor(getter, nullptr, kAttrAll);
    ASSERT_EQ(JS_Object_DefineOwn(prototype, "g", &accessor, false), kDefineDone);
    ScriptValue getterless = Accessor(nullptr, nullptr, kAttrAll);
    ASSERT_EQ(JS_Object_DefineOwn(prototype, "h", &getterless, false), kDefineDone);
    QZObjectBase* object = NewObject();
    JS_SetPrototype(object, prototype);

    ScriptValue out;
    JS_Object_GetValue(object, &out, "g");
    EXPECT_EQ(NumberOf(out), 42);
    EXPECT_EQ(seenThis, object);
    JS_Object_GetValue(object, &out, "h");
    EXPECT_EQ(ValueKindOf(&out), VALUE_UNDEFINED);
    // Without getters the holder itself is the value.
    JS_Object_Get(object, &out, "g");
    EXPECT_TRUE(IsAccessorHolderValue(&out));
}

// The define routine's rules, one row per rule: the current property, the
// descriptor, the throw flag, the status and the property afterwards.
TEST_F(ObjectModel, DefineRules)
{
    QZObjectBase* frozen = NewObject({{"x", 1}}, 0);
    ScriptValue same = Data(Num(1), 0);
    EXPECT_EQ(JS_Object_DefineOwn(frozen, "x", &same, true), kDefineDone);
    ScriptValue other = Data(Num(2), 0);
    EXPECT_EQ(JS_Object_DefineOwn(frozen, "x", &other, false), kDefineRefused);
    EXPECT_EQ(JS_Object_DefineOwn(frozen, "x", &other, true), kDefineRefusedThrow);
    ScriptValue writable = Data(Num(1), kAttrWritable);
    EXPECT_EQ(JS_Object_DefineOwn(frozen, "x", &writable, false), kDefineRefused);
    ScriptValue configurable = Data(Num(1), kAttrConfigurable);
    EXPECT_EQ(JS_Object_DefineOwn(frozen, "x", &configurable, false), kDefineRefused);
    ScriptValue enumerable = Data(Num(1), kAttrEnumerable);
    EXPECT_EQ(JS_Object_DefineOwn(frozen, "x", &enumerable, false), kDefineRefused);
    // NaN is never the same value: a frozen NaN cannot be redefined as NaN.
    QZObjectBase* frozenNaN = NewObject({{"n", std::nan("")}}, 0);
    ScriptValue nan = Data(Num(std::nan("")), 0);
    EXPECT_EQ(JS_Object_DefineOwn(frozenNaN, "n", &nan, false), kDefineRefused);

    // Writable but not configurable: the value changes, the enumerable bit may not appear.
    QZObjectBase* sealed = NewObject({{"y", 1}}, kAttrWritable);
    ScriptValue three = Data(Num(3), kAttrWritable);
    EXPECT_EQ(JS_Object_DefineOwn(sealed, "y", &three, false), kDefineDone);
    ScriptValue out;
    JS_GetOwnProperty(sealed, &out, "y");
    EXPECT_EQ(NumberOf(out), 3);
    EXPECT_EQ(out.flags & kAttrMask, kAttrWritable);

    // A name held in a string value goes the same way.
    ScriptValue name;
    MakeStringValue(&name, "x");
    EXPECT_EQ(JS_Object_DefineOwnByValue(frozen, &name, &other, true), kDefineRefusedThrow);
    EXPECT_EQ(JS_Object_DefineOwnByValue(frozen, &name, &same, true), kDefineDone);
    ReleaseValue(&name);

    // Data to accessor on a configurable property keeps only the bits both have.
    QZObjectBase* open = NewObject({{"z", 1}}, kAttrConfigurable);
    ScriptValue accessor = Accessor(NewNative(&ReturnSeven), nullptr, kAttrAll);
    EXPECT_EQ(JS_Object_DefineOwn(open, "z", &accessor, false), kDefineDone);
    JS_GetOwnProperty(open, &out, "z");
    EXPECT_TRUE(IsAccessorHolderValue(&out));
    EXPECT_EQ(out.flags & kAttrMask, kAttrConfigurable);
    // ... and on a non-configurable one it is refused.
    EXPECT_EQ(JS_Object_DefineOwn(sealed, "y", &accessor, false), kDefineRefused);

    // Two accessors: reported, and the new holder replaces the old one.
    ScriptValue second = Accessor(nullptr, NewNative(&ReturnSeven), kAttrConfigurable);
    EXPECT_EQ(JS_Object_DefineOwn(open, "z", &second, false), kDefineDone);
    ASSERT_EQ(Raised().size(), 1u);
    EXPECT_EQ(Raised()[0], "these are both accessors i guess??");
    JS_GetOwnProperty(open, &out, "z");
    EXPECT_EQ(out.obj, second.obj);
}

// A property whose value is undefined counts as absent: replaced whatever its
// attributes on an extensible object, refused on a non-extensible one.
TEST_F(ObjectModel, UndefinedValuedPropertyCountsAsAbsent)
{
    QZObjectBase* object = JS_NewObject();
    ScriptValue undefinedFrozen = Data(Undef(), 0);
    ASSERT_EQ(JS_Object_DefineOwn(object, "u", &undefinedFrozen, false), kDefineDone);
    ScriptValue five = Data(Num(5), kAttrAll);
    EXPECT_EQ(JS_Object_DefineOwn(object, "u", &five, false), kDefineDone);
    ScriptValue out;
    JS_GetOwnProperty(object, &out, "u");
    EXPECT_EQ(NumberOf(out), 5);

    ScriptValue undefinedOpen = Data(Undef(), kAttrAll);
    ASSERT_EQ(JS_Object_DefineOwn(object, "w", &undefinedOpen, false), kDefineDone);
    object->flags &= ~kObjectFlagExtensible;
    EXPECT_EQ(JS_Object_DefineOwn(object, "w", &five, true), kDefineRefusedThrow);
    EXPECT_EQ(JS_Object_DefineOwn(object, "new", &five, false), kDefineRefused);
}

TEST_F(ObjectModel, DeleteRespectsConfigurableAndStrict)
{
    QZObjectBase* object = NewObject({{"keep", 1}}, kAttrEnumerable);
    ScriptValue result;
    JS_Object_DeleteProperty(object, &result, "keep", false);
    EXPECT_EQ(result.real, 0.0);
    EXPECT_FALSE(JSException.pending);
    JS_Object_DeleteProperty(object, &result, "keep", true);
    EXPECT_EQ(result.real, 0.0);
    EXPECT_EQ(TakeException(), "TypeError: Trying to delete a non-configurable variable in a strict mode script.");
    JS_Object_DeleteProperty(object, &result, "absent", true);
    EXPECT_EQ(result.real, 1.0);
}

// The element store of an arguments object: deleting an index leaves undefined
// and the length; an index past the end gives false.
TEST_F(ObjectModel, DeleteOfAnElementLeavesUndefined)
{
    QZObjectBase* function = NewNative(&ReturnSeven);
    ScriptValue arguments[3] = {Num(10), Num(11), Num(12)};
    ScriptValue object;
    JS_CreateArgumentsObject(&object, static_cast<CScriptRef*>(function), 3, arguments, true);
    ScriptValue result;
    JS_Object_DeleteProperty(object.obj, &result, "1", false);
    EXPECT_EQ(result.real, 1.0);
    ScriptValue out;
    JS_Object_Get(object.obj, &out, "1");
    EXPECT_EQ(ValueKindOf(&out), VALUE_UNDEFINED);
    JS_Object_Get(object.obj, &out, "length");
    EXPECT_EQ(NumberOf(out), 3);
    JS_Object_DeleteProperty(object.obj, &result, "7", false);
    EXPECT_EQ(result.real, 0.0);
}

TEST_F(ObjectModel, DescriptorsToAndFromObjects)
{
    // {enumerable: false} and {} give the same flags word.
    QZObjectBase* empty = JS_NewObject();
    QZObjectBase* notEnumerable = JS_NewObject();
    ScriptValue no;
    no.real = 0;
    no.flags = kAttrAll;
    no.kind = VALUE_BOOL;
    JS_Object_DefineOwn(notEnumerable, "enumerable", &no, false);
    ScriptValue a;
    ScriptValue b;
    ScriptValue emptyValue = Obj(empty);
    ScriptValue notEnumerableValue = Obj(notEnumerable);
    ASSERT_EQ(JS_ToPropertyDescriptor(&a, &emptyValue), 0);
    ASSERT_EQ(JS_ToPropertyDescriptor(&b, &notEnumerableValue), 0);
    EXPECT_EQ(a.flags, 0u);
    EXPECT_EQ(b.flags, 0u);
    EXPECT_EQ(ValueKindOf(&a), VALUE_UNDEFINED);

    // Inherited fields count.
    QZObjectBase* withValue = NewObject({{"value", 9}});
    QZObjectBase* inheriting = JS_NewObject();
    JS_SetPrototype(inheriting, withValue);
    ScriptValue yes = Data(Num(1), kAttrAll);
    JS_Object_DefineOwn(withValue, "writable", &yes, false);
    ScriptValue inheritingValue = Obj(inheriting);
    ASSERT_EQ(JS_ToPropertyDescriptor(&a, &inheritingValue), 0);
    EXPECT_EQ(NumberOf(a), 9);
    EXPECT_EQ(a.flags, kAttrWritable);

    // get beside value, or a get that is not callable, fails.
    QZObjectBase* mixed = NewObject({{"value", 1}});
    ScriptValue getter = Data(Obj(NewNative(&ReturnSeven)), kAttrAll);
    JS_Object_DefineOwn(mixed, "get", &getter, false);
    ScriptValue mixedValue = Obj(mixed);
    EXPECT_EQ(JS_ToPropertyDescriptor(&a, &mixedValue), 1);
    QZObjectBase* badGet = NewObject({{"get", 1}});
    ScriptValue badGetValue = Obj(badGet);
    EXPECT_EQ(JS_ToPropertyDescriptor(&a, &badGetValue), 1);
    ScriptValue number = Num(3);
    EXPECT_EQ(JS_ToPropertyDescriptor(&a, &number), 1);

    // An accessor descriptor: the holder gets the getter, the setter slot stays unset,
    // and back as an object get = the function, set = undefined.
    QZObjectBase* getOnly = JS_NewObject();
    JS_Object_DefineOwn(getOnly, "get", &getter, false);
    JS_Object_DefineOwn(getOnly, "configurable", &yes, false);
    ScriptValue getOnlyValue = Obj(getOnly);
    ASSERT_EQ(JS_ToPropertyDescriptor(&a, &getOnlyValue), 0);
    ASSERT_TRUE(IsAccessorHolderValue(&a));
    EXPECT_EQ(a.flags, kAttrConfigurable);
    EXPECT_EQ(JS_InternalObject(a.obj, kAccessorGetterSlot), getter.obj);
    EXPECT_EQ(ValueKindOf(a.obj->InternalSlot(kAccessorGetterSlot)), VALUE_ACCESSOR);
    EXPECT_TRUE(IsUnsetValue(a.obj->InternalSlot(kAccessorSetterSlot)));
    ScriptValue back;
    JS_FromPropertyDescriptor(&back, &a);
    ScriptValue field;
    JS_Object_Get(back.obj, &field, "get");
    EXPECT_EQ(field.obj, getter.obj);
    JS_Object_Get(back.obj, &field, "set");
    EXPECT_EQ(ValueKindOf(&field), VALUE_UNDEFINED);
    JS_Object_Get(back.obj, &field, "configurable");
    EXPECT_EQ(ValueKindOf(&field), VALUE_BOOL);
    EXPECT_EQ(field.real, 1.0);
    JS_Object_Get(back.obj, &field, "value");
    EXPECT_TRUE(IsUnsetValue(&field));

    ScriptValue data = Data(Num(4), kAttrWritable | kAttrEnumerable);
    JS_FromPropertyDescriptor(&back, &data);
    JS_Object_Get(back.obj, &field, "value");
    EXPECT_EQ(NumberOf(field), 4);
    EXPECT_EQ(field.flags & kAttrMask, kAttrAll);
    JS_Object_Get(back.obj, &field, "writable");
    EXPECT_EQ(field.real, 1.0);
    JS_Object_Get(back.obj, &field, "configurable");
    EXPECT_EQ(field.real, 0.0);
    ScriptValue none = Undef();
    JS_FromPropertyDescriptor(&back, &none);
    EXPECT_EQ(ValueKindOf(&back), VALUE_UNDEFINED);
}

// Reads use the registry without adding to it; only writes and defines add names.
TEST_F(ObjectModel, ReadsOfNewNamesLeaveTheRegistryAlone)
{
    QZObjectBase* object = NewObject({{"a", 1}});
    QZObjectBase* child = JS_NewObject();
    JS_SetPrototype(child, object);
    const int32_t before = Code_Variable_InstanceCount();
    ScriptValue out;
    for (int i = 0; i < 10000; ++i) {
        const std::string name = "never_written_" + std::to_string(i);
        JS_Object_Get(child, &out, name.c_str());
        EXPECT_TRUE(IsUnsetValue(&out));
        JS_Object_GetValue(child, &out, name.c_str());
        EXPECT_FALSE(JS_Object_CanPut(child, name.c_str()) != child->IsExtensible());
        ScriptValue result;
        JS_Object_DeleteProperty(child, &result, name.c_str(), false);
    }
    EXPECT_EQ(Code_Variable_InstanceCount(), before);
    ScriptValue one = Num(1);
    JS_Object_Put(child, &one, "written_once", false);
    EXPECT_EQ(Code_Variable_InstanceCount(), before + 1);
}

TEST_F(ObjectModel, SameKindEquals)
{
    struct Row {
        ScriptValue a;
        ScriptValue b;
        bool equal;
    };
    ScriptValue int32One{};
    int32One.v32 = 1;
    int32One.kind = VALUE_INT32;
    ScriptValue int32OneHigh = int32One;
    int32OneHigh.v64 = (int64_t{0x5a5a5a5a} << 32) | 1; // the unused high word differs
    ScriptValue int64Minus{};
    int64Minus.v64 = -1; // a NaN when read as a double
    int64Minus.kind = VALUE_INT64;
    ScriptValue trueA{};
    trueA.real = 1;
    trueA.kind = VALUE_BOOL;
    ScriptValue nullValue{};
    nullValue.kind = VALUE_NULL;
    ScriptValue s1;
    ScriptValue s2;
    MakeStringValue(&s1, "abc");
    MakeStringValue(&s2, "abc");
    QZObjectBase* object = JS_NewObject();
    const Row rows[] = {
        {Num(1), int32One, false},       {Num(std::nan("")), Num(std::nan("")), false},
        {Num(0.0), Num(-0.0), true},     {Undef(), Undef(), true},
        {trueA, trueA, false},           {int32One, int32OneHigh, true},
        {int64Minus, int64Minus, true},  {nullValue, nullValue, true},
        {s1, s2, true},                  {Obj(object), Obj(object), true},
        {Obj(object), Obj(JS_NewObject()), false},
    };
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(JS_SameKindEquals(&rows[i].a, &rows[i].b), rows[i].equal) << "row " << i;
    ReleaseValue(&s1);
    ReleaseValue(&s2);
}

} // namespace
