// Shared string holders and the string values built on them.
#include "RefString.h"

#include "MemoryManager.h"
#include "ScriptValue.h"

#include <cstdint>
#include <cstring>
#include <new>

// Makes, shares and releases counted text holders, and places them in script values. A holder
// starts with one reference; its text comes from the memory manager, while operator new supplies
// the holder itself, first from the ones this thread released and then from the heap. DecRef
// undoes both at the last reference: it frees the text, then deletes the holder, which goes back
// to the deleting thread's list while there is room. The assigning functions build the new holder
// before they release the old payload, so a source text inside the old value stays readable during
// the copy.
RefString::RefString(int32_t n) : text(nullptr), refCount(1), length(n < 0 ? 0 : n)
{
    // The length is widened before the one is added, so 2147483647 asks for 2147483648 bytes
    // instead of overflowing int32_t.
    text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(length) + 1));
    text[length] = '\0';
}

RefString::RefString(const char* source) : text(nullptr), refCount(1), length(0)
{
    text = DuplicateStringCounted(source, &length);
}

namespace {

// Released holders a thread keeps for its next strings, linked through their first
// word. Under AddressSanitizer the rest of a kept holder is poisoned, as a freed one is.
constexpr int32_t kKeptHolders = 256;
struct KeptHolders {
    void* head;
    int32_t count;
    bool open;   // a closer is registered for this thread
    bool closed; // the thread is ending: holders go straight back to the heap
};
// Constant-initialized and trivially destructible, so operator delete can still read closed while
// the thread's other thread_local objects are being destroyed.
constinit thread_local KeptHolders t_kept = {};

void ReleaseKeptHolders()
{
    KeptHolders& kept = t_kept;
    // Set before the list is emptied, so a holder deleted later on this thread is not put on a
    // list that nobody would empty again.
    kept.closed = true;
    while (void* holder = kept.head) {
        BUCKET_UNPOISON(holder, sizeof(RefString));
        // The link lives inside the holder, so it must be read before the holder is freed.
        std::memcpy(&kept.head, holder, sizeof(void*));
        ::operator delete(holder, sizeof(RefString));
    }
    kept.count = 0;
}

struct KeptHoldersCloser {
    ~KeptHoldersCloser() { ReleaseKeptHolders(); }
};

} // namespace

#ifdef ENGINE_COUNT_STRINGS
namespace {
std::atomic<int64_t> g_liveHolders{0};
} // namespace

// The holders alive, for the fuzz build's leak check between inputs.
int64_t RefString_LiveCount();
int64_t RefString_LiveCount()
{
    return g_liveHolders.load(std::memory_order_relaxed);
}
#endif

void* RefString::operator new(size_t size)
{
#ifdef ENGINE_COUNT_STRINGS
    g_liveHolders.fetch_add(1, std::memory_order_relaxed);
#endif
    KeptHolders& kept = t_kept;
    // Pops the holder released last; count must fall with each pop, since operator delete compares
    // it with the limit.
    if (void* holder = kept.head; holder && size == sizeof(RefString)) {
        BUCKET_UNPOISON(holder, sizeof(RefString));
        std::memcpy(&kept.head, holder, sizeof(void*));
        --kept.count;
        return holder;
    }
    return ::operator new(size);
}

void RefString::operator delete(void* holder, size_t size)
{
#ifdef ENGINE_COUNT_STRINGS
    g_liveHolders.fetch_sub(1, std::memory_order_relaxed);
#endif
    KeptHolders& kept = t_kept;
    // With 256 holders already kept, the next one released goes to the heap.
    if (size != sizeof(RefString) || kept.closed || kept.count == kKeptHolders) {
        ::operator delete(holder, size);
        return;
    }
    if (!kept.open) {
        // Constructed when control first gets here, so a thread that never keeps a holder
        // registers no closer.
        static thread_local KeptHoldersCloser closer;
        (void)&closer;
        kept.open = true;
    }
    // The link overwrites the word that held the text pointer, which DecRef has already freed and
    // cleared.
    std::memcpy(holder, &kept.head, sizeof(void*));
    kept.head = holder;
    ++kept.count;
    BUCKET_POISON(static_cast<uint8_t*>(holder) + sizeof(void*), sizeof(RefString) - sizeof(void*));
}

void RefString::DecRef()
{
    MemoryManager::Lock();
    // fetch_sub returns the count before the drop, so 1 means this was the last reference. The
    // lock stays held until the text and the holder are gone.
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
    // Copied before the old text is freed, so text may point into the slot's own block.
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
    // The second copy carries the terminator: "ab" and "cde" take 2 + 3 + 1 = 6 bytes, of which
    // this copies 4.
    std::memcpy(joined + lengthA, b, lengthB + 1);
    return joined;
}

size_t StrLenBounded(const char* text, size_t limit)
{
    // Looks at no byte past limit, so text needs no terminator within it: "abc" gives 2 for limit
    // 2 and 3 for limit 8.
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
    // Copied before the release because holder may be the one value holds now. A null holder still
    // makes a string value, one whose text reads as null.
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
