// The instruction word, the data types and the one opcode list that the handler
// table, the pre-decoder and the listing all expand.
#pragma once

#include <cstdint>

// X(byte, mnemonic, slot)
#define VM_OPCODE_LIST(X)                                                                                   \
    X(0x05, "popv", 5) X(0x07, "conv", 7) X(0x08, "mul", 8) X(0x09, "div", 9) X(0x0A, "rem", 10)             \
    X(0x0B, "mod", 11) X(0x0C, "add", 12) X(0x0D, "sub", 13) X(0x0E, "and", 14) X(0x0F, "or", 15)            \
    X(0x10, "xor", 16) X(0x11, "neg", 17) X(0x12, "not", 18) X(0x13, "shl", 19) X(0x14, "shr", 20)           \
    X(0x15, "set", 21) X(0x45, "pop", 5) X(0x80, "pushv", 0) X(0x84, "push.i", 4) X(0x86, "dup", 6)          \
    X(0x99, "call", 25) X(0x9C, "ret", 28) X(0x9D, "exit", 29) X(0x9E, "popz", 30) X(0xB6, "b", 22)          \
    X(0xB7, "bt", 23) X(0xB8, "bf", 24) X(0xBA, "pushenv", 26) X(0xBB, "popenv", 27) X(0xC0, "push", 0)      \
    X(0xC1, "push.l", 1) X(0xC2, "push.g", 2) X(0xC3, "push.b", 3) X(0xD9, "call", 25) X(0xFF, "break", 31)

enum VMSlot : int32_t {
    VM_SLOT_PUSH = 0,
    VM_SLOT_PUSHLOCAL = 1,
    VM_SLOT_PUSHGLOBAL = 2,
    VM_SLOT_PUSHBUILTIN = 3,
    VM_SLOT_PUSHI = 4,
    VM_SLOT_POP = 5,
    VM_SLOT_DUP = 6,
    VM_SLOT_CONV = 7,
    VM_SLOT_NEG = 17,
    VM_SLOT_NOT = 18,
    VM_SLOT_B = 22,
    VM_SLOT_BT = 23,
    VM_SLOT_BF = 24,
    VM_SLOT_CALL = 25,
    VM_SLOT_PUSHENV = 26,
    VM_SLOT_POPENV = 27,
    VM_SLOT_RET = 28,
    VM_SLOT_EXIT = 29,
    VM_SLOT_POPZ = 30,
    VM_SLOT_BREAK = 31,
};

// Data types of bits 16-19 (first) and 20-23 (second).
enum : int32_t {
    VM_T_DOUBLE = 0,
    VM_T_FLOAT = 1,
    VM_T_INT = 2,
    VM_T_LONG = 3,
    VM_T_BOOL = 4,
    VM_T_VAR = 5,
    VM_T_STRING = 6,
    VM_T_DSTRING = 7,
    VM_T_DELETE = 8,
    VM_T_UNSET = 9,
    VM_T_SHORT = 15,
};

constexpr uint32_t kVMOperandBit = 1u << 30;
constexpr uint32_t kVMOneTypeBit = 1u << 31;

inline uint32_t VM_OpcodeByte(uint32_t word) { return word >> 24; }
inline int32_t VM_SlotOf(uint32_t word) { return static_cast<int32_t>(word >> 24 & 0x1F); }
inline int32_t VM_FirstType(uint32_t word) { return static_cast<int32_t>(word >> 16 & 0xF); }
inline int32_t VM_SecondType(uint32_t word) { return static_cast<int32_t>(word >> 20 & 0xF); }
inline uint32_t VM_TypeByte(uint32_t word) { return word >> 16 & 0xFF; }
inline int32_t VM_Immediate(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }
inline int32_t VM_ModeField(uint32_t word) { return static_cast<int32_t>(word >> 8 & 0xF); }

// Operand bytes after an instruction word, by its first data type.
inline constexpr int32_t kVMOperandSizes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
inline int32_t VM_OperandSize(int32_t type)
{
    return kVMOperandSizes[type & 0xF];
}
// The instruction's whole length in bytes.
inline int32_t VM_InstructionLength(uint32_t word)
{
    return 4 + ((word & kVMOperandBit) ? VM_OperandSize(VM_FirstType(word)) : 0);
}
// The byte offset a branch-form word at offset jumps to.
inline int64_t VM_BranchTarget(uint32_t word, int32_t offset)
{
    const int32_t field = static_cast<int32_t>(word << 9) >> 9;
    return int64_t{offset} + int64_t{field} * 4;
}
inline bool VM_IsBranchSlot(int32_t slot)
{
    return slot == VM_SLOT_B || slot == VM_SLOT_BT || slot == VM_SLOT_BF || slot == VM_SLOT_PUSHENV ||
           slot == VM_SLOT_POPENV;
}
// popenv with the type byte 0xF0 leaves its block without a jump.
constexpr uint32_t kPopEnvLeaveTypeByte = 0xF0;

// 8 for types 0 and 3; 4 for 1, 2, 4, 5, 6; 0 otherwise (7 included).
int32_t VM_DataTypeSize(int32_t type);
const char* VM_TypeSuffix(int32_t type);
const char* VM_OpcodeName(uint32_t opcodeByte);
