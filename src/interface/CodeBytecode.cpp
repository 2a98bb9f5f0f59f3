// The table of the data file's bytecode by code index.
#include "CodeBytecode.h"

#include <cstddef>
#include <vector>

namespace {
// Holds a copy of the data file's bytecode entries by code index, from which a unit without a
// compiled entry takes its code.
std::vector<CodeBytecodeEntry> g_entries;
} // namespace

void CodeBytecode_Set(const CodeBytecodeEntry* entries, int32_t count)
{
    g_entries.assign(entries, entries + (count > 0 ? count : 0));
}

void CodeBytecode_Clear()
{
    g_entries.clear();
    g_entries.shrink_to_fit();
}

const CodeBytecodeEntry* CodeBytecode_Find(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_entries.size() || !g_entries[static_cast<size_t>(index)].code)
        return nullptr;
    // Points into the vector, so it holds only until the next Set or Clear.
    return &g_entries[static_cast<size_t>(index)];
}

int32_t CodeBytecode_Count()
{
    return static_cast<int32_t>(g_entries.size());
}
