// Rendering of values to text. Arrays and objects remember the rendering that
// visited them, so a structure that contains itself prints its inner copy once.
#include "ValueText.h"

#include "MemoryManager.h"
#include "NumberText.h"
#include "ScriptValue.h"
#include "TextBuffer.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Each ValueToText call takes the next counter value, nested calls included. g_renderStart keeps
// the value of the outermost call, so any mark at or above it was set during the rendering now
// under way.
int32_t g_renderCounter = 0;
int32_t g_renderDepth = 0;
int32_t g_renderStart = 0;

// Lowers the depth on every way out of the scope. A depth left above zero would stop later
// renderings from setting a new g_renderStart, and arrays printed before would then read as
// already visited.
struct DepthHold {
    DepthHold() { ++g_renderDepth; }
    ~DepthHold() { --g_renderDepth; }
};

void AppendNumber(char** position, char** start, int32_t* capacity, double number)
{
    // One extra byte for the terminator, which is written here at the length NumberText_Format
    // returns.
    char text[kNumberTextCapacity + 1];
    text[NumberText_Format(number, text)] = '\0';
    AppendText(position, start, capacity, text);
}

void AppendArray(char** position, char** start, int32_t* capacity, const ScriptValue* value)
{
    AppendText(position, start, capacity, "{ ");
    RefArray* array = value->arr;
    // Say the outermost call has number 10 and marks this array 10. If the array holds itself, the
    // nested call still compares with start 10 and prints "{ undefined }". A later rendering
    // starts above 10 and prints it in full. Marks are not cleared afterwards, so an array reached
    // twice side by side is also printed in full only the first time.
    if (!array || array->visitMark >= g_renderStart) {
        AppendText(position, start, capacity, "undefined");
        AppendText(position, start, capacity, " }");
        return;
    }
    // Must be set before the elements are rendered, or an array that contains itself would recurse
    // without end.
    array->visitMark = g_renderCounter;
    for (int32_t row = 0; row < array->rowCount; ++row) {
        AppendText(position, start, capacity, "{ ");
        const ArrayRow& elements = array->rows[row];
        for (int32_t i = 0; i < elements.length; ++i) {
            if (i > 0)
                AppendText(position, start, capacity, ",");
            ValueToText(position, start, capacity, &elements.elements[i]);
        }
        // The separator follows the last row too: rows of int32 values 1,2 and 3 print as "{ { 1,2
        // }, { 3 },  }".
        AppendText(position, start, capacity, " }, ");
    }
    AppendText(position, start, capacity, " }");
}

void AppendObject(char** position, char** start, int32_t* capacity, const ScriptValue* value, int32_t mark)
{
    if (!value->obj) {
        AppendText(position, start, capacity, "null");
        return;
    }
    // Starts as undefined so that its kind can be tested even if the call stores nothing. Only a
    // string result is appended, but a payload of any releasing kind is freed, whether or not the
    // call succeeded.
    ScriptValue text;
    SetUndefined(&text);
    if (Value_ObjectToText(value->obj, mark, g_renderStart, &text) && ValueKindOf(&text) == VALUE_STRING)
        AppendText(position, start, capacity, ValueStringOrEmpty(&text));
    if (IsReleasingKind(text.kind))
        FreeValuePayload(&text);
}

void AppendFormatted(char** position, char** start, int32_t* capacity, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

void AppendFormatted(char** position, char** start, int32_t* capacity, const char* format, ...)
{
    // Ample for the pointer and integer formats passed here; the longest int64 takes 20
    // characters. Longer text would be cut off, so strings go through AppendText instead.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    AppendText(position, start, capacity, text);
}

} // namespace

void AppendText(char** position, char** start, int32_t* capacity, const char* text)
{
    if (!text)
        return;
    const size_t length = std::strlen(text);
    // Kept as an offset because growing may move the block; the write position is rebuilt from it
    // after the copy.
    const size_t used = *start ? static_cast<size_t>(*position - *start) : 0;
    if (static_cast<size_t>(*capacity) < used + length + 1) {
        // Grows to the larger of the need plus a spare byte and twice the old capacity. From
        // nothing, "undefined" takes 11 bytes; adding " }" then needs 12 and doubles the block to
        // 22.
        size_t grown = used + length + 2;
        if (grown < static_cast<size_t>(*capacity) * 2)
            grown = static_cast<size_t>(*capacity) * 2;
        MemoryManager::ReAllocPtr(*start, grown, __FILE__, __LINE__);
        *capacity = static_cast<int32_t>(grown);
    }
    std::memcpy(*start + used, text, length + 1);
    *position = *start + used + length;
}

// Recurses through AppendArray for nested values. An unset value raises an error, and an unknown
// kind appends nothing, so a caller that began with a null start may still have one afterwards.
void ValueToText(char** position, char** start, int32_t* capacity, const ScriptValue* value)
{
    // Wraps rather than overflow; marks only grow within one run of 2^31 renderings.
    const int32_t mark = g_renderCounter = static_cast<int32_t>(static_cast<uint32_t>(g_renderCounter) + 1);
    // Must be tested before DepthHold raises the depth; nested calls keep the start of the
    // outermost one.
    if (g_renderDepth == 0)
        g_renderStart = mark;
    DepthHold depth;
    switch (ValueKindOf(value)) {
    case VALUE_UNSET:
        Value_RaiseError("STRING argument is unset");
        break;
    case VALUE_NUMBER:
        AppendNumber(position, start, capacity, value->real);
        break;
    case VALUE_STRING:
        AppendText(position, start, capacity, ValueStringText(value));
        break;
    case VALUE_ARRAY:
        AppendArray(position, start, capacity, value);
        break;
    case VALUE_PTR:
        AppendFormatted(position, start, capacity, "%016" PRIXPTR, reinterpret_cast<uintptr_t>(value->ptr));
        break;
    case VALUE_UNDEFINED:
        AppendText(position, start, capacity, "undefined");
        break;
    case VALUE_OBJECT:
        AppendObject(position, start, capacity, value, mark);
        break;
    case VALUE_INT32:
        AppendFormatted(position, start, capacity, "%d", value->v32);
        break;
    case VALUE_INT64:
        AppendFormatted(position, start, capacity, "%lld", static_cast<long long>(value->v64));
        break;
    case VALUE_BOOL:
        AppendText(position, start, capacity, value->real != 0.0 ? "1" : "0");
        break;
    default:
        break;
    }
}

void AppendValueText(TextBuffer* text, const ScriptValue* value)
{
    // Only an undefined value passed directly is refused; one inside an array is rendered as the
    // word "undefined".
    if (ValueKindOf(value) == VALUE_UNDEFINED) {
        Value_RaiseError("unable to add undefined to a string");
        return;
    }
    char* start = nullptr;
    char* position = nullptr;
    int32_t capacity = 0;
    ValueToText(&position, &start, &capacity, value);
    // start is still null when nothing was appended, for instance for a string without text.
    const size_t length = start ? static_cast<size_t>(position - start) : 0;
    if (length > 0) {
        const size_t needed = text->length + length + 1;
        if (needed > text->capacity) {
            // Half as much again as needed, so a run of short appends does not reallocate each
            // time: a need of 10 bytes gives 15.
            const size_t grown = needed * 3 / 2;
            auto* data = static_cast<char*>(std::realloc(text->data, grown));
            if (!data)
                OutOfMemoryHandler(grown);
            text->data = data;
            text->capacity = grown;
        }
        std::memcpy(text->data + text->length, start, length);
        text->length += length;
        text->data[text->length] = '\0';
    }
    MEM_FREE(start);
}
