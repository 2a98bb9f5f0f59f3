// Shared string holders and the string values built on them.
#include "RefString.h"

#include "MemoryManager.h"
#include "ScriptValue.h"

#include <cstring>

RefString::RefString(int32_t n) : text(nullptr), refCount(1), length(n < 0 ? 0 : n)
{
    text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(length) + 1));
    text[length] = '\0';
}

RefString::RefString(const char* source) : text(nullptr), refCount(1), length(0)
{
    text = DuplicateStringCounted(source, &length);
}

void RefString::DecRef()
{
    MemoryManager::Lock();
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        MEM_FREE(text);
        text = nullptr;
        length = 0;
        delete this;
    }
    MemoryManager_Unlock();
}

RefString* ReleaseRefString(RefString* holder)
{
    if (holder)
        holder->DecRef();
    return nullptr;
}

char* DuplicateString(const char* text)
{
    int32_t length;
    return DuplicateStringCounted(text, &length);
}

void ReplaceOwnedText(char*& slot, const char* text)
{
    char* copy = DuplicateString(text);
    MEM_FREE(slot);
    slot = copy;
}

char* DuplicateStringCounted(const char* text, int32_t* length)
{
    *length = 0;
    if (!text)
        return nullptr;
    size_t bytes = std::strlen(text);
    auto* copy = static_cast<char*>(MEM_ALLOC(bytes + 1));
    std::memcpy(copy, text, bytes + 1);
    *length = static_cast<int32_t>(bytes);
    return copy;
}

char* ConcatStrings(const char* a, const char* b)
{
    if (!a)
        return DuplicateString(b);
    if (!b)
        return DuplicateString(a);
    size_t lengthA = std::strlen(a);
    size_t lengthB = std::strlen(b);
    auto* joined = static_cast<char*>(MEM_ALLOC(lengthA + lengthB + 1));
    std::memcpy(joined, a, lengthA);
    std::memcpy(joined + lengthA, b, lengthB + 1);
    return joined;
}

size_t StrLenBounded(const char* text, size_t limit)
{
    const void* end = std::memchr(text, 0, limit);
    return end ? static_cast<size_t>(static_cast<const char*>(end) - text) : limit;
}

void MakeStringValue(ScriptValue* value, const char* text)
{
    value->str = new RefString(text);
    value->flags = 0;
    value->kind = VALUE_STRING;
}

void AssignCString(ScriptValue* value, const char* text)
{
    // Copy first: text may live in the holder being released.
    RefString* holder = new RefString(text);
    if (IsReleasingKind(value->kind))
        FreeValuePayload(value);
    value->str = holder;
    value->flags = 0;
    value->kind = VALUE_STRING;
}

void AssignRefStringCopy(ScriptValue* value, const RefString* holder)
{
    RefString* copy = holder ? new RefString(holder->text) : nullptr;
    if (IsReleasingKind(value->kind))
        FreeValuePayload(value);
    value->v64 = 0;
    value->str = copy;
    value->kind = VALUE_STRING;
}

const char* ValueStringText(const ScriptValue* value)
{
    if (ValueKindOf(value) != VALUE_STRING || !value->str)
        return nullptr;
    return value->str->text;
}

const char* ValueStringOrEmpty(const ScriptValue* value)
{
    const char* text = ValueStringText(value);
    return text ? text : "";
}
