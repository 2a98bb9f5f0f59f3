// The put permission and the generic put through the prototype chain, and the
// property walk with its modes, prototypes, shadowing and internal names.
#include "ScriptTestSupport.h"

#include <algorithm>

using namespace scripttest;

namespace {

class PutAndWalk : public ScriptWorld {
protected:
    // The names of a walk, sorted (the named cells come in slot-map order).
    std::vector<std::string> Walk(QZObjectBase* object, int32_t mode, bool prototypes, bool internal = false)
    {
        PropertyIterator it;
        PropertyIterator_InitMode(&it, object, mode);
        it.walkPrototypes = prototypes;
        it.internalNames = internal;
        std::vector<std::string> names;
        ScriptValue name;
        while (PropertyIterator_Next(&it, &name)) {
            names.emplace_back(ValueStringOrEmpty(&name));
            ReleaseValue(&name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

QZObjectBase* g_setterThis = nullptr;
double g_setterValue = 0;

void RecordSetter(ScriptValue*, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    g_setterThis = JS_NativeThis(self);
    g_setterValue = count == 1 && ValueKindOf(&arguments[0]) == VALUE_NUMBER ? arguments[0].real : -1;
}

void ReturnOne(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    SetReal(result, 1);
}

TEST_F(PutAndWalk, CanPutCases)
{
    QZObjectBase* prototype = NewObject({{"readOnly", 1}}, kAttrEnumerable);
    ScriptValue getterOnly = Accessor(NewNative(&ReturnOne), nullptr, kAttrAll);
    ScriptValue withSetter = Accessor(nullptr, NewNative(&RecordSetter), kAttrAll);
    JS_Object_DefineOwn(prototype, "inheritedGetter", &getterOnly, false);
    QZObjectBase* object = NewObject({{"own", 1}}, kAttrAll);
    JS_SetPrototype(object, prototype);
    ScriptValue ownFrozen = Data(Num(2), 0);
    JS_Object_DefineOwn(object, "frozen", &ownFrozen, false);
    JS_Object_DefineOwn(object, "getterOnly", &getterOnly, false);
    JS_Object_DefineOwn(object, "withSetter", &withSetter, false);
    ScriptValue undefinedOwn = Data(Undef(), kAttrAll);
    JS_Object_DefineOwn(object, "readOnly", &undefinedOwn, false);

    EXPECT_TRUE(JS_Object_CanPut(object, "own"));
    EXPECT_FALSE(JS_Object_CanPut(object, "frozen"));
    EXPECT_FALSE(JS_Object_CanPut(object, "getterOnly"));
    EXPECT_TRUE(JS_Object_CanPut(object, "withSetter"));
    // An own undefined property is passed over: the prototype's read-only one decides.
    EXPECT_FALSE(JS_Object_CanPut(object, "readOnly"));
    // An inherited accessor leaves the answer to the extensible flag.
    EXPECT_TRUE(JS_Object_CanPut(object, "inheritedGetter"));
    EXPECT_TRUE(JS_Object_CanPut(object, "absent"));
    object->flags &= ~kObjectFlagExtensible;
    EXPECT_FALSE(JS_Object_CanPut(object, "absent"));
    EXPECT_FALSE(JS_Object_CanPut(object, "inheritedGetter"));
    EXPECT_TRUE(JS_Object_CanPut(object, "own"));
}

TEST_F(PutAndWalk, PutThroughTheChain)
{
    QZObjectBase* prototype = NewObject({{"data", 1}}, kAttrAll);
    ScriptValue readOnly = Data(Num(2), kAttrEnumerable);
    JS_Object_DefineOwn(prototype, "readOnly", &readOnly, false);
    ScriptValue getterOnly = Accessor(NewNative(&ReturnOne), nullptr, kAttrAll);
    JS_Object_DefineOwn(prototype, "getterOnly", &getterOnly, false);
    ScriptValue withSetter = Accessor(nullptr, NewNative(&RecordSetter), kAttrAll);
    JS_Object_DefineOwn(prototype, "setter", &withSetter, false);
    QZObjectBase* object = JS_NewObject();
    JS_SetPrototype(object, prototype);
    ScriptValue nine = Num(9);
    ScriptValue out;

    // Inherited data: a new own property with attributes 7; the prototype keeps its value.
    JS_Object_Put(object, &nine, "data", false);
    JS_GetOwnProperty(object, &out, "data");
    EXPECT_EQ(NumberOf(out), 9);
    EXPECT_EQ(out.flags & kAttrMask, kAttrAll);
    JS_GetOwnProperty(prototype, &out, "data");
    EXPECT_EQ(NumberOf(out), 1);

    // Inherited read-only: nothing written, silently or with a TypeError.
    JS_Object_Put(object, &nine, "readOnly", false);
    EXPECT_FALSE(JSException.pending);
    JS_GetOwnProperty(object, &out, "readOnly");
    EXPECT_TRUE(IsUnsetValue(&out));
    JS_Object_Put(object, &nine, "readOnly", true);
    EXPECT_EQ(TakeException(), "TypeError: NoMessage");
    JS_GetOwnProperty(object, &out, "readOnly");
    EXPECT_TRUE(IsUnsetValue(&out));
    // Inherited getter-only: the permission comes from the extensible flag, the
    // missing setter does nothing, and nothing is created either way.
    JS_Object_Put(object, &nine, "getterOnly", true);
    EXPECT_FALSE(JSException.pending);
    JS_GetOwnProperty(object, &out, "getterOnly");
    EXPECT_TRUE(IsUnsetValue(&out));

    // An inherited setter runs with the object as this and creates nothing.
    g_setterThis = nullptr;
    JS_Object_Put(object, &nine, "setter", true);
    EXPECT_EQ(g_setterThis, object);
    EXPECT_EQ(g_setterValue, 9);
    JS_GetOwnProperty(object, &out, "setter");
    EXPECT_TRUE(IsUnsetValue(&out));

    // An own data property keeps its attributes; a string value keeps its own reference.
    ScriptValue hidden = Data(Num(1), kAttrWritable);
    JS_Object_DefineOwn(object, "hidden", &hidden, false);
    ScriptValue text;
    MakeStringValue(&text, "kept");
    JS_Object_Put(object, &text, "hidden", true);
    ReleaseValue(&text);
    JS_GetOwnProperty(object, &out, "hidden");
    EXPECT_STREQ(ValueStringOrEmpty(&out), "kept");
    EXPECT_EQ(out.flags & kAttrMask, kAttrWritable);

    // A non-extensible object refuses new names.
    object->flags &= ~kObjectFlagExtensible;
    JS_Object_Put(object, &nine, "fresh", true);
    EXPECT_EQ(TakeException(), "TypeError: NoMessage");
}

TEST_F(PutAndWalk, WalkModesPrototypesAndShadowing)
{
    QZObjectBase* prototype = NewObject({{"inherited", 1}, {"shadowedSame", 5}, {"shadowedOther", 6}});
    ScriptValue hiddenOnProto = Data(Num(1), kAttrHidden);
    JS_Object_DefineOwn(prototype, "protoHidden", &hiddenOnProto, false);
    QZObjectBase* object = NewObject({{"own", 1}, {"shadowedSame", 5}, {"shadowedOther", 7}});
    JS_SetPrototype(object, prototype);
    ScriptValue hidden = Data(Num(2), kAttrHidden);
    JS_Object_DefineOwn(object, "hidden", &hidden, false);
    ScriptValue internal = Data(Num(3), kAttrAll);
    JS_Object_DefineOwn(object, "[[PrimitiveValue]]", &internal, false);
    JS_Object_DefineOwn(object, "[[", &internal, false);

    using Names = std::vector<std::string>;
    EXPECT_EQ(Walk(object, kWalkEnumerable, false), (Names{"[[", "own", "shadowedOther", "shadowedSame"}));
    EXPECT_EQ(Walk(object, kWalkEveryProperty, false), (Names{"[[", "hidden", "own", "shadowedOther", "shadowedSame"}));
    EXPECT_EQ(Walk(object, kWalkEveryProperty, false, true),
              (Names{"[[", "[[PrimitiveValue]]", "hidden", "own", "shadowedOther", "shadowedSame"}));
    // The prototype's names come after: one the object lacks, one whose value both
    // hold alike (reported twice); one whose values differ is left out.
    EXPECT_EQ(Walk(object, kWalkEnumerable, true),
              (Names{"[[", "inherited", "own", "shadowedOther", "shadowedSame", "shadowedSame"}));
    // A deleted (unset) cell is no property.
    ScriptValue result;
    JS_Object_DeleteProperty(object, &result, "own", false);
    EXPECT_EQ(Walk(object, kWalkEveryProperty, false), (Names{"[[", "hidden", "shadowedOther", "shadowedSame"}));
}

TEST_F(PutAndWalk, ArgumentsObjectWalksItsNamesThenItsIndices)
{
    QZObjectBase* function = NewNative(&ReturnOne, 3);
    ScriptValue arguments[1] = {Num(10)};
    ScriptValue object;
    JS_CreateArgumentsObject(&object, static_cast<CScriptRef*>(function), 1, arguments, false);
    using Names = std::vector<std::string>;
    // "length" and "callee" are not enumerable; the element store holds three, of
    // which the two past the count read as undefined without attributes.
    EXPECT_EQ(Walk(object.obj, kWalkEnumerable, false), (Names{"0"}));
    EXPECT_EQ(Walk(object.obj, kWalkEveryProperty, false), (Names{"0", "1", "2", "callee", "length"}));
    ScriptValue out;
    JS_Object_Get(object.obj, &out, "length");
    EXPECT_EQ(NumberOf(out), 1);
    JS_Object_Get(object.obj, &out, "0");
    EXPECT_EQ(NumberOf(out), 10);
    JS_Object_Get(object.obj, &out, "");
    EXPECT_EQ(NumberOf(out), 10);
    JS_Object_Get(object.obj, &out, "2");
    EXPECT_EQ(ValueKindOf(&out), VALUE_UNDEFINED);
    JS_Object_Get(object.obj, &out, "callee");
    EXPECT_EQ(out.obj, function);
    EXPECT_EQ(out.flags & kAttrMask, kAttrHidden);
    JS_Object_Get(object.obj, &out, "3");
    EXPECT_TRUE(IsUnsetValue(&out));
}

TEST_F(PutAndWalk, JsonWalkGivesOwnEnumerableValuesWithoutGetters)
{
    QZObjectBase* prototype = NewObject({{"inherited", 1}});
    QZObjectBase* object = NewObject({{"a", 1}, {"b", 2}});
    JS_SetPrototype(object, prototype);
    ScriptValue hidden = Data(Num(3), kAttrHidden);
    JS_Object_DefineOwn(object, "hidden", &hidden, false);
    ScriptValue accessor = Accessor(NewNative(&ReturnOne), nullptr, kAttrAll);
    JS_Object_DefineOwn(object, "g", &accessor, false);
    std::vector<std::pair<std::string, uint32_t>> seen;
    JS_ObjectToJSON(
        object,
        [](void* context, const char* name, const ScriptValue* value) {
            static_cast<std::vector<std::pair<std::string, uint32_t>>*>(context)->emplace_back(name,
                                                                                            ValueKindOf(value));
        },
        &seen);
    std::sort(seen.begin(), seen.end());
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"a", VALUE_NUMBER}, {"b", VALUE_NUMBER}, {"g", VALUE_OBJECT}};
    EXPECT_EQ(seen, expected);
}

} // namespace
