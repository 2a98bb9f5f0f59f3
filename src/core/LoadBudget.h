// What loading a data file may make the runner hold. Records can be named by many
// list entries or events, and each name makes its own copy; every copy is charged
// here, so that a file of a few kilobytes cannot ask for gigabytes. The budget is
// a multiple of the file's size plus a fixed allowance; decoded images are not
// charged. Outside a load nothing is counted.
#pragma once

#include <cstdint>

constexpr uint64_t kLoadBudgetPerFileByte = 16;
constexpr uint64_t kLoadBudgetAllowance = uint64_t{64} << 20;
// What a code unit costs with its allocation (the unit lives above the core).
constexpr uint64_t kLoadBudgetCodeUnit = 160;

// A load of a file of this many bytes begins; the budget is full.
void LoadBudget_Start(uint64_t fileSize);
// The load ended: nothing more is counted.
void LoadBudget_Stop();
// Charges bytes (or a count of items of a size); false once the budget is spent,
// and from then on. Outside a load always true.
bool LoadBudget_Charge(uint64_t bytes);
bool LoadBudget_ChargeItems(uint64_t count, uint64_t size);
bool LoadBudget_Spent();
uint64_t LoadBudget_Used();
uint64_t LoadBudget_Limit();
