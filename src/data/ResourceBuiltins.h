// The resource built-in group ("Resource.."): sprites, backgrounds, textures,
// legacy sounds, fonts, scripts, paths, time lines, objects, rooms and assets.
// Each family keeps its table of rows in its own file; RegisterResourceBuiltins
// registers the families in the group's fixed order. Also the helpers the
// families share.
#pragma once

#include "BuiltinFunction.h"

#include <cstddef>
#include <cstdint>

struct ScriptValue;

// Which games a row is registered for (read at registration).
enum class RowFormat : uint8_t { Always, Format2Only, Format1Only };

struct ResourceBuiltinRow {
    const char* name;
    BuiltinFunction function;
    int32_t argumentCount; // -1: any number
    RowFormat format;
};

// The whole group, in order (the Resource step of the header pass).
void RegisterResourceBuiltins();

// One family's rows, in order, those of the running game's format only.
void RegisterResourceRows(const ResourceBuiltinRow* rows, size_t count);
template <size_t N>
void RegisterResourceRows(const ResourceBuiltinRow (&rows)[N])
{
    RegisterResourceRows(rows, N);
}

// The families, in the group's order (the object and room families hold the
// format-dependent blocks inside their tables).
void Resource_RegisterSprites();
void Resource_RegisterBackgrounds();
void Resource_RegisterTextures();
void Resource_RegisterLegacySounds();
void Resource_RegisterFonts();
void Resource_RegisterScripts();
void Resource_RegisterPaths();
void Resource_RegisterTimeLines();
void Resource_RegisterObjects();
void Resource_RegisterRooms();
void Resource_RegisterAssets();

// The background name, registered by the layer family as tileset_get_name too.
void Resource_BackgroundName(ScriptValue* result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);

// font_set_cache_size sits among the sprite rows.
void Resource_FontSetCacheSize(ScriptValue* result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);

// Results: numbers, truths as 1 or 0, and copies of texts.
void Resource_ReturnNumber(ScriptValue* result, double value);
void Resource_ReturnTruth(ScriptValue* result, bool value);
void Resource_ReturnText(ScriptValue* result, const char* text);
// A new one-row array of numbers owned by the result.
void Resource_ReturnNumberArray(ScriptValue* result, const int32_t* values, int32_t count);
// A flag passed as a number: true when it is greater than 0 as an integer.
bool Resource_ArgFlag(const ScriptValue* arguments, int32_t i);
// A non-fatal run-time error with this text.
void ReportResourceError(const char* text);
// A line on the debug console (the game data's debug log).
void ResourceDebugLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether a script may save a file of that name: no absolute names and no ".."
// part, unless the game allows unrestricted file names.
bool Resource_SaveNameAllowed(const char* name);
// Writes a PNG into the save area through the writer, when the name is allowed
// and the writer is there; false when nothing was written.
bool Resource_SavePng(const char* name, const void* pixels, int32_t width, int32_t height);

// Texture residency shared by the sprite, background and texture built-ins: a
// texture id that is not in use (or -1) is passed over.
void ResourceTexture_Prefetch(int32_t textureId);
void ResourceTexture_Flush(int32_t textureId);
bool ResourceTexture_IsReady(int32_t textureId);
void ResourceTexture_FlushBatch();
// The texture id of a data-file texture-page entry (its page field), -1 for none.
int32_t ResourceTexture_OfEntry(uint32_t entryOffset);
