// The resource group's registration in its fixed order, and the helpers its
// families share.
#include "ResourceBuiltins.h"

#include "CodeFunction.h"
#include "GameData.h"
#include "GameDataLog.h"
#include "GameOptions.h"
#include "ArgGetters.h"
#include "MemoryManager.h"
#include "RefArray.h"
#include "ResourceBuiltinServices.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "TPageEntry.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Registers the script-callable resource functions family by family and gives the families common
// tools for writing results, checking save names and reaching textures. Families pass their tables
// to RegisterResourceRows, which leaves out rows meant for the other game format. PNG writing,
// texture residency and batch flushing go through this table of function pointers; a pointer may
// be null, so the helpers here test the one they need before calling it. The table is
// constant-initialised, so it is ready before any run-time initialiser runs.
constinit ResourceBuiltinHooks ResourceBuiltinServices;

void RegisterResourceBuiltins()
{
    RegisterSpriteBuiltins();
    RegisterBackgroundBuiltins();
    RegisterTextureBuiltins();
    RegisterSoundResourceBuiltins();
    RegisterFontBuiltins();
    RegisterScriptBuiltins();
    RegisterPathBuiltins();
    RegisterTimeLineBuiltins();
    RegisterObjectBuiltins();
    RegisterRoomBuiltins();
    RegisterAssetBuiltins();
}

void RegisterResourceRows(const ResourceBuiltinRow* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const ResourceBuiltinRow& row = rows[i];
        // Format2Game is read at this moment, so it must be settled before registration; a later
        // change neither adds nor removes a row. An Always row matches neither test and is added
        // in both formats.
        if ((row.format == RowFormat::Format2Only && !Format2Game) ||
            (row.format == RowFormat::Format1Only && Format2Game))
            continue;
        Code_Function_Add(row.name, row.function, row.argumentCount);
    }
}

void ReturnNumber(ScriptValue* result, double value)
{
    // The old payload is freed while kind still describes it; once SetReal has run, nothing here
    // could find it again.
    if (IsReleasingKind(result->kind))
        FreeValuePayload(result);
    SetReal(result, value);
}

void ReturnTruth(ScriptValue* result, bool value)
{
    ReturnNumber(result, value ? 1.0 : 0.0);
}

void ReturnText(ScriptValue* result, const char* text)
{
    AssignCString(result, text);
}

void ReturnNumberArray(ScriptValue* result, const int32_t* values, int32_t count)
{
    if (IsReleasingKind(result->kind))
        FreeValuePayload(result);
    result->kind = VALUE_ARRAY;
    result->flags = 0;
    RefArray* array = result->arr = CreateRefArray(result);
    array->rows = static_cast<ArrayRow*>(MEM_ALLOC_CLEAR(sizeof(ArrayRow)));
    array->rowCount = 1;
    // A negative count gives an empty array: -3 becomes length 0 and the fill loop does not run.
    const int32_t length = count > 0 ? count : 0;
    array->rows[0].elements = GrowValueBlock(nullptr, 0, length);
    array->rows[0].length = length;
    for (int32_t i = 0; i < length; ++i)
        SetReal(&array->rows[0].elements[i], values[i]);
}

bool ArgAsPositiveFlag(const ScriptValue* arguments, int32_t i)
{
    // Zero and negative numbers are false, so -1 does not count as set.
    return ArgAsInt32(arguments, i) > 0;
}

void ReportResourceError(const char* text)
{
    ShowRuntimeError(text, false);
}

void ResourceDebugLine(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 1023 characters plus the terminator.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The finished line goes in as an argument, not as the format, so a percent sign in a file
    // name is printed as it stands.
    GameData_DebugLog()->Output("%s", line);
}

bool Resource_SaveNameAllowed(const char* name)
{
    // This comes before the option test, so a null or empty name is refused even when file names
    // are unrestricted.
    if (!name || !*name)
        return false;
    if (GameOptions_Flag(OptionFlag::UnrestrictedFileNames))
        return true;
    // Both separators count: games build paths with backslashes.
    if (name[0] == '/' || name[0] == '\\' || (name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z')))
        return false;
    // Only a part of exactly two dots is refused: "a/../b" fails at its second part, while "a..b"
    // and "..." pass.
    for (const char* part = name; *part;) {
        const size_t length = std::strcspn(part, "/\\");
        if (length == 2 && part[0] == '.' && part[1] == '.')
            return false;
        part += length;
        // Steps over a separator but not over the terminator, which ends the loop.
        if (*part)
            ++part;
    }
    return true;
}

bool Resource_SavePng(const char* name, const void* pixels, int32_t width, int32_t height)
{
    // Absent pixels or an absent writer fail quietly; only a refused name leaves a debug line.
    if (!pixels || !ResourceBuiltinServices.writePngFile)
        return false;
    if (!Resource_SaveNameAllowed(name)) {
        ResourceDebugLine("Cannot save \"%s\": the name leaves the save area\n", name ? name : "");
        return false;
    }
    return ResourceBuiltinServices.writePngFile(name, pixels, width, height);
}

void ResourceTexture_Prefetch(int32_t textureId)
{
    const ResourceBuiltinHooks& s = ResourceBuiltinServices;
    // The id's sign is tested before a hook sees it. Without textureInUse no texture counts as in
    // use, so nothing is prefetched.
    if (textureId >= 0 && s.textureInUse && s.textureInUse(textureId) && s.texturePrefetch)
        s.texturePrefetch(textureId);
}

void ResourceTexture_Flush(int32_t textureId)
{
    const ResourceBuiltinHooks& s = ResourceBuiltinServices;
    if (textureId >= 0 && s.textureInUse && s.textureInUse(textureId) && s.textureFlush)
        s.textureFlush(textureId);
}

bool ResourceTexture_IsReady(int32_t textureId)
{
    const ResourceBuiltinHooks& s = ResourceBuiltinServices;
    // Also false when either hook is absent, so false does not prove that the texture has yet to
    // load.
    return textureId >= 0 && s.textureInUse && s.textureInUse(textureId) && s.textureResident &&
           s.textureResident(textureId);
}

void ResourceTexture_FlushBatch()
{
    if (ResourceBuiltinServices.flushVertexBatch)
        ResourceBuiltinServices.flushVertexBatch();
}

int32_t ResourceTexture_OfEntry(uint32_t entryOffset)
{
    TPageEntry entry;
    // The residency helpers above pass over -1, so a caller can hand this answer straight to them.
    if (!TPageEntry_Read(GameData_Image(), entryOffset, &entry))
        return -1;
    return entry.page;
}
