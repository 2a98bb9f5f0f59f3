// Script values: layout, copy/assign/release for every kind, string holders and names.
#include "MemoryManager.h"
#include "ScriptValue.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#if defined(ENGINE_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Payload in bytes 0 to 7, flags at 8 and kind at 12 make 16 bytes. The offsets are written as
// numbers, so moving or widening a field fails here.
TEST(ScriptValue, LayoutThatCompiledCodeInlines)
{
    EXPECT_EQ(sizeof(ScriptValue), 16u);
    EXPECT_EQ(offsetof(ScriptValue, v64), 0u);
    EXPECT_EQ(offsetof(ScriptValue, flags), 8u);
    EXPECT_EQ(offsetof(ScriptValue, kind), 12u);
    EXPECT_EQ(offsetof(RefString, text), 0u);
    EXPECT_EQ(offsetof(RefString, refCount), 8u);
    EXPECT_EQ(offsetof(RefString, length), 12u);
    EXPECT_EQ(offsetof(RefArray, refCount), 0u);

    // A pointer keeps all 8 bytes through a copy.
    ScriptValue p{};
    // Both halves of the address are non-zero, so a copy of just 32 bits would show. The pointer
    // is compared and never followed.
    p.ptr = reinterpret_cast<void*>(uintptr_t{0x123456789ABCDEF0});
    p.kind = VALUE_PTR;
    ScriptValue q;
    CopyValue(&q, &p);
    EXPECT_EQ(q.ptr, p.ptr);
}

// One row per kind word. Strings, arrays and objects are left out, because the test fills the
// payload with an arbitrary pattern and those kinds need a real one.
struct KindCopyCase {
    uint32_t kind;
    int payloadBytes; // bytes of the payload that a copy carries: 0, 4 or 8
    const char* name;
};

TEST(ScriptValue, CopyCarriesKindWordFlagsAndThePayloadOfEachKind)
{
    const KindCopyCase cases[] = {
        {VALUE_NUMBER, 8, "number"},   {VALUE_PTR, 8, "ptr"},       {VALUE_VEC3, 0, "vec3"},
        {VALUE_UNDEFINED, 0, "undefined"}, {VALUE_INT32, 4, "int32"}, {VALUE_VEC4, 0, "vec4"},
        {VALUE_VEC44, 0, "vec44"},     {VALUE_INT64, 8, "int64"},   {VALUE_ACCESSOR, 0, "accessor"},
        {VALUE_NULL, 0, "null"},       {VALUE_BOOL, 8, "bool"},     {VALUE_ITERATOR, 8, "iterator"},
        {VALUE_UNSET, 0, "unknown"},   {15, 0, "unknown"},
        {VALUE_NUMBER | kValueMarkDsMap, 8, "number"}, {VALUE_NUMBER | kValueMarkDsList, 8, "number"},
    };
    for (const KindCopyCase& c : cases) {
        SCOPED_TRACE(c.kind);
        ScriptValue source;
        source.v64 = 0x1122334455667788;
        source.flags = 0xA5;
        source.kind = c.kind;
        ScriptValue destination;
        // All bits are set beforehand, so bytes the copy does not write stay FF. For int32 the low
        // half becomes 55667788 and the upper half keeps FFFFFFFF, which is the expected value
        // below.
        destination.v64 = -1;
        CopyValue(&destination, &source);
        EXPECT_EQ(destination.kind, c.kind) << "the whole word, marks included";
        EXPECT_EQ(destination.flags, 0xA5u);
        const int64_t expected = c.payloadBytes == 8   ? source.v64
                                 : c.payloadBytes == 4 ? static_cast<int64_t>(0xFFFFFFFF55667788u)
                                                       : -1;
        EXPECT_EQ(destination.v64, expected);
        EXPECT_STREQ(ValueKindName(&destination), c.name);
        EXPECT_EQ(IsReleasingKind(c.kind), c.kind == VALUE_PTR || c.kind == VALUE_VEC3);
        FreeValuePayload(&destination); // nothing to give back
        EXPECT_EQ(destination.v64, expected);
    }
}

TEST(ScriptValue, ReleasingKindsAreExactlyOneToFour)
{
    for (uint32_t kind = 0; kind <= 16; ++kind)
        EXPECT_EQ(IsReleasingKind(kind), kind >= 1 && kind <= 4) << kind;
    // A mark in the kind word must be masked off before the range test, or a marked string would
    // never give back its reference.
    EXPECT_TRUE(IsReleasingKind(VALUE_STRING | kValueMarkDsMap));
    EXPECT_FALSE(IsReleasingKind(VALUE_UNSET));
}

// The barrier hook is a plain function pointer, so what it saw is kept in globals: the last child
// and the number of calls.
QZObjectBase* g_barrierChild = nullptr;
int g_barrierCalls = 0;
void RecordBarrier(QZObjectBase* child)
{
    g_barrierChild = child;
    ++g_barrierCalls;
}
// Says yes to every object, so the name "method" below depends on this hook being installed and on
// the object not being null.
bool AnyObjectIsCallable(const QZObjectBase*)
{
    return true;
}

TEST(ScriptValue, ObjectCopiesPassTheWriteBarrierAndCallablesAreMethods)
{
    int storage = 0;
    // The address of an int is enough here, since the hooks of this test store it or ignore it and
    // never read through it.
    auto* object = reinterpret_cast<QZObjectBase*>(&storage);
    ScriptValue source{};
    source.obj = object;
    source.kind = VALUE_OBJECT;
    ScriptValue copy;
    CopyValue(&copy, &source); // no collector: no call, no crash
    EXPECT_EQ(copy.obj, object);
    EXPECT_STREQ(ValueKindName(&copy), "object");

    ValueHooks_SetWriteBarrier(&RecordBarrier);
    ValueHooks_SetCallableTest(&AnyObjectIsCallable);
    g_barrierCalls = 0;
    CopyValue(&copy, &source);
    ScopedValue assigned;
    AssignValue(&assigned.v, &source);
    ScriptValue nullObject{};
    nullObject.kind = VALUE_OBJECT;
    CopyValue(&copy, &nullObject);
    // CopyValue and AssignValue of source add one call each; the copy of the null object adds
    // none.
    EXPECT_EQ(g_barrierCalls, 2) << "once per non-null object copied";
    EXPECT_EQ(g_barrierChild, object);
    EXPECT_STREQ(ValueKindName(&source), "method");
    EXPECT_STREQ(ValueKindName(&nullObject), "object");
    // The hooks outlive the test unless cleared, and later tests expect none to be installed.
    ValueHooks_SetWriteBarrier(nullptr);
    ValueHooks_SetCallableTest(nullptr);
}

// Counts its own destruction in a counter owned by the test, which must outlive the object.
class Tracked final : public COwnedObject {
public:
    explicit Tracked(int* deaths) : m_deaths(deaths) {}
    ~Tracked() override { ++*m_deaths; }

private:
    int* m_deaths;
};

TEST(ScriptValue, OwnedPointerIsDeletedOnceAndAPlainPointerIsLeftAlone)
{
    int deaths = 0;
    // This object lives on the stack, so a release that deleted it would be invalid. With flags at
    // 0 the value merely borrows it.
    Tracked plain(&deaths);
    ScriptValue borrowed{};
    borrowed.owned = &plain;
    borrowed.kind = VALUE_PTR;
    FreeValuePayload(&borrowed);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(borrowed.owned, &plain);

    ScriptValue owning{};
    owning.owned = new Tracked(&deaths);
    // This flag is what hands the object to the value; the kind alone does not make a release
    // delete it.
    owning.flags = kValueFlagOwned;
    owning.kind = VALUE_PTR;
    FreeValuePayload(&owning);
    EXPECT_EQ(deaths, 1);
    FreeValuePayload(&owning); // the caller forgot to reset it: no second delete
    EXPECT_EQ(deaths, 1);
}

TEST(ScriptValue, StringCopiesShareOneHolderAndTheLastReleaseFreesIt)
{
    ScopedValue a("shared");
    // A borrowed pointer that adds no reference; it stays valid because a holds the string until
    // the end of the test.
    RefString* holder = a.v.str;
    EXPECT_EQ(holder->refCount.load(), 1);
    EXPECT_EQ(holder->length, 6);
    {
        ScopedValue b;
        AssignValue(&b.v, &a.v);
        ScriptValue c;
        CopyValue(&c, &b.v);
        EXPECT_EQ(b.v.str, holder);
        // a, b and c hold one reference each. Freeing c takes the count to 2 and clears its
        // pointer, and assigning 5 over b takes it to 1.
        EXPECT_EQ(holder->refCount.load(), 3);
        FreeValuePayload(&c);
        EXPECT_EQ(c.str, nullptr);
        ScriptValue five;
        SetReal(&five, 5);
        AssignValue(&b.v, &five);
        EXPECT_EQ(holder->refCount.load(), 1);
    }
    // The count is 1 here, so releasing the old value before taking the new one would free the
    // very string being assigned.
    AssignValue(&a.v, &a.v);
    EXPECT_EQ(holder->refCount.load(), 1) << "self-assignment counts nothing";
    EXPECT_STREQ(ValueStringText(&a.v), "shared");
}

TEST(ScriptValue, StringConstructorsAndReaders)
{
    ScopedValue value("old");
    // A null C string still makes a holder, with null text and length 0, whereas a null RefString
    // further down leaves str itself null. ValueStringText gives null for both and
    // ValueStringOrEmpty gives "".
    AssignCString(&value.v, nullptr);
    ASSERT_NE(value.v.str, nullptr);
    EXPECT_EQ(value.v.str->text, nullptr);
    EXPECT_EQ(value.v.str->length, 0);
    EXPECT_EQ(ValueStringText(&value.v), nullptr);
    EXPECT_STREQ(ValueStringOrEmpty(&value.v), "");

    // A text that lives in the value's own holder survives its release.
    AssignCString(&value.v, "self");
    AssignCString(&value.v, ValueStringText(&value.v));
    EXPECT_STREQ(ValueStringText(&value.v), "self");

    RefString* source = new RefString("caption");
    value.v.flags = 3;
    // The value gets a new holder with its own count and keeps its flags. The source keeps its
    // reference, so the test has to release it separately.
    AssignRefStringCopy(&value.v, source);
    EXPECT_NE(value.v.str, source);
    EXPECT_STREQ(value.v.str->text, "caption");
    EXPECT_EQ(value.v.str->refCount.load(), 1);
    EXPECT_EQ(value.v.flags, 3u);
    EXPECT_EQ(ReleaseRefString(source), nullptr);
    EXPECT_EQ(ReleaseRefString(nullptr), nullptr);

    AssignRefStringCopy(&value.v, nullptr);
    EXPECT_EQ(ValueKindOf(&value.v), VALUE_STRING);
    EXPECT_EQ(value.v.str, nullptr);
    EXPECT_EQ(ValueStringText(&value.v), nullptr);
    EXPECT_STREQ(ValueStringOrEmpty(&value.v), "");

    ScriptValue number;
    SetReal(&number, 1);
    EXPECT_EQ(ValueStringText(&number), nullptr);
    EXPECT_STREQ(ValueStringOrEmpty(&number), "");

    // The length excludes the terminator, which already stands at index 4. Filling in four
    // characters without a NUL therefore still gives a readable string.
    RefString* sized = new RefString(4);
    EXPECT_EQ(sized->length, 4);
    EXPECT_EQ(sized->text[4], '\0');
    std::memcpy(sized->text, "abcd", 4);
    ScopedValue held;
    // The single reference of the new holder passes to held, whose destructor gives it back, so
    // there is no separate release.
    held.v.str = sized;
    held.v.kind = VALUE_STRING;
    EXPECT_STREQ(ValueStringText(&held.v), "abcd");
}

TEST(ScriptValue, TextHelpers)
{
    // Starts at -1 so that the 0 written for a null text is a visible result. The returned copy
    // belongs to the caller and goes back through MEM_FREE.
    int32_t length = -1;
    char* copy = DuplicateStringCounted("hello", &length);
    EXPECT_STREQ(copy, "hello");
    EXPECT_EQ(length, 5);
    MEM_FREE(copy);
    EXPECT_EQ(DuplicateStringCounted(nullptr, &length), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(DuplicateString(nullptr), nullptr);

    // A null side counts as empty, but null on both sides gives null, while two empty strings give
    // an allocated empty one.
    struct {
        const char* a;
        const char* b;
        const char* joined;
    } const joins[] = {{"ab", "cd", "abcd"}, {nullptr, "cd", "cd"}, {"ab", nullptr, "ab"}, {"", "", ""},
                       {nullptr, nullptr, nullptr}};
    for (const auto& j : joins) {
        char* joined = ConcatStrings(j.a, j.b);
        if (j.joined)
            EXPECT_STREQ(joined, j.joined);
        else
            EXPECT_EQ(joined, nullptr);
        MEM_FREE(joined);
    }

    // The array has no terminator, so the count must stop at the bound without looking at a fifth
    // byte.
    const char bounded[] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(StrLenBounded(bounded, 4), 4u);
    EXPECT_EQ(StrLenBounded("ab", 10), 2u);
    EXPECT_EQ(StrLenBounded("abcdef", 3), 3u);
}

// A thread keeps the holders of the strings it released for the next strings it
// makes: a kept holder comes back whole, and is not counted as a leak.
TEST(ScriptValue, AReleasedStringHolderServesTheNextString)
{
    ScriptValue first{};
    MakeStringValue(&first, "first");
    // Kept for its address alone: after the release below it is compared but not read.
    const RefString* holder = first.str;
    FreeValuePayload(&first);
    ScriptValue second{};
    MakeStringValue(&second, "second one");
    EXPECT_EQ(second.str, holder);
    EXPECT_STREQ(ValueStringText(&second), "second one");
    // Length and count are checked because a reused holder must not keep the 5 of "first" or its
    // spent count.
    EXPECT_EQ(second.str->length, 10);
    EXPECT_EQ(second.str->refCount.load(), 1);
    ScriptValue copy{};
    CopyValue(&copy, &second);
    FreeValuePayload(&second);
    EXPECT_STREQ(ValueStringText(&copy), "second one") << "a shared holder is kept only at its last release";
    FreeValuePayload(&copy);
#if defined(ENGINE_ASAN)
    // This form of the leak check reports through its return value and lets the process go on, so
    // a leak fails the one test.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "kept holders are not leaks";
#endif
}

} // namespace
