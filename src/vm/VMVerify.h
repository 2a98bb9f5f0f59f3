// The load-time check of what bytecode leaves on the stack: every path from every
// entry, so that no instruction reads a slot as a type the slot does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class VMBuffer;

// What the check proved at each instruction, kept for the releases at run time:
// before every instruction (by word) and where a run ends after one, as nodes of
// one tree (a node: its parent << 3 | the kind on top of it; node 0 the empty
// stack). Shapes that share their lower slots share nodes, so a unit keeps about
// a word for each instruction and each slot it pushes.
struct VMCheckedShapes {
    std::vector<uint32_t> before;     // by word: node + 1, 0 where no path reaches
    std::vector<int32_t> endOffsets;  // sorted
    std::vector<uint32_t> endNodes;
    std::vector<uint32_t> nodes;
};
// Walks the code from offset 0, from startOffset and from every catch block its
// try blocks name. False (with the fault written) when an instruction would read
// a slot as another type, pop more than its path pushed, call a built-in with
// another argument count than it takes, or when paths meet with different stacks.
// rawEnds gets, sorted, the offsets of the instructions after which a run ends
// with no value on top; shapes, when given, what was proved where. Instruction
// boundaries and branch targets must have been checked before.
bool VM_VerifyCode(const uint8_t* code, int32_t size, int32_t startOffset, char* fault, size_t faultSize,
                   std::vector<int32_t>* rawEnds, VMCheckedShapes* shapes = nullptr);
// The shapes in one memory-manager block, by handler-list position, for the
// buffer's provedShapes.
void* VM_PackShapes(const VMCheckedShapes& shapes, const uint8_t* code, int32_t size, int32_t instructions);
// Whether a run of the buffer that ends after the instruction at offset has a
// value on top (or nothing) to answer with.
bool VM_EndLeavesValue(const VMBuffer* buffer, int32_t offset);
// The most values a unit's stack may hold where paths meet (a branch target, a
// handler): compiled code stays far below it, and it keeps the stack shape the
// check stores for each such place small, so that the check's memory and time
// stay close to linear in the unit's size. A deeper unit is refused.
int32_t VM_MaxJoinDepth();
// The most slots the check may keep as shapes (a word each) for code of this many
// bytes: two a word of code and a small allowance, so that what a unit keeps stays
// within a few times its size. Compiled code needs under one a word; a unit that
// needs more is refused.
constexpr int32_t kVMShapesAllowance = 256;
int64_t VM_CheckedShapesLimit(int32_t codeBytes);
// The bytes a checked unit keeps for its releases (its provedShapes block).
int64_t VM_ProvedShapesBytes(const VMBuffer* buffer);
// A with-block record: five pointer-sized words whatever its form, so that a
// release steps across it by its kind alone.
constexpr int32_t kVMWithRecordBytes = 5 * static_cast<int32_t>(sizeof(void*));
// What one slot of a run's stack holds, as the check proved it: its bytes and
// whether it owns a value or a string the stack must release.
struct VMProvedSlot {
    uint8_t bytes;
    uint8_t owns; // 0: raw bits, 1: a value, 2: a string
};
// The slots, bottom first, the check proved before the instruction at offset
// (atEnd false) or where a run ends after it (atEnd true), read from what the
// load kept: its count, or -1 when no path reaches there (or more than capacity).
// Costs the depth of the stack there, whatever the unit's size.
int32_t VM_ProvedShape(const VMBuffer* buffer, int32_t offset, bool atEnd, VMProvedSlot* slots, int32_t capacity);
// The deepest stack, in bytes below a level's base, the check proved any instruction
// of the unit to start with (the fast loop reserves it at a level's entry); -1 when
// the unit kept no shapes.
int32_t VM_ProvedStackBytes(const VMBuffer* buffer);
// The deepest stack the check lets any instruction reach.
constexpr int32_t kVMMaxProvedDepth = 4096;
// The instructions the last VM_VerifyCode of this thread walked, every pass and
// every walk again counted (tests and the benchmark: the walk stays close to
// linear in the code's size, whatever its try blocks).
int64_t VM_LastVerifySteps();
// The most bytes the check may store for the stacks where paths meet, for code of
// this many bytes: four times its size (compiled code stores well under one) and
// room for 64 such places as deep and inside as many try blocks as they may be. A
// unit that needs more is refused.
constexpr int64_t kVMJoinStoresAllowance = 64 * (256 * 8 + 64 * 16);
int64_t VM_JoinStoresLimit(int32_t codeBytes);
// The most the last VM_VerifyCode of this thread stored where paths meet, in bytes.
int64_t VM_LastJoinStoresBytes();
