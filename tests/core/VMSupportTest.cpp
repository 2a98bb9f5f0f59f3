// The interpreter's support routines: the breakpoint table, the object-type
// look-up, the unset value and the double classifications.
#include "DoubleToInteger.h"
#include "GlobalTables.h"
#include "ScriptValue.h"
#include "VMSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(VMSupport, BreakpointsKeepTheirWordAndRearm)
{
    std::vector<uint32_t> code(300, 0x12345678u);
    VM_ClearBreakpoints();
    // These three calls may yield one entry only: the repeated address keeps its first a of 7, and
    // a null address takes no slot.
    VM_AddBreakpoint(&code[3], 7, 8);
    VM_AddBreakpoint(&code[3], 9, 9);
    VM_AddBreakpoint(nullptr, 1, 1);
    int used = 0;
    for (const VMBreakpoint& b : VMBreakpoints)
        used += b.address != nullptr;
    EXPECT_EQ(used, 1);
    EXPECT_EQ(VMBreakpoints[0].savedWord, 0x12345678u);
    EXPECT_EQ(VMBreakpoints[0].a, 7);

    // Suspension decides what rearming leaves in code: the original word while it is on,
    // kBreakInstruction once it is off.
    VM_BreakpointsSuspended = true;
    VM_RearmBreakpoints();
    EXPECT_EQ(code[3], 0x12345678u);
    VM_BreakpointsSuspended = false;
    VM_RearmBreakpoints();
    EXPECT_EQ(code[3], kBreakInstruction);

    // &code[3] is offered again here and adds no second entry; the other 299 addresses are still
    // more than the table takes, so the surplus is dropped.
    for (int i = 0; i < 300; ++i)
        VM_AddBreakpoint(&code[i], i, 0);
    used = 0;
    for (const VMBreakpoint& b : VMBreakpoints)
        used += b.address != nullptr;
    EXPECT_EQ(used, 255) << "the last entry is never taken";
    EXPECT_EQ(VMBreakpoints[kBreakpointCount - 1].address, nullptr);

    // The entries point into the local vector, so the table has to be emptied before code goes out
    // of scope.
    VM_ClearBreakpoints();
    for (const VMBreakpoint& b : VMBreakpoints) {
        EXPECT_EQ(b.address, nullptr);
        EXPECT_EQ(b.savedWord, 0u);
    }
}

TEST(VMSupport, ObjectDataLooksUpTheObjectTypeTable)
{
    // ObjectTypeTable is global, so it is freed first to reach the state without a table, whatever
    // ran earlier.
    ObjectTypeTable.Free();
    EXPECT_EQ(Object_Data(3), nullptr) << "before the table exists";
    ObjectTypeTable.Init(512);
    int typeA = 0;
    int typeB = 0;
    ObjectTypeTable.Insert(3, reinterpret_cast<CObjectType*>(&typeA));
    ObjectTypeTable.Insert(515, reinterpret_cast<CObjectType*>(&typeB)); // same bucket
    EXPECT_EQ(Object_Data(3), reinterpret_cast<CObjectType*>(&typeA));
    EXPECT_EQ(Object_Data(515), reinterpret_cast<CObjectType*>(&typeB));
    EXPECT_EQ(Object_Data(4), nullptr);
    EXPECT_EQ(Object_Data(-1), nullptr);
    ObjectTypeTable.Free();
}

TEST(VMSupport, UnsetValueAndDoubleClasses)
{
    ScriptValue v;
    SetReal(&v, 4.0);
    v.flags = 7;
    ScriptValue_SetUnset(&v);
    EXPECT_EQ(v.kind, VALUE_UNSET);
    EXPECT_EQ(v.flags, 0u);
    EXPECT_EQ(v.v64, 0);
    EXPECT_TRUE(DoubleIsInfinite(-INFINITY));
    EXPECT_FALSE(DoubleIsInfinite(NAN));
    EXPECT_TRUE(DoubleIsNaN(DoubleFromBits(0x7FFFFFFFFFFFFFFFull)));
    EXPECT_FALSE(DoubleIsNaN(INFINITY));
}

TEST(DoubleToInteger, OutOfRangeGivesTheIndefiniteValue)
{
    EXPECT_EQ(DoubleToInt64Trunc(-9223372036854775808.0), INT64_MIN);
    EXPECT_EQ(DoubleToInt64Trunc(9223372036854775807.0), INT64_MIN) << "rounds to 2^63";
    // The largest double below 2^63 is 2^63 - 1024, so this is the last value at the upper end
    // that still converts.
    EXPECT_EQ(DoubleToInt64Trunc(9223372036854774784.0), 9223372036854774784LL);
    EXPECT_EQ(DoubleToInt64Trunc(-2.9), -2);
    // The fraction is dropped before the range matters: 2147483647.9 truncates to the largest
    // int32.
    EXPECT_EQ(DoubleToInt32Trunc(2147483647.9), 2147483647);
    EXPECT_EQ(DoubleToInt32Trunc(-2147483648.9), INT32_MIN);
    EXPECT_EQ(DoubleToInt32Trunc(-2147483649.0), INT32_MIN);
    EXPECT_EQ(DoubleToInt32Trunc(2147483648.0), INT32_MIN);
    EXPECT_EQ(DoubleToInt32Trunc(NAN), INT32_MIN);
    // 4294967295 is 0xFFFFFFFF, and those low 32 bits read as a signed int32 are -1.
    EXPECT_EQ(DoubleToInt32Low(4294967295.0), -1);
    EXPECT_EQ(DoubleToInt32Low(-INFINITY), 0);
}

} // namespace
