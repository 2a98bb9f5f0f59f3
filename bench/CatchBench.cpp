// Catches: a loop of try { throw } catch { } run by the interpreter in a small unit
// and in one with 20,000 more statements after the loop (never reached). Each catch
// releases what the try left above its mark by the slots the load-time check proved
// at the throw; what the check proved is kept at load, so a catch costs the same
// whatever the unit's size. The figure is catches per second (the median of
// BENCH_RUNS runs of 200,000 catches, 5 by default); the ratio compares the large
// unit with the small one (near 1).
#include "BenchReport.h"

#include "CCode.h"
#include "CodeFunction.h"
#include "JSException.h"
#include "MemoryManager.h"
#include "VMBuffer.h"
#include "VMInstall.h"
#include "VMRun.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Words = std::vector<uint32_t>;

enum Builtin : int32_t { kTryHook, kTryUnhook, kThrow, kMore };

constexpr uint32_t kPopzV = 0x9E050000u;
constexpr uint32_t kConvIV = 0x07520000u;
constexpr uint32_t kConvVB = 0x07450000u;
constexpr uint32_t kExit = 0x9D000000u;
constexpr int32_t kCatches = 200000;
constexpr int32_t kStatements = 20000;

int32_t g_left = 0;

// Whether the loop goes on: true kCatches times.
void More(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    SetReal(result, --g_left > 0 ? 1.0 : 0.0);
}

uint32_t PushI(int32_t value)
{
    return 0x84020000u | static_cast<uint16_t>(value);
}

void Call(Words& words, int32_t id, int32_t count)
{
    words.push_back(0xD9020000u | static_cast<uint32_t>(count));
    words.push_back(static_cast<uint32_t>(id));
}

// do { try { 1 + (throw 2) } catch (e) { } } until (!more()), then `statements`
// statements (k, converted to a value, dropped) the loop never reaches.
Words Unit(int32_t statements)
{
    Words words;
    words.insert(words.end(), {PushI(-1), kConvIV, 0xC0020000u, 0, kConvIV});
    Call(words, kTryHook, 2);
    words.insert(words.end(), {kPopzV, PushI(1), kConvIV, PushI(2), kConvIV});
    Call(words, kThrow, 1);
    const size_t catchAt = words.size();
    words[3] = static_cast<uint32_t>(catchAt * 4);
    words.push_back(kPopzV);
    Call(words, kTryUnhook, 0);
    words.push_back(kPopzV);
    Call(words, kMore, 0);
    words.push_back(kConvVB);
    const auto back = static_cast<int32_t>(words.size());
    words.push_back(0xB7000000u | (static_cast<uint32_t>(-back) & 0x7FFFFFu)); // bt to the top
    words.push_back(kExit);
    for (int32_t i = 0; i < statements; ++i)
        words.insert(words.end(), {PushI(i % 30000), kConvIV, kPopzV});
    words.push_back(kExit);
    return words;
}

CCode* MakeUnit(const Words& words)
{
    auto* unit = new CCode(-1, 0);
    auto* buffer = new VMBuffer();
    buffer->size = static_cast<int32_t>(words.size() * 4);
    buffer->code = static_cast<uint8_t*>(MEM_ALLOC(words.size() * 4 + 4));
    std::memcpy(buffer->code, words.data(), words.size() * 4);
    unit->bytecode = buffer;
    unit->name = "bench_catches";
    return unit;
}

double CatchesPerSecond(int32_t statements, int32_t runs)
{
    CCode* unit = MakeUnit(Unit(statements));
    std::vector<double> rates;
    for (int32_t run = 0; run <= runs; ++run) {
        g_left = kCatches;
        const double start = Bench_Seconds();
        VM_Execute(unit, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr);
        const double seconds = Bench_Seconds() - start;
        if (unit->bytecode->refused || g_left != 0 || JSException.pending) {
            std::fprintf(stderr, "catches: the unit of %d statements did not run its %d catches (%d left)\n",
                         statements, kCatches, g_left);
            std::exit(1);
        }
        // The first run checks the unit at its load.
        if (run > 0)
            rates.push_back(kCatches / seconds);
    }
    delete unit;
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

} // namespace

int main()
{
    const char* runsText = std::getenv("BENCH_RUNS");
    const int32_t runs = std::max(1, runsText ? std::atoi(runsText) : 5);
    Code_Function_Add("@@try_hook@@", JS_Builtin_TryHook, 2);
    Code_Function_Add("@@try_unhook@@", JS_Builtin_TryUnhook, 0);
    Code_Function_Add("@@throw@@", JS_Builtin_Throw, 1);
    Code_Function_Add("bench_more", More, 0);
    VM_Install();
    VM_Init();
    const double small = CatchesPerSecond(0, runs);
    Bench_Report("catches", "small unit", small, "catches per second", 1.0);
    const double large = CatchesPerSecond(kStatements, runs);
    Bench_Report("catches", "20,000 more statements", large, "catches per second", small > 0 ? large / small : 0.0);
    VM_Remove();
    return 0;
}
