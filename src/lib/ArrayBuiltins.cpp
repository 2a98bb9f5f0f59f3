// The array built-ins: create, measure, read, write, compare and copy. Writes go
// to the passed array in place; indices past the end grow it.
#include "LibBuiltins.h"

#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "MathEpsilon.h"
#include "RefArray.h"
#include "RuntimeError.h"
#include "ValueOperators.h"

namespace {

#define BUILTIN(name) void name(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)

// The tests compare the whole kind word, marks included.
bool IsArrayWord(const ScriptValue* value)
{
    return value->kind == VALUE_ARRAY;
}

bool HasRows(const ScriptValue* value)
{
    return IsArrayWord(value) && value->arr;
}

void Release(ScriptValue* value)
{
    if (IsReleasingKind(value->kind))
        FreeValuePayload(value);
    // The value is made undefined so that it no longer refers to the payload just released.
    SetUndefined(value);
}

// Raises format with the out-of-range record's four numbers when it is set.
void RaiseWhenOutOfRange(const char* format)
{
    // The record is global, so this must run straight after the array access it reports on, with
    // no other access between them.
    const ArrayOutOfRangeRecord& r = g_ArrayOutOfRange;
    if (r.flag)
        RaiseRuntimeError(format, r.first, r.second, r.rowCount, r.rowLength);
}

// Folds a row and the column in the argument after it into the single index the array calls take:
// row 2, column 3 gives 2 * kArrayIndexStride + 3. In row 0 the index is simply the column, so
// one-index and two-index calls address the same elements there. The product is formed in 64 bits
// because a large row could overflow a 32-bit multiplication.
int32_t FlatIndex(const ScriptValue* args, int32_t rowArgument)
{
    const int32_t row = ArgAsInt32(args, rowArgument);
    const int32_t column = ArgAsInt32(args, rowArgument + 1);
    return static_cast<int32_t>(static_cast<int64_t>(row) * kArrayIndexStride + column);
}

BUILTIN(F_ArrayCreate)
{
    const int32_t size = argc > 0 ? ArgAsInt32(args, 0) : 0;
    result->kind = VALUE_ARRAY;
    result->flags = 0;
    result->arr = CreateRefArray(result);
    // A missing, zero or negative size leaves the new array without any stored element.
    if (size <= 0)
        return;
    if (argc < 2) {
        ScriptValue zero{};
        SetReal(&zero, 0.0);
        // One store at the last index is enough to grow the row: size 5 writes index 4 only.
        ArraySetValue(result, &zero, size - 1);
        return;
    }
    // Filling runs downward so that the first store, at the highest index, grows the row to its
    // full length and the later ones find their place already there.
    for (int32_t i = size - 1; i >= 0; --i)
        ArraySetValue(result, &args[1], i);
}

BUILTIN(F_ArrayCopy)
{
    (void)result;
    if (argc != 5) {
        RaiseRuntimeError("array_copy :: takes 5 arguments");
        return;
    }
    ScriptValue* dest = &args[0];
    ScriptValue* src = &args[2];
    // The kind is taken through ValueKindOf here, not compared as a whole word as IsArrayWord
    // does.
    if (ValueKindOf(dest) != VALUE_ARRAY || ValueKindOf(src) != VALUE_ARRAY) {
        RaiseRuntimeError(ValueKindOf(dest) == VALUE_ARRAY ? "array_copy :: argument 2 is not an array"
                                                           : "array_copy :: argument 0 is not an array");
        return;
    }
    const int32_t destIndex = ArgAsInt32(args, 1);
    const int32_t srcIndex = ArgAsInt32(args, 3);
    const int32_t length = ArgAsInt32(args, 4);
    // Runs from the last element to the first, so the destination reaches its final length at the
    // first store. Within one array this also lets a range move upward over itself: source 0,
    // destination 1, length 3 copies 2 to 3, 1 to 2, then 0 to 1, each read before it is
    // overwritten. A length of 0 or less copies nothing.
    for (int32_t k = length - 1; k >= 0; --k) {
        const ScriptValue* element = GetArrayElement(src, srcIndex + k);
        // A source index with no element is skipped, and the destination keeps what it had at that
        // place.
        if (!element)
            continue;
        // A copy first: the store may move the row the element lies in.
        ScriptValue copy;
        CopyValue(&copy, element);
        ArraySetValue(dest, &copy, destIndex + k);
        Release(&copy);
    }
}

BUILTIN(F_ArrayEquals)
{
    if (argc != 2) {
        RaiseRuntimeError("array_equals :: takes 2 arguments");
        return;
    }
    const ScriptValue* a = &args[0];
    const ScriptValue* b = &args[1];
    if (ValueKindOf(a) != VALUE_ARRAY || ValueKindOf(b) != VALUE_ARRAY) {
        RaiseRuntimeError(ValueKindOf(a) == VALUE_ARRAY ? "array_equals :: argument 1 is not an array"
                                                        : "array_equals :: argument 0 is not an array");
        return;
    }
    // An array without storage counts as having no rows, so it equals another empty one. The loop
    // below then never runs, which is what keeps the null pointers from being followed.
    const int32_t rowsA = a->arr ? a->arr->rowCount : 0;
    const int32_t rowsB = b->arr ? b->arr->rowCount : 0;
    bool equal = rowsA == rowsB;
    for (int32_t r = 0; equal && r < rowsA; ++r) {
        const ArrayRow& rowA = a->arr->rows[r];
        const ArrayRow& rowB = b->arr->rows[r];
        // Lengths are compared before elements, so the inner loop can not read past the shorter
        // row. The equal flag in both loop conditions stops the work at the first difference.
        equal = rowA.length == rowB.length;
        for (int32_t i = 0; equal && i < rowA.length; ++i)
            equal = CompareValues(&rowA.elements[i], &rowB.elements[i], g_MathEpsilon, false) == 0;
    }
    ReturnBool(result, equal);
}

BUILTIN(F_ArrayLength1D)
{
    (void)argc;
    const ScriptValue* a = &args[0];
    // The one-dimensional length is that of row 0. A value that is not an array, or has no rows,
    // answers 0 without raising an error.
    ReturnReal(result, HasRows(a) && a->arr->rowCount > 0 ? a->arr->rows[0].length : 0);
}

BUILTIN(F_ArrayLength2D)
{
    (void)argc;
    const ScriptValue* a = &args[0];
    const int32_t row = ArgAsInt32(args, 1);
    // The order of the tests matters: storage is checked before the row count is read, and the
    // row's range before the row is addressed. A row outside the array answers 0.
    const bool exists = HasRows(a) && row >= 0 && row < a->arr->rowCount;
    ReturnReal(result, exists ? a->arr->rows[row].length : 0);
}

BUILTIN(F_ArrayHeight2D)
{
    ReturnReal(result, argc == 1 && HasRows(&args[0]) ? args[0].arr->rowCount : 0);
}

BUILTIN(F_ArrayGet)
{
    (void)argc;
    if (!IsArrayWord(&args[0])) {
        RaiseRuntimeError("array_get :: argument 0 is not an array");
        return;
    }
    if (!args[0].arr) {
        RaiseRuntimeError("array_get :: takes 2 arguments");
        return;
    }
    // The read comes first and the range report second, because the report relies on the record
    // the access leaves.
    ReadIndexedValue(result, &args[0], ArgAsInt32(args, 1));
    RaiseWhenOutOfRange("array_get :: Index [%d,%d] out of range [%d,%d]");
}

BUILTIN(F_ArrayGet2D)
{
    if (argc < 1 || !IsArrayWord(&args[0])) {
        RaiseRuntimeError("array_get_2D :: argument 0 is not an array");
        return;
    }
    if (argc != 3 || !args[0].arr) {
        RaiseRuntimeError("array_get_2D :: takes 3 arguments");
        return;
    }
    ReadIndexedValue(result, &args[0], FlatIndex(args, 1));
    RaiseWhenOutOfRange("array_get_2d :: variable Index [%d,%d] out of range [%d,%d]");
}

// The one-index and two-index store with their checks; pre: the result is a copy
// of the stored value.
void Store(ScriptValue* result, int32_t argc, ScriptValue* args, bool twoIndices, bool pre, const char* rangeFormat)
{
    // The count covers the array, one or two indices and the value, so the value is always the
    // last argument: args[2] with one index, args[3] with two.
    const int32_t wanted = twoIndices ? 4 : 3;
    // args[0] is examined only once the argument count shows that it exists; the test for the
    // message below keeps to the same order.
    if (argc != wanted || !HasRows(&args[0])) {
        const bool isArray = argc >= 1 && IsArrayWord(&args[0]);
        if (twoIndices)
            RaiseRuntimeError(isArray ? "array_set_2d :: takes 4 arguments" : "array_set_2d :: argument 0 is not an array");
        else
            RaiseRuntimeError(isArray ? "array_set :: takes 3 arguments" : "array_set :: argument 0 is not an array");
        return;
    }
    const int32_t index = twoIndices ? FlatIndex(args, 1) : ArgAsInt32(args, 1);
    ScriptValue* value = &args[wanted - 1];
    ArraySetValue(&args[0], value, index);
    RaiseWhenOutOfRange(rangeFormat);
    // The result is taken from the argument, not read back from the array. Without pre, the result
    // is left untouched.
    if (pre)
        AssignValue(result, value);
}

BUILTIN(F_ArraySet) { Store(result, argc, args, false, false, "array_set :: variable Index [%d,%d] out of range [%d,%d]"); }
BUILTIN(F_ArraySetPre) { Store(result, argc, args, false, true, "array_set_pre :: variable Index [%d,%d] out of range [%d,%d]"); }
BUILTIN(F_ArraySet2D) { Store(result, argc, args, true, false, "array_set_2d :: variable Index [%d,%d] out of range [%d,%d]"); }
BUILTIN(F_ArraySet2DPre) { Store(result, argc, args, true, true, "array_set_2d_pre :: variable Index [%d,%d] out of range [%d,%d]"); }

BUILTIN(F_ArraySetPost)
{
    // Unchecked as written, except that a short call reads no missing argument.
    if (argc < 3)
        return;
    const int32_t index = ArgAsInt32(args, 1);
    // The old element must be read before the store replaces it. If the element holds 5 and 6 is
    // stored, this answers 5, where F_ArraySetPre answers 6.
    ReadIndexedValue(result, &args[0], index);
    RaiseWhenOutOfRange("array_set_post :: variable Index [%d,%d] out of range [%d,%d]");
    ArraySetValue(&args[0], &args[2], index);
}

BUILTIN(F_ArraySet2DPost)
{
    if (argc != 4 || !HasRows(&args[0])) {
        const bool isArray = argc >= 1 && IsArrayWord(&args[0]);
        RaiseRuntimeError(isArray ? "array_set_2d :: takes 4 arguments" : "array_set_2d :: argument 0 is not an array");
        return;
    }
    // The index is computed once and used for both the read and the store, so the answered old
    // value and the new one belong to the same element.
    const int32_t index = FlatIndex(args, 1);
    ReadIndexedValue(result, &args[0], index);
    RaiseWhenOutOfRange("array_set_2d_post :: variable Index [%d,%d] out of range [%d,%d]");
    ArraySetValue(&args[0], &args[3], index);
}

#undef BUILTIN

// The row with -1 is array_create, whose function copes with a call that has no arguments, a size
// alone, or a size and a fill value.
const BuiltinTableRow kArrayBuiltins[] = {
    {"array_create", F_ArrayCreate, -1},
    {"array_copy", F_ArrayCopy, 5},
    {"array_equals", F_ArrayEquals, 2},
    {"array_length_1d", F_ArrayLength1D, 1},
    {"array_length_2d", F_ArrayLength2D, 2},
    {"array_height_2d", F_ArrayHeight2D, 1},
    {"array_get", F_ArrayGet, 2},
    {"array_get_2D", F_ArrayGet2D, 2},
    {"array_set", F_ArraySet, 3},
    {"array_set_pre", F_ArraySetPre, 3},
    {"array_set_post", F_ArraySetPost, 3},
    {"array_set_2D", F_ArraySet2D, 3},
    {"array_set_2D_pre", F_ArraySet2DPre, 3},
    {"array_set_2D_post", F_ArraySet2DPost, 3},
};

} // namespace

void RegisterArrayBuiltins()
{
    RegisterBuiltinTable(kArrayBuiltins);
}
