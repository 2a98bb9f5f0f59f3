// Source positions of bytecode: the line table's entry for a code offset, and the
// line number (after "#line " directives) and text of that entry's position.
#pragma once

#include <cstdint>

class VMBuffer;

// An entry is {code offset, source position in code points}.
struct VMLineEntry {
    int32_t codeOffset;
    int32_t position;
};

// The last entry at or before offset; null without a table of at least one entry,
// or when the first entry lies beyond offset.
const VMLineEntry* VM_FindLineEntry(const VMBuffer* table, int32_t offset);
// The entry's line; -1 for a null entry. With fileName, a directive's file name
// becomes a new memory-manager text there.
int32_t VM_SourceLineNumber(const VMLineEntry* entry, const char* source, char** fileName);
// The entry's line (at most 255 bytes, whole characters), in a buffer shared by
// every call; "<unknown source line>" for a null entry.
const char* VM_SourceLineText(const VMLineEntry* entry, const char* source);
