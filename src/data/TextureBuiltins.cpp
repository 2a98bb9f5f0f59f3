// The texture_* and texturegroup_* built-ins (second-format games) and the
// texture debug reports.
#include "TextureBuiltins.h"

#include "ArgGetters.h"
#include "GameDataLog.h"
#include "ResourceBuiltinServices.h"
#include "ResourceBuiltins.h"
#include "RuntimeError.h"
#include "ScriptValue.h"

#include <cstdio>

// Lets scripts prefetch, flush and query texture pages, singly or by group, list what a group
// holds, and switch on debug reports. A string in the first argument is taken as a group name and
// looked up through FindGroup; another value is taken as one page number. ForPages and
// GroupListArray do the shared work, and the F_ functions pass them a handler or a list choice.
// This level is written by texture_debug_messages and read by Report, which the renderer reaches
// through the two functions near the end.
constinit int32_t TextureDebugLevel = 0;

namespace {

const TextureGroupLists* FindGroup(const char* name)
{
    // The lookup hook may be unset, and then each name counts as unknown, just as a null name
    // does.
    return ResourceBuiltinServices.findTextureGroup && name ? ResourceBuiltinServices.findTextureGroup(name) : nullptr;
}

bool IsGroupName(const ScriptValue* args)
{
    // Tells the two call forms apart by the kind of the value, so a number held in a string is
    // treated as a group name.
    return ValueKindOf(&args[0]) == VALUE_STRING;
}

// Prefetch or flush a page, or every page of a group; -1 in every case.
void ForPages(ScriptValue* result, ScriptValue* args, const char* builtin, void (*handle)(int32_t))
{
    // The result is set before any work, so the early returns below need not set it again.
    Resource_ReturnNumber(result, -1.0);
    if (!IsGroupName(args)) {
        handle(ArgAsInt32(args, 0));
        return;
    }
    const char* name = ArgAsString(args, 0);
    const TextureGroupLists* group = FindGroup(name);
    if (!group) {
        // The name may be null here, and %s must not be given a null pointer, hence the empty
        // string.
        ResourceDebugLine("%s(): Texture group %s not found\n", builtin, name ? name : "");
        return;
    }
    // The group's pages are handled in list order; a group without pages does nothing.
    for (int32_t i = 0; i < group->pageCount; ++i)
        handle(group->pages[i]);
}

void F_TexturePrefetch(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ForPages(result, args, "texture_prefetch", ResourceTexture_Prefetch);
}

void F_TextureFlush(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ForPages(result, args, "texture_flush", ResourceTexture_Flush);
}

// A single page answers for itself. A group is ready when each of its pages is, and an unknown
// group writes a debug line and answers 0.
void F_TextureIsReady(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    if (!IsGroupName(args)) {
        Resource_ReturnTruth(result, ResourceTexture_IsReady(ArgAsInt32(args, 0)));
        return;
    }
    const char* name = ArgAsString(args, 0);
    const TextureGroupLists* group = FindGroup(name);
    if (!group) {
        ResourceDebugLine("texture_is_ready(): Texture group %s not found\n", name ? name : "");
        Resource_ReturnNumber(result, 0.0);
        return;
    }
    bool ready = true;
    // The loop stops at the first page that is not ready. A group with no pages never enters it
    // and so counts as ready.
    for (int32_t i = 0; i < group->pageCount && ready; ++i)
        ready = ResourceTexture_IsReady(group->pages[i]);
    Resource_ReturnTruth(result, ready);
}

void F_TextureDebugMessages(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    TextureDebugLevel = ArgAsInt32(args, 0);
    Resource_ReturnNumber(result, -1.0);
}

enum class GroupList { Textures, Sprites, Fonts, TileSets };

// Answers one of the group's number lists as an array. A wrong argument count shows an error and
// answers -1 instead, before args is touched.
void GroupListArray(ScriptValue* result, int32_t argc, ScriptValue* args, GroupList which, const char* builtin)
{
    if (argc != 1) {
        char text[128];
        std::snprintf(text, sizeof text, "%s() - needs the name of the texture group", builtin);
        ShowErrorMessage(text, false);
        Resource_ReturnNumber(result, -1.0);
        return;
    }
    const TextureGroupLists* group = FindGroup(ArgAsString(args, 0));
    // These defaults stand when the group is unknown, so the script gets an array of no elements
    // rather than -1.
    const int32_t* values = nullptr;
    int32_t count = 0;
    if (group) {
        switch (which) {
        case GroupList::Textures:
            values = group->pages, count = group->pageCount;
            break;
        case GroupList::Sprites:
            values = group->sprites, count = group->spriteCount;
            break;
        case GroupList::Fonts:
            values = group->fonts, count = group->fontCount;
            break;
        case GroupList::TileSets:
            values = group->tileSets, count = group->tileSetCount;
            break;
        }
    }
    // A null list forces the count to 0, whatever count the group states, so nothing is read
    // through the null pointer.
    Resource_ReturnNumberArray(result, values, values ? count : 0);
}

void F_TextureGroupGetTextures(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    GroupListArray(result, argc, args, GroupList::Textures, "texturegroup_get_textures");
}

void F_TextureGroupGetSprites(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    GroupListArray(result, argc, args, GroupList::Sprites, "texturegroup_get_sprites");
}

void F_TextureGroupGetFonts(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    GroupListArray(result, argc, args, GroupList::Fonts, "texturegroup_get_fonts");
}

void F_TextureGroupGetTileSets(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    GroupListArray(result, argc, args, GroupList::TileSets, "texturegroup_get_tilesets");
}

void Report(const char* what, int32_t textureId, int32_t width, int32_t height)
{
    // Id -1 marks a page without a texture. Only level 0 turns the reports off, so a negative
    // level still reports pages that belong to a group.
    if (TextureDebugLevel == 0 || textureId == -1)
        return;
    const TextureGroupLists* group = ResourceBuiltinServices.findTextureGroupByTexture
                                         ? ResourceBuiltinServices.findTextureGroupByTexture(textureId)
                                         : nullptr;
    // At level 1 a page outside all groups falls through both branches and writes nothing; at
    // level 2 it is reported with no group. Without the group hook each page counts as ungrouped.
    if (group) {
        GameData_ReleaseLog()->Output("Texture %s - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n", what,
                                      group->name ? group->name : "", textureId, width, height);
    } else if (TextureDebugLevel > 1) {
        GameData_ReleaseLog()->Output("Texture %s - Group: None, Texture ID: %d, Width: %d, Height %d\n", what,
                                      textureId, width, height);
    }
}

// The names scripts call, each paired with its handler. All the rows are limited to second-format
// games, so a new built-in for both formats needs another row format.
constexpr ResourceBuiltinRow kTextureRows[] = {
    {"texture_is_ready", F_TextureIsReady, 1, RowFormat::Format2Only},
    {"texture_prefetch", F_TexturePrefetch, 1, RowFormat::Format2Only},
    {"texture_flush", F_TextureFlush, 1, RowFormat::Format2Only},
    {"texturegroup_get_textures", F_TextureGroupGetTextures, 1, RowFormat::Format2Only},
    {"texturegroup_get_sprites", F_TextureGroupGetSprites, 1, RowFormat::Format2Only},
    {"texturegroup_get_fonts", F_TextureGroupGetFonts, 1, RowFormat::Format2Only},
    {"texturegroup_get_tilesets", F_TextureGroupGetTileSets, 1, RowFormat::Format2Only},
    {"texture_debug_messages", F_TextureDebugMessages, 1, RowFormat::Format2Only},
};

} // namespace

void Texture_ReportFlushed(int32_t textureId, int32_t width, int32_t height)
{
    Report("flushed", textureId, width, height);
}

void Texture_ReportUnpacked(int32_t textureId, int32_t width, int32_t height)
{
    Report("unpacked", textureId, width, height);
}

void Resource_RegisterTextures()
{
    RegisterResourceRows(kTextureRows);
}
