// The font_* built-ins: queries, fonts from files and sprites, replacement,
// deletion and the two settings the font-file creation reads.
#include "ArgGetters.h"
#include "CFontKZ.h"
#include "FontRegistry.h"
#include "ResourceBuiltins.h"
#include "RunnerState.h"
#include "ScriptValue.h"
#include "SpriteRegistry.h"

namespace {

// Script calls are turned into font registry calls here, with the outcome written into the
// caller's result slot. Handlers read their arguments by position and do not look at the argument
// count, so they rely on the counts listed in kFontRows. Property queries go through FontArg,
// which yields null when the index has no font, and each query then picks its own fallback.
// Creation, replacement and deletion check that the resource exists before calling the registry,
// because that is where the script error is reported. Resource_RegisterFonts hands over the table
// that ties script names to handlers.
const CFontKZ* FontArg(const ScriptValue* args)
{
    return Font_Data(ArgAsInt32(args, 0));
}

void F_FontExists(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Resource_ReturnTruth(result, Font_Exists(ArgAsInt32(args, 0)));
}

// Serves both font_name and font_get_name; the text is the registry's name for the slot, not the
// name held by the font object.
void F_FontName(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Resource_ReturnText(result, Font_Name(ArgAsInt32(args, 0)));
}

void F_FontGetFontName(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const CFontKZ* font = FontArg(args);
    // Takes the name from the font object itself, so it can differ from what font_get_name
    // answers. Without a font a null text is passed on.
    Resource_ReturnText(result, font ? font->GetName() : nullptr);
}

void F_FontGetSize(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const CFontKZ* font = FontArg(args);
    // A missing font answers 0 rather than raising an error.
    Resource_ReturnNumber(result, font ? font->GetSize() : 0.0);
}

void F_FontGetBold(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const CFontKZ* font = FontArg(args);
    // The null test comes first, so a missing font answers false without being dereferenced.
    Resource_ReturnTruth(result, font && font->GetBold());
}

void F_FontGetItalic(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const CFontKZ* font = FontArg(args);
    Resource_ReturnTruth(result, font && font->GetItalic());
}

void F_FontGetFirst(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const CFontKZ* font = FontArg(args);
    // Without a font the answer is -1, where font_get_size uses 0.
    Resource_ReturnNumber(result, font ? font->GetFirst() : -1);
}

void F_FontGetLast(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const CFontKZ* font = FontArg(args);
    Resource_ReturnNumber(result, font ? font->GetLast() : -1);
}

// Changes a global setting and leaves the result slot untouched; font_add_get_enable_aa reads the
// same global back.
void F_FontAddEnableAA(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    FontAddAntialias = ArgAsBool(args, 0);
}

void F_FontAddGetEnableAA(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    Resource_ReturnTruth(result, FontAddAntialias);
}

void F_FontAdd(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const char* name = ArgAsString(args, 0);
    const float size = ArgAsFloat(args, 1);
    const bool bold = ArgAsBool(args, 2);
    const bool italic = ArgAsBool(args, 3);
    const int32_t first = ArgAsInt32(args, 4);
    const int32_t last = ArgAsInt32(args, 5);
    // The registry appends a font on every call, so this answers a new index and has no -1 case,
    // unlike the sprite variants.
    Resource_ReturnNumber(result, Font_Add(name, size, bold, italic, first, last));
}

void F_FontAddSprite(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t sprite = ArgAsInt32(args, 0);
    // Font_AddSprite would also answer -1 for a missing sprite, but silently; testing here is what
    // produces the script error.
    if (!Sprite_Exists(sprite)) {
        ReportResourceError("Trying to create font from non-existing sprite.");
        Resource_ReturnNumber(result, -1.0);
        return;
    }
    // Argument 1 is the character code of the first frame: with 65, frame 0 draws "A" and frame 1
    // draws "B".
    Resource_ReturnNumber(result, Font_AddSprite(sprite, ArgAsInt32(args, 1), ArgAsBool(args, 2), ArgAsInt32(args, 3)));
}

void F_FontAddSpriteExt(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t sprite = ArgAsInt32(args, 0);
    if (!Sprite_Exists(sprite)) {
        ReportResourceError("Trying to create font from non-existing sprite.");
        Resource_ReturnNumber(result, -1.0);
        return;
    }
    // Here argument 1 is the text of characters itself, in place of a starting code; the other
    // arguments match font_add_sprite.
    const int32_t font = Font_AddSpriteExt(sprite, ArgAsString(args, 1), ArgAsBool(args, 2), ArgAsInt32(args, 3));
    Resource_ReturnNumber(result, font);
}

// An empty slot within the registry is reported and still filled.
bool ReplaceChecks(int32_t font, int32_t sprite)
{
    // There is no return here: only a missing sprite stops the replacement. When both are missing,
    // both errors are reported. An index outside the registry passes this function and is turned
    // down later by the registry's own range test.
    if (!Font_Exists(font))
        ReportResourceError("Trying to replace non-existing font.");
    if (!Sprite_Exists(sprite)) {
        ReportResourceError("Trying to replace font from non-existing sprite.");
        return false;
    }
    return true;
}

void F_FontReplaceSprite(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t font = ArgAsInt32(args, 0);
    const int32_t sprite = ArgAsInt32(args, 1);
    // The error has already been reported by the time this fails, so only the 0 answer is left to
    // give.
    if (!ReplaceChecks(font, sprite)) {
        Resource_ReturnNumber(result, 0.0);
        return;
    }
    // Can still be false after the checks passed, namely when the font index lies outside the
    // registry.
    const bool replaced =
        Font_ReplaceSprite(font, sprite, ArgAsInt32(args, 2), ArgAsBool(args, 3), ArgAsInt32(args, 4));
    Resource_ReturnTruth(result, replaced);
}

void F_FontReplaceSpriteExt(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t font = ArgAsInt32(args, 0);
    const int32_t sprite = ArgAsInt32(args, 1);
    if (!ReplaceChecks(font, sprite)) {
        Resource_ReturnNumber(result, 0.0);
        return;
    }
    // Same flow as font_replace_sprite, except that argument 2 is the text of characters instead
    // of the first character code.
    Resource_ReturnTruth(result,
                Font_ReplaceSpriteExt(font, sprite, ArgAsString(args, 2), ArgAsBool(args, 3), ArgAsInt32(args, 4)));
}

void F_FontDelete(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t index = ArgAsInt32(args, 0);
    // Font_Delete repeats this test but stays silent, so the report has to be made here.
    if (!Font_Exists(index)) {
        ReportResourceError("Trying to delete non-existing font.");
        Resource_ReturnNumber(result, 0.0);
        return;
    }
    Resource_ReturnTruth(result, Font_Delete(index));
}

void F_FontSetDynamicTextureSize(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    // Stored as given and not applied to existing fonts here; the getter below answers the same
    // field.
    Runner.fontTexturePageSize = ArgAsInt32(args, 0);
}

void F_FontGetDynamicTextureSize(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    Resource_ReturnNumber(result, Runner.fontTexturePageSize);
}

// The number in each row is one more than the highest argument position its handler reads:
// font_add has 6 and reads positions 0 to 5. Keep the two in step when a handler gains an
// argument.
constexpr ResourceBuiltinRow kFontRows[] = {
    {"font_name", F_FontName, 1, RowFormat::Always},
    {"font_exists", F_FontExists, 1, RowFormat::Always},
    {"font_get_name", F_FontName, 1, RowFormat::Always},
    {"font_get_fontname", F_FontGetFontName, 1, RowFormat::Always},
    {"font_get_size", F_FontGetSize, 1, RowFormat::Always},
    {"font_get_bold", F_FontGetBold, 1, RowFormat::Always},
    {"font_get_italic", F_FontGetItalic, 1, RowFormat::Always},
    {"font_get_first", F_FontGetFirst, 1, RowFormat::Always},
    {"font_get_last", F_FontGetLast, 1, RowFormat::Always},
    {"font_add_enable_aa", F_FontAddEnableAA, 1, RowFormat::Always},
    {"font_add_get_enable_aa", F_FontAddGetEnableAA, 0, RowFormat::Always},
    {"font_add", F_FontAdd, 6, RowFormat::Always},
    {"font_add_sprite", F_FontAddSprite, 4, RowFormat::Always},
    {"font_add_sprite_ext", F_FontAddSpriteExt, 4, RowFormat::Always},
    {"font_replace_sprite", F_FontReplaceSprite, 5, RowFormat::Always},
    {"font_replace_sprite_ext", F_FontReplaceSpriteExt, 5, RowFormat::Always},
    {"font_delete", F_FontDelete, 1, RowFormat::Always},
    {"font_set_dynamic_texture_size", F_FontSetDynamicTextureSize, 1, RowFormat::Always},
    {"font_get_dynamic_texture_size", F_FontGetDynamicTextureSize, 0, RowFormat::Always},
};

} // namespace

// Ignores its arguments and answers 0. It sits outside the unnamed namespace and has no row in
// kFontRows, so it can be bound from another file.
void Resource_FontSetCacheSize(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    Resource_ReturnNumber(result, 0.0);
}

void Resource_RegisterFonts()
{
    // The table has static storage, so its rows and name texts stay valid for the whole run.
    RegisterResourceRows(kFontRows);
}
