// The text and font built-ins: the text state, measures, the twelve draws (their
// text argument is any value, drawn in its text form) and the font's texture.
#include "TextBuiltins.h"

#include "ArgGetters.h"
#include "CFontKZ.h"
#include "DrawArgs.h"
#include "FontRegistry.h"
#include "GraphicBuiltinTable.h"
#include "GameImage.h"
#include "MemoryManager.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "TPageEntryHandles.h"
#include "TextDraw.h"
#include "TextLayout.h"
#include "TextureValues.h"
#include "ValueString.h"

namespace {

// The value's text form, freed with the holder.
class ValueText {
public:
    // text_ starts null, and a conversion that leaves it so makes get() return an empty string.
    // The buffer belongs to this object and goes back through MEM_FREE, and copying is deleted so
    // that it can't be freed twice.
    explicit ValueText(const ScriptValue* value) { ValueToTextBuffer(value, 1024, &text_); }
    ~ValueText() { MEM_FREE(text_); }
    ValueText(const ValueText&) = delete;
    ValueText& operator=(const ValueText&) = delete;
    const char* get() const { return text_ ? text_ : ""; }

private:
    char* text_ = nullptr;
};

using namespace DrawArgs;

int32_t I(const ScriptValue* args, int32_t i)
{
    return ArgAsInt32(args, i);
}

GRAPHIC_BUILTIN(F_DrawSetFont)
{
    Text_SetFont(I(args, 0));
}

GRAPHIC_BUILTIN(F_DrawGetFont)
{
    SetReal(result, Text_GetFont());
}

GRAPHIC_BUILTIN(F_DrawSetHAlign)
{
    Text_SetHAlign(I(args, 0));
}

GRAPHIC_BUILTIN(F_DrawSetVAlign)
{
    Text_SetVAlign(I(args, 0));
}

GRAPHIC_BUILTIN(F_DrawGetHAlign)
{
    SetReal(result, Text_GetHAlign());
}

GRAPHIC_BUILTIN(F_DrawGetVAlign)
{
    SetReal(result, Text_GetVAlign());
}

// The measures fetch their text with ArgAsString, not with ValueText as the draws do, and have no
// buffer of their own to free.
GRAPHIC_BUILTIN(F_StringWidth)
{
    SetReal(result, Text_StringWidth(ArgAsString(args, 0), -1, -1));
}

GRAPHIC_BUILTIN(F_StringHeight)
{
    SetReal(result, Text_StringHeight(ArgAsString(args, 0), -1, -1));
}

GRAPHIC_BUILTIN(F_StringWidthExt)
{
    const char* text = ArgAsString(args, 0);
    SetReal(result, Text_StringWidth(text, I(args, 1), I(args, 2)));
}

GRAPHIC_BUILTIN(F_StringHeightExt)
{
    const char* text = ArgAsString(args, 0);
    SetReal(result, Text_StringHeight(text, I(args, 1), I(args, 2)));
}

// The separation of -1 makes DrawLines use the font's line height. The holder is a named local so
// that its buffer outlives the whole draw; the pointer from get() must not be kept after that.
GRAPHIC_BUILTIN(F_DrawText)
{
    const ValueText text(&args[2]);
    Text_Draw(F(args, 0), F(args, 1), text.get(), -1, -1);
}

// Arguments 3 and 4 are the line separation and the width at which lines are broken. A negative
// separation again stands for the font's line height.
GRAPHIC_BUILTIN(F_DrawTextExt)
{
    const ValueText text(&args[2]);
    Text_Draw(F(args, 0), F(args, 1), text.get(), I(args, 3), I(args, 4));
}

GRAPHIC_BUILTIN(F_DrawTextTransformed)
{
    const ValueText text(&args[2]);
    Text_DrawTransformed(F(args, 0), F(args, 1), text.get(), -1, -1, F(args, 3), F(args, 4), F(args, 5));
}

// The separation and width sit before the scales and the angle, so those move up by two: indices
// 5, 6 and 7 here against 3, 4 and 5 in F_DrawTextTransformed.
GRAPHIC_BUILTIN(F_DrawTextExtTransformed)
{
    const ValueText text(&args[2]);
    Text_DrawTransformed(F(args, 0), F(args, 1), text.get(), I(args, 3), I(args, 4), F(args, 5), F(args, 6),
                         F(args, 7));
}

// The four colours run clockwise from the top left corner: top left, top right, bottom right,
// bottom left. Alpha comes last and is used instead of the current draw alpha.
GRAPHIC_BUILTIN(F_DrawTextColour)
{
    const ValueText text(&args[2]);
    Text_DrawColour(F(args, 0), F(args, 1), text.get(), -1, -1, C(args, 3), C(args, 4), C(args, 5), C(args, 6),
                    F(args, 7));
}

GRAPHIC_BUILTIN(F_DrawTextExtColour)
{
    const ValueText text(&args[2]);
    Text_DrawColour(F(args, 0), F(args, 1), text.get(), I(args, 3), I(args, 4), C(args, 5), C(args, 6), C(args, 7),
                    C(args, 8), F(args, 9));
}

GRAPHIC_BUILTIN(F_DrawTextTransformedColour)
{
    const ValueText text(&args[2]);
    Text_DrawTransformedColour(F(args, 0), F(args, 1), text.get(), -1, -1, F(args, 3), F(args, 4), F(args, 5),
                               C(args, 6), C(args, 7), C(args, 8), C(args, 9), F(args, 10));
}

// The longest argument list: position, text, separation, width, two scales, angle, four colours,
// alpha. Index 12 is the last one read, hence the 13 in its table rows.
GRAPHIC_BUILTIN(F_DrawTextExtTransformedColour)
{
    const ValueText text(&args[2]);
    Text_DrawTransformedColour(F(args, 0), F(args, 1), text.get(), I(args, 3), I(args, 4), F(args, 5), F(args, 6),
                               F(args, 7), C(args, 8), C(args, 9), C(args, 10), C(args, 11), F(args, 12));
}

// The sheet entry's handle when the font has one, else its page.
bool FontTexture(const ScriptValue* args, int64_t* value)
{
    // A font that isn't found gives the error and false, with *value left unset, so callers may
    // read it only after a true return.
    const CFontKZ* font = Font_Data(I(args, 0));
    if (!font) {
        ShowRuntimeError("trying to get texture from non-existing font", false);
        return false;
    }
    *value = font->sheetEntry != 0 ? TPageEntryHandle_ForFile(font->sheetEntry) : font->texturePage;
    return true;
}

GRAPHIC_BUILTIN(F_FontGetTexture)
{
    int64_t value;
    // On failure the result isn't written here and keeps what it held on entry.
    if (FontTexture(args, &value))
        TextureValue_Return(result, value);
}

GRAPHIC_BUILTIN(F_FontGetUVs)
{
    int64_t value;
    if (FontTexture(args, &value))
        TextureValue_ReturnUVs(result, value, 4);
}

// Each row gives the script name, its handler and the argument count. The handlers index args
// without a check, so the count must cover the highest index read: F_DrawTextExt reads args[4] and
// needs 5. The colour and color spellings share one handler.
constexpr GraphicRow kTextRows[] = {
    {"draw_set_font", F_DrawSetFont, 1},
    {"draw_get_font", F_DrawGetFont, 0},
    {"draw_set_halign", F_DrawSetHAlign, 1},
    {"draw_set_valign", F_DrawSetVAlign, 1},
    {"draw_get_halign", F_DrawGetHAlign, 0},
    {"draw_get_valign", F_DrawGetVAlign, 0},
    {"string_width", F_StringWidth, 1},
    {"string_height", F_StringHeight, 1},
    {"string_width_ext", F_StringWidthExt, 3},
    {"string_height_ext", F_StringHeightExt, 3},
    {"draw_text", F_DrawText, 3},
    {"draw_text_ext", F_DrawTextExt, 5},
    {"draw_text_transformed", F_DrawTextTransformed, 6},
    {"draw_text_ext_transformed", F_DrawTextExtTransformed, 8},
    {"draw_text_colour", F_DrawTextColour, 8},
    {"draw_text_color", F_DrawTextColour, 8},
    {"draw_text_ext_colour", F_DrawTextExtColour, 10},
    {"draw_text_ext_color", F_DrawTextExtColour, 10},
    {"draw_text_transformed_colour", F_DrawTextTransformedColour, 11},
    {"draw_text_transformed_color", F_DrawTextTransformedColour, 11},
    {"draw_text_ext_transformed_colour", F_DrawTextExtTransformedColour, 13},
    {"draw_text_ext_transformed_color", F_DrawTextExtTransformedColour, 13},
    {"font_get_texture", F_FontGetTexture, 1},
    {"font_get_uvs", F_FontGetUVs, 2},
};

} // namespace

void Graphic_RegisterText()
{
    Graphic_RegisterRows(kTextRows);
}

// Goes to the same setter as draw_set_font, so both routes change one shared state; only the
// conversion from a script value is skipped.
void TextSetFont_Direct(int32_t font)
{
    Text_SetFont(font);
}

void TextSetHAlign_Direct(int32_t align)
{
    Text_SetHAlign(align);
}

void TextSetVAlign_Direct(int32_t align)
{
    Text_SetVAlign(align);
}
