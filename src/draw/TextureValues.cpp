#include "TextureValues.h"

#include "ArgGetters.h"
#include "DrawBatch.h"
#include "MemoryManager.h"
#include "RefArray.h"
#include "ScriptValue.h"
#include "TPageEntryHandles.h"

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

void TextureValue_ReturnUVs(ScriptValue* result, int64_t value, int32_t count)
{
    double uvs[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    TPageEntry e;
    float w = 0, h = 0;
    if (value >= kTPageEntryHandleBase && value <= INT32_MAX && TPageEntryHandle_Get(static_cast<int32_t>(value), &e) &&
        DrawBatch.pageSize && DrawBatch.pageSize(e.page, &w, &h) && w > 0 && h > 0) {
        uvs[0] = e.x / w;
        uvs[1] = e.y / h;
        uvs[2] = (e.x + e.targetWidth) / w;
        uvs[3] = (e.y + e.targetHeight) / h;
        uvs[4] = e.xOffset;
        uvs[5] = e.yOffset;
        uvs[6] = e.frameWidth != 0 ? static_cast<double>(e.width) / e.frameWidth : 1.0;
        uvs[7] = e.frameHeight != 0 ? static_cast<double>(e.height) / e.frameHeight : 1.0;
    }
    ReturnNumberArray(result, count, uvs);
}
