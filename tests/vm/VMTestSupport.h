// Bytecode for the interpreter's tests: instruction words, units that own a copy
// of their code, and values rendered as text for table checks.
#pragma once

#include "CCode.h"
#include "MemoryManager.h"
#include "RunnerHooks.h"
#include "ScriptValue.h"
#include "VMBuffer.h"
#include "VMRun.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace vmtest {

using Words = std::vector<uint32_t>;

// A test's quit ends with it: one a pump took would otherwise hold for the next
// quit asked in the process, and that run would not start at all.
inline void TakeBackQuit()
{
    RunnerQuitRequested = false;
    RunnerQuitTaken = false;
}

inline void Append(Words& code, std::initializer_list<uint32_t> words)
{
    code.insert(code.end(), words);
}

inline Words PushD(double value)
{
    uint32_t halves[2];
    std::memcpy(halves, &value, sizeof halves);
    return {0xC0000000u, halves[0], halves[1]};
}

inline Words PushF(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return {0xC0010000u, bits};
}

inline Words PushL(int64_t value)
{
    uint32_t halves[2];
    std::memcpy(halves, &value, sizeof halves);
    return {0xC0030000u, halves[0], halves[1]};
}

inline uint32_t PushI(int16_t value)
{
    return 0x84020000u | static_cast<uint16_t>(value);
}

inline Words Call(int32_t id, int32_t count)
{
    return {0xD9020000u | static_cast<uint32_t>(count), static_cast<uint32_t>(id)};
}

// conv with (first, second) types.
inline uint32_t Conv(int first, int second, int mode = 0)
{
    return 0x07000000u | static_cast<uint32_t>(second) << 20 | static_cast<uint32_t>(first) << 16 |
           static_cast<uint32_t>(mode) << 8;
}

inline Words Join(std::initializer_list<Words> parts)
{
    Words out;
    for (const Words& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

struct UnitDeleter {
    void operator()(CCode* unit) const { delete unit; }
};
using Unit = std::unique_ptr<CCode, UnitDeleter>;

// A unit that is no compiled code, running a copy of the words.
inline Unit MakeUnit(const Words& words, const char* name = "vm_test_unit")
{
    Unit unit(new CCode(-1, 0));
    auto* buffer = new VMBuffer();
    buffer->size = static_cast<int32_t>(words.size() * 4);
    buffer->code = static_cast<uint8_t*>(MEM_ALLOC(words.size() * 4 + 4));
    if (!words.empty())
        std::memcpy(buffer->code, words.data(), words.size() * 4);
    unit->bytecode = buffer;
    unit->name = name;
    return unit;
}

// A value as text: numbers with 15 digits, other kinds with their kind in front.
inline std::string Text(const ScriptValue& value)
{
    char text[64];
    switch (ValueKindOf(&value)) {
    case VALUE_NUMBER:
        std::snprintf(text, sizeof text, "%.15g", value.real);
        return text;
    case VALUE_BOOL:
        std::snprintf(text, sizeof text, "bool:%.15g", value.real);
        return text;
    case VALUE_INT32:
        return "i32:" + std::to_string(value.v32);
    case VALUE_INT64:
        return "i64:" + std::to_string(value.v64);
    case VALUE_STRING:
        return std::string("str:") + (value.str && value.str->text ? value.str->text : "");
    case VALUE_UNDEFINED:
        return "undefined";
    case VALUE_UNSET:
        return "unset";
    default:
        return "kind " + std::to_string(ValueKindOf(&value));
    }
}

// Runs a unit in the fast loop (or the stepping one) and answers its result.
inline std::string RunUnit(CCode* unit, bool fast = true)
{
    VMDebuggerPresent = !fast;
    ScriptValue result;
    SetUnset(&result);
    VM_Execute(unit, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
    VMDebuggerPresent = false;
    std::string text = Text(result);
    if (IsReleasingKind(result.kind))
        FreeValuePayload(&result);
    return text;
}

} // namespace vmtest
