/*
 * Turns script arguments into texture pages or entry handles and answers the script's texture
 * queries and settings from them. A query reads its argument as a 64-bit number, narrows it to a
 * page index only after a range and existence check, and falls back to a neutral answer when that
 * fails. UV requests take the other path, through the entry handle registry and the page size
 * hook, and come back as a new script array. Interpolation, repeat and preload calls go on to the
 * GPU state and texture functions. The functions are reached through one table of rows, which has
 * to be registered first.
 */
#include "TextureValues.h"

#include "ArgGetters.h"
#include "DrawBatch.h"
#include "GPUStateCache.h"
#include "GraphicBuiltinTable.h"
#include "PNGImage.h"
#include "RuntimeError.h"
#include "TexturePage.h"
#include "MemoryManager.h"
#include "RefArray.h"
#include "ScriptValue.h"
#include "TPageEntryHandles.h"

// Whatever payload the result still holds is released before the number overwrites it; afterwards
// the old kind would be lost.
void TextureValue_Return(ScriptValue* result, int64_t value)
{
    if (IsReleasingKind(result->kind))
        FreeValuePayload(result);
    result->v64 = value;
    result->flags = 0;
    result->kind = VALUE_PTR;
}

int64_t TextureValue_Arg(const ScriptValue* args, int32_t i)
{
    return static_cast<int64_t>(ArgAsNumberOrPointer(args, i));
}

// Builds a single-row array. A count of zero or less gives a row of length 0, and values must hold
// at least n numbers.
void ReturnNumberArray(ScriptValue* result, int32_t n, const double* values)
{
    if (IsReleasingKind(result->kind))
        FreeValuePayload(result);
    result->kind = VALUE_ARRAY;
    result->flags = 0;
    RefArray* array = result->arr = CreateRefArray(result);
    array->rows = static_cast<ArrayRow*>(MEM_ALLOC_CLEAR(sizeof(ArrayRow)));
    array->rowCount = 1;
    const int32_t length = n > 0 ? n : 0;
    array->rows[0].elements = GrowValueBlock(nullptr, 0, length);
    array->rows[0].length = length;
    for (int32_t i = 0; i < length; ++i)
        SetReal(&array->rows[0].elements[i], values[i]);
}

// count must not exceed 8, the size of the local table. The defaults stay in place unless all the
// checks pass, including a page size above zero, which keeps the divisions valid.
void TextureValue_ReturnUVs(ScriptValue* result, int64_t value, int32_t count)
{
    double uvs[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    TPageEntry e;
    float w = 0, h = 0;
    if (value >= kTPageEntryHandleBase && value <= INT32_MAX && TPageEntryHandle_Get(static_cast<int32_t>(value), &e) &&
        DrawBatch.pageSize && DrawBatch.pageSize(e.page, &w, &h) && w > 0 && h > 0) {
        // On a page 256 wide, x 64 with targetWidth 32 gives 0.25 and 0.375 for the left and right
        // edges.
        uvs[0] = e.x / w;
        uvs[1] = e.y / h;
        uvs[2] = (e.x + e.targetWidth) / w;
        uvs[3] = (e.y + e.targetHeight) / h;
        uvs[4] = e.xOffset;
        uvs[5] = e.yOffset;
        // A width of 24 in a frameWidth of 32 gives 0.75. A zero frame side gives 1.0 instead of a
        // division by zero.
        uvs[6] = e.frameWidth != 0 ? static_cast<double>(e.width) / e.frameWidth : 1.0;
        uvs[7] = e.frameHeight != 0 ? static_cast<double>(e.height) / e.frameHeight : 1.0;
    }
    ReturnNumberArray(result, count, uvs);
}

namespace {

// A texture value that names an existing page, else -1.
int32_t PageOf(int64_t value)
{
    // The range test comes before the cast, so a large 64-bit value can't wrap round to a valid
    // page index.
    return value >= 0 && value <= INT32_MAX && GR_Texture_Exists(static_cast<int32_t>(value))
               ? static_cast<int32_t>(value)
               : -1;
}

GRAPHIC_BUILTIN(F_TextureExists)
{
    SetReal(result, PageOf(TextureValue_Arg(args, 0)) >= 0 ? 1.0 : 0.0);
}

// The share of its texture the page uses: 1.0 for anything that is not a page.
GRAPHIC_BUILTIN(F_TextureGetWidth)
{
    const int32_t page = PageOf(TextureValue_Arg(args, 0));
    const TexturePage* p = page >= 0 ? GR_Texture_Get(page) : nullptr;
    // A width of 200 with a texelWidth of 1/256 gives 0.78125.
    SetReal(result, p ? static_cast<double>(p->width) * p->texelWidth : 1.0);
}

GRAPHIC_BUILTIN(F_TextureGetHeight)
{
    const int32_t page = PageOf(TextureValue_Arg(args, 0));
    const TexturePage* p = page >= 0 ? GR_Texture_Get(page) : nullptr;
    SetReal(result, p ? static_cast<double>(p->height) * p->texelHeight : 1.0);
}

GRAPHIC_BUILTIN(F_TextureGetUVs)
{
    TextureValue_ReturnUVs(result, TextureValue_Arg(args, 0), 8);
}

GRAPHIC_BUILTIN(F_TextureSetInterpolation)
{
    GR_SetTextureInterpolation(ArgAsBool(args, 0));
}

GRAPHIC_BUILTIN(F_TextureSetInterpolationExt)
{
    GR_SetTextureInterpolationStage(ArgAsInt32(args, 0), ArgAsBool(args, 1));
}

GRAPHIC_BUILTIN(F_TextureSetRepeat)
{
    GR_SetTextureRepeat(ArgAsBool(args, 0));
}

GRAPHIC_BUILTIN(F_TextureSetRepeatExt)
{
    GR_SetTextureRepeatStage(ArgAsInt32(args, 0), ArgAsBool(args, 1));
}

GRAPHIC_BUILTIN(F_TextureSetBlending)
{
    DrawBatch_Flush();
}

GRAPHIC_BUILTIN(F_TexturePreload)
{
    const int32_t page = PageOf(TextureValue_Arg(args, 0));
    // A value that names no page is passed over without an error.
    if (page >= 0)
        GR_Texture_Preload(page);
}

// Priorities are not kept: the page is only checked.
GRAPHIC_BUILTIN(F_TextureSetPriority)
{
    (void)PageOf(TextureValue_Arg(args, 0));
}

GRAPHIC_BUILTIN(F_TextureGlobalScale)
{
    const int32_t scale = ArgAsInt32(args, 0);
    // A power of two shares no bits with the number below it: 8 & 7 is 0, while 6 & 5 is 4. Zero
    // would pass that test, so values below 1 are caught first.
    if (scale < 1 || (scale & (scale - 1)) != 0)
        RaiseRuntimeError("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
    TextureGlobalScale = scale;
}

// Each row ends with the number of arguments the script function takes.
constexpr GraphicRow kTextureRows[] = {
    {"texture_exists", F_TextureExists, 1},
    {"texture_get_width", F_TextureGetWidth, 1},
    {"texture_get_height", F_TextureGetHeight, 1},
    {"texture_get_uvs", F_TextureGetUVs, 1},
    {"texture_set_interpolation", F_TextureSetInterpolation, 1},
    {"texture_set_interpolation_ext", F_TextureSetInterpolationExt, 2},
    {"texture_set_repeat", F_TextureSetRepeat, 1},
    {"texture_set_repeat_ext", F_TextureSetRepeatExt, 2},
    {"texture_set_blending", F_TextureSetBlending, 1},
    {"texture_preload", F_TexturePreload, 1},
    {"texture_set_priority", F_TextureSetPriority, 2},
    {"texture_global_scale", F_TextureGlobalScale, 1},
};

} // namespace

void Graphic_RegisterTextures()
{
    Graphic_RegisterRows(kTextureRows);
}
