// Calls from compiled code into the built-in table. The argument values are
// copied bit for bit (no reference changes, nothing released): the built-ins
// read a contiguous array, the caller keeps ownership.
#include "BuiltinCall.h"

#include "CodeFunction.h"
#include "MemoryManager.h"
#include "ProfilerProbe.h"
#include "ScriptValue.h"

#include <cstdint>
#include <cstring>

namespace {

// Calls with more arguments than this take their copy from the memory manager.
constexpr int32_t kStackArguments = 32;

// Compiled code has just written each argument, its payload and then its flags and
// kind, as two or three stores. A 16-byte load of a value spanning those stores waits
// until they reach the cache; loads no wider than the stores take their bytes
// straight from them. The copy is the same, bit for bit.
[[gnu::always_inline]] inline void CopyArgument(ScriptValue* to, const ScriptValue* from)
{
    uint64_t payload;
    uint32_t flags;
    uint32_t kind;
    std::memcpy(&payload, &from->v64, sizeof payload);
    std::memcpy(&flags, &from->flags, sizeof flags);
    std::memcpy(&kind, &from->kind, sizeof kind);
    // Kept as separate loads: merged into one wide load they would wait again.
    asm("" : "+r"(payload), "+r"(flags), "+r"(kind));
    std::memcpy(&to->v64, &payload, sizeof payload);
    to->flags = flags;
    to->kind = kind;
}

// Keeps CurrentBuiltin right even when the implementation unwinds.
class CurrentBuiltinScope {
public:
    explicit CurrentBuiltinScope(const BuiltinFunctionEntry* entry) : m_saved(CurrentBuiltin) { CurrentBuiltin = entry; }
    ~CurrentBuiltinScope() { CurrentBuiltin = m_saved; }
    CurrentBuiltinScope(const CurrentBuiltinScope&) = delete;
    CurrentBuiltinScope& operator=(const CurrentBuiltinScope&) = delete;

private:
    const BuiltinFunctionEntry* m_saved;
};

[[gnu::always_inline]] inline void Run(const BuiltinFunctionEntry& entry, CInstance* self, CInstance* other,
                                       ScriptValue* result, int32_t argumentCount, ScriptValue* values)
{
    if (IsReleasingKind(result->kind))
        FreeValuePayload(result);
    SetUndefined(result);
    CurrentBuiltinScope current(&entry);
    if (ProfilingNow) [[unlikely]] {
        ProfileScope profile(kProfileBuiltin, static_cast<int32_t>(&entry - &Code_Function_Entry(0)));
        entry.function(result, self, other, argumentCount, values);
        return;
    }
    entry.function(result, self, other, argumentCount, values);
}

// A memory-manager block for long argument lists, freed however the call ends.
class HeapArguments {
public:
    explicit HeapArguments(int32_t count)
    {
        const size_t size = sizeof(ScriptValue) * static_cast<size_t>(count);
        m_values = static_cast<ScriptValue*>(MemoryManager::AllocAligned(size, 16, __FILE__, __LINE__, false));
        if (!m_values)
            OutOfMemoryHandler(size);
    }
    ~HeapArguments() { MEM_FREE(m_values); }
    HeapArguments(const HeapArguments&) = delete;
    HeapArguments& operator=(const HeapArguments&) = delete;
    ScriptValue* Values() { return m_values; }

private:
    ScriptValue* m_values = nullptr;
};

[[gnu::noinline]] void RunWithHeapArguments(const BuiltinFunctionEntry& entry, CInstance* self, CInstance* other,
                                            ScriptValue* result, int32_t argumentCount, ScriptValue** arguments)
{
    HeapArguments copy(argumentCount);
    ScriptValue* values = copy.Values();
    for (int32_t i = 0; i < argumentCount; ++i)
        CopyArgument(&values[i], arguments[i]);
    Run(entry, self, other, result, argumentCount, values);
}

} // namespace

ScriptValue* CallBuiltinByIndex(CInstance* self, CInstance* other, ScriptValue* result, int32_t argumentCount,
                                int32_t index, ScriptValue** arguments)
{
    const BuiltinFunctionEntry& entry = Code_Function_Entry(index);
    if (argumentCount > kStackArguments) {
        RunWithHeapArguments(entry, self, other, result, argumentCount, arguments);
        return result;
    }
    // The built-in's contiguous copy of the arguments; most calls pass a few, which
    // are copied without a loop.
    alignas(16) ScriptValue values[kStackArguments];
    switch (argumentCount) {
    case 4:
        CopyArgument(&values[3], arguments[3]);
        [[fallthrough]];
    case 3:
        CopyArgument(&values[2], arguments[2]);
        [[fallthrough]];
    case 2:
        CopyArgument(&values[1], arguments[1]);
        [[fallthrough]];
    case 1:
        CopyArgument(&values[0], arguments[0]);
        break;
    default:
        for (int32_t i = 0; i < argumentCount; ++i)
            CopyArgument(&values[i], arguments[i]);
        break;
    }
    Run(entry, self, other, result, argumentCount, values);
    return result;
}
