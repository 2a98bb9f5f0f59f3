// The load-time stack check of bytecode (VM_VerifyCode) on units of about 240,000
// instructions laid out as compiled code: straight code alone, and 6,000 try/catch
// blocks of about forty instructions each. The figure is the check's time per
// 100,000 instructions (the median of BENCH_RUNS runs, 5 by default); the ratio
// compares each case with the one without try blocks.
#include "BenchReport.h"

#include "CodeFunction.h"
#include "JSException.h"
#include "VMOpcodes.h"
#include "VMVerify.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Words = std::vector<uint32_t>;

enum Builtin : int32_t { kTryHook, kTryUnhook, kNote };

constexpr uint32_t kPopzV = 0x9E050000u;
constexpr uint32_t kPopzI = 0x9E020000u;
constexpr uint32_t kConvIV = 0x07520000u;
constexpr uint32_t kExit = 0x9D000000u;
constexpr int32_t kInstructions = 240000;

void Nothing(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue*) {}

uint32_t PushI(int32_t value)
{
    return 0x84020000u | static_cast<uint16_t>(value);
}

void Call(Words& words, int32_t id, int32_t count)
{
    words.push_back(0xD9020000u | static_cast<uint32_t>(count));
    words.push_back(static_cast<uint32_t>(id));
}

// try { vm_note(1) with padding; unhook } catch { unhook } as a compiler lays it out,
// the catch offset pushed whole (push.i with its operand).
Words Unit(int32_t blocks)
{
    Words words;
    int32_t emitted = 0;
    for (int32_t i = 0; i < blocks; ++i) {
        const size_t base = words.size();
        words.insert(words.end(), {PushI(-1), kConvIV, 0xC0020000u, 0, kConvIV});
        Call(words, kTryHook, 2);
        words.insert(words.end(), {kPopzV, PushI(1), kConvIV});
        for (int32_t k = 0; k < 12; ++k)
            words.insert(words.end(), {PushI(1), kPopzI});
        Call(words, kNote, 1);
        words.push_back(kPopzV);
        Call(words, kTryUnhook, 0);
        words.push_back(kPopzV);
        words.push_back(0xB6000005u); // b over the catch
        const size_t catchAt = words.size();
        words.push_back(kPopzV);
        Call(words, kTryUnhook, 0);
        words.push_back(kPopzV);
        words[base + 3] = static_cast<uint32_t>(catchAt * 4);
        emitted += 44;
    }
    for (; emitted < kInstructions; ++emitted)
        words.push_back(emitted % 2 ? kPopzI : PushI(1));
    words.push_back(kExit);
    return words;
}

double MillisecondsPer100k(const Words& words, int32_t runs)
{
    std::vector<double> times;
    std::vector<int32_t> rawEnds;
    char fault[160] = "";
    for (int32_t run = 0; run < runs; ++run) {
        const double start = Bench_Seconds();
        const bool sound = VM_VerifyCode(reinterpret_cast<const uint8_t*>(words.data()),
                                         static_cast<int32_t>(words.size() * 4), 0, fault, sizeof fault, &rawEnds);
        times.push_back(Bench_Seconds() - start);
        if (!sound) {
            std::fprintf(stderr, "verify: the unit was refused: %s\n", fault);
            std::exit(1);
        }
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2] * 1000.0 * 100000.0 / kInstructions;
}

} // namespace

int main()
{
    const char* runsText = std::getenv("BENCH_RUNS");
    const int32_t runs = std::max(1, runsText ? std::atoi(runsText) : 5);
    Code_Function_Add("@@try_hook@@", JS_Builtin_TryHook, 2);
    Code_Function_Add("@@try_unhook@@", JS_Builtin_TryUnhook, 0);
    Code_Function_Add("vm_note", Nothing, -1);
    const double plain = MillisecondsPer100k(Unit(0), runs);
    Bench_Report("verify", "0 try blocks", plain, "ms per 100,000 instructions", 1.0);
    const double tries = MillisecondsPer100k(Unit(6000), runs);
    Bench_Report("verify", "6,000 try blocks", tries, "ms per 100,000 instructions", plain > 0 ? tries / plain : 0.0);
    return 0;
}
