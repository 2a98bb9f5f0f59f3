// The code, variable and function chunks. Units the compiled game covers run as
// compiled code; the others run their bytecode in the interpreter. The variable
// chunk sizes and fills the variable registries, and the variable and function
// chains are patched into the bytecode, each step checked against the code area.
#pragma once

#include "GameDataLog.h"

#include <cstdint>

// The counts the variable chunk gave; the compiled code's descriptor may replace
// them when the main loop prepares the variable slots.
struct VariableCountValues {
    int32_t global = 0;
    int32_t instance = 0;
    int32_t local = 0; // the largest local-variable count of a code entry
};
extern VariableCountValues VariableCounts;

// Pre-pass "CODE": marks that the game has a code chunk and keeps each entry's
// bytecode view for the units no compiled code covers.
ChunkStatus Code_Load(const ChunkBody& body);
// Main loop "CODE": checks every entry against the file; in files older than the
// newer code layout, translates each entry's opcodes in place.
ChunkStatus ReadCodeChunk(const ChunkBody& body);
// The older opcodes of length bytes of bytecode, translated in place.
void RemapOldOpcodes(uint8_t* bytecode, uint32_t length);

// Pre-pass "VARI": the counts, the registries, every name with its variable id
// patched along its chain. Failed (and nothing read) for a newer body shorter
// than its minimum; Fatal after the "Unable to find variable" message.
ChunkStatus VARI_Load(const ChunkBody& body);
// Main loop "VARI": the chunk was read by the pre-pass, whose verdict stands:
// damage it met is reported now and fails the load, as does a missing name.
ChunkStatus VARI_Recheck(const ChunkBody& body);
// Before another pre-pass: no verdict, counts 0.
void VARI_Reset();

// Main loop "FUNC": every name's callable id patched along its chain, then (newer
// layout) the local-variable names of each code entry into the registries.
// Fatal after the "Unable to find function" message.
ChunkStatus ReadFunctionChunk(const ChunkBody& body);

// Every code, variable and function chunk of the image, checked once per load
// before the first of them writes into the image (records and chains; no two
// chains share an operand). A chunk learns whether the damage is its own; a chunk
// that is sound while another is damaged writes nothing.
enum class CodeCheckVerdict { Sound, DamagedHere, DamagedElsewhere };
CodeCheckVerdict CodeChunks_Check(const ChunkBody& body);
const char* CodeChunks_CheckFault();
void CodeChunks_ResetCheck();
