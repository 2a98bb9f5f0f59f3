// What the load-time stack check keeps with a unit for its releases (the proved
// shapes), over the unit's own size: for units laid out as compiled code (the
// bytecode benchmark's game and a unit of try blocks) and for forged units whose
// blocks copy the stack again and again (dup 255) under prefixes of their own, the
// shape that made the check keep a node for every slot of every copy. A forged
// unit is refused now; the figure is then 0 and the check's fault is printed. The
// check's peak (the growth of the process's largest resident size while it runs)
// is printed beside each forged case. Not timed.
#include "BenchReport.h"
#include "BytecodeGame.h"

#include "CCode.h"
#include "CodeFunction.h"
#include "JSException.h"
#include "MemoryManager.h"
#include "VMBuffer.h"
#include "VMInstall.h"
#include "VMInstructions.h"
#include "VMVerify.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Words = std::vector<uint32_t>;

void Nothing(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    SetReal(result, 0.0);
}

uint32_t PushI(int32_t value)
{
    return 0x84020000u | static_cast<uint16_t>(value);
}

// Each block: a branch to the next block (so that every block is walked), a
// prefix of 4-byte and 8-byte numbers spelling the block's number, one integer
// doubled by dup.i until the stack holds about 4,000 slots, and an exit.
Words Forged(int32_t blocks)
{
    Words words;
    for (int32_t block = 0; block < blocks; ++block) {
        const size_t branch = words.size();
        words.insert(words.end(), {PushI(0), 0});
        for (int32_t bit = 0; bit < 12; ++bit) {
            if (block >> bit & 1)
                words.insert(words.end(), {0xC0000000u, 0, 0});
            else
                words.push_back(PushI(1));
        }
        words.push_back(PushI(2));
        // dup.i n - 1 copies the top n integers: 1, 2, 4, ... 256 of them, then 256
        // more a dup until the stack nears its 4,096 values.
        for (uint32_t n = 1; n < 256; n *= 2)
            words.push_back(0x86020000u | (n - 1));
        for (int32_t depth = 12 + 256; depth + 256 <= 4096; depth += 256)
            words.push_back(0x860200FFu);
        words.push_back(0x9D000000u);
        // bt over the block to the next one (the last one's lands on the end).
        words[branch + 1] = 0xB7000000u | static_cast<uint32_t>(words.size() - branch - 1);
    }
    return words;
}

// The deepest stack the check lets paths meet at (256 values), then branches to the
// next instruction, each a place where the check stores the whole stack.
Words DeepJoins(int32_t targets)
{
    Words words(static_cast<size_t>(VM_MaxJoinDepth()), PushI(1));
    for (int32_t i = 0; i < targets; ++i)
        words.push_back(0xB6000001u);
    words.push_back(0x9D000000u);
    return words;
}

// A unit of try blocks as a compiler lays them out, the catch offset pushed whole:
// try { bench_note(1) } catch { }.
Words TryBlocks(int32_t blocks)
{
    int32_t hook = -1;
    int32_t unhook = -1;
    int32_t note = -1;
    Code_Function_Find("@@try_hook@@", &hook);
    Code_Function_Find("@@try_unhook@@", &unhook);
    Code_Function_Find("bench_note", &note);
    const auto call = [](int32_t id, uint32_t count) { return Words{0xD9020000u | count, static_cast<uint32_t>(id)}; };
    Words words;
    for (int32_t i = 0; i < blocks; ++i) {
        const size_t base = words.size();
        words.insert(words.end(), {PushI(-1), 0x07520000u, 0xC0020000u, 0, 0x07520000u});
        for (const Words& part : {call(hook, 2), Words{0x9E050000u, PushI(1), 0x07520000u}, call(note, 1),
                                  Words{0x9E050000u}, call(unhook, 0), Words{0x9E050000u, 0xB6000005u}})
            words.insert(words.end(), part.begin(), part.end());
        words[base + 3] = static_cast<uint32_t>(words.size() * 4);
        for (const Words& part : {Words{0x9E050000u}, call(unhook, 0), Words{0x9E050000u}})
            words.insert(words.end(), part.begin(), part.end());
    }
    words.push_back(0x9D000000u);
    return words;
}

// A bytecode-benchmark unit with its calls given ids: built-ins of any count, scripts
// by the first script id.
Words Linked(const bytecode_game::Code& code)
{
    Words words = code.words;
    for (const auto& [name, at] : code.calls) {
        int32_t id = -1;
        if (name.rfind("scr_", 0) == 0)
            id = 100000;
        else if (!Code_Function_Find(name.c_str(), &id)) {
            Code_Function_Add(name.c_str(), Nothing, -1);
            Code_Function_Find(name.c_str(), &id);
        }
        words[static_cast<size_t>(at) / 4 + 1] = static_cast<uint32_t>(id);
    }
    return words;
}

long PeakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double g_stored = 0.0;

// Checks the words as a unit's load does; answers the bytes kept over the unit's
// (and leaves the most stored where paths meet over them in g_stored).
double KeptOverSize(const char* name, const Words& words, bool showPeak)
{
    auto* buffer = new VMBuffer();
    buffer->size = static_cast<int32_t>(words.size() * 4);
    buffer->code = static_cast<uint8_t*>(MEM_ALLOC(words.size() * 4 + 4));
    std::memcpy(buffer->code, words.data(), words.size() * 4);
    const long before = PeakKilobytes();
    const bool ran = VMBuffer_BuildHandlerList(buffer, name, 0);
    const long peak = PeakKilobytes() - before;
    const double kept = static_cast<double>(VM_ProvedShapesBytes(buffer));
    const double size = static_cast<double>(buffer->size);
    const double stored = static_cast<double>(VM_LastJoinStoresBytes());
    g_stored = stored / size;
    std::printf("shapes %s: %zu bytes of code, %.0f kept, %.0f stored where paths meet%s", name, words.size() * 4,
                kept, stored, ran ? "" : " (refused)");
    if (showPeak)
        std::printf(", the check's peak %.1f MB", static_cast<double>(peak) / 1024.0);
    std::printf("\n");
    delete buffer;
    return kept / size;
}

} // namespace

int main()
{
    Code_Function_Add("@@try_hook@@", JS_Builtin_TryHook, 2);
    Code_Function_Add("@@try_unhook@@", JS_Builtin_TryUnhook, 0);
    Code_Function_Add("bench_note", Nothing, 1);
    VM_Install();
    VM_Init();
    // The forged units first, while the process's peak is still low: one block, and
    // about the issue's size (4,000 blocks, some 720 KB).
    const double forgedSmall = KeptOverSize("forged_1_block", Forged(1), true);
    const double forged = KeptOverSize("forged_4000_blocks", Forged(4000), true);
    KeptOverSize("forged_deep_joins_200000", DeepJoins(200000), true);
    const double joinsForged = g_stored;
    std::vector<std::string> strings;
    bytecode_game::Case run{};
    const bytecode_game::Code units[] = {
        bytecode_game::MixerStep(strings, 1), bytecode_game::MixerCreate(),
        bytecode_game::ClockBeginStep(strings, run, 1), bytecode_game::ClockStep(1),
        bytecode_game::GlobalInit(), bytecode_game::MoverCreate(),
        bytecode_game::MoverStep(), bytecode_game::IdleStep(),
        bytecode_game::WeightScript(),
    };
    double kept = 0.0;
    double stored = 0.0;
    double size = 0.0;
    for (const bytecode_game::Code& code : units) {
        const Words words = Linked(code);
        kept += KeptOverSize(code.name.c_str(), words, false) * static_cast<double>(words.size() * 4);
        stored = std::max(stored, g_stored);
        size += static_cast<double>(words.size() * 4);
    }
    const double game = kept / size;
    const double tries = KeptOverSize("try_blocks_6000", TryBlocks(6000), false);
    const double triesStored = g_stored;
    Bench_Report("shapes", "bytecode game's 9 units together", game, "kept bytes per code byte", 1.0);
    Bench_Report("shapes", "6,000 try blocks", tries, "kept bytes per code byte", tries / game);
    Bench_Report("shapes", "forged, one block of dup 255 copies", forgedSmall, "kept bytes per code byte",
                 forgedSmall / game);
    Bench_Report("shapes", "forged, 4,000 blocks", forged, "kept bytes per code byte", forged / game);
    Bench_Report("shapes", "bytecode game's units, the most stored where paths meet", stored,
                 "stored bytes per code byte", 1.0);
    Bench_Report("shapes", "6,000 try blocks, stored where paths meet", triesStored, "stored bytes per code byte",
                 stored > 0.0 ? triesStored / stored : 0.0);
    Bench_Report("shapes", "forged, 200,000 branches at a 256-deep stack, stored", joinsForged,
                 "stored bytes per code byte", stored > 0.0 ? joinsForged / stored : 0.0);
    VM_Remove();
    return 0;
}
