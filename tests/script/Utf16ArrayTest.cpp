// UTF-16 strings and the code-point reader; array objects and their element store.
#include "ScriptTestSupport.h"

#include "JSArray.h"
#include "JSUtf16.h"

#include <cstring>
#include <random>

using namespace scripttest;

namespace {

// Copies the units out, since the string's own buffer does not outlive the call.
std::vector<uint32_t> Units(const char* text)
{
    C_UTF16String string(text);
    return std::vector<uint32_t>(string.units, string.units + string.length);
}

// Units that no UTF-8 text gives (lone surrogates): lent to an empty string for
// the conversion only, taken back before it frees its own.
std::string BackToUTF8(const std::vector<char16_t>& units)
{
    C_UTF16String string("");
    string.units = units.data();
    string.length = static_cast<int32_t>(units.size());
    ScriptValue result = Undef();
    string.ToUTF8(&result, 0, string.length);
    // Copied before the release, as the text belongs to the value.
    std::string text = ValueStringOrEmpty(&result);
    ReleaseValue(&result);
    string.units = nullptr;
    string.length = 0;
    return text;
}

class Utf16 : public ScriptWorld {};
class Arrays : public ScriptWorld {
protected:
    // Calls the constructor as a script would, so a single number is taken as a length: {1, 2}
    // gives two elements, but {3} would give three holes.
    QZObjectBase* NewArray(std::initializer_list<double> numbers)
    {
        std::vector<ScriptValue> values;
        for (double n : numbers)
            values.push_back(Num(n));
        ScriptValue result;
        JS_Array_Construct(&result, nullptr, nullptr, static_cast<int32_t>(values.size()), values.data());
        return result.obj;
    }

    double Length(QZObjectBase* array)
    {
        ScriptValue out;
        JS_Object_GetValue(array, &out, "length");
        return NumberOf(out);
    }

    // The caller releases the result when it may be a string.
    ScriptValue Element(QZObjectBase* array, const char* name)
    {
        ScriptValue out;
        JS_Object_GetValue(array, &out, name);
        return out;
    }

    // For checks that need the kind alone: the value is released here, so nothing is left to the
    // caller.
    uint32_t KindOf(QZObjectBase* array, const char* name)
    {
        ScriptValue out = Element(array, name);
        const uint32_t kind = ValueKindOf(&out);
        ReleaseValue(&out);
        return kind;
    }
};

TEST_F(Utf16, UnitsOfOneToFourByteCodePointsAndBack)
{
    const char* text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"; // a é € 😀
    // The last code point, U+1F600, takes two units: less 0x10000 it is 0xF600, whose upper ten
    // bits are 0x3D and lower ten 0x200, hence 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    EXPECT_EQ(Units(text), (std::vector<uint32_t>{0x61, 0xE9, 0x20AC, 0xD83D, 0xDE00}));
    C_UTF16String string(text);
    ScriptValue back = Undef();
    string.ToUTF8(&back, 0, string.length);
    EXPECT_STREQ(ValueStringOrEmpty(&back), text);
    ReleaseValue(&back);
    ScriptValue value;
    MakeStringValue(&value, text);
    // The index counts UTF-16 units, not bytes: 3 and 4 are the two halves of one four-byte code
    // point. The closing zeros are the answers at the end of the text (5) and beyond it (6).
    const uint32_t expected[] = {0x61, 0xE9, 0x20AC, 0xD83D, 0xDE00, 0, 0};
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(UTF8_UnitAt(&value, i), expected[i]) << i;
    ReleaseValue(&value);
    // Cyrillic: one unit per two-byte letter.
    EXPECT_EQ(Units("\xD0\x9F\xD1\x80\xD0\xB8").size(), 3u);
}

TEST_F(Utf16, WritingCodePointsAndLoneSurrogates)
{
    // 0x7F, 0x7FF and 0xFFFF are the largest values that fit in one, two and three bytes, so each
    // checks the upper edge of its length.
    EXPECT_EQ(BackToUTF8({0x7F}), "\x7F");
    EXPECT_EQ(BackToUTF8({0x7FF}), "\xDF\xBF");
    EXPECT_EQ(BackToUTF8({0xFFFF}), "\xEF\xBF\xBF");
    // U+50000 as its pair leads with 0xF1.
    EXPECT_EQ(BackToUTF8({0xD900, 0xDC00}), "\xF1\x90\x80\x80");
    // A surrogate on its own is written as a plain three-byte value: 0xDC00 splits into 1101,
    // 110000 and 000000, giving ED B0 80.
    EXPECT_EQ(BackToUTF8({0xDC00}), "\xED\xB0\x80");
    // A high surrogate at the very end is kept too; it is dropped only when another unit follows
    // that does not complete the pair.
    EXPECT_EQ(BackToUTF8({0xD800}), "\xED\xA0\x80");
    // A high surrogate before a unit that is no low one vanishes.
    EXPECT_EQ(BackToUTF8({0xD800, 0x41}), "A");
}

TEST_F(Utf16, IndexOf)
{
    C_UTF16String haystack("abcabc");
    EXPECT_EQ(haystack.IndexOf(C_UTF16String("ca"), 0), 2);
    // The start skips the match at 0, and the answer counts from the start of the string, not from
    // the given position.
    EXPECT_EQ(haystack.IndexOf(C_UTF16String("abc"), 1), 3);
    // Only three units are left from 3, so a needle of four cannot fit.
    EXPECT_EQ(haystack.IndexOf(C_UTF16String("abcd"), 3), -1);
    C_UTF16String four("abcd");
    // An empty needle matches at the start position, held to the length: 10 in a text of four
    // units gives 4.
    EXPECT_EQ(four.IndexOf(C_UTF16String(""), 10), 4);
    EXPECT_EQ(four.IndexOf(C_UTF16String(""), 1), 1);
    EXPECT_EQ(four.IndexOf(C_UTF16String("d"), 4), -1);
}

TEST_F(Utf16, AppendsIntoTextBuffers)
{
    // The append calls are given no size, so the buffer must have room for the result: five
    // characters and the terminator here.
    char buffer[16] = "ab";
    CStr_AppendChar(buffer, 'c');
    CStr_Append(buffer, "de");
    // A null text appends nothing.
    CStr_Append(buffer, nullptr);
    EXPECT_STREQ(buffer, "abcde");
}

// The reader stops at the terminator even where a lead byte promises more: random
// byte strings are read without a sanitizer report and never past their end (a
// decoded zero code point ends a text early).
TEST_F(Utf16, RandomBytesAreReadNoFurtherThanTheirEnd)
{
    // The seed is fixed so that a failing run can be repeated.
    std::mt19937 random(75);
    for (int round = 0; round < 10000; ++round) {
        const size_t length = random() % 12;
        // An exact-size block: a read past the terminator touches no one's memory
        // but the sanitizer's red zone.
        std::vector<char> bytes(length + 1);
        // Every byte has its top bit set, so none is zero and the only terminator is the one at
        // length. Bit 0x40 is forced on two times in three, which puts about five bytes in six at
        // 0xC0 or above, where lead bytes lie, and makes sequences cut short by the end common.
        for (size_t i = 0; i < length; ++i)
            bytes[i] = static_cast<char>(0x80 | (random() % 0x80) | (random() % 3 == 0 ? 0 : 0x40));
        bytes[length] = '\0';
        auto* block = static_cast<char*>(std::malloc(length + 1));
        std::memcpy(block, bytes.data(), length + 1);
        UTF8Reader reader{block, 0};
        while (UTF8_ReadCodePoint(&reader) != 0)
            ASSERT_LE(static_cast<size_t>(reader.position), length);
        // Checks the last read as well, the one that returned zero and ended the loop.
        EXPECT_LE(static_cast<size_t>(reader.position), length);
        C_UTF16String units(block);
        ScriptValue value;
        MakeStringValue(&value, block);
        // The result is dropped because the read itself is under test: an index up to 15 often
        // lies past a text of at most 11 bytes.
        UTF8_UnitAt(&value, static_cast<int32_t>(random() % 16));
        ReleaseValue(&value);
        std::free(block);
    }
}

TEST_F(Arrays, ConstructorCases)
{
    QZObjectBase* pair = NewArray({1, 2});
    EXPECT_EQ(Length(pair), 2);
    ScriptValue element;
    JS_GetOwnProperty(pair, &element, "1");
    EXPECT_EQ(NumberOf(element), 2);
    // The flags of an own property's value carry its attributes; an element given to the
    // constructor has them all.
    EXPECT_EQ(element.flags & kAttrMask, kAttrAll);
    EXPECT_STREQ(pair->className, "Array");
    EXPECT_EQ(pair->prototype, JSPrototypes.array);
    EXPECT_EQ(pair->getOwnProperty, &JS_Array_GetOwnProperty);
    EXPECT_EQ(pair->deleteProperty, &JS_Object_Delete);

    // One number alone is a length, not an element.
    ScriptValue three = Num(3);
    ScriptValue result;
    JS_Array_Construct(&result, nullptr, nullptr, 1, &three);
    EXPECT_EQ(Length(result.obj), 3);
    JS_GetOwnProperty(result.obj, &element, "0");
    EXPECT_TRUE(IsUnsetValue(&element)); // a hole
    ScriptValue text;
    MakeStringValue(&text, "x");
    JS_Array_Construct(&result, nullptr, nullptr, 1, &text);
    // Released before the element is read back, so the check below also shows that the array keeps
    // its own hold on the string.
    ReleaseValue(&text);
    EXPECT_EQ(Length(result.obj), 1);
    element = Element(result.obj, "0");
    EXPECT_STREQ(ValueStringOrEmpty(&element), "x");
    ReleaseValue(&element);

    // A negative, a fraction, and 2^32, one more than the largest array length the language
    // allows.
    for (double bad : {-1.0, 1.5, 4294967296.0}) {
        ScriptValue n = Num(bad);
        JS_Array_Construct(&result, nullptr, nullptr, 1, &n);
        // TakeException also clears the exception, so the next pass starts with none pending and
        // TearDown finds none.
        EXPECT_EQ(TakeException(), "RangeError: NoMessage") << bad;
    }
    // A valid length the dense store will not take: refused the same way.
    ScriptValue huge = Num(4294967295.0);
    JS_Array_Construct(&result, nullptr, nullptr, 1, &huge);
    EXPECT_EQ(TakeException(), "RangeError: NoMessage");

    ScriptValue isArray = Undef();
    ScriptValue arrayValue = Obj(pair);
    JS_Array_isArray(&isArray, nullptr, nullptr, 1, &arrayValue);
    EXPECT_EQ(isArray.real, 1.0);
    ScriptValue arguments;
    // An arguments object keeps its elements in a store as an array does, yet isArray must answer
    // false for it.
    JS_CreateArgumentsObject(&arguments, static_cast<CScriptRef*>(NewNative(nullptr)), 0, nullptr, true);
    JS_Array_isArray(&isArray, nullptr, nullptr, 1, &arguments);
    EXPECT_EQ(isArray.real, 0.0);
}

TEST_F(Arrays, WritesGrowTheStoreAndLengthCutsIt)
{
    ScriptValue value;
    JS_CreateArrayObject(&value, nullptr, nullptr, 0, nullptr);
    QZObjectBase* array = value.obj;
    ScriptValue one = Num(1);
    // Writing index 5 of an empty array makes the length 6; the skipped indices read as undefined.
    JS_Object_Put(array, &one, "5", true);
    EXPECT_EQ(Length(array), 6);
    for (const char* name : {"0", "4"})
        EXPECT_EQ(KindOf(array, name), VALUE_UNDEFINED) << name;

    // Fetched once and used after both length writes: cutting and growing change the capacity of
    // this same store object.
    QZObjectBase* store = JS_ElementStoreOf(array);
    ScriptValue two = Num(2);
    ScriptValue ten = Num(10);
    // A shorter length cuts the capacity as well, from at least 6 down to 2.
    JS_Object_Put(array, &two, "length", true);
    EXPECT_EQ(Length(array), 2);
    EXPECT_EQ(JS_ElementStoreCapacity(store), 2);
    JS_Object_Put(array, &ten, "length", true);
    EXPECT_EQ(Length(array), 10);
    EXPECT_EQ(JS_ElementStoreCapacity(store), 10);
    for (const char* name : {"2", "9"})
        EXPECT_EQ(KindOf(array, name), VALUE_UNDEFINED) << name;
    ScriptValue seven = Element(array, "7");
    EXPECT_EQ(ValueKindOf(&seven), VALUE_UNDEFINED);
    EXPECT_EQ(KindOf(array, "10"), VALUE_UNDEFINED);

    // Past the cap the length and the elements are refused.
    ScriptValue tooLong = Num(static_cast<double>(kArrayLengthCap) + 1);
    JS_Object_Put(array, &tooLong, "length", true);
    EXPECT_EQ(TakeException(), "RangeError: NoMessage");
    EXPECT_EQ(Length(array), 10);
    // An index equal to the cap would need a length of cap + 1, so it is refused just as that
    // length was.
    const std::string pastCap = std::to_string(kArrayLengthCap);
    JS_Object_Put(array, &one, pastCap.c_str(), true);
    EXPECT_EQ(TakeException(), "RangeError: NoMessage");
    EXPECT_EQ(Length(array), 10);
}

TEST_F(Arrays, IndexNamesReachTheStore)
{
    QZObjectBase* array = NewArray({10, 11, 12});
    ScriptValue result;
    // Deleting an element leaves a hole: the result is true (1.0), the length stays 3 and the
    // index reads as undefined. An index past the end gives false.
    JS_Object_DeleteProperty(array, &result, "1", false);
    EXPECT_EQ(result.real, 1.0);
    EXPECT_EQ(Length(array), 3);
    EXPECT_EQ(KindOf(array, "1"), VALUE_UNDEFINED);
    JS_Object_DeleteProperty(array, &result, "7", false);
    EXPECT_EQ(result.real, 0.0);
    // An index past 31 bits saturates: still past the end.
    JS_Object_DeleteProperty(array, &result, "99999999999", false);
    EXPECT_EQ(result.real, 0.0);
    EXPECT_EQ(KindOf(array, "99999999999"), VALUE_UNDEFINED);

    // The empty name is element 0, for reads and writes.
    EXPECT_EQ(NumberOf(Element(array, "")), 10);
    ScriptValue nine = Num(9);
    JS_Object_Put(array, &nine, "", true);
    EXPECT_EQ(NumberOf(Element(array, "0")), 9);
    // Other names are named properties.
    JS_Object_Put(array, &nine, "x", true);
    EXPECT_EQ(NumberOf(Element(array, "x")), 9);
    EXPECT_EQ(Length(array), 3);

    // The walk gives the named properties, then the indices.
    PropertyIterator it;
    PropertyIterator_Init(&it, array);
    std::vector<std::string> names;
    ScriptValue name;
    while (PropertyIterator_Next(&it, &name)) {
        names.emplace_back(ValueStringOrEmpty(&name));
        ReleaseValue(&name);
    }
    // "x" comes first although it was added last, and "1" is missing because its element was
    // deleted above.
    EXPECT_EQ(names, (std::vector<std::string>{"x", "0", "2"}));

    // The element read and write routines.
    ScriptValue arrayValue = Obj(array);
    // A fractional key is cut, not rounded: 2.7 reads element 2, which holds 12, where 3 would be
    // past the end.
    ScriptValue key = Num(2.7);
    ScriptValue out = Undef();
    EXPECT_TRUE(JS_GetElementOrProperty(&arrayValue, &key, &out));
    EXPECT_EQ(NumberOf(out), 12);
    ScriptValue undefinedKey = Undef();
    // An undefined key still counts as handled, and it overwrites out, which held 12 until now.
    EXPECT_TRUE(JS_GetElementOrProperty(&arrayValue, &undefinedKey, &out));
    EXPECT_EQ(ValueKindOf(&out), VALUE_UNDEFINED);
    ScriptValue negative = Num(-1);
    // A negative index is turned down by the return value, with no exception raised.
    EXPECT_FALSE(JS_SetElementOrProperty(&arrayValue, &negative, &nine));
    ScriptValue four = Num(4);
    // One index is skipped: writing 4 in an array of three makes the length 5.
    EXPECT_TRUE(JS_SetElementOrProperty(&arrayValue, &four, &nine));
    EXPECT_EQ(Length(array), 5);
}

// An index written past an arguments object's store grows it: nothing written
// through an index is lost.
TEST_F(Arrays, ArgumentsWritesByIndex)
{
    ScriptValue given[2] = {Num(1), Num(2)};
    ScriptValue arguments;
    JS_CreateArgumentsObject(&arguments, static_cast<CScriptRef*>(NewNative(nullptr)), 2, given, true);
    ScriptValue text;
    MakeStringValue(&text, "five");
    JS_Object_Put(arguments.obj, &text, "1", true);
    // Calls the arguments object's own put routine directly, where the line above goes through the
    // general one. Index 4 lies past the two given, so the store has to grow.
    JS_Arguments_Put(arguments.obj, &text, "4");
    ReleaseValue(&text);
    ScriptValue out = Element(arguments.obj, "1");
    EXPECT_STREQ(ValueStringOrEmpty(&out), "five");
    ReleaseValue(&out);
    out = Element(arguments.obj, "4");
    EXPECT_STREQ(ValueStringOrEmpty(&out), "five");
    ReleaseValue(&out);
    EXPECT_EQ(KindOf(arguments.obj, "3"), VALUE_UNDEFINED);
    // The store grows to 5, but the "length" property is separate from it and still reads 2, the
    // count of arguments given.
    EXPECT_EQ(JS_ElementStoreLength(JS_ElementStoreOf(arguments.obj)), 5);
    EXPECT_EQ(NumberOf(Element(arguments.obj, "length")), 2);
}

} // namespace
