// The bytecode benchmark's games, written as bytecode words and packed by gamepack as
// the tests' fixtures are. Every case counts its frames in oClock's Begin Step: after
// `warm` frames it starts a clock, `frames` frames later it prints
// "bench <microseconds> <checksum>" and ends the game. The Lua peer
// (bench/peers/bytecode) plays the same cases with the same numbers.
//   movers: N oMover whose Step moves by (vx, vy) and bounces off the room's edges;
//   events: N oIdle whose Step is one exit (the cost of dispatching an event);
//   mixed:  N oMixer whose Step calls a script with arguments in a local loop over an
//           array, builds a text, asks place_meeting against the border's walls and
//           moves; oClock's Step walks them all with `with` for a running total.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace bytecode_game {

// Instruction words (first type in bits 16-19: the top of the stack; second in 20-23).
constexpr uint32_t kPushSelfV = 0xC005FFFF;    // push.v self.
constexpr uint32_t kPushGlobalV = 0xC005FFFB;  // push.v global.
constexpr uint32_t kPushBuiltinV = 0xC005FFFA; // push.v builtin.
constexpr uint32_t kPushLocalV = 0xC1050000;   // push.l
constexpr uint32_t kPopSelfVV = 0x4555FFFF;    // pop.v.v self.
constexpr uint32_t kPopSelfVD = 0x4505FFFF;    // pop.v.d self.
constexpr uint32_t kPopGlobalVV = 0x4555FFFB;
constexpr uint32_t kPopGlobalVD = 0x4505FFFB;
constexpr uint32_t kPopLocalVV = 0x4555FFF9;   // pop.v.v local.
constexpr uint32_t kPopLocalVD = 0x4505FFF9;
constexpr uint32_t kAddVV = 0x0C550000;
constexpr uint32_t kAddDV = 0x0C500000;        // var below, double on top
constexpr uint32_t kSubDV = 0x0D500000;
constexpr uint32_t kMulDV = 0x08500000;
constexpr uint32_t kModDV = 0x0B500000;
constexpr uint32_t kNegV = 0x11050000;
constexpr uint32_t kConvDV = 0x07500000;
constexpr uint32_t kConvIV = 0x07520000;
constexpr uint32_t kConvVI = 0x07250000;
constexpr uint32_t kConvVB = 0x07450000;
constexpr uint32_t kConvSV = 0x07560000;
constexpr uint32_t kPopzV = 0x9E050000;
constexpr uint32_t kRetV = 0x9C050000;
constexpr uint32_t kExit = 0x9D020000;
// cmp.d.v (var below, double on top) and cmp.v.v by kind: 1 <, 3 ==, 6 >.
constexpr uint32_t CmpDV(int kind) { return 0x15500000u | static_cast<uint32_t>(kind) << 8; }
constexpr uint32_t CmpVV(int kind) { return 0x15550000u | static_cast<uint32_t>(kind) << 8; }
constexpr int kLess = 1, kEqual = 3, kGreater = 6;
constexpr uint32_t kB = 0xB6, kBt = 0xB7, kBf = 0xB8, kPushEnv = 0xBA, kPopEnv = 0xBB;
constexpr uint32_t kRefPlain = 0xA0000000;   // target in the word, no index
constexpr uint32_t kRefIndexed = 0x20000000; // target in the word, index on the stack

struct Code {
    explicit Code(std::string named) : name(std::move(named)) {}
    std::string name;
    std::vector<uint32_t> words;
    std::vector<std::pair<std::string, int>> calls, uses;

    int At() const { return static_cast<int>(words.size()) * 4; }
    void Emit(std::initializer_list<uint32_t> list) { words.insert(words.end(), list); }
    void Double(double value)
    {
        uint32_t half[2];
        std::memcpy(half, &value, sizeof value);
        Emit({0xC0000000, half[0], half[1]});
    }
    void Var(uint32_t word, const std::string& variable, uint32_t reference = kRefPlain)
    {
        uses.emplace_back(variable, At());
        Emit({word, reference});
    }
    void Call(const std::string& function, int count)
    {
        calls.emplace_back(function, At());
        Emit({0xD9020000u | static_cast<uint32_t>(count), 0});
    }
    // A forward branch: its place, to be pointed by Land.
    int Branch(uint32_t opcode)
    {
        const int at = At();
        Emit({opcode << 24});
        return at;
    }
    void Land(int branch) { words[static_cast<size_t>(branch) / 4] |= static_cast<uint32_t>((At() - branch) / 4); }
    void BranchBack(uint32_t opcode, int target)
    {
        Emit({opcode << 24 | (static_cast<uint32_t>((target - At()) / 4) & 0x7FFFFF)});
    }
    // var = var + value (the common `+=` form).
    void AddTo(uint32_t push, uint32_t pop, const std::string& variable, const std::string& amount, uint32_t pushAmount)
    {
        Var(push, variable);
        Var(pushAmount, amount);
        Emit({kAddVV});
        Var(pop, variable);
    }
};

struct Case {
    std::string kind;  // movers, events, mixed
    int count = 0;
    int warm = 0, frames = 0;
};

constexpr int kRoomWidth = 960, kRoomHeight = 540;

// Instance i's place: spread over the room, the same in the peer.
inline int StartX(int i) { return (i * 37) % kRoomWidth; }
inline int StartY(int i) { return (i * 91) % kRoomHeight; }

inline std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// if (self.v < 0 || self.v > limit) self.w = -self.w   (w is v's speed)
inline void Bounce(Code& c, const std::string& v, const std::string& w, double limit)
{
    c.Var(kPushSelfV, v);
    c.Double(0);
    c.Emit({CmpDV(kLess)});
    const int taken = c.Branch(kBt);
    c.Var(kPushSelfV, v);
    c.Double(limit);
    c.Emit({CmpDV(kGreater)});
    const int skip = c.Branch(kBf);
    c.Land(taken);
    c.Var(kPushSelfV, w);
    c.Emit({kNegV});
    c.Var(kPopSelfVV, w);
    c.Land(skip);
}

// x += vx; y += vy; then the two bounds tests.
inline void Move(Code& c)
{
    c.AddTo(kPushSelfV, kPopSelfVV, "x", "vx", kPushSelfV);
    c.AddTo(kPushSelfV, kPopSelfVV, "y", "vy", kPushSelfV);
    Bounce(c, "x", "vx", kRoomWidth);
    Bounce(c, "y", "vy", kRoomHeight);
}

// vx = x mod 7 - 2.75 (quarters: every sum stays exact); vy likewise from y.
inline void Speeds(Code& c, double quarterX, double quarterY)
{
    c.Var(kPushSelfV, "x");
    c.Double(7);
    c.Emit({kModDV});
    c.Double(quarterX);
    c.Emit({kSubDV});
    c.Var(kPopSelfVV, "vx");
    c.Var(kPushSelfV, "y");
    c.Double(5);
    c.Emit({kModDV});
    c.Double(quarterY);
    c.Emit({kSubDV});
    c.Var(kPopSelfVV, "vy");
}

// return argument0 + argument1
inline Code WeightScript()
{
    Code c("kzl_Script_scr_weight");
    c.Var(kPushBuiltinV, "argument0");
    c.Var(kPushBuiltinV, "argument1");
    c.Emit({kAddVV, kRetV});
    return c;
}

// The mixer's Step:
//   var total = 0; var i = 0;
//   while (i < 4) { total = total + scr_weight(hist[i], i); i = i + 1; }
//   hist[slot] = total mod 97; slot = (slot + 1) mod 4;
//   label = "m" + string(slot);
//   if (place_meeting(x + vx, y, oWall)) vx = -vx;
//   if (place_meeting(x, y + vy, oWall)) vy = -vy;
//   x += vx; y += vy; and the two bounds tests.
inline Code MixerStep(std::vector<std::string>& strings, int wallObject)
{
    Code c("kzl_Object_oMixer_Step_0");
    c.Double(0);
    c.Var(kPopLocalVD, "total");
    c.Double(0);
    c.Var(kPopLocalVD, "i");
    const int top = c.At();
    c.Var(kPushLocalV, "i");
    c.Double(4);
    c.Emit({CmpDV(kLess)});
    const int leave = c.Branch(kBf);
    c.Var(kPushLocalV, "total");
    c.Var(kPushLocalV, "i");  // the last argument first
    c.Var(kPushLocalV, "i");
    c.Emit({kConvVI});
    c.Var(kPushSelfV, "hist", kRefIndexed);
    c.Call("scr_weight", 2);
    c.Emit({kAddVV});
    c.Var(kPopLocalVV, "total");
    c.Var(kPushLocalV, "i");
    c.Double(1);
    c.Emit({kAddDV});
    c.Var(kPopLocalVV, "i");
    c.BranchBack(kB, top);
    c.Land(leave);
    c.Var(kPushLocalV, "total");
    c.Double(97);
    c.Emit({kModDV});
    c.Var(kPushSelfV, "slot");
    c.Emit({kConvVI});
    c.Var(kPopSelfVV, "hist", kRefIndexed);
    c.Var(kPushSelfV, "slot");
    c.Double(1);
    c.Emit({kAddDV});
    c.Double(4);
    c.Emit({kModDV});
    c.Var(kPopSelfVV, "slot");
    strings.push_back("m");
    c.Emit({0xC0060000, static_cast<uint32_t>(strings.size() - 1), kConvSV});
    c.Var(kPushSelfV, "slot");
    c.Call("string", 1);
    c.Emit({kAddVV});
    c.Var(kPopSelfVV, "label");
    for (int axis = 0; axis < 2; ++axis) {
        const std::string along = axis ? "y" : "x", across = axis ? "x" : "y", speed = axis ? "vy" : "vx";
        c.Emit({0x84020000u | static_cast<uint32_t>(wallObject), kConvIV});
        if (axis) {
            c.Var(kPushSelfV, along);
            c.Var(kPushSelfV, speed);
            c.Emit({kAddVV});
            c.Var(kPushSelfV, across);
        } else {
            c.Var(kPushSelfV, across);
            c.Var(kPushSelfV, along);
            c.Var(kPushSelfV, speed);
            c.Emit({kAddVV});
        }
        c.Call("place_meeting", 3);
        c.Emit({kConvVB});
        const int skip = c.Branch(kBf);
        c.Var(kPushSelfV, speed);
        c.Emit({kNegV});
        c.Var(kPopSelfVV, speed);
        c.Land(skip);
    }
    Move(c);
    return c;
}

// hist = [0, 0, 0, 0]; slot = 0; label = ""; speeds in whole pixels (place_meeting
// on whole positions only): vx = x mod 5 - 2, 0 taken as 3.
inline Code MixerCreate()
{
    Code c("kzl_Object_oMixer_Create_0");
    for (int k = 3; k >= 0; --k) {
        c.Double(0);
        c.Emit({0x84020000u | static_cast<uint32_t>(k)});  // push.i: the index
        c.Var(kPopSelfVD, "hist", kRefIndexed);
    }
    c.Double(0);
    c.Var(kPopSelfVD, "slot");
    for (int axis = 0; axis < 2; ++axis) {
        const std::string v = axis ? "y" : "x", w = axis ? "vy" : "vx";
        c.Var(kPushSelfV, v);
        c.Double(5);
        c.Emit({kModDV});
        c.Double(2);
        c.Emit({kSubDV});
        c.Var(kPopSelfVV, w);
        c.Var(kPushSelfV, w);
        c.Double(0);
        c.Emit({CmpDV(kEqual)});
        const int skip = c.Branch(kBf);
        c.Double(3);
        c.Var(kPopSelfVD, w);
        c.Land(skip);
    }
    return c;
}

// oClock's Begin Step: the frame count, the clock and the checksum.
//   frame += 1;
//   if (frame == warm) start = get_timer();
//   if (frame == warm + frames) {
//       sum = 0; with (measured) sum += x;
//       show_debug_message("bench " + string(get_timer() - start) + " " + string(sum)); game_end();
//   }
inline Code ClockBeginStep(std::vector<std::string>& strings, const Case& run, int measuredObject)
{
    Code c("kzl_Object_oClock_BeginStep_0");
    c.Var(kPushGlobalV, "frame");
    c.Double(1);
    c.Emit({kAddDV});
    c.Var(kPopGlobalVV, "frame");
    c.Var(kPushGlobalV, "frame");
    c.Double(run.warm);
    c.Emit({CmpDV(kEqual)});
    const int notYet = c.Branch(kBf);
    c.Call("get_timer", 0);
    c.Var(kPopGlobalVV, "start");
    c.Land(notYet);
    c.Var(kPushGlobalV, "frame");
    c.Double(run.warm + run.frames);
    c.Emit({CmpDV(kEqual)});
    const int running = c.Branch(kBf);
    c.Double(0);
    c.Var(kPopGlobalVD, "sum");
    c.Emit({0x84020000u | static_cast<uint32_t>(measuredObject)});
    const int enter = c.Branch(kPushEnv);
    const int body = c.At();
    c.AddTo(kPushGlobalV, kPopGlobalVV, "sum", "x", kPushSelfV);
    c.Land(enter);
    c.BranchBack(kPopEnv, body);
    strings.push_back("bench ");
    c.Emit({0xC0060000, static_cast<uint32_t>(strings.size() - 1), kConvSV});
    c.Call("get_timer", 0);
    c.Var(kPushGlobalV, "start");
    c.Emit({0x0D550000});  // sub.v.v
    c.Call("string", 1);
    c.Emit({kAddVV});
    strings.push_back(" ");
    c.Emit({0xC0060000, static_cast<uint32_t>(strings.size() - 1), kConvSV, kAddVV});
    c.Var(kPushGlobalV, "sum");
    c.Call("string", 1);
    c.Emit({kAddVV});
    c.Call("show_debug_message", 1);
    c.Emit({kPopzV});
    c.Call("game_end", 0);
    c.Emit({kPopzV});
    c.Land(running);
    return c;
}

// oClock's Step in the mixed case: count = 0; with (oMixer) count += slot.
inline Code ClockStep(int mixerObject)
{
    Code c("kzl_Object_oClock_Step_0");
    c.Double(0);
    c.Var(kPopGlobalVD, "count");
    c.Emit({0x84020000u | static_cast<uint32_t>(mixerObject)});
    const int enter = c.Branch(kPushEnv);
    const int body = c.At();
    c.AddTo(kPushGlobalV, kPopGlobalVV, "count", "slot", kPushSelfV);
    c.Land(enter);
    c.BranchBack(kPopEnv, body);
    return c;
}

// frame = 0; start = 0; sum = 0; count = 0
inline Code GlobalInit()
{
    Code c("kzl_GlobalInit_bench");
    for (const char* name : {"frame", "start", "sum", "count"}) {
        c.Double(0);
        c.Var(kPopGlobalVD, name);
    }
    return c;
}

inline Code MoverCreate()
{
    Code c("kzl_Object_oMover_Create_0");
    Speeds(c, 2.75, 1.75);
    return c;
}

inline Code MoverStep()
{
    Code c("kzl_Object_oMover_Step_0");
    Move(c);
    return c;
}

inline Code IdleStep()
{
    Code c("kzl_Object_oIdle_Step_0");
    c.Emit({kExit});
    return c;
}

// Objects, in this order: 0 oClock, 1 oMover, 2 oIdle, 3 oMixer, 4 oWall.
enum Object { kClock, kMover, kIdle, kMixer, kWall };

inline bool IsWallCell(int column, int row)
{
    return column == 0 || row == 0 || column == kRoomWidth / 32 - 1 || row == kRoomHeight / 32 - 1;
}

// The whole manifest of a case.
inline std::string Manifest(const Case& run)
{
    std::vector<std::string> strings;
    const int measured = run.kind == "mixed" ? kMixer : run.kind == "events" ? kIdle : kMover;
    std::vector<Code> codes;
    codes.push_back(ClockBeginStep(strings, run, measured));  // 0
    codes.push_back(ClockStep(kMixer));                        // 1
    codes.push_back(MoverCreate());                            // 2
    codes.push_back(MoverStep());                              // 3
    codes.push_back(IdleStep());                               // 4
    codes.push_back(MixerCreate());                            // 5
    codes.push_back(MixerStep(strings, kWall));                // 6
    codes.push_back(WeightScript());                           // 7
    codes.push_back(GlobalInit());                             // 8
    const std::vector<std::string> locals = {"total", "i"};

    auto words = [](const Code& c) {
        std::string out;
        for (size_t i = 0; i < c.words.size(); ++i)
            out += (i ? ", " : "") + std::to_string(c.words[i]);
        return out;
    };
    auto places = [&codes](auto member, const std::string& name) {
        std::string out;
        for (const Code& c : codes)
            for (const auto& [used, at] : c.*member)
                if (used == name)
                    out += std::string(out.empty() ? "" : ", ") + "{\"code\": " + Quoted(c.name) +
                           ", \"at\": " + std::to_string(at) + "}";
        return out;
    };
    std::string text = "{\"header\": {\"version\": 17, \"projectName\": \"BytecodeBench\", \"displayName\": "
                       "\"BytecodeBench\", \"majorVersion\": 2, \"frameRate\": 10000, \"windowWidth\": 960, "
                       "\"windowHeight\": 540, \"roomOrder\": [0], \"lastInstanceId\": 900000},\n";
    text += "\"options\": {},\n\"texturePageSize\": 256,\n\"strings\": [";
    for (size_t i = 0; i < strings.size(); ++i)
        text += (i ? ", " : "") + Quoted(strings[i]);
    text += "],\n\"sprites\": [{\"name\": \"sSquare32\", \"frames\": [\"square32.png\"]}, "
            "{\"name\": \"sSquare8\", \"frames\": [\"square8.png\"]}],\n\"code\": [\n";
    for (size_t i = 0; i < codes.size(); ++i) {
        text += (i ? ",\n" : "") + std::string("{\"name\": ") + Quoted(codes[i].name);
        if (codes[i].name == "kzl_Object_oMixer_Step_0")
            text += ", \"locals\": [\"total\", \"i\"]";
        if (codes[i].name == "kzl_Script_scr_weight")
            text += ", \"arguments\": 2";
        text += ", \"bytecode\": [" + words(codes[i]) + "]}";
    }
    text += "],\n\"variables\": {\"names\": [\n";
    const std::vector<std::pair<std::string, std::string>> variables = {
        {"frame", "\"global\", \"id\": 0"}, {"start", "\"global\", \"id\": 1"}, {"sum", "\"global\", \"id\": 2"},
        {"count", "\"global\", \"id\": 3"}, {"vx", "\"instance\", \"id\": 0"}, {"vy", "\"instance\", \"id\": 1"},
        {"hist", "\"instance\", \"id\": 2"}, {"slot", "\"instance\", \"id\": 3"}, {"label", "\"instance\", \"id\": 4"},
        {"total", "\"local\", \"id\": 0"}, {"i", "\"local\", \"id\": 1"}, {"x", "\"lookup\""}, {"y", "\"lookup\""},
        {"argument0", "\"lookup\""}, {"argument1", "\"lookup\""}};
    for (size_t i = 0; i < variables.size(); ++i)
        text += (i ? ",\n" : "") + std::string("{\"name\": ") + Quoted(variables[i].first) +
                ", \"scope\": " + variables[i].second + ", \"occurrences\": [" +
                places(&Code::uses, variables[i].first) + "]}";
    text += "]},\n\"functions\": [";
    const char* functions[] = {"get_timer", "string", "show_debug_message", "game_end", "place_meeting", "scr_weight"};
    for (size_t i = 0; i < std::size(functions); ++i)
        text += (i ? ", " : "") + std::string("{\"name\": ") + Quoted(functions[i]) + ", \"occurrences\": [" +
                places(&Code::calls, functions[i]) + "]}";
    text += "],\n\"scripts\": [{\"name\": \"scr_weight\", \"code\": 7}],\n\"globalInit\": [8],\n";
    auto event = [](int type, int subtype, int code) {
        return "{\"type\": " + std::to_string(type) + ", \"subtype\": " + std::to_string(subtype) +
               ", \"code\": " + std::to_string(code) + "}";
    };
    text += "\"objects\": [\n";
    text += "{\"name\": \"oClock\", \"events\": [" + event(3, 1, 0) + (run.kind == "mixed" ? ", " + event(3, 0, 1) : "") +
            "]},\n";
    text += "{\"name\": \"oMover\", \"events\": [" + event(0, 0, 2) + ", " + event(3, 0, 3) + "]},\n";
    text += "{\"name\": \"oIdle\", \"events\": [" + event(3, 0, 4) + "]},\n";
    text += "{\"name\": \"oMixer\", \"sprite\": 1, \"visible\": false, \"events\": [" + event(0, 0, 5) + ", " +
            event(3, 0, 6) + "]},\n";
    text += "{\"name\": \"oWall\", \"sprite\": 0, \"visible\": false}\n],\n";

    std::vector<std::string> records;
    auto place = [&records](int x, int y, int object) {
        records.push_back("{\"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y) + ", \"object\": " +
                          std::to_string(object) + ", \"id\": " + std::to_string(100001 + records.size()) + "}");
    };
    place(0, 0, kClock);
    if (run.kind == "mixed") {
        for (int row = 0; row < kRoomHeight / 32; ++row)
            for (int column = 0; column < kRoomWidth / 32; ++column)
                if (IsWallCell(column, row))
                    place(column * 32, row * 32, kWall);
        // Mixers inside the walls: 40 .. 911 across, 40 .. 491 down.
        for (int i = 0; i < run.count; ++i)
            place(40 + (i * 37) % 872, 40 + (i * 91) % 452, kMixer);
    } else {
        for (int i = 0; i < run.count; ++i)
            place(StartX(i), StartY(i), measured);
    }
    std::string ids, list;
    for (size_t i = 0; i < records.size(); ++i) {
        list += (i ? ",\n" : "") + records[i];
        ids += (i ? ", " : "") + std::to_string(100001 + i);
    }
    text += "\"rooms\": [{\"name\": \"rBench\", \"width\": " + std::to_string(kRoomWidth) + ", \"height\": " +
            std::to_string(kRoomHeight) + ", \"speed\": 10000, \"version\": 2, \"colour\": \"0x00402010\", "
            "\"showColour\": true, \"instances\": [\n" + list +
            "],\n\"layers\": [{\"name\": \"Instances\", \"id\": 1, \"kind\": \"instances\", \"depth\": 0, "
            "\"instances\": [" + ids + "]}]}]}\n";
    return text;
}

} // namespace bytecode_game
