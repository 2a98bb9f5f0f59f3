// The built-in families of the library and their groups. Each family keeps one
// table of rows (name, implementation, argument count) at the bottom of its file.
#pragma once

#include "BuiltinFunction.h"
#include "CodeFunction.h"

#include <cstddef>
#include <cstdint>

struct BuiltinTableRow {
    const char* name;
    BuiltinFunction function;
    int32_t argumentCount;
};

template <size_t N>
void RegisterBuiltinTable(const BuiltinTableRow (&rows)[N])
{
    for (const BuiltinTableRow& row : rows)
        Code_Function_Add(row.name, row.function, row.argumentCount);
}

// The maths group, family by family in its fixed order.
void RegisterNumberBuiltins();
void RegisterRandomBuiltins();
void RegisterTypeBuiltins();
void RegisterStringBuiltins();
void RegisterArrayBuiltins();
void RegisterMathBuiltins();

// The file group, family by family.
void RegisterFileStreamBuiltins();
void RegisterFileAreaBuiltins();
void RegisterIniBuiltins();
void RegisterDataFileBuiltins();
void RegisterFileBuiltins();
// The group's family that lives in the network folder (it fills this at start-up):
// the HTTP requests, between the INI and the data-file families.
struct FileFamilyHooks {
    void (*http)() = nullptr;
};
extern FileFamilyHooks FileFamilies;
// Shutdown: every binary, text and legacy file still open is written back and closed.
void File_CloseAll();
// Shutdown: the script INI is closed (written back when it changed).
void Ini_CloseScriptIni();
// Ends the file search and frees its names.
void FileBuiltins_EndSearch();

// The buffer group.
void RegisterBufferBuiltins();
// Shutdown: pending asynchronous entries and every buffer.
void Buffers_Shutdown();
