// The stack-type walk of a code buffer. Handlers read each slot as the type their
// instruction names; this walk proves, once per buffer, that the slot holds it.
//
// The walk follows the handlers' own stack effects. An effect that depends on a
// value only known at run time is closed off there instead: a target popped from
// the stack never takes a container (the variable handlers refuse -9 and -10
// from the stack), and a catch block resumes with its try block's stack (the run
// loop lands there, not wherever the throw left the stack). That stack must still
// be there: wherever an instruction may throw, the slots below every try block
// that may be hooked hold what they held at its hook (or the stack no longer
// reaches them, and the run loop refuses the catch).
//
// Every instruction is walked a bounded number of times: a block start is stored
// once per change of its state, and a handler named inside straight code that was
// already walked costs one more pass, never a pass per handler.
#include "VMVerify.h"

#include "BuiltinVariables.h"
#include "CodeFunction.h"
#include "CodeVariable.h"
#include "VMArith.h"
#include "VMBuffer.h"
#include "JSException.h"
#include "MemoryManager.h"
#include "VMInstructions.h"
#include "VMOpcodes.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// What one stack element holds. Only pushenv and popenv touch a with-block record.
enum class Kind : uint8_t { Raw4, Raw8, String, Value, With };

struct Slot {
    Kind kind;
    bool known;        // a constant integer, followed for a try block's offsets
    int32_t constant;
};

using Shape = std::vector<Slot>;

constexpr int32_t kMaxDepth = kVMMaxProvedDepth;
// The deepest stack where paths meet (a branch target, a handler): compiled code
// keeps a few values there, and the shape the walk stores for each such place
// stays a few kilobytes at most.
constexpr int32_t kMaxJoinDepth = 256;
constexpr int32_t kTargetObjectValue = -9;
constexpr int32_t kTargetObjectKey = -10;
constexpr int32_t kFirstInstanceTarget = 100000;
constexpr int32_t kBuiltinIdLimit = 100000;
constexpr int32_t kScriptByArgumentId = 499999;
constexpr uint32_t kRefNoIndex = 1u << 31;
constexpr uint32_t kRefAddBase = 1u << 30;
constexpr uint32_t kRefTargetInWord = 1u << 29;
constexpr uint32_t kObjectValueWith = 1u << 23;
constexpr int32_t kArrayIndexCheck = 0xFFFF;

const char* KindName(Kind kind)
{
    switch (kind) {
    case Kind::Raw4:
        return "4-byte number";
    case Kind::Raw8:
        return "8-byte number";
    case Kind::String:
        return "string";
    case Kind::Value:
        return "value";
    case Kind::With:
        return "with-block record";
    }
    return "slot";
}

// The element a data type reads or writes; false for the types that occupy none.
bool KindOf(int32_t type, Kind* kind)
{
    switch (type) {
    case VM_T_DOUBLE:
    case VM_T_LONG:
        *kind = Kind::Raw8;
        return true;
    case VM_T_FLOAT:
    case VM_T_INT:
    case VM_T_BOOL:
        *kind = Kind::Raw4;
        return true;
    case VM_T_VAR:
        *kind = Kind::Value;
        return true;
    case VM_T_STRING:
        *kind = Kind::String;
        return true;
    default:
        return false;
    }
}

Slot Plain(Kind kind)
{
    return Slot{kind, false, 0};
}

Slot Constant(Kind kind, int32_t value)
{
    return Slot{kind, true, value};
}

// The arithmetic family, by operation slot.
using Arith = VMArithOp;

bool ArithOf(int32_t slot, Arith* op)
{
    switch (slot) {
    case 8: *op = Arith::Mul; return true;
    case 9: *op = Arith::Div; return true;
    case 10: *op = Arith::Rem; return true;
    case 11: *op = Arith::Mod; return true;
    case 12: *op = Arith::Add; return true;
    case 13: *op = Arith::Sub; return true;
    case 14: *op = Arith::And; return true;
    case 15: *op = Arith::Or; return true;
    case 16: *op = Arith::Xor; return true;
    case 19: *op = Arith::Shl; return true;
    case 20: *op = Arith::Shr; return true;
    default: return false;
    }
}

bool ScriptMode(Arith op, int32_t mode)
{
    return VM_ArithScriptForm(op, mode);
}

// The result slot of the typed arithmetic by its slot key; false: none.
bool ArithResult(Arith op, int32_t key, Kind* kind)
{
    switch (key) {
    case 0x00: case 0x02: case 0x03: case 0x20: case 0x23: case 0x30: case 0x32: case 0x33:
        *kind = Kind::Raw8;
        return true;
    case 0x22:
        *kind = Kind::Raw4;
        return true;
    case 0x05: case 0x25: case 0x35: case 0x50: case 0x52: case 0x53: case 0x55:
        *kind = Kind::Value;
        return true;
    default:
        break;
    }
    const bool bitwise = op == Arith::And || op == Arith::Or || op == Arith::Xor || op == Arith::Shl || op == Arith::Shr;
    if (bitwise && key == 0x44) {
        *kind = Kind::Raw4;
        return true;
    }
    if ((op == Arith::And || op == Arith::Or) && (key == 0x45 || key == 0x54)) {
        *kind = Kind::Value;
        return true;
    }
    if ((op == Arith::Mul || op == Arith::Sub || op == Arith::Add) && (key == 0x56 || key == 0x65)) {
        *kind = Kind::Value;
        return true;
    }
    if (op == Arith::Mul && (key == 0x06 || key == 0x26 || key == 0x66)) {
        *kind = Kind::String;
        return true;
    }
    if (op == Arith::Add) {
        if (key == 0x06 || key == 0x36) {
            *kind = Kind::Raw8;
            return true;
        }
        if (key == 0x26) {
            *kind = Kind::Raw4;
            return true;
        }
        if (key == 0x66) {
            *kind = Kind::String;
            return true;
        }
    }
    return false;
}

int32_t ByteSize(Kind kind)
{
    switch (kind) {
    case Kind::Raw4:
        return 4;
    case Kind::Raw8:
    case Kind::String:
        return 8;
    case Kind::With:
        return kVMWithRecordBytes;
    default:
        return 16;
    }
}

// A try block that may be hooked: a throw lands at its handler with the stack cut
// back to depth slots, which must still hold what the try block left there.
struct Mark {
    int32_t hook;    // the offset of the try hook's call
    int32_t depth;   // slots below the handler's thrown value
    int32_t landing; // a handler offset whose stored stack starts with those slots; -1: none
    int32_t low;     // the lowest slot changed since they were last proved (depth: none)
};

// The try blocks a path may have hooked, innermost last. Exact: every path here
// hooked them in this order, so a try unhook takes the last one off.
struct Tries {
    std::vector<Mark> marks;
    bool exact = true;
};

struct State {
    Shape slots;
    Tries tries;
};

// Where a path goes next: a code offset (the end included) with its stack.
struct Next {
    int32_t offset;
    State state;
};

// A handler named inside straight code already walked needs one more pass, with
// its offset a block start; past this many passes the code is refused.
constexpr int32_t kMaxPasses = 4;
constexpr size_t kMaxTries = 64;
static_assert(kVMJoinStoresAllowance ==
              64 * static_cast<int64_t>(kMaxJoinDepth * sizeof(Slot) + kMaxTries * sizeof(Mark)));

thread_local int64_t t_steps = 0;
thread_local int64_t t_joinBytes = 0;

class Walker {
public:
    Walker(const uint8_t* code, int32_t size, char* fault, size_t faultSize)
        : m_code(code), m_size(size), m_fault(fault), m_faultSize(faultSize)
    {
    }

    std::vector<int32_t> m_rawEnds;
    // The kinds proved before each instruction (by word, node + 1; 0: never
    // reached) and where a run ends after one, as nodes of one tree: a node is its
    // parent and the kind on top of it, node 0 the empty stack.
    std::vector<uint32_t> m_before;
    std::vector<std::pair<int32_t, uint32_t>> m_ends;
    std::vector<uint32_t> m_nodes{0};

    bool Run(int32_t startOffset)
    {
        const size_t words = static_cast<size_t>(m_size) / 4 + 1;
        m_limit = VM_CheckedShapesLimit(m_size);
        m_joinLimit = VM_JoinStoresLimit(m_size);
        m_start.assign(words, 0);
        m_leader.assign(words, 0);
        for (int32_t at = 0; at < m_size; at += VM_InstructionLength(VM_CodeWord(m_code + at))) {
            m_start[static_cast<size_t>(at) / 4] = 1;
            const uint32_t word = VM_CodeWord(m_code + at);
            const int32_t slot = VM_SlotOf(word);
            if (VM_IsBranchSlot(slot) && !(slot == VM_SLOT_POPENV && VM_TypeByte(word) == kPopEnvLeaveTypeByte))
                m_leader[static_cast<size_t>(VM_BranchTarget(word, at)) / 4] = 1;
        }
        m_leader[0] = 1;
        // A start between instructions is refused by the caller, never walked.
        const bool entered = startOffset > 0 && startOffset < m_size && IsStart(startOffset);
        if (entered)
            m_leader[static_cast<size_t>(startOffset) / 4] = 1;
        for (int32_t pass = 1;; ++pass) {
            m_state.assign(words, -1);
            m_walked.assign(words, 0);
            m_shapes.clear();
            m_work.clear();
            m_rawEnds.clear();
            m_before.assign(words, 0);
            m_ends.clear();
            m_joinBytes = 0;
            m_again = false;
            if (!Merge(0, State{}, -1))
                return false;
            if (entered && !Merge(startOffset, State{}, -1))
                return false;
            while (!m_work.empty()) {
                const int32_t at = m_work.back();
                m_work.pop_back();
                if (!WalkBlock(at))
                    return false;
            }
            if (m_overLimit)
                return Fail("%s", m_limitFault);
            if (!m_again)
                return true;
            if (pass == kMaxPasses)
                return Fail("its try blocks name handlers inside code reached before them, past %d passes", kMaxPasses);
        }
    }

private:
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        std::vsnprintf(m_fault, m_faultSize, format, args);
        va_end(args);
        return false;
    }

    // A state arriving at an offset: stored at a leader, checked at the end.
    bool Merge(int32_t offset, const State& state, int32_t from)
    {
        if (offset == m_size)
            return CheckEnd(state.slots, from);
        if (state.slots.size() > static_cast<size_t>(kMaxJoinDepth))
            return Fail("paths meet at %d with %zu values on the stack, more than %d", offset, state.slots.size(),
                        kMaxJoinDepth);
        const size_t index = static_cast<size_t>(offset) / 4;
        if (m_state[index] < 0) {
            if (!Store(offset, static_cast<int64_t>(state.slots.size() * sizeof(Slot) +
                                                    state.tries.marks.size() * sizeof(Mark))))
                return false;
            m_state[index] = static_cast<int32_t>(m_shapes.size());
            m_shapes.push_back(state);
            m_work.push_back(offset);
            return true;
        }
        State& held = m_shapes[static_cast<size_t>(m_state[index])];
        const Shape& shape = state.slots;
        if (held.slots.size() != shape.size())
            return Fail("paths meet at %d with stacks of different depth", offset);
        bool changed = false;
        for (size_t i = 0; i < shape.size(); ++i) {
            Slot& slot = held.slots[i];
            if (slot.kind != shape[i].kind)
                return Fail("paths meet at %d with a %s and a %s in one slot", offset, KindName(slot.kind),
                            KindName(shape[i].kind));
            if (slot.known && (!shape[i].known || shape[i].constant != slot.constant)) {
                slot.known = false;
                changed = true;
            }
        }
        if (!MergeTries(held.tries, state.tries, offset, &changed))
            return false;
        if (changed)
            m_work.push_back(offset);
        return true;
    }

    // What the walk stores where paths meet (a stack each) stays within a few times
    // the code's size: forged code with deep stacks at ever new branch targets is
    // refused before the stores outgrow it.
    bool Store(int32_t offset, int64_t bytes)
    {
        m_joinBytes += bytes;
        t_joinBytes = std::max(t_joinBytes, m_joinBytes);
        if (m_joinBytes <= m_joinLimit)
            return true;
        return Fail("paths meet at %d with more stacks stored than %lld bytes, the most a unit of %d bytes may", offset,
                    static_cast<long long>(m_joinLimit), m_size);
    }

    // The same try blocks in the same order stay exact; any other meeting keeps
    // every block either path may have hooked.
    bool MergeTries(Tries& held, const Tries& in, int32_t offset, bool* changed)
    {
        const bool same = held.marks.size() == in.marks.size() &&
                          std::equal(held.marks.begin(), held.marks.end(), in.marks.begin(),
                                     [](const Mark& a, const Mark& b) { return a.hook == b.hook; });
        for (const Mark& mark : in.marks) {
            auto found = std::find_if(held.marks.begin(), held.marks.end(),
                                      [&](const Mark& m) { return m.hook == mark.hook; });
            if (found == held.marks.end()) {
                if (held.marks.size() >= kMaxTries)
                    return Fail("paths meet at %d inside more than %zu try blocks", offset, kMaxTries);
                if (!Store(offset, sizeof(Mark)))
                    return false;
                held.marks.push_back(mark);
                *changed = true;
            } else if (mark.low < found->low) {
                found->low = mark.low;
                *changed = true;
            }
        }
        if (held.exact && (!same || !in.exact)) {
            held.exact = false;
            *changed = true;
        }
        return true;
    }

    // The caller of a run takes the top slot as its result: where a path ends with
    // something else on top, the run answers undefined (noted by the instruction).
    bool CheckEnd(const Shape& shape, int32_t from)
    {
        m_ends.emplace_back(from, NodeOf(shape));
        if (!shape.empty() && shape.back().kind != Kind::Value)
            m_rawEnds.push_back(from);
        return true;
    }

    static constexpr uint32_t kNodeKindBits = 3;

    // What the check keeps (the shapes' nodes) stays within a few words for each
    // word of code, whatever the code: a unit whose paths would need more (forged:
    // deep copies of the stack under ever new prefixes) is refused.
    bool OverLimit()
    {
        if (static_cast<int64_t>(m_nodes.size()) <= m_limit)
            return false;
        std::snprintf(m_limitFault, sizeof m_limitFault,
                      "its stack shapes take more than %lld slots, the most a unit of %d bytes may",
                      static_cast<long long>(m_limit), m_size);
        return true;
    }

    uint32_t Intern(uint32_t parent, Kind kind)
    {
        // Past the limit no more nodes are made: the walk refuses the code after
        // the instruction it is at.
        if (m_overLimit)
            return 0;
        const uint32_t key = parent << kNodeKindBits | static_cast<uint32_t>(kind);
        const auto [found, fresh] = m_intern.try_emplace(key, static_cast<uint32_t>(m_nodes.size()));
        if (fresh) {
            m_nodes.push_back(key);
            m_overLimit = OverLimit();
        }
        return found->second;
    }

    uint32_t NodeOf(const Shape& shape)
    {
        uint32_t node = 0;
        for (const Slot& slot : shape)
            node = Intern(node, slot.kind);
        return node;
    }

    // Straight code changes the slots from the last instruction's lowest touched
    // one up: only those are looked up again.
    void RecordBefore(int32_t at, const Shape& s)
    {
        size_t keep = m_idsLive ? std::min(m_idsLow, m_ids.size()) : 0;
        keep = std::min(keep, s.size());
        m_ids.resize(keep);
        for (size_t i = keep; i < s.size(); ++i)
            m_ids.push_back(Intern(i ? m_ids[i - 1] : 0, s[i].kind));
        m_before[static_cast<size_t>(at) / 4] = (s.empty() ? 0 : m_ids.back()) + 1;
    }

    // Notes that slots from index on change in this instruction.
    void Touch(size_t index) { m_low = std::min(m_low, index); }

    bool Pop(Shape& s, Kind kind, int32_t at, Slot* out = nullptr)
    {
        if (s.empty())
            return Fail("the instruction at %d takes a %s from an empty stack", at, KindName(kind));
        if (s.back().kind != kind)
            return Fail("the instruction at %d takes a %s where a %s lies", at, KindName(kind), KindName(s.back().kind));
        if (out)
            *out = s.back();
        s.pop_back();
        Touch(s.size());
        return true;
    }

    // Pops the slot of a data type (types without a slot pop nothing).
    bool PopType(Shape& s, int32_t type, int32_t at)
    {
        Kind kind;
        return !KindOf(type, &kind) || Pop(s, kind, at);
    }

    bool Push(Shape& s, Slot slot, int32_t at)
    {
        if (static_cast<int32_t>(s.size()) >= kMaxDepth)
            return Fail("the stack at %d grows past %d values", at, kMaxDepth);
        s.push_back(slot);
        return true;
    }

    bool Reference(Shape& s, uint32_t word, const uint8_t* operand, int32_t at, int32_t* target, bool* known)
    {
        *target = VM_Immediate(word);
        *known = true;
        if (word & kVMOperandBit) {
            const uint32_t reference = VM_Load<uint32_t>(operand);
            if (!(reference & kRefNoIndex) && !Pop(s, Kind::Raw4, at))
                return false;
            if (!(reference & kRefTargetInWord)) {
                Slot popped{};
                if (!Pop(s, Kind::Raw4, at, &popped))
                    return false;
                // The handlers refuse a container target from the stack.
                *known = popped.known;
                *target = popped.constant;
                if (!popped.known)
                    return true;
                if (reference & kRefAddBase)
                    *target += kFirstInstanceTarget;
                if (*target == kTargetObjectValue || *target == kTargetObjectKey)
                    return Fail("the reference at %d takes its container target from the stack", at);
                return true;
            }
            if (reference & kRefAddBase)
                *target += kFirstInstanceTarget;
        }
        const int32_t containers = *target == kTargetObjectValue ? 1 : *target == kTargetObjectKey ? 2 : 0;
        for (int32_t i = 0; i < containers; ++i) {
            if (!Pop(s, Kind::Value, at))
                return false;
        }
        return true;
    }

    // Variable stores: value above the reference (first type .i) or below it (.v),
    // deletes that answer with a value, and the rotation form.
    bool Store(Shape& s, uint32_t word, const uint8_t* operand, int32_t at, bool* continues)
    {
        const int32_t first = VM_FirstType(word);
        const int32_t second = VM_SecondType(word);
        int32_t target = 0;
        bool known = true;
        if (first == VM_T_SHORT) {
            Kind kind;
            const int32_t d = 4 * static_cast<int8_t>(word & 0xFF);
            if (!KindOf(second, &kind) || d < 0) {
                *continues = false;
                return true;
            }
            Slot moved{};
            if (!Pop(s, kind, at, &moved))
                return false;
            int32_t bytes = 0;
            size_t below = s.size();
            while (bytes < d && below > 0)
                bytes += ByteSize(s[--below].kind);
            if (bytes != d)
                return Fail("the pop at %d moves its value past a part of a slot", at);
            Touch(below);
            for (size_t i = below; i < s.size(); ++i) {
                if (s[i].kind == Kind::With)
                    return Fail("the pop at %d moves its value past a with-block record", at);
            }
            s.insert(s.begin() + static_cast<std::ptrdiff_t>(below), moved);
            return true;
        }
        if (first == VM_T_INT) {
            Kind kind;
            if (second == VM_T_FLOAT || !KindOf(second, &kind)) {
                *continues = false;
                return true;
            }
            return Pop(s, kind, at) && Reference(s, word, operand, at, &target, &known);
        }
        if (first != VM_T_VAR) {
            *continues = false;
            return true;
        }
        if (!Reference(s, word, operand, at, &target, &known))
            return false;
        if (second == VM_T_DELETE) {
            if (!known)
                return Fail("the delete at %d takes its target from the stack", at);
            const bool answers = target == -7 || target == kTargetObjectValue || target == kTargetObjectKey ||
                                 target == -11 || target == -12 || target == -13;
            return !answers || Push(s, Plain(Kind::Value), at);
        }
        if (second == VM_T_UNSET)
            return true;
        Kind kind;
        if (second == VM_T_FLOAT || !KindOf(second, &kind)) {
            *continues = false;
            return true;
        }
        return Pop(s, kind, at);
    }

    bool Dup(Shape& s, uint32_t word, int32_t at)
    {
        const int32_t type = VM_FirstType(word);
        Kind kind;
        if ((word & 0x7F00) != 0) {
            if (type != VM_T_VAR)
                return true;
            const size_t count = (word >> 4 & 0xF) + (word & 0xF);
            if (s.size() < count)
                return Fail("the dup at %d exchanges more values than its stack holds", at);
            for (size_t i = s.size() - count; i < s.size(); ++i) {
                if (s[i].kind != Kind::Value)
                    return Fail("the dup at %d exchanges values where a %s lies", at, KindName(s[i].kind));
            }
            const size_t a = word >> 4 & 0xF;
            Touch(s.size() - count);
            // The top a values go under the b below them.
            Shape top(s.end() - static_cast<std::ptrdiff_t>(a), s.end());
            s.resize(s.size() - a);
            s.insert(s.end() - static_cast<std::ptrdiff_t>(count - a), top.begin(), top.end());
            return true;
        }
        if (!KindOf(type, &kind))
            return true;
        const int32_t n = static_cast<int32_t>(word & 0x7FFF);
        if (n + 1 > static_cast<int32_t>(s.size()))
            return Fail("the dup at %d reaches below its stack", at);
        for (size_t i = s.size() - static_cast<size_t>(n) - 1; i < s.size(); ++i) {
            if (s[i].kind != kind)
                return Fail("the dup at %d copies %s slots where a %s lies", at, KindName(kind), KindName(s[i].kind));
        }
        if (word & 0x8000)
            return Push(s, s[s.size() - static_cast<size_t>(n) - 1], at);
        const size_t from = s.size() - static_cast<size_t>(n) - 1;
        for (int32_t i = 0; i <= n; ++i) {
            if (!Push(s, s[from + static_cast<size_t>(i)], at))
                return false;
        }
        return true;
    }

    bool Conv(Shape& s, uint32_t word, int32_t at, bool* continues)
    {
        const int32_t mode = VM_ModeField(word);
        if (mode & 3) {
            if (!PopType(s, VM_FirstType(word), at))
                return false;
            return Push(s, Plain((mode & 1) ? Kind::Raw4 : Kind::Value), at);
        }
        // The source is read before the target is looked at.
        Kind from;
        Kind to;
        if (!KindOf(VM_FirstType(word), &from)) {
            *continues = false;
            return true;
        }
        Slot source{};
        if (!Pop(s, from, at, &source))
            return false;
        if (!KindOf(VM_SecondType(word), &to)) {
            *continues = false;
            return true;
        }
        const bool integral = VM_FirstType(word) == VM_T_INT &&
                              (VM_SecondType(word) == VM_T_INT || VM_SecondType(word) == VM_T_VAR);
        return Push(s, integral && source.known ? Constant(to, source.constant) : Plain(to), at);
    }

    bool Arithmetic(Shape& s, Arith op, uint32_t word, int32_t at, bool* continues)
    {
        const int32_t right = VM_FirstType(word);
        const int32_t left = VM_SecondType(word);
        if (ScriptMode(op, VM_ModeField(word))) {
            if (!PopType(s, right, at) || !PopType(s, left, at))
                return false;
            return Push(s, Plain(Kind::Value), at);
        }
        // Each operand of a data type with a slot is read, even beside one without.
        if (!PopType(s, right, at) || !PopType(s, left, at))
            return false;
        Kind r;
        Kind l;
        if (!KindOf(right, &r) || !KindOf(left, &l)) {
            *continues = false;
            return true;
        }
        // A raw string read as a number takes the double's slot.
        const bool keeps = op == Arith::Add || op == Arith::Mul;
        const int32_t rightKey = right == VM_T_STRING && !keeps ? VM_T_DOUBLE : right;
        const int32_t leftKey = left == VM_T_STRING && !keeps ? VM_T_DOUBLE : left;
        Kind result;
        if (!ArithResult(op, leftKey * 16 + rightKey, &result))
            return true;
        return Push(s, Plain(result), at);
    }

    bool Unary(Shape& s, uint32_t word, bool isNot, int32_t at)
    {
        const int32_t mode = VM_ModeField(word);
        if (mode == 1 || mode == 2) {
            if (!PopType(s, VM_FirstType(word), at))
                return false;
            return Push(s, Plain(isNot && mode == 1 ? Kind::Raw4 : Kind::Value), at);
        }
        Kind kind;
        if (!KindOf(VM_FirstType(word), &kind))
            return true;
        if (!Pop(s, kind, at))
            return false;
        // A string operand becomes a number value; the others change in place.
        return Push(s, Plain(kind == Kind::String ? Kind::Value : kind), at);
    }


    bool Call(State& st, uint32_t word, const uint8_t* operand, int32_t at, bool* continues)
    {
        Shape& s = st.slots;
        const int32_t count = static_cast<int32_t>(word & 0xFFFF);
        const int32_t type = VM_FirstType(word);
        if (type == VM_T_VAR) {
            for (int32_t i = 0; i < count + 2; ++i) {
                if (!Pop(s, Kind::Value, at))
                    return false;
            }
            return Push(s, Plain(Kind::Value), at);
        }
        if (type != VM_T_INT) {
            *continues = false;
            return true;
        }
        if (!(word & kVMOperandBit))
            return Fail("the call at %d has no function id", at);
        const int32_t id = VM_Load<int32_t>(operand);
        if (id < 0 || (id == kScriptByArgumentId && count < 1)) {
            *continues = false;
            return true;
        }
        bool tryHook = false;
        bool tryUnhook = false;
        if (id < kBuiltinIdLimit) {
            if (id >= Code_Function_Count()) {
                *continues = false;
                return true;
            }
            const BuiltinFunctionEntry& entry = Code_Function_Entry(id);
            if (entry.argumentCount >= 0 && entry.argumentCount != count) {
                return Fail("the call at %d passes %d arguments to %s, which takes %d", at, count, entry.name,
                            entry.argumentCount);
            }
            tryHook = entry.function == &JS_Builtin_TryHook;
            tryUnhook = entry.function == &JS_Builtin_TryUnhook;
            // A throw never comes back: the run goes on at a catch block or ends.
            if (entry.function == &JS_Builtin_Throw) {
                for (int32_t i = 0; i < count; ++i) {
                    if (!Pop(s, Kind::Value, at))
                        return false;
                }
                *continues = false;
                return true;
            }
        }
        Shape arguments;
        for (int32_t i = 0; i < count; ++i) {
            Slot argument{};
            if (!Pop(s, Kind::Value, at, &argument))
                return false;
            arguments.push_back(argument);
        }
        Mark mark{at, static_cast<int32_t>(s.size()), -1, static_cast<int32_t>(s.size())};
        if (tryHook && !Handlers(st, arguments, &mark))
            return false;
        if (!Push(s, Plain(Kind::Value), at))
            return false;
        if (tryHook)
            return AddMark(st.tries, mark);
        if (tryUnhook && st.tries.exact && !st.tries.marks.empty())
            st.tries.marks.pop_back();
        return true;
    }

    // A try block hooked again before its unhook (a loop) has two records: the
    // order of the marks no longer follows the hooks.
    bool AddMark(Tries& tries, const Mark& mark)
    {
        for (Mark& held : tries.marks) {
            if (held.hook == mark.hook) {
                tries.exact = false;
                return true;
            }
        }
        if (tries.marks.size() >= kMaxTries)
            return Fail("the try block at %d lies inside more than %zu others", mark.hook, kMaxTries);
        tries.marks.push_back(mark);
        return true;
    }

    // A try block resumes at its catch (or finally) block with the stack it had
    // before its hook's arguments and the thrown value on top, its own record
    // still hooked.
    bool Handlers(const State& st, const Shape& arguments, Mark* mark)
    {
        const int32_t at = mark->hook;
        std::vector<int32_t> targets;
        for (const Slot& argument : arguments) {
            if (!argument.known)
                return Fail("the try block at %d names its handler with no constant", at);
            const int32_t offset = argument.constant;
            if (offset == -1)
                continue;
            if (offset < 0 || offset >= m_size || !IsStart(offset))
                return Fail("the try block at %d names a handler at %d, which is no instruction", at, offset);
            const size_t index = static_cast<size_t>(offset) / 4;
            if (!m_leader[index]) {
                m_leader[index] = 1;
                // Straight code walked it already without its stack: the next pass stores it.
                if (m_walked[index]) {
                    m_again = true;
                    continue;
                }
            }
            targets.push_back(offset);
        }
        if (targets.empty())
            return true;
        // The search takes the catch block first: its stack is the one proved.
        mark->landing = targets.front();
        State landing{st.slots, st.tries};
        Settle(landing.tries);
        if (!AddMark(landing.tries, *mark) || !Push(landing.slots, Plain(Kind::Value), at))
            return false;
        for (const int32_t offset : targets) {
            if (!Merge(offset, landing, at))
                return false;
        }
        return true;
    }

    // Where an instruction may throw, every try block that may be hooked must find
    // the slots its handler resumes on as the try block left them. A throw finds
    // the stack as the instruction found it or part of it popped; the run loop
    // refuses to resume on fewer slots than the try left, so what must hold is
    // that the slots below the mark, where the stack still reaches them, are of
    // the kinds they were.
    bool ProveTries(State& st, int32_t at)
    {
        for (Mark& mark : st.tries.marks) {
            if (mark.low >= mark.depth || mark.landing < 0)
                continue;
            const int32_t stored = m_state[static_cast<size_t>(mark.landing) / 4];
            if (stored < 0)
                continue;
            const Shape& left = m_shapes[static_cast<size_t>(stored)].slots;
            const auto size = static_cast<int32_t>(st.slots.size());
            if (size < mark.depth) {
                // The run loop sees the stack in bytes: fewer than the try left.
                int32_t bytes = 0;
                int32_t wanted = 0;
                for (int32_t i = mark.low; i < size; ++i)
                    bytes += ByteSize(st.slots[static_cast<size_t>(i)].kind);
                for (int32_t i = mark.low; i < mark.depth; ++i)
                    wanted += ByteSize(left[static_cast<size_t>(i)].kind);
                if (bytes >= wanted)
                    return Fail("the instruction at %d may throw to the handler at %d with a stack that ends inside "
                                "a slot its try block left",
                                at, mark.landing);
                continue;
            }
            for (int32_t i = mark.low; i < mark.depth; ++i) {
                const Kind kind = st.slots[static_cast<size_t>(i)].kind;
                if (kind != left[static_cast<size_t>(i)].kind)
                    return Fail("the instruction at %d may throw to the handler at %d with a %s where its try block "
                                "left a %s",
                                at, mark.landing, KindName(kind), KindName(left[static_cast<size_t>(i)].kind));
            }
            mark.low = mark.depth;
        }
        return true;
    }

    // The slots this instruction changed count against every try block's mark.
    void Settle(Tries& tries) const
    {
        for (Mark& mark : tries.marks)
            mark.low = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(mark.low), m_low));
    }

    // A successor leaves with the instruction's changes noted.
    bool Emit(std::vector<Next>& next, int32_t offset, State& st, int32_t)
    {
        Settle(st.tries);
        next.push_back(Next{offset, st});
        return true;
    }

    bool IsStart(int32_t offset) const
    {
        return offset >= 0 && offset < m_size && offset % 4 == 0 && m_start[static_cast<size_t>(offset) / 4];
    }

    // The try hook is a built-in the walk follows only where a call names it: a
    // variable of its name would hand it out as a function value.
    bool NamesTryHook(uint32_t word, const uint8_t* operand, int32_t at)
    {
        if (!(word & kVMOperandBit))
            return false;
        const auto id = static_cast<int32_t>(VM_Load<uint32_t>(operand) & 0x0FFFFFFFu);
        if (id < kVariableSlotIdBase)
            return false;
        const char* name = Code_Variable_SlotName(nullptr, kScopeGlobal, id);
        if (!name || name[0] != '@' || (std::strcmp(name, "@@try_hook@@") != 0 && std::strcmp(name, "@@try_unhook@@") != 0))
            return false;
        Fail("the variable at %d names %s, a built-in that is no value", at, name);
        return true;
    }

    // One instruction: its successors, or none where the run stops.
    bool Step(int32_t at, State& st, std::vector<Next>& next)
    {
        Shape& s = st.slots;
        const uint32_t word = VM_CodeWord(m_code + at);
        const uint8_t* operand = m_code + at + 4;
        const int32_t after = at + VM_InstructionLength(word);
        const int32_t slot = VM_SlotOf(word);
        RecordBefore(at, s);
        m_low = s.size();
        if (VM_MayThrow(word) && !ProveTries(st, at))
            return false;
        bool continues = true;
        bool ok = true;
        Arith op;
        if (ArithOf(slot, &op)) {
            ok = Arithmetic(s, op, word, at, &continues);
        } else {
            switch (slot) {
            case VM_SLOT_PUSH: {
                const int32_t type = VM_FirstType(word);
                if (type == VM_T_VAR) {
                    int32_t target = 0;
                    bool known = true;
                    ok = !NamesTryHook(word, operand, at) && Reference(s, word, operand, at, &target, &known) &&
                         Push(s, Plain(Kind::Value), at);
                    break;
                }
                if (!(word & kVMOperandBit) && VM_OperandSize(type) > 0)
                    break;
                if (type == VM_T_DSTRING)
                    ok = Push(s, Plain(Kind::String), at);
                else if (type == VM_T_SHORT)
                    ok = Push(s, Constant(Kind::Raw4, VM_Immediate(word)), at);
                else if (type == VM_T_INT)
                    ok = Push(s, Constant(Kind::Raw4, VM_Load<int32_t>(operand)), at);
                else if (Kind kind; KindOf(type, &kind))
                    ok = Push(s, Plain(kind), at);
                break;
            }
            case VM_SLOT_PUSHLOCAL:
            case VM_SLOT_PUSHGLOBAL:
            case VM_SLOT_PUSHBUILTIN:
                ok = !NamesTryHook(word, operand, at) && Push(s, Plain(Kind::Value), at);
                break;
            case VM_SLOT_PUSHI:
                ok = Push(s, Constant(Kind::Raw4, VM_Immediate(word)), at);
                break;
            case VM_SLOT_POP:
                ok = (VM_FirstType(word) == VM_T_SHORT || !NamesTryHook(word, operand, at)) &&
                     Store(s, word, operand, at, &continues);
                break;
            case VM_SLOT_DUP:
                ok = Dup(s, word, at);
                break;
            case VM_SLOT_CONV:
                ok = Conv(s, word, at, &continues);
                break;
            case VM_SLOT_NEG:
            case VM_SLOT_NOT:
                ok = Unary(s, word, slot == VM_SLOT_NOT, at);
                break;
            case 21: // set
                ok = PopType(s, VM_FirstType(word), at) && PopType(s, VM_SecondType(word), at) &&
                     Push(s, Plain(Kind::Raw4), at);
                break;
            case VM_SLOT_B:
                return Emit(next, static_cast<int32_t>(VM_BranchTarget(word, at)), st, at);
            case VM_SLOT_BT:
            case VM_SLOT_BF:
                if (!Pop(s, Kind::Raw4, at))
                    return false;
                ok = Emit(next, static_cast<int32_t>(VM_BranchTarget(word, at)), st, at);
                break;
            case VM_SLOT_CALL:
                ok = Call(st, word, operand, at, &continues);
                break;
            case VM_SLOT_PUSHENV:
                ok = Pop(s, (word & kObjectValueWith) ? Kind::Value : Kind::Raw4, at) && Push(s, Plain(Kind::With), at) &&
                     Emit(next, static_cast<int32_t>(VM_BranchTarget(word, at)), st, at);
                break;
            case VM_SLOT_POPENV:
                if (s.empty() || s.back().kind != Kind::With)
                    return Fail("the popenv at %d finds no with-block record", at);
                // The jump back to the block's next pass keeps the record.
                if (VM_TypeByte(word) != kPopEnvLeaveTypeByte && !Emit(next, static_cast<int32_t>(VM_BranchTarget(word, at)), st, at))
                    return false;
                s.pop_back();
                Touch(s.size());
                break;
            case VM_SLOT_RET:
                return Return(s, word, at);
            case VM_SLOT_EXIT:
                return CheckEnd(s, at);
            default: // popz and break
                if (VM_OpcodeByte(word) == 0xFF) {
                    if ((word & 0xFFFF) == static_cast<uint32_t>(kArrayIndexCheck) &&
                        (s.empty() || s.back().kind != Kind::Raw4))
                        return Fail("the index check at %d finds no 4-byte number", at);
                    break;
                }
                ok = PopType(s, VM_FirstType(word), at);
                break;
            }
        }
        if (!ok)
            return false;
        Settle(st.tries);
        if (continues)
            next.push_back(Next{after, std::move(st)});
        return true;
    }

    bool Return(Shape& s, uint32_t word, int32_t at)
    {
        const uint32_t type = VM_TypeByte(word);
        // Copies nothing: at depth 0 the run ends here with its stack as it is.
        if (type == 0x0F)
            return CheckEnd(s, at);
        if (type <= VM_T_STRING && type != VM_T_VAR) {
            Kind kind;
            KindOf(static_cast<int32_t>(type), &kind);
            return Fail("the ret at %d returns a raw %s, not a value", at, KindName(kind));
        }
        if (type == VM_T_VAR && (s.empty() || s.back().kind != Kind::Value))
            return Fail("the ret at %d finds no value to return", at);
        // A type without a slot copies nothing: the top is the result at depth 0.
        return CheckEnd(s, at);
    }

    bool WalkBlock(int32_t start)
    {
        State st = m_shapes[static_cast<size_t>(m_state[static_cast<size_t>(start) / 4])];
        int32_t at = start;
        std::vector<Next> next;
        m_idsLive = false;
        for (;;) {
            ++t_steps;
            m_walked[static_cast<size_t>(at) / 4] = 1;
            next.clear();
            if (!Step(at, st, next))
                return false;
            if (m_overLimit)
                return Fail("%s", m_limitFault);
            m_idsLow = m_low;
            m_idsLive = true;
            const int32_t after = at + VM_InstructionLength(VM_CodeWord(m_code + at));
            bool straight = false;
            for (Next& n : next) {
                // Straight code goes on in this walk until it reaches a leader.
                if (n.offset == after && after < m_size && !m_leader[static_cast<size_t>(after) / 4] &&
                    &n == &next.back()) {
                    st = std::move(n.state);
                    straight = true;
                    continue;
                }
                if (!Merge(n.offset, n.state, at))
                    return false;
            }
            if (!straight)
                return true;
            at = after;
        }
    }

    const uint8_t* m_code;
    int32_t m_size;
    char* m_fault;
    size_t m_faultSize;
    std::vector<uint8_t> m_start;  // instruction starts, by word
    std::vector<uint8_t> m_leader; // offsets where paths meet and states are stored
    std::vector<uint8_t> m_walked; // instructions this pass has walked
    std::vector<int32_t> m_state;
    std::vector<State> m_shapes;
    std::vector<int32_t> m_work;
    bool m_again = false;
    // The lowest slot the instruction being walked changed.
    size_t m_low = 0;
    std::unordered_map<uint32_t, uint32_t> m_intern;
    int64_t m_limit = 0;
    int64_t m_joinBytes = 0;
    int64_t m_joinLimit = 0;
    bool m_overLimit = false;
    char m_limitFault[120] = "";
    // The node of each slot of the shape last recorded, and the lowest slot the
    // instruction after it changed.
    std::vector<uint32_t> m_ids;
    size_t m_idsLow = 0;
    bool m_idsLive = false;
};

} // namespace

bool VM_VerifyCode(const uint8_t* code, int32_t size, int32_t startOffset, char* fault, size_t faultSize,
                   std::vector<int32_t>* rawEnds, VMCheckedShapes* shapes)
{
    rawEnds->clear();
    t_steps = 0;
    t_joinBytes = 0;
    if (shapes)
        *shapes = VMCheckedShapes{};
    if (size <= 0)
        return true;
    Walker walker(code, size, fault, faultSize);
    if (!walker.Run(startOffset))
        return false;
    *rawEnds = std::move(walker.m_rawEnds);
    std::sort(rawEnds->begin(), rawEnds->end());
    rawEnds->erase(std::unique(rawEnds->begin(), rawEnds->end()), rawEnds->end());
    if (shapes) {
        shapes->before = std::move(walker.m_before);
        std::sort(walker.m_ends.begin(), walker.m_ends.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [from, node] : walker.m_ends) {
            if (shapes->endOffsets.empty() || shapes->endOffsets.back() != from) {
                shapes->endOffsets.push_back(from);
                shapes->endNodes.push_back(node);
            }
        }
        shapes->nodes = std::move(walker.m_nodes);
    }
    return true;
}

void* VM_PackShapes(const VMCheckedShapes& shapes, const uint8_t* code, int32_t size, int32_t instructions)
{
    const size_t ends = shapes.endOffsets.size();
    const size_t words = 3 + static_cast<size_t>(instructions) + 2 * ends + shapes.nodes.size();
    // One word more after the nodes: the deepest stack, in bytes, any of them stands for.
    auto* packed = static_cast<uint32_t*>(MEM_ALLOC((words + 1) * sizeof(uint32_t)));
    packed[0] = static_cast<uint32_t>(instructions);
    packed[1] = static_cast<uint32_t>(ends);
    packed[2] = static_cast<uint32_t>(shapes.nodes.size());
    uint32_t* before = packed + 3;
    int32_t position = 0;
    for (int32_t at = 0; at < size && position < instructions; ++position) {
        const size_t word = static_cast<size_t>(at) / 4;
        before[position] = word < shapes.before.size() ? shapes.before[word] : 0;
        at += VM_InstructionLength(VM_CodeWord(code + at));
    }
    for (; position < instructions; ++position)
        before[position] = 0;
    uint32_t* offsets = before + instructions;
    for (size_t i = 0; i < ends; ++i) {
        offsets[i] = static_cast<uint32_t>(shapes.endOffsets[i]);
        offsets[ends + i] = shapes.endNodes[i];
    }
    if (!shapes.nodes.empty())
        std::memcpy(offsets + 2 * ends, shapes.nodes.data(), shapes.nodes.size() * sizeof(uint32_t));
    // A node's parent is made before it: one pass gives every node's depth.
    std::vector<uint32_t> depths(shapes.nodes.size(), 0);
    uint32_t deepest = 0;
    for (size_t i = 1; i < shapes.nodes.size(); ++i) {
        const uint32_t parent = shapes.nodes[i] >> 3;
        const auto kind = static_cast<Kind>(shapes.nodes[i] & 7u);
        depths[i] = (parent < i ? depths[parent] : 0) + static_cast<uint32_t>(ByteSize(kind));
        deepest = std::max(deepest, depths[i]);
    }
    packed[words] = deepest;
    return packed;
}

int32_t VM_ProvedShape(const VMBuffer* buffer, int32_t offset, bool atEnd, VMProvedSlot* slots, int32_t capacity)
{
    const auto* packed = buffer ? static_cast<const uint32_t*>(buffer->provedShapes) : nullptr;
    if (!packed || offset < 0 || offset >= buffer->size)
        return -1;
    const uint32_t instructions = packed[0];
    const uint32_t ends = packed[1];
    const uint32_t nodeCount = packed[2];
    const uint32_t* before = packed + 3;
    const uint32_t* endOffsets = before + instructions;
    const uint32_t* nodes = endOffsets + 2 * ends;
    uint32_t node = 0;
    if (atEnd) {
        const uint32_t* found = std::lower_bound(endOffsets, endOffsets + ends, static_cast<uint32_t>(offset));
        if (found == endOffsets + ends || *found != static_cast<uint32_t>(offset))
            return -1;
        node = endOffsets[ends + static_cast<size_t>(found - endOffsets)];
    } else {
        if (!VMBuffer_IsInstructionStart(const_cast<VMBuffer*>(buffer), offset))
            return -1;
        const int32_t position = static_cast<const int32_t*>(buffer->indexMap)[offset / 4];
        if (position < 0 || static_cast<uint32_t>(position) >= instructions || before[position] == 0)
            return -1;
        node = before[position] - 1;
    }
    int32_t depth = 0;
    for (uint32_t at = node; at != 0 && at < nodeCount; at = nodes[at] >> 3)
        ++depth;
    if (depth > capacity)
        return -1;
    int32_t index = depth;
    for (uint32_t at = node; at != 0 && at < nodeCount; at = nodes[at] >> 3) {
        const auto kind = static_cast<Kind>(nodes[at] & 7u);
        slots[--index] = VMProvedSlot{static_cast<uint8_t>(ByteSize(kind)),
                                      static_cast<uint8_t>(kind == Kind::Value ? 1 : kind == Kind::String ? 2 : 0)};
    }
    return depth;
}

int32_t VM_ProvedStackBytes(const VMBuffer* buffer)
{
    const auto* packed = buffer ? static_cast<const uint32_t*>(buffer->provedShapes) : nullptr;
    if (!packed)
        return -1;
    return static_cast<int32_t>(packed[3 + static_cast<size_t>(packed[0]) + 2 * static_cast<size_t>(packed[1]) + packed[2]]);
}

bool VM_EndLeavesValue(const VMBuffer* buffer, int32_t offset)
{
    const auto* ends = buffer ? static_cast<const int32_t*>(buffer->rawEnds) : nullptr;
    if (!ends)
        return true;
    return !std::binary_search(ends + 1, ends + 1 + ends[0], offset);
}

int64_t VM_CheckedShapesLimit(int32_t codeBytes)
{
    return 2 * static_cast<int64_t>(std::max(codeBytes, 0) / 4) + kVMShapesAllowance;
}

int64_t VM_ProvedShapesBytes(const VMBuffer* buffer)
{
    const auto* packed = buffer ? static_cast<const uint32_t*>(buffer->provedShapes) : nullptr;
    if (!packed)
        return 0;
    return static_cast<int64_t>(4 + static_cast<int64_t>(packed[0]) + 2 * static_cast<int64_t>(packed[1]) + packed[2]) *
           static_cast<int64_t>(sizeof(uint32_t));
}

int32_t VM_MaxJoinDepth()
{
    return kMaxJoinDepth;
}

int64_t VM_LastVerifySteps()
{
    return t_steps;
}

int64_t VM_JoinStoresLimit(int32_t codeBytes)
{
    return 4 * static_cast<int64_t>(std::max(codeBytes, 0)) + kVMJoinStoresAllowance;
}

int64_t VM_LastJoinStoresBytes()
{
    return t_joinBytes;
}
