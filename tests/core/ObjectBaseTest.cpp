// The object base: property cells by slot and by name, the setters, copying and
// freeing, the object table, allocation with reuse and the "dispose" call.
#include "ObjectTestSupport.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace objtest;

// The empty subclass only gives these tests their own suite name. ObjectWorld sets up the tables
// and hooks before each test and checks afterwards that the object table is back to its baseline
// count.
class ObjectBase : public ObjectWorld {};

// Gives VALUE_UNSET when the object has no callable dispose. The value goes into a local first
// because ValueKindOf takes an address.
uint32_t DisposeKind(QZObjectBase* object)
{
    ScriptValue method = GetDisposeMethod(object);
    return ValueKindOf(&method);
}

TEST_F(ObjectBase, NewCellsTakeTheDefaultKind)
{
    // An instance's new variable reads as unset; a plain object made with default
    // kind 0 reads as the number 0.
    QZObjectBase* instance = NewInstance();
    // GetSlotRef makes the cell on the first read, so reading a variable that was never set still
    // yields something to point at.
    ScriptValue* unset = instance->GetSlotRef(3);
    EXPECT_EQ(ValueKindOf(unset), VALUE_UNSET);
    EXPECT_EQ(instance->GetSlotRef(3), unset) << "the same cell on the second read";

    // With false as the last argument the object gets no slot array, so its cells live in the slot
    // map.
    QZObjectBase* plain = AllocObjectBase(4, VALUE_NUMBER, false);
    ScriptValue* zero = plain->GetSlotRef(7);
    EXPECT_EQ(ValueKindOf(zero), VALUE_NUMBER);
    EXPECT_EQ(zero->real, 0.0);
    EXPECT_EQ(zero->flags, 0u);
    // FindSlot only looks and makes nothing: slot 7 exists because GetSlotRef made it, while slot
    // 8 was never touched.
    EXPECT_EQ(plain->FindSlot(8), nullptr);
    EXPECT_NE(plain->slotMap, nullptr);
    FreeObject(plain, false);
}

TEST_F(ObjectBase, SettersStoreTheirKindAndFlagsAndReleaseTheOldValue)
{
    QZObjectBase* object = NewScriptObject();
    QZObjectBase* other = NewScriptObject();
    ScopedValue text("shared");
    RefString* holder = text.v.str;

    // The cell takes a reference of its own, so the count goes from 1 to 2 and the string outlives
    // either holder alone.
    object->AddValue("p", &text.v, 7);
    EXPECT_EQ(holder->refCount.load(), 2);
    object->AddInt("p", -5, 6); // the string reference goes with the old value
    EXPECT_EQ(holder->refCount.load(), 1);

    struct Case {
        const char* name;
        uint32_t kind;
        uint32_t flags;
    };
    object->AddString("s", "abc", 1);
    object->AddReal("r", 2.5, 2);
    object->AddBool("b", true, 4);
    object->AddPointer("q", &text, 0);
    object->AddObject("o", other, 7);
    // "p" was written twice, with flags 7 and then 6. Expecting 6 shows that the later setter
    // replaces the flags and does not merge them.
    const Case cases[] = {{"p", VALUE_NUMBER, 6},  {"s", VALUE_STRING, 1}, {"r", VALUE_NUMBER, 2},
                          {"b", VALUE_BOOL, 4},    {"q", VALUE_PTR, 0},    {"o", VALUE_OBJECT, 7}};
    for (const Case& c : cases) {
        const ScriptValue* cell = object->FindSlotByName(c.name);
        ASSERT_NE(cell, nullptr) << c.name;
        EXPECT_EQ(ValueKindOf(cell), c.kind) << c.name;
        EXPECT_EQ(cell->flags, c.flags) << c.name;
    }
    // Integers and booleans are kept in the real field, so -5 reads back as -5.0 and true as 1.0.
    EXPECT_EQ(object->FindSlotByName("p")->real, -5.0);
    EXPECT_STREQ(ValueStringText(object->FindSlotByName("s")), "abc");
    EXPECT_EQ(object->FindSlotByName("b")->real, 1.0);
    EXPECT_EQ(object->FindSlotByName("o")->obj, other);
    EXPECT_EQ(object->FindSlotByName("never-named"), nullptr);
}

TEST_F(ObjectBase, NothingIsAddedToAnObjectThatIsNotExtensible)
{
    QZObjectBase* object = NewScriptObject();
    object->AddInt("kept", 1, 7);
    // The flag is cleared only after the first add, so the test covers both refusals: overwriting
    // a property that exists and adding a new one.
    object->flags &= ~kObjectFlagExtensible;
    object->AddInt("kept", 2, 7);
    object->AddString("added", "x", 7);
    EXPECT_EQ(object->FindSlotByName("kept")->real, 1.0);
    EXPECT_FALSE(object->HasVariable("added"));
}

TEST_F(ObjectBase, HasVariableIsFalseForAnUnsetProperty)
{
    QZObjectBase* object = NewScriptObject();
    object->AddInt("present", 1, 7);
    EXPECT_TRUE(object->HasVariable("present"));
    // The cell stays in the map and only its kind changes, so HasVariable has to look at the value
    // and not just at whether a cell exists. The old value is a number, so overwriting it drops no
    // reference.
    SetUnset(object->FindSlotByName("present"));
    EXPECT_FALSE(object->HasVariable("present"));
    EXPECT_FALSE(object->HasVariable("unheard-of-name"));
}

TEST_F(ObjectBase, NamesWithTheFirstSlotIdsNeverReachTheInternalSlots)
{
    QZObjectBase* object = NewScriptObject();
    QZObjectBase* store = AllocObjectBase(3, VALUE_UNSET, true);
    // The internal slot is filled directly, without a setter, because no property name or slot id
    // may lead to it.
    ScriptValue* hidden = object->InternalSlot(1);
    hidden->obj = store;
    hidden->kind = VALUE_OBJECT;
    // Whatever names got ids 0 and 1, writing them leaves the hidden values alone.
    for (const auto& [name, id] : Names()) {
        // Names() is shared by the whole process, so which names hold the first ids depends on the
        // tests that ran earlier. These names are registered already, so looking them up inserts
        // nothing into the map being walked.
        if (id < kInternalSlotCount)
            object->AddReal(name.c_str(), 9.0, 7);
    }
    // If the registry was still empty, the loop above did nothing and this name now gets id 0, so
    // the case is covered when the test runs alone too.
    object->AddReal("zero", 9.0, 7);
    // Property slots 0 and 1 are written by id as well. They share their numbers with the internal
    // slots but must be separate cells.
    object->GetOrAllocSlot(0)->real = 1.0;
    object->GetOrAllocSlot(1)->real = 1.0;
    EXPECT_EQ(object->InternalSlot(1)->obj, store);
    EXPECT_EQ(ValueKindOf(object->InternalSlot(0)), VALUE_UNSET);
}

TEST_F(ObjectBase, SlotArrayObjectsIndexTheirArrayAndNeverPastIt)
{
    QZObjectBase* store = AllocObjectBase(2, VALUE_UNSET, true);
    ASSERT_NE(store->slots, nullptr);
    EXPECT_EQ(ValueKindOf(&store->slots[0]), VALUE_UNSET);
    int32_t id = GetOrAddSlot(store, "array-backed name");
    ScriptValue* cell = store->GetSlotByName("array-backed name");
    // The id depends on how many names were registered before. Ids 0 and 1 fall inside the
    // two-cell array, and 2 or more goes to the slot map.
    if (id < store->slotCount)
        EXPECT_EQ(cell, &store->slots[id]);
    else
        EXPECT_EQ(cell, store->FindSlot(id)) << "an id past the array lands in the slot map";

    // Compiled code's slot access by id takes the same two roads.
    EXPECT_EQ(store->GetSlot(1), &store->slots[1]);
    // With two cells the last valid index is 1, so 2 is the first id that must go to the map. The
    // cell made there takes the default kind, as array cells do.
    ScriptValue* beyond = store->GetSlot(2);
    EXPECT_EQ(beyond, store->FindSlot(2));
    EXPECT_EQ(ValueKindOf(beyond), VALUE_UNSET);
    // A check of the upper bound alone would let -1 through, since it is less than slotCount, and
    // would read before the array.
    ScriptValue* negative = store->GetSlot(-1);
    EXPECT_EQ(negative, store->FindSlot(-1)) << "a negative id never indexes the array";

    // Undefined as default kind leaves the zeroed values as numbers.
    QZObjectBase* zeros = AllocObjectBase(2, VALUE_UNDEFINED, true);
    EXPECT_EQ(ValueKindOf(&zeros->slots[1]), VALUE_NUMBER);
    // An empty store still has its array.
    QZObjectBase* empty = AllocObjectBase(0, VALUE_UNSET, true);
    EXPECT_NE(empty->slots, nullptr);
    EXPECT_EQ(empty->slotCount, 0);
    for (QZObjectBase* o : {store, zeros, empty})
        FreeObject(o, false);
}

TEST_F(ObjectBase, CopyPropertiesCopiesEveryValueWithItsReferences)
{
    QZObjectBase* source = NewScriptObject();
    QZObjectBase* target = NewScriptObject();
    ScopedValue text("copied");
    source->AddValue("t", &text.v, 5);
    source->AddReal("n", 3.0, 7);
    target->AddString("old", "dropped", 7);
    target->CopyProperties(source);
    // The three references belong to the local value, the source's cell and the target's copy.
    EXPECT_EQ(text.v.str->refCount.load(), 3);
    // Only "t" and "n" remain: copying replaces the target's properties, so "old" is dropped and
    // not merged.
    EXPECT_EQ(target->slotMap->Count(), 2);
    EXPECT_EQ(target->FindSlotByName("t")->flags, 5u);
    EXPECT_EQ(target->FindSlotByName("n")->real, 3.0);
    FreeObject(target, false);
    EXPECT_EQ(text.v.str->refCount.load(), 2);
}

TEST_F(ObjectBase, FreeSlotsKeepsOnlyASmallMap)
{
    QZObjectBase* small = NewScriptObject();
    small->AddReal("a", 1.0, 7);
    SlotMap* map = small->slotMap;
    // The pool of free cells is counted before and after. Exactly one more shows that the single
    // property's cell was handed back.
    int32_t cellsBefore = ValueCell_FreeCount();
    small->FreeSlots(true, nullptr, nullptr);
    EXPECT_EQ(small->slotMap, map);
    EXPECT_EQ(map->Count(), 0);
    EXPECT_EQ(ValueCell_FreeCount(), cellsBefore + 1);

    QZObjectBase* big = NewScriptObject();
    // Twenty properties are enough for the map itself to be dropped. The test does not pin the
    // exact size at which that starts.
    for (int i = 0; i < 20; ++i)
        big->AddReal(("big" + std::to_string(i)).c_str(), i, 7);
    big->FreeSlots(true, nullptr, nullptr);
    EXPECT_EQ(big->slotMap, nullptr);
}

TEST_F(ObjectBase, TableGrowsByHalfAndReusesTheLowestFreedSlot)
{
    std::vector<QZObjectBase*> made;
    int32_t start = ObjectTable.count;
    // Filling the table exactly to its capacity must not grow it. The next object does, by half:
    // 128 + 64 = 192.
    while (ObjectTable.count < kObjectTableInitialCapacity)
        made.push_back(AllocObjectBase(1, VALUE_UNSET, false));
    EXPECT_EQ(ObjectTable.capacity, 128);
    made.push_back(AllocObjectBase(1, VALUE_UNSET, false));
    EXPECT_EQ(ObjectTable.capacity, 192);
    EXPECT_EQ(ObjectTable.count, start + static_cast<int32_t>(made.size()));

    QZObjectBase* freed = made[10];
    int32_t slot = freed->tableIndex;
    FreeObject(freed, false);
    // The hint moves to the freed index, so the next object added takes that place and the table
    // does not lengthen.
    EXPECT_EQ(ObjectTable.hint, slot);
    QZObjectBase* next = AllocObjectBase(1, VALUE_UNSET, false);
    EXPECT_EQ(next, freed) << "the free list gives the object back";
    EXPECT_EQ(next->tableIndex, slot);
}

int g_disposeCalls = 0;
QZObjectBase* g_disposedSelf = nullptr;

// Has the signature of a native routine so that CallMethod can run it. It records the call and its
// self. The counters outlive a test, so each test that reads the count resets it first.
void CountDispose(ScriptValue*, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    ++g_disposeCalls;
    g_disposedSelf = SelfOf(self);
}

TEST_F(ObjectBase, FreeObjectCallsDisposeOnceAndReuseStartsAfresh)
{
    g_disposeCalls = 0;
    QZObjectBase* object = NewScriptObject();
    CScriptRef* dispose = NewNativeFunction(&CountDispose);
    Link(object, "dispose", dispose);
    // A marker that is not null, so that the check on scopeNext below proves that reuse clears the
    // field.
    object->scopeNext = object;
    // Dispose runs whatever the second argument is: true here, false for the child in the
    // prototype chain test.
    FreeObject(object, true);
    EXPECT_EQ(g_disposeCalls, 1);
    EXPECT_EQ(g_disposedSelf, object);
    // InTable reads the freed object's tableIndex. The memory is still there because freed objects
    // wait on the free list for reuse.
    EXPECT_FALSE(InTable(object));

    QZObjectBase* reused = AllocObjectBase(5, VALUE_UNSET, false);
    EXPECT_EQ(reused, object);
    EXPECT_EQ(reused->flags, kObjectFlagExtensible) << "no disposed flag left from the last life";
    // NewScriptObject had set this hook, and AllocObjectBase must not hand it on to the next
    // owner.
    EXPECT_EQ(reused->getOwnProperty, nullptr);
    EXPECT_EQ(reused->scopeNext, nullptr);
    EXPECT_EQ(reused->slotCount, 5);
    EXPECT_EQ(reused->slotMap->Count(), 0);
    EXPECT_FALSE(reused->HasVariable("dispose"));
    FreeObject(reused, false);
    // The method linked in the first life is gone with the old properties, so the second free
    // calls nothing.
    EXPECT_EQ(g_disposeCalls, 1);
    // The function is an object of its own, and freeing its holder did not free it.
    FreeObject(dispose, false);
}

TEST_F(ObjectBase, DisposeIsFoundAlongThePrototypeChainAndOnlyWhenCallable)
{
    g_disposeCalls = 0;
    QZObjectBase* proto = NewScriptObject();
    CScriptRef* dispose = NewNativeFunction(&CountDispose);
    Link(proto, "dispose", dispose);
    QZObjectBase* child = AllocObjectBase(kDefaultObjectSlotCount, VALUE_UNSET, false);
    child->prototype = proto; // no hook of its own: the prototype's serves
    EXPECT_EQ(GetDisposeMethod(child).obj, dispose);

    QZObjectBase* numberDispose = NewScriptObject();
    numberDispose->AddReal("dispose", 1.0, 7);
    EXPECT_EQ(DisposeKind(numberDispose), VALUE_UNSET);
    // The prototype does have a callable dispose, so the unset result comes from the slot array:
    // array-backed objects are not asked for one.
    QZObjectBase* withArray = AllocObjectBase(1, VALUE_UNSET, true);
    withArray->prototype = proto;
    EXPECT_EQ(DisposeKind(withArray), VALUE_UNSET);

    // The child has no dispose of its own, so this call goes to the method inherited from proto.
    FreeObject(child, false);
    EXPECT_EQ(g_disposeCalls, 1);
    // The function comes last because freeing proto still calls it. The cast gives the list a
    // single element type, which the loop needs.
    for (QZObjectBase* o : {proto, numberDispose, withArray, static_cast<QZObjectBase*>(dispose)})
        FreeObject(o, false);
}

TEST_F(ObjectBase, ObjectValuesLocalsAndCallables)
{
    ScriptValue object;
    object.flags = 0;
    MakeObjectValue(&object);
    ASSERT_EQ(ValueKindOf(&object), VALUE_OBJECT);
    EXPECT_EQ(object.obj->kind, OBJECT_KIND_PLAIN);
    EXPECT_EQ(object.obj->slotCount, kDefaultObjectSlotCount);
    EXPECT_EQ(ValueKindOf(object.obj->GetSlotRef(2)), VALUE_UNSET);
    EXPECT_STREQ(ValueKindName(&object), "object");

    ScriptValue method;
    method.flags = 0;
    MakeScriptRefValue(&method);
    auto* function = static_cast<CScriptRef*>(method.obj);
    EXPECT_EQ(function->kind, OBJECT_KIND_CALLABLE);
    EXPECT_TRUE(InTable(function));
    EXPECT_EQ(ValueKindOf(&function->capturedScope), VALUE_UNSET);
    EXPECT_STREQ(ValueKindName(&method), "method");
    // Its values are released with it.
    MakeStringValue(&function->boundThis, "bound");
    RefString* bound = function->boundThis.str;
    // A second reference keeps the string alive after the function is freed, so its count can
    // still be read: 2 before, 1 after.
    bound->IncRef();
    FreeObject(function, false);
    EXPECT_EQ(bound->refCount.load(), 1);
    ReleaseRefString(bound);

    QZObjectBase* locals = CreateLocalsObject(3);
    EXPECT_STREQ(locals->className, "Locals");
    EXPECT_EQ(locals->scopeNext, nullptr);
    EXPECT_EQ(locals->slotCount, 3);
    FreeObject(locals, false);
    FreeObject(object.obj, false);
}

// The table's callable test leaves with the table, so a value naming an object
// is asked about only while the table is up (tests of values alone run later).
TEST(ObjectTableHook, TheCallableTestLeavesWithTheTable)
{
    // Built on the stack and never entered in the table; its kind is set by hand. Only the hook
    // that GlobalTables_Init installs can tell that it is callable.
    QZObjectBase outside(0, VALUE_UNSET);
    outside.kind = OBJECT_KIND_CALLABLE;
    const ScriptValue value = ObjectValue(&outside);
    GlobalTables_Init();
    EXPECT_STREQ(ValueKindName(&value), "method");
    GlobalTables_Free();
    EXPECT_STREQ(ValueKindName(&value), "object");
}

} // namespace
