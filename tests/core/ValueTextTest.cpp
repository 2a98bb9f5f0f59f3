// The text form of values: numbers, arrays (self-containing ones too), objects
// through the script runtime's toString, and the growable text.
#include "DoubleToInteger.h"
#include "MemoryManager.h"
#include "ValueTestSupport.h"
#include "ValueText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Renders script values to text and compares the exact strings, then tests the growable buffer
// beneath. TextOf runs the whole path: an empty append starts the buffer, ValueToText appends to
// it, and the buffer is freed after copying. OfKind builds raw values for kinds that ScopedValue
// has no constructor for. Objects are rendered through a hook held in global state, which the
// object test installs and removes again.
std::string TextOf(const ScriptValue* value)
{
    char* start = nullptr;
    char* position = nullptr;
    int32_t capacity = 0;
    // Gives start a terminated buffer even for values that render as nothing; std::string(start)
    // below needs one.
    AppendText(&position, &start, &capacity, "");
    ValueToText(&position, &start, &capacity, value);
    std::string text(start, static_cast<size_t>(position - start));
    // The first string is measured by the write position, the second by its terminator, so they
    // differ if the terminator is misplaced.
    EXPECT_EQ(text, std::string(start)) << "terminated at the write position";
    MEM_FREE(start);
    return text;
}

// Sets the full 64-bit payload. The default of 0 also serves as the null holder or null object in
// the tests below.
ScriptValue OfKind(uint32_t kind, int64_t payload = 0)
{
    ScriptValue v;
    v.v64 = payload;
    v.flags = 0;
    v.kind = kind;
    return v;
}

TEST(ValueText, NumbersAndScalarKinds)
{
    // Doubles that fit a 64-bit integer and are whole print without decimals, the rest with two.
    // 2^63 is one past the largest such integer and so gets ".00", while -2^63 still fits. -0.125
    // is an exact tie and rounds to the even digit, -0.12.
    const struct {
        double x;
        const char* text;
    } numbers[] = {
        {3, "3"}, {2.5, "2.50"}, {-0.125, "-0.12"}, {NAN, "NaN"}, {9223372036854775808.0, "9223372036854775808.00"},
        {-9223372036854775808.0, "-9223372036854775808"}, {INFINITY, "inf"}, {-0.0, "0"}, {1e15, "1000000000000000"},
    };
    for (const auto& n : numbers) {
        const ScopedValue v(n.x);
        EXPECT_EQ(TextOf(&v.v), n.text) << n.x;
    }
    // A boolean's payload is the bit pattern of a double, and both 2.0 and NaN print as 1.
    ScriptValue v = OfKind(VALUE_BOOL, static_cast<int64_t>(DoubleBits(2.0)));
    EXPECT_EQ(TextOf(&v), "1");
    v = OfKind(VALUE_BOOL, static_cast<int64_t>(DoubleBits(NAN)));
    EXPECT_EQ(TextOf(&v), "1");
    v = OfKind(VALUE_BOOL, 0);
    EXPECT_EQ(TextOf(&v), "0");
    v = OfKind(VALUE_INT32, -4);
    EXPECT_EQ(TextOf(&v), "-4");
    v = OfKind(VALUE_INT64, INT64_MIN);
    EXPECT_EQ(TextOf(&v), "-9223372036854775808");
    v = OfKind(VALUE_PTR, 0x7F00ABCDEF12LL);
    EXPECT_EQ(TextOf(&v), "00007F00ABCDEF12") << "the whole address, upper-case";
    v = OfKind(VALUE_UNDEFINED);
    EXPECT_EQ(TextOf(&v), "undefined");
    for (uint32_t kind : {VALUE_NULL, VALUE_VEC3, VALUE_ACCESSOR, VALUE_ITERATOR}) {
        v = OfKind(kind);
        EXPECT_EQ(TextOf(&v), "") << kind;
    }
    v = OfKind(VALUE_STRING);
    EXPECT_EQ(TextOf(&v), "") << "a string without holder";
    const ScopedValue text("abc");
    EXPECT_EQ(TextOf(&text.v), "abc");

    CapturedErrors errors;
    v = OfKind(VALUE_UNSET);
    EXPECT_EQ(TextOf(&v), "");
    EXPECT_EQ(errors.Messages(), std::vector<std::string>{"STRING argument is unset"});
}

TEST(ValueText, ArraysInBraces)
{
    ScopedValue row;
    WriteNumber(&row.v, Index2(0, 0), 1);
    WriteNumber(&row.v, Index2(0, 1), 2);
    WriteNumber(&row.v, Index2(0, 2), 3);
    // Each row is followed by a comma and a space, the last one too, and the closing brace brings
    // its own space, hence the two spaces before it.
    EXPECT_EQ(TextOf(&row.v), "{ { 1,2,3 },  }");
    EXPECT_EQ(TextOf(&row.v), "{ { 1,2,3 },  }") << "a later rendering visits it again";

    ScopedValue twoRows;
    WriteNumber(&twoRows.v, Index2(0, 0), 0.5);
    WriteNumber(&twoRows.v, Index2(1, 0), 7);
    EXPECT_EQ(TextOf(&twoRows.v), "{ { 0.50 }, { 7 },  }");

    ScriptValue empty = OfKind(VALUE_ARRAY);
    // This value is not a ScopedValue, so its array has to be freed by hand below.
    empty.arr = CreateRefArray(&empty);
    EXPECT_EQ(TextOf(&empty), "{  }");
    FreeValuePayload(&empty);

    // An array that holds itself prints the inner occurrence once, as undefined.
    ScopedValue self;
    // This first write turns the undefined value into an array, which the next line then stores in
    // itself.
    WriteNumber(&self.v, Index2(0, 0), 0);
    WriteIndexedValue(&self.v, &self.v, Index2(0, 1));
    EXPECT_EQ(TextOf(&self.v), "{ { 0,{ undefined } },  }");
    WriteNumber(&self.v, Index2(0, 1), 0); // break the cycle so the array can be freed
}

struct FakeToString {
    static inline std::vector<std::pair<int32_t, int32_t>> calls;
    static inline int32_t objectMark = 0;
    static bool Call(QZObjectBase*, int32_t mark, int32_t renderStart, ScriptValue* result)
    {
        calls.emplace_back(mark, renderStart);
        // A mark at or after renderStart means the object was already rendered during the present
        // rendering. Marks from earlier renderings are lower, so the object renders again there.
        if (objectMark >= renderStart)
            return false;
        objectMark = mark;
        MakeStringValue(result, "[object]");
        return true;
    }
};

TEST(ValueText, ObjectsThroughTheirToString)
{
    ScriptValue object = OfKind(VALUE_OBJECT);
    EXPECT_EQ(TextOf(&object), "null");
    object.ptr = &object; // any non-null object; only the hook looks at it
    EXPECT_EQ(TextOf(&object), "") << "without a script runtime an object renders as nothing";

    ValueHooks_SetObjectConversions(nullptr, &FakeToString::Call);
    EXPECT_EQ(TextOf(&object), "[object]");
    ASSERT_EQ(FakeToString::calls.size(), 1u);
    EXPECT_EQ(FakeToString::calls[0].first, FakeToString::calls[0].second) << "the outermost call starts the rendering";

    // The same object twice in one array renders once.
    ScopedValue pair;
    WriteIndexedValue(&pair.v, &object, Index2(0, 0));
    WriteIndexedValue(&pair.v, &object, Index2(0, 1));
    // The second occurrence adds no text, which leaves the comma with nothing after it.
    EXPECT_EQ(TextOf(&pair.v), "{ { [object], },  }");
    ValueHooks_SetObjectConversions(nullptr, nullptr);
}

// Growth happens when used + added + 1 exceeds the capacity, and goes to the larger of used +
// added + 2 and twice the old capacity. "abcd" gives 4 + 2 = 6; "f" needs 7, so 12 beats 8; the
// forty letters give 48, which beats 24.
TEST(ValueText, AppendGrowsToTheLargerOfNeedAndDouble)
{
    char* start = nullptr;
    char* position = nullptr;
    int32_t capacity = 0;
    AppendText(&position, &start, &capacity, "abcd");
    EXPECT_EQ(capacity, 6);
    AppendText(&position, &start, &capacity, "e");
    EXPECT_EQ(capacity, 6) << "4 + 1 + 1 fits";
    AppendText(&position, &start, &capacity, "f");
    EXPECT_EQ(capacity, 12);
    AppendText(&position, &start, &capacity, std::string(40, 'g').c_str());
    EXPECT_EQ(capacity, 6 + 40 + 2);
    // A null text appends nothing and leaves the buffer as it was.
    AppendText(&position, &start, &capacity, nullptr);
    EXPECT_EQ(std::string(start), "abcdef" + std::string(40, 'g'));
    MEM_FREE(start);
}

} // namespace
