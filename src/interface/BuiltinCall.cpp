// Calls from compiled code into the built-in table. The argument values are
// copied bit for bit (no reference changes, nothing released): the built-ins
// read a contiguous array, the caller keeps ownership.
#include "BuiltinCall.h"

#include "CodeFunction.h"
#include "MemoryManager.h"
#include "ScriptValue.h"

#include <cstring>

namespace {

// Calls with more arguments than this take their copy from the memory manager.
constexpr int32_t kStackArguments = 32;

// The built-in's contiguous copy of the arguments: on the stack, or for long
// argument lists a memory-manager block that goes with the scope.
class ArgumentCopy {
public:
    ArgumentCopy(int32_t count, ScriptValue** arguments)
    {
        if (count > kStackArguments) {
            const size_t size = sizeof(ScriptValue) * static_cast<size_t>(count);
            m_values = static_cast<ScriptValue*>(MemoryManager::AllocAligned(size, 16, __FILE__, __LINE__, false));
            if (!m_values)
                OutOfMemoryHandler(size);
        }
        for (int32_t i = 0; i < count; ++i)
            std::memcpy(&m_values[i], arguments[i], sizeof(ScriptValue));
    }
    ~ArgumentCopy()
    {
        if (m_values != m_local)
            MEM_FREE(m_values);
    }
    ArgumentCopy(const ArgumentCopy&) = delete;
    ArgumentCopy& operator=(const ArgumentCopy&) = delete;
    ScriptValue* Values() { return m_values; }

private:
    alignas(16) ScriptValue m_local[kStackArguments];
    ScriptValue* m_values = m_local;
};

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

} // namespace

ScriptValue* CallBuiltinByIndex(CInstance* self, CInstance* other, ScriptValue* result, int32_t argumentCount,
                                int32_t index, ScriptValue** arguments)
{
    const BuiltinFunctionEntry& entry = Code_Function_Entry(index);
    ArgumentCopy copy(argumentCount > 0 ? argumentCount : 0, arguments);
    if (IsReleasingKind(result->kind))
        FreeValuePayload(result);
    SetUndefined(result);
    CurrentBuiltinScope current(&entry);
    entry.function(result, self, other, argumentCount, copy.Values());
    return result;
}
