// The pre-decoded handler list of a code buffer and the listing of its code.
#pragma once

#include "TextBuffer.h"
#include "VMOpcodes.h"
#include "VMRun.h"

class VMBuffer;
class tagIConsole;

// Builds the handler list and the index map on first use. Bytecode comes from the
// data file: a buffer whose instructions or operands pass its end, whose branches
// land between instructions, or whose paths would read a stack slot as another
// type (from offset 0 and from the unit's start), is reported once (naming the
// unit) and refused.
bool VMBuffer_BuildHandlerList(VMBuffer* buffer, const char* codeName, int32_t startOffset = 0);
// The instruction word at a code address (an armed breakpoint's saved word).
uint32_t VM_CodeWord(const uint8_t* at);
// The breakpoint table changed the word at address: every decoded list holding it
// takes the break's routine there, or its own again, and the forms around follow.
void VM_FollowBreakWord(const uint32_t* address);
// Whether an instruction starts at that offset.
bool VMBuffer_IsInstructionStart(VMBuffer* buffer, int32_t offset);

// Whether the instruction's routine may leave a script exception pending: the
// throw points of the load-time stack check, read from the table the run loops
// take their routines from.
bool VM_MayThrow(uint32_t word);
// The routine of an operation slot (the stepping loop's table).
VMHandler VM_SlotHandler(int32_t slot);

// Formats into a 4096-byte local buffer and appends it to text.
void VM_ListingAppend(TextBuffer* text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One line per instruction of the whole buffer.
void VM_DisassembleCode(const char* codeName, VMBuffer* buffer, tagIConsole* console);
