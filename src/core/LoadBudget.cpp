// The load budget: one running total, checked on every charge.
#include "LoadBudget.h"

namespace {
bool g_active = false;
bool g_spent = false;
uint64_t g_used = 0;
uint64_t g_limit = 0;
} // namespace

void LoadBudget_Start(uint64_t fileSize)
{
    g_active = true;
    g_spent = false;
    g_used = 0;
    // Product and sum saturate instead of wrapping; 1000 bytes give 16000 plus the allowance.
    const uint64_t scaled = fileSize > UINT64_MAX / kLoadBudgetPerFileByte ? UINT64_MAX : fileSize * kLoadBudgetPerFileByte;
    g_limit = scaled > UINT64_MAX - kLoadBudgetAllowance ? UINT64_MAX : scaled + kLoadBudgetAllowance;
}

void LoadBudget_Stop()
{
    // The totals stay readable until the next start.
    g_active = false;
}

bool LoadBudget_Charge(uint64_t bytes)
{
    if (!g_active)
        return true;
    // g_used never exceeds g_limit, so the subtraction cannot wrap, as adding bytes to g_used
    // could. A refused charge is not added.
    if (g_spent || bytes > g_limit - g_used) {
        g_spent = true;
        return false;
    }
    g_used += bytes;
    return true;
}

bool LoadBudget_ChargeItems(uint64_t count, uint64_t size)
{
    // An overflowing product is charged as the largest value, not its small wrapped remainder.
    if (size != 0 && count > UINT64_MAX / size)
        return LoadBudget_Charge(UINT64_MAX);
    return LoadBudget_Charge(count * size);
}

bool LoadBudget_Spent()
{
    return g_active && g_spent;
}

uint64_t LoadBudget_Used()
{
    return g_used;
}

uint64_t LoadBudget_Limit()
{
    return g_limit;
}
