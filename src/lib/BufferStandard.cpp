// Buffer_Standard: construction, typed and raw access at the position, seeking
// and resizing, and the fast type's byte-only access.
#include "Buffer.h"

#include "ArgGetters.h"
#include "BufferItems.h"
#include "Console.h"
#include "MemoryManager.h"
#include "RefString.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Gives the smallest power of two not below the low nine bits of the request: 5 gives 8, 300 gives
// 512, 0 gives 1. The masks in AlignUp and Align need a power of two.
int32_t RoundAlignment(int32_t requested)
{
    const int32_t wanted = requested & 511;
    int32_t alignment = 1;
    while (alignment < wanted)
        alignment <<= 1;
    return alignment;
}

// Adding alignment - 1 and clearing the low bits moves the pointer up by at most alignment - 1
// bytes: 0x1003 with 8 becomes 0x1008. The spare alignment bytes in each allocation cover that.
uint8_t* AlignUp(uint8_t* pointer, int32_t alignment)
{
    const auto address = reinterpret_cast<uintptr_t>(pointer);
    const auto mask = static_cast<uintptr_t>(alignment) - 1;
    return reinterpret_cast<uint8_t*>((address + mask) & ~mask);
}

// Brings an offset into 0..size-1 (size > 0).
int64_t Modulo(int64_t offset, int64_t size)
{
    const int64_t r = offset % size;
    return r < 0 ? r + size : r;
}

} // namespace

Buffer_Standard::Buffer_Standard(int32_t size_, int32_t type_, int32_t requestedAlignment)
{
    alignment = RoundAlignment(requestedAlignment);
    size = std::max(size_, 0);
    type = type_;
    allocatedSize = size + alignment;
    block = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(allocatedSize)));
    data = AlignUp(block, alignment);
    capacity = size;
}

// Uses the memory where it lies: data is not aligned up, and alignment only steers positions. With
// owns set the memory ends in MEM_FREE, so it must come from the memory manager.
Buffer_Standard::Buffer_Standard(uint8_t* memory, int32_t size_, int32_t type_, int32_t requestedAlignment, bool owns)
{
    alignment = RoundAlignment(requestedAlignment);
    block = memory;
    data = memory;
    size = std::max(size_, 0);
    type = type_;
    allocatedSize = size + alignment;
    capacity = size;
    ownsMemory = owns;
}

Buffer_Standard::Buffer_Standard() = default;

Buffer_Standard::~Buffer_Standard()
{
    ClearBlock();
}

void Buffer_Standard::ClearBlock()
{
    if (ownsMemory && block)
        MEM_FREE(block);
    block = nullptr;
    data = nullptr;
    size = 0;
    capacity = 0;
    allocatedSize = 0;
    usedSize = 0;
}

// Each lap taken off position adds size to phase, modulo alignment, so position + phase keeps the
// remainder of the unwrapped offset. With size 10 and alignment 4, position 12 becomes 2 and phase
// goes from 0 to 2: the sum 4 is a multiple of 4, as 12 was.
void Buffer_Standard::WrapPosition()
{
    if (size <= 0)
        return;
    while (position >= size) {
        position -= size;
        phase = (phase + size) % alignment;
    }
}

void Buffer_Standard::Align()
{
    if (alignment > 1) {
        // Rounds position + phase up and takes phase off again: alignment 4, phase 2 and position
        // 3 give 8 - 2 = 6. The sum is 64-bit because position can be as high as INT32_MAX.
        const int64_t p = (static_cast<int64_t>(position) + phase + alignment - 1) & ~static_cast<int64_t>(alignment - 1);
        position = static_cast<int32_t>(std::min<int64_t>(p - phase, INT32_MAX));
    }
    if (type == buffer_wrap)
        WrapPosition();
}

void Buffer_Standard::NoteUsed(int64_t end)
{
    usedSize = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(usedSize, end), size));
}

// Doubles from the current size until needed fits: size 100 and needed 250 give 400. The doubled
// figure becomes size itself, unlike ExtendTo, which keeps size exact and leaves the surplus in
// capacity.
bool Buffer_Standard::GrowFor(int64_t needed)
{
    // The margin of 1024 leaves room for Resize to add the alignment, at most 512, without passing
    // INT32_MAX.
    if (needed > INT32_MAX - 1024)
        return false;
    int64_t grown = size > 0 ? size : needed;
    while (grown < needed)
        grown *= 2;
    return Resize(static_cast<int32_t>(std::min<int64_t>(grown, INT32_MAX - 1024)));
}

// Raw writes come in small pieces (a file written a line at a time): growing to the
// exact size each time would copy the whole buffer per write.
bool Buffer_Standard::ExtendTo(int64_t needed)
{
    if (needed > INT32_MAX - 1024)
        return false;
    if (needed > capacity || inUseCount > 0) {
        // Refused while in use, as any move of the memory is.
        const int64_t room = std::min<int64_t>(std::max<int64_t>(needed, 2 * static_cast<int64_t>(size)), INT32_MAX - 1024);
        if (!Resize(static_cast<int32_t>(room)))
            return false;
    } else {
        // needed has to exceed size, which WriteBytes checks before calling: a negative length
        // would turn into a huge one.
        std::memset(data + size, 0, static_cast<size_t>(needed - size));
    }
    // Resize has set size to the whole room; this brings it back to the bytes asked for while
    // capacity stays, so later small writes need no copy.
    size = static_cast<int32_t>(needed);
    return true;
}

// Moves the first min(size, newSize) bytes to a new cleared block. Borrowed memory is left to its
// owner and the buffer goes on with its own copy. Pointers taken from data earlier are stale
// afterwards, hence the refusal while in use.
bool Buffer_Standard::Resize(int32_t newSize)
{
    if (inUseCount > 0) {
        DebugConsole->Output("Buffer is in use by %d others: its memory can not move\n", inUseCount);
        return false;
    }
    if (newSize < 0)
        return false;
    const int32_t newAllocated = newSize + alignment;
    auto* newBlock = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(newAllocated)));
    uint8_t* newData = AlignUp(newBlock, alignment);
    if (data)
        std::memcpy(newData, data, static_cast<size_t>(std::min(size, newSize)));
    if (ownsMemory && block)
        MEM_FREE(block);
    ownsMemory = true;
    block = newBlock;
    data = newData;
    size = newSize;
    capacity = newSize;
    allocatedSize = newAllocated;
    if (position >= newSize) {
        position = 0;
        phase = 0;
    }
    NoteUsed(position);
    return true;
}

int64_t Buffer_Standard::BytesLeft() const
{
    if (type == buffer_wrap)
        return size;
    return position < size ? size - position : 0;
}

int32_t Buffer_Standard::WriteText(const char* text, bool terminator)
{
    const int64_t n = static_cast<int64_t>(std::strlen(text)) + (terminator ? 1 : 0);
    if (position + n > size) {
        if (type == buffer_grow) {
            if (!GrowFor(position + n))
                return -2;
        } else if (type != buffer_wrap) {
            return -2;
        }
    }
    if (type != buffer_wrap) {
        std::memcpy(data + position, text, static_cast<size_t>(n));
        position += static_cast<int32_t>(n);
    } else {
        if (size <= 0)
            return -2;
        for (int64_t i = 0; i < n; ++i) {
            data[position++] = static_cast<uint8_t>(text[i]);
            WrapPosition();
        }
    }
    NoteUsed(position);
    return 0;
}

// Returns 0, -1 for a type outside 1..13 or a value without text, -2 when there is no room. Align
// comes first, so even a refused write can move the position.
int32_t Buffer_Standard::Write(int32_t itemType, const ScriptValue* value)
{
    Align();
    if (position >= size && type != buffer_grow && !(type == buffer_wrap && size > 0))
        return -2;
    if (itemType < 1 || itemType > 13)
        return -1;
    if (itemType == buffer_string || itemType == buffer_text) {
        const char* text = BufferItemText(value);
        return text ? WriteText(text, itemType == buffer_string) : -1;
    }
    uint8_t bytes[8];
    const int32_t n = EncodeBufferItem(itemType, value, bytes);
    if (position + static_cast<int64_t>(n) > size) {
        if (type == buffer_grow) {
            if (!GrowFor(static_cast<int64_t>(position) + n))
                return -2;
        } else if (type != buffer_wrap) {
            return -2;
        }
    }
    if (type != buffer_wrap) {
        std::memcpy(data + position, bytes, static_cast<size_t>(n));
        position += n;
    } else {
        for (int32_t i = 0; i < n; ++i) {
            data[position++] = bytes[i];
            WrapPosition();
        }
    }
    NoteUsed(position);
    return 0;
}

// The length is bounded by size, so an unterminated text ends there. Position still steps over a
// terminator: in a 5-byte buffer, three letters read from position 2 leave it at 6.
void Buffer_Standard::ReadText(ScriptValue* out)
{
    const auto* start = reinterpret_cast<const char*>(data + position);
    const int32_t length = static_cast<int32_t>(StrLenBounded(start, static_cast<size_t>(size - position)));
    char* text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(length) + 1));
    std::memcpy(text, start, static_cast<size_t>(length));
    text[length] = 0;
    MakeStringValue(out, text);
    MEM_FREE(text);
    position += length + 1;
}

// When the data has run out, out is -3 and the result -1; a type without an element size also
// gives -1 but leaves out at 0.
int32_t Buffer_Standard::Read(int32_t itemType, ScriptValue* out)
{
    SetReal(out, 0);
    Align();
    if (position >= size) {
        SetReal(out, -3);
        return -1;
    }
    if (itemType == buffer_string || itemType == buffer_text) {
        ReadText(out);
        return 0;
    }
    const int32_t n = Buffer_ElementSize(itemType);
    if (n == 0)
        return -1;
    if (static_cast<int64_t>(position) + n > size && type != buffer_wrap) {
        SetReal(out, -3);
        return -1;
    }
    uint8_t bytes[8];
    for (int32_t i = 0; i < n; ++i) {
        bytes[i] = data[position++];
        if (type == buffer_wrap)
            WrapPosition();
    }
    DecodeBufferItem(itemType, bytes, out);
    return 0;
}

// Reads without moving position. An offset outside a non-wrapping buffer leaves out as the caller
// set it; the last one accepted is size - n, 6 for a 4-byte item in 10 bytes.
void Buffer_Standard::Peek(int32_t offset, int32_t itemType, ScriptValue* out)
{
    if (offset < 0)
        return;
    const int32_t n = Buffer_ElementSize(itemType);
    if (type == buffer_wrap) {
        if (size <= 0)
            return;
        offset = static_cast<int32_t>(Modulo(offset, size));
    } else if (offset > static_cast<int64_t>(size) - n) {
        return;
    }
    if (n == 0) {
        SetReal(out, 0);
        return;
    }
    uint8_t bytes[8];
    for (int32_t i = 0; i < n; ++i)
        bytes[i] = data[(offset + i) % size];
    DecodeBufferItem(itemType, bytes, out);
}

// Neither grows the buffer nor moves position: outside a wrap buffer, an item that does not fit
// whole is dropped.
void Buffer_Standard::Poke(int32_t offset, int32_t itemType, const ScriptValue* value)
{
    if (offset < 0 || itemType < 1 || itemType > 13 || size <= 0)
        return;
    uint8_t fixed[8];
    const uint8_t* bytes = fixed;
    int64_t n;
    if (itemType == buffer_string || itemType == buffer_text) {
        const char* text = BufferItemText(value);
        if (!text)
            return;
        bytes = reinterpret_cast<const uint8_t*>(text);
        n = static_cast<int64_t>(std::strlen(text)) + (itemType == buffer_string ? 1 : 0);
    } else {
        n = EncodeBufferItem(itemType, value, fixed);
    }
    if (type == buffer_wrap) {
        offset = static_cast<int32_t>(Modulo(offset, size));
        for (int64_t i = 0; i < n; ++i)
            data[(offset + i) % size] = bytes[i];
        NoteUsed(std::min<int64_t>(offset + n, size));
        return;
    }
    if (offset + n > size)
        return;
    std::memcpy(data + offset, bytes, static_cast<size_t>(n));
    NoteUsed(offset + n);
}

// Returns the new position. A seek from the start may land past size: Read then reports the end, a
// grow buffer is enlarged by the next write, and a wrap buffer folds the position back in Align.
int32_t Buffer_Standard::Seek(int32_t base, int32_t offset)
{
    switch (base) {
    case buffer_seek_start:
        phase = 0;
        position = std::max(offset, 0);
        break;
    case buffer_seek_relative: {
        int64_t p = static_cast<int64_t>(position) + offset;
        if (type != buffer_wrap || size <= 0) {
            position = static_cast<int32_t>(std::clamp<int64_t>(p, 0, INT32_MAX));
            break;
        }
        // Going back a lap takes size off phase, the reverse of WrapPosition. With size 10,
        // alignment 4, position 2, phase 2 and offset -5, p goes from -3 to 7 and phase to 0; 7
        // leaves the remainder 3 modulo 4, just as -1 does.
        while (p < 0) {
            p += size;
            phase = static_cast<int32_t>(Modulo(phase - size % alignment, alignment));
        }
        while (p >= size) {
            p -= size;
            phase = (phase + size) % alignment;
        }
        position = static_cast<int32_t>(p);
        break;
    }
    case buffer_seek_end:
        phase = 0;
        position = size - std::min(std::max(offset, 0), size);
        break;
    default:
        break;
    }
    return position;
}

// Copies all the bytes or none, without aligning. A wrap buffer is treated like a fixed one here:
// running past size returns -2.
int32_t Buffer_Standard::WriteArray(int32_t itemType, const uint8_t* bytes, int32_t count)
{
    if (itemType != buffer_u8)
        return -4;
    if (count <= 0 || !bytes)
        return 0;
    const int64_t end = static_cast<int64_t>(position) + count;
    if (end > size) {
        if (type != buffer_grow || end > INT32_MAX - 1024)
            return -2;
        if (!Resize(static_cast<int32_t>(std::max<int64_t>(2 * static_cast<int64_t>(size), end))))
            return -2;
    }
    std::memcpy(data + position, bytes, static_cast<size_t>(count));
    position += count;
    NoteUsed(position);
    return 0;
}

// Returns the bytes written, which may be fewer than asked: a fixed buffer of 10 at position 8
// takes 2 of 5. A grow buffer takes them all, or 0 when ExtendTo refuses.
int32_t Buffer_Standard::WriteBytes(const void* source, int32_t elementSize, int32_t count)
{
    const int64_t n = static_cast<int64_t>(elementSize) * count;
    if (!source || n <= 0)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(source);
    if (type == buffer_grow) {
        position = std::max(position, 0);
        if (position + n > size && !ExtendTo(position + n))
            return 0;
    } else if (type == buffer_wrap) {
        if (size <= 0)
            return 0;
        // Seek can leave position at or beyond size; it has to be below size here, or a piece
        // would be empty or negative and the loop would not advance.
        position = static_cast<int32_t>(Modulo(position, size));
        int64_t done = 0;
        while (done < n) {
            const int64_t piece = std::min<int64_t>(n - done, size - position);
            std::memcpy(data + position, bytes + done, static_cast<size_t>(piece));
            done += piece;
            position += static_cast<int32_t>(piece);
            NoteUsed(position);
            if (position >= size)
                position = 0;
        }
        return static_cast<int32_t>(n);
    } else {
        if (position < 0 || position >= size)
            return 0;
    }
    const int64_t copied = std::min<int64_t>(n, size - position);
    std::memcpy(data + position, bytes, static_cast<size_t>(copied));
    position += static_cast<int32_t>(copied);
    NoteUsed(position);
    return static_cast<int32_t>(copied);
}

// A non-empty wrap buffer delivers the full count, repeating its contents when that exceeds size.
// Other types stop at size, not at usedSize, so bytes never written can be returned.
int32_t Buffer_Standard::ReadBytes(void* destination, int32_t elementSize, int32_t count)
{
    const int64_t n = static_cast<int64_t>(elementSize) * count;
    if (!destination || n <= 0 || size <= 0)
        return 0;
    auto* out = static_cast<uint8_t*>(destination);
    if (type == buffer_wrap) {
        position = static_cast<int32_t>(Modulo(position, size));
        int64_t done = 0;
        while (done < n) {
            const int64_t piece = std::min<int64_t>(n - done, size - position);
            std::memcpy(out + done, data + position, static_cast<size_t>(piece));
            done += piece;
            position += static_cast<int32_t>(piece);
            if (position >= size)
                position = 0;
        }
        return static_cast<int32_t>(n);
    }
    if (position < 0 || position >= size)
        return 0;
    const int64_t copied = std::min<int64_t>(n, size - position);
    std::memcpy(out, data + position, static_cast<size_t>(copied));
    position += static_cast<int32_t>(copied);
    return static_cast<int32_t>(copied);
}

// Copies a range into a block the caller must free; a negative count means everything. The wrap
// argument, not the buffer's type, decides whether the range runs over the end of size or stops at
// usedSize.
bool Buffer_Standard::GetRange(uint8_t** out, int32_t* outSize, int32_t offset, int32_t count, bool wrap)
{
    *out = nullptr;
    *outSize = 0;
    int64_t start;
    int64_t n;
    if (wrap) {
        if (size <= 0)
            return false;
        start = Modulo(offset, size);
        n = count < 0 ? size : count;
    } else {
        if (usedSize <= 0 || !data) {
            *out = static_cast<uint8_t*>(MEM_ALLOC(1));
            return true;
        }
        // An offset past the used bytes is pulled back to the last one: with usedSize 10 and count
        // 5, offset 20 gives start 9 and one byte, offset 7 gives three.
        start = std::clamp<int64_t>(offset, 0, usedSize - 1);
        n = count < 0 ? usedSize : count;
        n = std::min<int64_t>(n, usedSize - start);
    }
    auto* copy = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(std::max<int64_t>(n, 1))));
    for (int64_t done = 0; done < n;) {
        const int64_t at = wrap ? (start + done) % size : start + done;
        const int64_t piece = std::min<int64_t>(n - done, (wrap ? size : usedSize) - at);
        std::memcpy(copy + done, data + at, static_cast<size_t>(piece));
        done += piece;
    }
    *out = copy;
    *outSize = static_cast<int32_t>(n);
    return true;
}

// Skips Align and growth, so a write is one bounds check and a store. The value keeps its low
// eight bits (300 stores 44), and position advances only on success.
int32_t Buffer_Fast::Write(int32_t itemType, const ScriptValue* value)
{
    if (itemType != buffer_u8)
        return -4;
    if (position < 0 || position >= size)
        return -2;
    data[position] = static_cast<uint8_t>(ArgAsInt32(value, 0));
    usedSize = std::max(usedSize, position + 1);
    ++position;
    return 0;
}

int32_t Buffer_Fast::Read(int32_t itemType, ScriptValue* out)
{
    SetReal(out, 0);
    if (itemType != buffer_u8)
        return -4;
    if (position < 0 || position >= size)
        return -2;
    SetReal(out, data[position++]);
    return 0;
}

void Buffer_Fast::Peek(int32_t offset, int32_t itemType, ScriptValue* out)
{
    SetReal(out, 0);
    if (itemType == buffer_u8 && offset >= 0 && offset < size)
        SetReal(out, data[offset]);
}

void Buffer_Fast::Poke(int32_t offset, int32_t itemType, const ScriptValue* value)
{
    if (itemType != buffer_u8 || offset < 0 || offset >= size)
        return;
    data[offset] = static_cast<uint8_t>(ArgAsInt32(value, 0));
    usedSize = std::max(usedSize, offset + 1);
}
