// Every routine of the handler table, with the contract of VMHandler.
#pragma once

#include "VMRun.h"

#include <cstdint>

// The test build counts the instance tests that read an object base's kind (a line
// of its own in an instance), so tests can tell which runs still read it.
#ifdef ENGINE_ASAN
inline int64_t VMInstanceKindReads = 0;
#define VM_KIND_READ() (++VMInstanceKindReads)
#else
#define VM_KIND_READ() ((void)0)
#endif

#define VM_HANDLER(name) uint8_t* name(uint32_t word, uint8_t* sp, const uint8_t* operand, VMRegisters* frame)

// Constants, stack and branches.
VM_HANDLER(DoPush);
VM_HANDLER(DoPushI);
VM_HANDLER(DoPopNull);
VM_HANDLER(DoDup);
VM_HANDLER(DoConvIntToVar);
VM_HANDLER(DoB);
VM_HANDLER(DoBt);
VM_HANDLER(DoBf);
// Calls and returns.
VM_HANDLER(DoCall);
VM_HANDLER(DoCallBuiltin);
VM_HANDLER(DoCallScript);
VM_HANDLER(DoRet);
VM_HANDLER(DoExit);
// Unary and conversions.
VM_HANDLER(DoNeg);
VM_HANDLER(DoNot);
VM_HANDLER(DoConv);
// Arithmetic, bitwise and comparison.
VM_HANDLER(DoMul);
VM_HANDLER(DoDiv);
VM_HANDLER(DoRem);
VM_HANDLER(DoMod);
VM_HANDLER(DoAdd);
VM_HANDLER(DoSub);
VM_HANDLER(DoAnd);
VM_HANDLER(DoOr);
VM_HANDLER(DoXor);
VM_HANDLER(DoShl);
VM_HANDLER(DoShr);
VM_HANDLER(DoSet);
// Variables and with-blocks.
VM_HANDLER(DoPushLocal);
VM_HANDLER(DoPushGlobal);
VM_HANDLER(DoPushBuiltin);
VM_HANDLER(DoPop);
VM_HANDLER(DoPopLocal);
VM_HANDLER(DoPushEnv);
VM_HANDLER(DoPopEnv);

// Frees the with-block arrays of records that lie below at on the frame's stack
// (a level that ends), or all of the frame's with a null at (a run that ends).
void VM_FreeWithArraysBelow(VMRegisters* frame, const uint8_t* at);
// push of type .v: a variable read by target.
uint8_t* VM_PushVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMRegisters* frame);

// The work of the break instruction; rewind: the instruction at the break's own
// offset runs (the one an armed breakpoint or a step stands in for); a raw break runs none.
uint8_t* DoBreak(int32_t subOperation, uint32_t word, uint8_t* sp, const uint8_t* operand, VMRegisters* frame,
                 bool rewind);
// The pre-decoder's fast forms: each answers as the general routine of its slot does
// and hands every case it does not cover to that routine.
// push.d with an operand.
VM_HANDLER(DoPushDouble);
// push.v and pop.v.v of a self variable named in the word, without an index.
VM_HANDLER(DoPushSelfVariable);
VM_HANDLER(DoPopSelfVariable);
// The same for x, y and an instance variable (slot id), chosen by the reference's id.
VM_HANDLER(DoPushSelfX);
VM_HANDLER(DoPushSelfY);
VM_HANDLER(DoPopSelfX);
VM_HANDLER(DoPopSelfY);
VM_HANDLER(DoPushSelfSlot);
VM_HANDLER(DoPopSelfSlot);
// push.v of a self array's element, the index on the stack.
VM_HANDLER(DoPushSelfElement);
// push.l, and pop.v.v of a local named in the word, for numbers.
VM_HANDLER(DoPushLocalNumber);
VM_HANDLER(DoPopLocalNumber);
// pop.v.d of a local named in the word.
VM_HANDLER(DoPopLocalDouble);
// push.v and pop.v.v of a global named in the word, for numbers.
VM_HANDLER(DoPushGlobalNumber);
VM_HANDLER(DoPopGlobalNumber);
// pop.v.v of a number into a self array's element, the index on the stack.
VM_HANDLER(DoPopSelfElement);
// push.v of the argumentN variable whose built-in id is named (target -6); null for
// an id that is no argumentN.
VMHandler VM_ArgumentReadForm(int32_t id);
// conv.v.i and conv.v.b of numbers and bools, conv.d.v, in the typed mode.
VM_HANDLER(DoConvNumberToInt);
VM_HANDLER(DoConvNumberToBool);
VM_HANDLER(DoConvDoubleToVar);
// add, sub, mul and div of doubles and variables, in their typed modes.
VM_HANDLER(DoAddNumbers);
VM_HANDLER(DoSubNumbers);
VM_HANDLER(DoMulNumbers);
VM_HANDLER(DoDivNumbers);
// mod of doubles and variables in its typed mode; add.v.v also joins two strings.
VM_HANDLER(DoModNumbers);
// set kinds 1 to 6 of doubles and variables: the routine for the kind and operand
// types of word; null for other words.
VMHandler VM_SetNumbersForm(uint32_t word);
// and, or and xor of two booleans in the typed mode.
VM_HANDLER(DoAndBools);
VM_HANDLER(DoOrBools);
VM_HANDLER(DoXorBools);

// Forms standing at a push.i of a small integer, the pieces after it keeping their
// own routines (a branch may land on them), picked by VM_ConstantForm (VMCompare.cpp):
// - push.i k; conv.i.v: the number k in one dispatch;
// - push.i k; conv.i.v; set.v.v (kinds 1 to 6): the number below compared with k.
// A value below that is no number runs the push alone, the pieces following one by
// one; a breakpoint armed on a later piece puts the push's own routine in the list.
VMHandler VM_ConstantForm(const uint8_t* code, int32_t size, int32_t at, uint32_t (*decode)(const uint8_t*));
// Whether a routine is one of the constant forms (tests).
bool VM_IsConstantForm(VMHandler handler);
// How many instructions a constant form stands for.
int32_t VM_ConstantFormPieces(VMHandler handler);

// Fused forms, each standing at the first instruction of its run of four; the three
// after keep their own routines (a branch may land on them). Each does the whole
// run only when every piece is a number case of its own fast form, leaving the frame
// as the last instruction would; anything else runs the first instruction alone, the
// general way. A breakpoint armed inside puts the first piece's own routine in the
// list instead (the pre-decoder follows the breakpoint table). They are picked by
// VM_FusedForm (VMVariables.cpp):
// - push.v self A; push.v self B; add.v.v; pop.v.v self C (A, B, C: x, y or an
//   instance variable);
// - push.v self A (or push.l of a local); push.d k; set.d.v (kinds 1 to 6); bt or bf;
// - push.l A; push.d k; add.d.v; pop.v.v local B.
// The fused form that starts at the instruction at code + at (words as decode
// gives them), or null.
VMHandler VM_FusedForm(const uint8_t* code, int32_t size, int32_t at, uint32_t (*decode)(const uint8_t*));
// Whether a routine is one of the fused forms (tests).
bool VM_IsFusedForm(VMHandler handler);

// Leaves the current script level without a result (the stack goes back to the
// caller's, the arguments are released).
uint8_t* VM_PopFrame(uint32_t ignored, VMRegisters* frame);
// Enters a nested level of script (a CScript) with count arguments at sp.
uint8_t* VM_CallScript(class CScript* script, int32_t count, uint8_t* sp, VMRegisters* frame, QZObjectBase* locals,
                       ScriptValue* argumentsObject);
// Breakpoints beyond the core's three operations.
void VM_RemoveBreakpoint(uint32_t* address);
void VM_RestoreBreakpoints();
// The process-wide count of branches executed; every kVMBranchesPerPump-th one
// pumps the messages, and answers false when the program is to end (the run is
// then stopped).
extern uint64_t VMBranchCount;
constexpr uint64_t kVMBranchesPerPump = 4096;
bool VM_BranchPump(VMRegisters* frame);
// Ends a run where it stands, as a stop does (its levels unwound by its end).
void VM_StopRun(VMRegisters* frame);
