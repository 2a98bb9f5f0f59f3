// The byte form of values: golden bytes per kind and for nested arrays (packed by
// gen_value_bytes.py), reading back, and damaged buffers that must fail cleanly.
#include "DoubleToInteger.h"
#include "MemoryManager.h"
#include "MemoryTestBuffer.h"
#include "TestBytes.h"
#include "ValueBuffer.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <random>

namespace {

// The name doubles as the key into Builders(), which makes the value whose written form must equal
// hex. A case added to the table without a builder of the same name fails the golden test.
struct ValueBytesCase {
    const char* name;
    const char* hex;
};
#include "ValueBytesVectors.inc"

// Overwrites the value without releasing what it held, so it is meant for values that own nothing
// yet. With the default payload of 0, a string or array is left without a holder.
void SetKind(ScriptValue* value, uint32_t kind, int64_t payload = 0)
{
    value->v64 = payload;
    value->flags = 0;
    value->kind = kind;
}

// SetKind clears all 64 payload bits first, so the half that v32 does not cover is zero.
void SetInt32(ScriptValue* value, int32_t n)
{
    SetKind(value, VALUE_INT32);
    value->v32 = n;
}

// An array with rows of the given lengths, every element the number 0.
void MakeRows(ScriptValue* value, std::initializer_list<int32_t> lengths)
{
    SetKind(value, VALUE_ARRAY);
    RefArray* array = value->arr = CreateRefArray(value);
    array->rowCount = static_cast<int32_t>(lengths.size());
    // The rows start out zeroed and get their blocks one at a time below; an empty list leaves
    // rowCount at 0.
    array->rows = static_cast<ArrayRow*>(MEM_ALLOC_CLEAR(lengths.size() * sizeof(ArrayRow)));
    int32_t r = 0;
    for (int32_t length : lengths) {
        // The index moves on only in the next statement, so the block and its length land in the
        // same row.
        array->rows[r].elements = GrowValueBlock(nullptr, 0, length);
        array->rows[r++].length = length;
    }
}

// Checks neither the holder nor the bounds: the value must be an array and the row must already be
// long enough.
ScriptValue* Element(ScriptValue* array, int32_t row, int32_t i)
{
    return &array->arr->rows[row].elements[i];
}

// Row 0 holds the int32 7, an inner array and a pointer; row 1 is empty; row 2 holds "end" and the
// int64 42. The inner array has the rows {int64 -1, bool 0} and {undefined}. The caller must
// release the result with FreeValuePayload.
void BuildNested(ScriptValue* v)
{
    MakeRows(v, {3, 0, 2});
    SetInt32(Element(v, 0, 0), 7);
    ScriptValue* inner = Element(v, 0, 1);
    MakeRows(inner, {2, 1});
    SetKind(Element(inner, 0, 0), VALUE_INT64, -1);
    // A bool keeps its payload as a double, so the bits of 0.0 are stored rather than an integer.
    SetKind(Element(inner, 0, 1), VALUE_BOOL, static_cast<int64_t>(DoubleBits(0.0)));
    SetUndefined(Element(inner, 1, 0));
    SetKind(Element(v, 0, 2), VALUE_PTR, 0xBEEF);
    MakeStringValue(Element(v, 2, 0), "end");
    SetKind(Element(v, 2, 1), VALUE_INT64, 42);
}

// The map is built on the first call and shared afterwards. Each builder fills a fresh value, and
// whoever calls it has to release what it makes.
const std::map<std::string, std::function<void(ScriptValue*)>>& Builders()
{
    static const std::map<std::string, std::function<void(ScriptValue*)>> builders = {
        {"number 2.5", [](ScriptValue* v) { SetReal(v, 2.5); }},
        {"number -0", [](ScriptValue* v) { SetReal(v, -0.0); }},
        {"number nan", [](ScriptValue* v) { SetReal(v, NAN); }},
        {"string abc", [](ScriptValue* v) { MakeStringValue(v, "abc"); }},
        {"string empty", [](ScriptValue* v) { MakeStringValue(v, ""); }},
        {"string without holder", [](ScriptValue* v) { SetKind(v, VALUE_STRING); }},
        {"string utf8", [](ScriptValue* v) { MakeStringValue(v, "d\u00e9j\u00e0"); }},
        {"array empty", [](ScriptValue* v) { MakeRows(v, {}); }},
        {"array without holder", [](ScriptValue* v) { SetKind(v, VALUE_ARRAY); }},
        {"ptr low", [](ScriptValue* v) { SetKind(v, VALUE_PTR, 0x1234); }},
        {"ptr high", [](ScriptValue* v) { SetKind(v, VALUE_PTR, static_cast<int64_t>(0xFFFFFFFF80001234ull)); }},
        {"vec3", [](ScriptValue* v) { SetKind(v, VALUE_VEC3, 99); }},
        {"undefined", [](ScriptValue* v) { SetUndefined(v); }},
        {"object", [](ScriptValue* v) { SetKind(v, VALUE_OBJECT); }},
        {"int32 -5", [](ScriptValue* v) { SetInt32(v, -5); }},
        {"vec4", [](ScriptValue* v) { SetKind(v, VALUE_VEC4); }},
        {"vec44", [](ScriptValue* v) { SetKind(v, VALUE_VEC44); }},
        {"int64 min", [](ScriptValue* v) { SetKind(v, VALUE_INT64, INT64_MIN); }},
        {"accessor", [](ScriptValue* v) { SetKind(v, VALUE_ACCESSOR); }},
        {"null", [](ScriptValue* v) { SetKind(v, VALUE_NULL); }},
        {"bool 1", [](ScriptValue* v) { SetKind(v, VALUE_BOOL, static_cast<int64_t>(DoubleBits(1.0))); }},
        {"bool 2", [](ScriptValue* v) { SetKind(v, VALUE_BOOL, static_cast<int64_t>(DoubleBits(2.0))); }},
        {"iterator", [](ScriptValue* v) { SetKind(v, VALUE_ITERATOR); }},
        {"unset", [](ScriptValue* v) { SetUnset(v); }},
        {"number marked as map",
         [](ScriptValue* v) { SetKind(v, VALUE_NUMBER | kValueMarkDsMap, static_cast<int64_t>(DoubleBits(5.0))); }},
        {"number marked as list",
         [](ScriptValue* v) { SetKind(v, VALUE_NUMBER | kValueMarkDsList, static_cast<int64_t>(DoubleBits(6.0))); }},
        {"two rows",
         [](ScriptValue* v) {
             MakeRows(v, {2, 0});
             SetReal(Element(v, 0, 0), 1);
             MakeStringValue(Element(v, 0, 1), "x");
         }},
        {"nested", BuildNested},
        {"array inside itself",
         [](ScriptValue* v) {
             // The second element refers to the very array that contains it. The count can then
             // never drop to zero by itself, so the golden test takes the cycle apart before
             // freeing.
             MakeRows(v, {2});
             SetReal(Element(v, 0, 0), 1);
             AssignValue(Element(v, 0, 1), v);
         }},
    };
    return builders;
}

// Whether b holds what a holds, arrays compared element by element.
bool SameValue(const ScriptValue* a, const ScriptValue* b)
{
    // The whole kind word is compared, marks included, so a number marked as a map differs from a
    // plain one even where the payloads agree.
    if (a->kind != b->kind)
        return false;
    switch (ValueKindOf(a)) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
    case VALUE_PTR:
    case VALUE_INT64:
        // Comparing bits instead of doubles lets a NaN match itself and keeps -0 apart from 0; the
        // golden cases for both depend on that.
        return a->v64 == b->v64;
    case VALUE_INT32:
        return a->v32 == b->v32;
    case VALUE_STRING:
        // A string without a holder counts as the empty text here, just as an array without one
        // counts as having no rows below.
        return std::string(ValueStringOrEmpty(a)) == ValueStringOrEmpty(b);
    case VALUE_ARRAY: {
        const int32_t rows = a->arr ? a->arr->rowCount : 0;
        if (rows != (b->arr ? b->arr->rowCount : 0))
            return false;
        for (int32_t r = 0; r < rows; ++r) {
            const ArrayRow& x = a->arr->rows[r];
            const ArrayRow& y = b->arr->rows[r];
            if (x.length != y.length)
                return false;
            for (int32_t i = 0; i < x.length; ++i)
                if (!SameValue(&x.elements[i], &y.elements[i]))
                    return false;
        }
        return true;
    }
    default:
        // The remaining kinds match on the kind word alone. The vec3 case is built with payload
        // 99, and that payload is not compared.
        return true;
    }
}

// Also checks that writing leaves the position at the end of the bytes. The checks are not fatal,
// so after a failed write the partial bytes are still returned and show up in the caller's
// comparison.
std::string WrittenHex(const ScriptValue* value)
{
    MemoryTestBuffer buffer;
    EXPECT_TRUE(WriteValueToBuffer(value, &buffer));
    EXPECT_EQ(buffer.position, buffer.bytes.size());
    return HexOf(buffer.bytes.data(), buffer.bytes.size());
}

// A value read into fixed storage, released at scope end.
struct ReadBack {
    ScriptValue v;
    bool ok = false;
    size_t consumed = 0;
    explicit ReadBack(const std::vector<uint8_t>& bytes, uint32_t flags = 0)
    {
        // The reader is given a value in a known state. The caller's flags go in after SetUnset so
        // that they are still there when the read begins.
        SetUnset(&v);
        v.flags = flags;
        MemoryTestBuffer buffer(bytes);
        ok = ReadValueFromBuffer(&v, &buffer);
        // The position is recorded even when the read fails, which lets the mutation test bound
        // how far a failed read went.
        consumed = buffer.position;
    }
    ~ReadBack() { FreeValuePayload(&v); }
    // A copy would release the same payload a second time, and an array's Owner() is the address
    // of the value it was read into, which a copy would not share.
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;
};

// Values whose read-back differs from the written value by design.
const std::map<std::string, std::string> kChangedOnReading = {
    {"string without holder", "the empty text, in a holder"},
    {"array without holder", "an empty array, in a holder"},
    {"array inside itself", "the inner occurrence is undefined"},
    {"number marked as map", "the kind word alone: payload 0"},
    {"number marked as list", "the kind word alone: payload 0"},
};

// An unknown name is reported as a failure and gives no bytes, so the caller's read then fails as
// well.
std::vector<uint8_t> CaseBytes(const std::string& name)
{
    for (const ValueBytesCase& c : kValueBytesCases)
        if (name == c.name)
            return BytesFromHex(c.hex);
    ADD_FAILURE() << "no case " << name;
    return {};
}

TEST(ValueBuffer, GoldenBytesPerKindAndReadBack)
{
    for (const ValueBytesCase& c : kValueBytesCases) {
        SCOPED_TRACE(c.name);
        auto builder = Builders().find(c.name);
        // Fatal, because the builder is called through this iterator two lines further on.
        ASSERT_NE(builder, Builders().end());
        ScriptValue value;
        builder->second(&value);
        EXPECT_EQ(WrittenHex(&value), c.hex);

        const std::vector<uint8_t> bytes = BytesFromHex(c.hex);
        ReadBack back(bytes);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.consumed, bytes.size());
        // This holds for the cases in kChangedOnReading too: a missing holder, for instance, is
        // written with the same bytes as the empty text that reading puts in its place.
        EXPECT_EQ(WrittenHex(&back.v), c.hex) << "reading then writing gives the same bytes";
        if (!kChangedOnReading.count(c.name)) {
            EXPECT_TRUE(SameValue(&value, &back.v));
        }

        if (std::string(c.name) == "array inside itself") {
            // Break the cycle so that the array can be freed.
            FreeValuePayload(Element(&value, 0, 1));
            // The released slot gets a plain number, so that freeing the outer array does not
            // release the same array again through it.
            SetReal(Element(&value, 0, 1), 0);
        }
        if (IsReleasingKind(value.kind))
            FreeValuePayload(&value);
    }
}

TEST(ValueBuffer, ArraysReadAreOwnedByTheValueReadInto)
{
    ReadBack twoRows(CaseBytes("two rows"));
    ASSERT_TRUE(twoRows.ok);
    RefArray* array = twoRows.v.arr;
    EXPECT_EQ(array->Owner(), &twoRows.v);
    // The value read into holds the only reference, so the destructor of ReadBack is enough to
    // free the array.
    EXPECT_EQ(array->refCount.load(), 1);
    ASSERT_EQ(array->rowCount, 2);
    ASSERT_EQ(array->rows[0].length, 2);
    EXPECT_EQ(array->rows[1].length, 0);
    EXPECT_EQ(ValueKindOf(&array->rows[0].elements[0]), VALUE_NUMBER);
    EXPECT_EQ(array->rows[0].elements[0].real, 1.0);
    EXPECT_STREQ(ValueStringText(&array->rows[0].elements[1]), "x");

    ScriptValue nested;
    BuildNested(&nested);
    MemoryTestBuffer buffer;
    ASSERT_TRUE(WriteValueToBuffer(&nested, &buffer));
    ReadBack back(buffer.bytes);
    ASSERT_TRUE(back.ok);
    EXPECT_TRUE(SameValue(&nested, &back.v));
    ScriptValue* inner = Element(&back.v, 0, 1);
    EXPECT_EQ(inner->arr->Owner(), inner) << "a nested array belongs to its element";
    EXPECT_NE(inner->arr, Element(&nested, 0, 1)->arr) << "the reader makes its own arrays";
    // The reader's arrays are separate from these, so back stays valid after this and frees its
    // own at scope end.
    FreeValuePayload(&nested);
}

TEST(ValueBuffer, ReadingKeepsFlagsButNeverOwnsAPointer)
{
    // A file could name any address: it must not become an object the value deletes.
    ReadBack pointer(BytesFromHex("0300000034120080ffffffff"), kValueFlagOwned | 7);
    ASSERT_TRUE(pointer.ok);
    EXPECT_EQ(pointer.v.kind, VALUE_PTR);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pointer.v.ptr), 0xFFFFFFFF80001234ull) << "all 64 bits";
    // Only kValueFlagOwned is taken away; the 7 that was passed with it stays.
    EXPECT_EQ(pointer.v.flags, 7u);

    // After the kind word come the bytes of 0x4004000000000000, the double 2.5.
    ReadBack number(BytesFromHex("000000000000000000000440"), kValueFlagOwned | 5);
    ASSERT_TRUE(number.ok);
    EXPECT_EQ(number.v.flags, kValueFlagOwned | 5) << "other kinds keep the flags word as it was";
}

TEST(ValueBuffer, TextsAndIntegersThroughTheBufferInterface)
{
    MemoryTestBuffer buffer;
    EXPECT_EQ(buffer.WriteString(nullptr), 0);
    EXPECT_EQ(buffer.WriteString("hi"), 0);
    EXPECT_TRUE(WriteInt32ToBuffer(&buffer, -2));
    // The first two bytes come from the null text, which is written as the character 4 with its
    // terminator. Reading it back therefore gives a one-character text and not null.
    EXPECT_EQ(HexOf(buffer.bytes.data(), buffer.bytes.size()), "04006869" "00" "feffffff");
    buffer.position = 0;
    char* first = buffer.ReadString();
    char* second = buffer.ReadString();
    EXPECT_STREQ(first, "\x04");
    EXPECT_STREQ(second, "hi");
    // ReadString hands over an allocated text, which the caller has to free.
    MEM_FREE(first);
    MEM_FREE(second);
    buffer.position = buffer.bytes.size();
    EXPECT_EQ(buffer.ReadString(), nullptr) << "nothing left to read";
}

TEST(ValueBuffer, AFullBufferIsAFailedWrite)
{
    ScriptValue nested;
    BuildNested(&nested);
    MemoryTestBuffer full;
    // The kind, the row count and the first row length take 12 bytes, and that row's three
    // elements need at least a kind word of 4 bytes each. A limit of 20 therefore stops the writer
    // in the middle of a row.
    full.limit = 20;
    EXPECT_FALSE(WriteValueToBuffer(&nested, &full));
    FreeValuePayload(&nested);
}

// The intact bytes that the truncation and mutation tests damage. They are complete once written,
// so the value can be freed before they are returned.
std::vector<uint8_t> NestedBytes()
{
    ScriptValue nested;
    BuildNested(&nested);
    MemoryTestBuffer buffer;
    WriteValueToBuffer(&nested, &buffer);
    FreeValuePayload(&nested);
    return buffer.bytes;
}

// A failed read has to leave undefined with a zero payload, even when part of an array had already
// been read. No half-built array may stay reachable through the value.
void ExpectFailsCleanly(const std::vector<uint8_t>& bytes, const char* what)
{
    ReadBack back(bytes, 3);
    EXPECT_FALSE(back.ok) << what;
    EXPECT_EQ(back.v.kind, VALUE_UNDEFINED) << what;
    EXPECT_EQ(back.v.v64, 0) << what;
}

TEST(ValueBuffer, EveryTruncationFails)
{
    const std::vector<uint8_t> bytes = NestedBytes();
    // The full length is left out because it reads successfully; each shorter prefix, the empty
    // one included, must be refused.
    for (size_t length = 0; length < bytes.size(); ++length)
        ExpectFailsCleanly(std::vector<uint8_t>(bytes.begin(), bytes.begin() + length), "truncated");
}

TEST(ValueBuffer, LyingCountsFailBeforeAllocating)
{
    // The words are little-endian, in the order kind, row count, row length, elements. The entry
    // that claims three elements has 13 bytes after its length, enough for three 4-byte kind
    // words, so the count is plausible and the read fails only inside the last number.
    const char* lies[] = {
        "02000000ffffff7f",                 // a row count of 2^31 - 1
        "02000000ffffffff",                 // a negative row count
        "0200000001000000ffffff7f00000000", // a row of 2^31 - 1 elements
        "0200000001000000feffffff",         // a negative row length
        "020000000100000003000000" "05000000" "05000000" "00000000" "00", // the third element cut short
        "00000000",                         // a number without its double
        "0a000000ffffffff",                 // an int64 cut short
    };
    for (const char* hex : lies)
        ExpectFailsCleanly(BytesFromHex(hex), hex);
}

// The highest resident size since the last reset, in bytes (0 when unknown).
int64_t PeakResidentBytes()
{
    // Linux gives the figure in kB, and stoll skips the blanks before it and stops at the unit: 12
    // kB comes back as 12288. Without such a line the result is 0.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}

// The lowest byte goes first, so 2 becomes 02 00 00 00, the order used in the hex texts above.
void AppendWord(std::vector<uint8_t>& bytes, uint32_t word)
{
    for (int k = 0; k < 4; ++k)
        bytes.push_back(static_cast<uint8_t>(word >> (8 * k)));
}

TEST(ValueBuffer, HostileCountsCannotMultiplyTheInput)
{
    // 1 MB of arrays nested as deep as the reader goes, each level claiming as many
    // rows and elements as the bytes left could hold, the innermost full of
    // numbers; it ends before the outer levels' claims are met.
    constexpr size_t kSize = 1 << 20;
    std::vector<uint8_t> bytes;
    // A count read at offset p may claim (size - p - 4) / 4 items.
    auto claim = [&] { return static_cast<uint32_t>((kSize - bytes.size() - 4) / 4); };
    // One level fewer than the limit, because the innermost array added after the loop is the last
    // one allowed.
    for (int32_t level = 0; level < kMaxValueNesting - 1; ++level) {
        AppendWord(bytes, VALUE_ARRAY);
        // The claim is worked out before its own word is appended, so it fits its own offset. At
        // offset 4 of 1048576 bytes it is (1048576 - 4 - 4) / 4 = 262142.
        AppendWord(bytes, claim());
        AppendWord(bytes, claim());
    }
    AppendWord(bytes, VALUE_ARRAY);
    AppendWord(bytes, 1);
    AppendWord(bytes, claim());
    // A number takes 12 bytes while the claim counted 4 per element, so the innermost row runs out
    // of input after about a third of what it promises.
    while (bytes.size() + 12 <= kSize) {
        AppendWord(bytes, VALUE_NUMBER);
        for (int k = 0; k < 8; ++k)
            bytes.push_back(0);
    }
    // Pads with zeros the few bytes in which no whole number fits, because the claims were worked
    // out for exactly kSize bytes.
    bytes.resize(kSize);

    // Restart the peak count where the clean-up steps let us.
    std::ofstream("/proc/self/clear_refs") << "5";
    const int64_t before = PeakResidentBytes();
    ExpectFailsCleanly(bytes, "hostile nest");
    const int64_t peak = PeakResidentBytes();
    // A peak of 0 means that it could not be read, and the difference below would then prove
    // nothing.
    ASSERT_GT(peak, 0);
    EXPECT_LT(peak - before, int64_t{64} << 20) << "peak resident size grew by " << (peak - before) << " bytes";
}

TEST(ValueBuffer, NestingIsBounded)
{
    // A file of arrays each holding the next one deeper would exhaust the stack.
    std::string hex;
    // These 12 bytes are an array with one row of one element, and that element is the next array.
    // Every count is honest, so only the limit on depth can refuse the input.
    for (int i = 0; i < 100000; ++i)
        hex += "020000000100000001000000";
    ExpectFailsCleanly(BytesFromHex(hex + "0500000000"), "100000 levels");

    // What a script builds up to the limit is written and read in full; deeper
    // arrays are cut.
    for (int32_t levels : {kMaxValueNesting, kMaxValueNesting + 1}) {
        ScopedValue nest(1.0);
        for (int32_t i = 0; i < levels; ++i) {
            ScopedValue outer;
            // Each round puts the nest so far into element 0 of a new array and makes that array
            // the nest. The assignment happens before outer is released, so the array stays alive
            // through nest.
            WriteIndexedValue(&outer.v, &nest.v, 0);
            AssignValue(&nest.v, &outer.v);
        }
        MemoryTestBuffer buffer;
        ASSERT_TRUE(WriteValueToBuffer(&nest.v, &buffer));
        ReadBack back(buffer.bytes);
        ASSERT_TRUE(back.ok) << levels;
        const ScriptValue* innermost = &back.v;
        int32_t arrays = 0;
        // Follows the first element down and counts the arrays. With one level too many the count
        // stays at the limit, because undefined stands where the deepest array was.
        while (innermost->kind == VALUE_ARRAY) {
            innermost = &innermost->arr->rows[0].elements[0];
            ++arrays;
        }
        EXPECT_EQ(arrays, kMaxValueNesting) << levels;
        EXPECT_EQ(innermost->kind, levels == kMaxValueNesting ? VALUE_NUMBER : VALUE_UNDEFINED) << levels;
    }
}

// Damaged copies of a real save: flipped bytes, words overwritten with awkward
// counts, truncations. None may crash, leak or read past the end; a failed read
// leaves undefined, a successful one can be written again.
TEST(ValueBuffer, MutatedBuffersNeverCrash)
{
    const std::vector<uint8_t> original = NestedBytes();
    // Each word can land on a kind, a count or a payload. As a count of 4-byte items, 0x40000002
    // comes to 8 bytes in 32-bit arithmetic, so a size check done that way would let it through.
    const uint32_t awkward[] = {0, 1, 2, 3, 7, 10, 13, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x40000002, 0x10000};
    // The fixed seed gives the same mutations on each run, so a failing round can be repeated.
    std::mt19937 random(20240611);
    int succeeded = 0;
    for (int round = 0; round < 4000; ++round) {
        std::vector<uint8_t> bytes = original;
        const int mutations = 1 + static_cast<int>(random() % 3);
        for (int m = 0; m < mutations; ++m) {
            const size_t at = random() % bytes.size();
            switch (random() % 3) {
            case 0:
                bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
                break;
            case 1: {
                const uint32_t word = awkward[random() % std::size(awkward)];
                // A word that starts near the end is cut off there; mutations never make the
                // buffer longer.
                for (size_t k = 0; k < 4 && at + k < bytes.size(); ++k)
                    bytes[at + k] = static_cast<uint8_t>(word >> (8 * k));
                break;
            }
            default:
                // The new length is below the old one, so this drops at least one byte and may
                // drop them all.
                bytes.resize(at);
                break;
            }
            // Another mutation would take a remainder by a size of zero.
            if (bytes.empty())
                break;
        }
        ReadBack back(bytes);
        EXPECT_LE(back.consumed, bytes.size() + 1) << "only a final unterminated text may run to the end";
        if (!back.ok) {
            ASSERT_EQ(back.v.kind, VALUE_UNDEFINED);
            continue;
        }
        ++succeeded;
        MemoryTestBuffer again;
        // Whatever a damaged buffer was read as must be a whole value, and writing it visits all
        // of it.
        EXPECT_TRUE(WriteValueToBuffer(&back.v, &again));
    }
    EXPECT_GT(succeeded, 0) << "some mutations leave a readable value";
}

} // namespace
