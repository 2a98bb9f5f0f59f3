// Shared string holders: string values point to a RefString and share it, counting
// their references. Also the small text helpers that string values are built from.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct ScriptValue;

// A C-heap object (not a memory-manager block) that owns its text block.
// Counts rise relaxed on the main thread and fall, acquire-release, under the
// value-release lock on any thread (the collector's thread releases values too).
struct RefString {
    char* text;                      // NUL-terminated UTF-8, a memory-manager block, may be null
    std::atomic<int32_t> refCount;   // 1 when made
    int32_t length;                  // bytes without the terminator, 0 for a null text

    // A text of n bytes for the caller to fill (the block holds n + 1, uncleared).
    explicit RefString(int32_t n);
    // A copy of text (measured); null gives a null text of length 0.
    explicit RefString(const char* source);
    RefString(const RefString&) = delete;
    RefString& operator=(const RefString&) = delete;

    void IncRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference under the value-release lock; the last one frees the
    // text and deletes the holder.
    void DecRef();

    // Holders come from the C heap (so that a leaked string is still reported as
    // one); a thread keeps a few it released for the next strings it makes.
    static void* operator new(size_t size);
    static void operator delete(void* holder, size_t size);

private:
    ~RefString() = default;
};

static_assert(sizeof(RefString) == 16);
static_assert(sizeof(std::atomic<int32_t>) == 4 && std::atomic<int32_t>::is_always_lock_free);

// DecRef that accepts null; answers null for the caller to store back.
RefString* ReleaseRefString(RefString* holder);

// A new memory-manager copy, null for null.
char* DuplicateString(const char* text);
// Frees the text a slot owns and stores a new copy of text (null for null).
void ReplaceOwnedText(char*& slot, const char* text);
// The same, with the byte length (0 for null) in *length.
char* DuplicateStringCounted(const char* text, int32_t* length);
// A new block holding a then b; a null side is absent, both null give null.
char* ConcatStrings(const char* a, const char* b);
// The length up to the first NUL, or limit when none lies within limit bytes.
size_t StrLenBounded(const char* text, size_t limit);

// String values. Make* construct into storage that holds no value; Assign*
// release the old payload first.
void MakeStringValue(ScriptValue* value, const char* text);
void AssignCString(ScriptValue* value, const char* text);
void AssignRefStringCopy(ScriptValue* value, const RefString* holder);
// The text of a string value; null for other kinds and for a null holder or text.
const char* ValueStringText(const ScriptValue* value);
// The same, with "" in place of null.
const char* ValueStringOrEmpty(const ScriptValue* value);
