// The two-operand arithmetic and bitwise instructions and the comparison.
#pragma once

#include "VMRun.h"

enum class VMArithOp { Mul, Div, Rem, Mod, Add, Sub, And, Or, Xor, Shl, Shr };

// Whether the word runs the script-object form (else the typed one).
bool VM_ArithScriptForm(VMArithOp op, int32_t mode);
// The typed form, selected by the data types written into the word.
uint8_t* VM_TypedArith(VMArithOp op, uint32_t word, uint8_t* sp, VMRegisters* frame);
// The script-object form, by the script conversion rules.
uint8_t* VM_ScriptArith(VMArithOp op, uint32_t word, uint8_t* sp, VMRegisters* frame);
