// Copies into and between buffers, with either side wrapping, and fills.
#include "Buffer.h"

#include "BufferItems.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Brings an offset into 0..size - 1. C++'s % keeps the sign of the left side, so -3 % 10 is -3 and
// the correction gives 7. The size must be positive; both range helpers below reject anything
// under 1 before they get here.
int64_t Modulo(int64_t offset, int64_t size)
{
    const int64_t r = offset % size;
    return r < 0 ? r + size : r;
}

// Copies n bytes in pieces that wrap on the sides that wrap; every piece's end is
// handed to noteUsed. Answers the destination offset after the copy.
template <class NoteUsed>
int64_t CopyPieces(uint8_t* destination, int64_t destinationSize, const uint8_t* source, int64_t sourceSize,
                   int64_t sourceOffset, int64_t n, int64_t destinationOffset, bool destinationWraps,
                   bool sourceWraps, NoteUsed noteUsed)
{
    // With no wrapping side the callers have already cut n to what both sides hold, so one move
    // does it. memmove and not memcpy, because CopyTo can be given the same buffer as source and
    // destination.
    if (!destinationWraps && !sourceWraps) {
        std::memmove(destination + destinationOffset, source + sourceOffset, static_cast<size_t>(n));
        noteUsed(destinationOffset + n);
        return destinationOffset + n;
    }
    while (n > 0) {
        // A piece ends at whichever side runs out first. With a wrapping destination of 8 bytes,
        // offset 6 and n = 5 from the start of a 10-byte source, the pieces are 2 bytes at 6 and 3
        // at 0, and the answer is 3.
        int64_t piece = std::min(n, destinationSize - destinationOffset);
        piece = std::min(piece, sourceSize - sourceOffset);
        if (piece <= 0)
            break;
        std::memmove(destination + destinationOffset, source + sourceOffset, static_cast<size_t>(piece));
        n -= piece;
        destinationOffset += piece;
        sourceOffset += piece;
        // Must come before the offset returns to 0: a piece that reaches the end has to report the
        // full size, not 0.
        noteUsed(destinationOffset);
        if (destinationOffset >= destinationSize) {
            if (!destinationWraps)
                break;
            destinationOffset = 0;
        }
        if (sourceOffset >= sourceSize) {
            if (!sourceWraps)
                break;
            sourceOffset = 0;
        }
    }
    return destinationOffset;
}

// The source side of a copy: the offset brought in, the size cut. False: nothing.
bool SourceRange(int64_t sourceSize, int64_t* sourceOffset, int64_t* size, bool sourceWraps)
{
    if (sourceSize < 1)
        return false;
    // A negative size asks for the whole source. Without wrapping it is then cut at the end:
    // offset 3 in 10 bytes leaves 7. With wrapping all 10 are taken, starting at 3 and going
    // round.
    if (*size < 0)
        *size = sourceSize;
    if (sourceWraps) {
        *sourceOffset = Modulo(*sourceOffset, sourceSize);
    } else {
        *sourceOffset = std::clamp<int64_t>(*sourceOffset, 0, sourceSize - 1);
        *size = std::min(*size, sourceSize - *sourceOffset);
    }
    return true;
}

// The destination side without growth. False: -1.
bool DestinationRange(int64_t destinationSize, int64_t* destinationOffset, int64_t* size, bool destinationWraps)
{
    if (destinationSize < 1)
        return false;
    if (destinationWraps) {
        *destinationOffset = Modulo(*destinationOffset, destinationSize);
        // The size is not cut here: a copy longer than the buffer goes round again and overwrites
        // its own earlier bytes.
        return true;
    }
    *destinationOffset = std::max<int64_t>(*destinationOffset, 0);
    // Unlike a source offset, which is clamped to the last byte, a destination offset past the end
    // makes the copy fail.
    if (*destinationOffset >= destinationSize)
        return false;
    *size = std::min(*size, destinationSize - *destinationOffset);
    return true;
}

} // namespace

int32_t Buffer_CopyMemory(Buffer_Standard* destination, const uint8_t* source, int32_t sourceSize,
                          int32_t sourceOffset_, int32_t size_, int32_t destinationOffset_, bool allowGrow,
                          bool destinationWraps, bool sourceWraps)
{
    if (!destination || !source)
        return -1;
    int64_t sourceOffset = sourceOffset_;
    int64_t size = size_;
    int64_t destinationOffset = destinationOffset_;
    if (!SourceRange(sourceSize, &sourceOffset, &size, sourceWraps))
        return -1;
    // Besides grow buffers, a buffer of any type that still has size 0 may get its first block
    // here, if the caller allows growth.
    if (allowGrow && (destination->type == buffer_grow || destination->size == 0)) {
        destinationOffset = std::max<int64_t>(destinationOffset, 0);
        const int64_t end = destinationOffset + size;
        if (end > destination->size) {
            // Appends come in small pieces too: exact regrowth would copy the whole buffer each time.
            if (!destination->ExtendTo(end))
                return -1;
            // A position the new size does not reach starts again, as after any regrowth.
            if (destination->position >= destination->size) {
                destination->position = 0;
                destination->phase = 0;
            }
        }
        // The range now fits as a straight run, so even a wrap buffer that was just given its size
        // is written without wrapping.
        destinationWraps = false;
    } else if (!DestinationRange(destination->size, &destinationOffset, &size, destinationWraps)) {
        return -1;
    }
    // usedSize only ever rises here, and never beyond size. Both ends are compared as 64-bit
    // values before the narrowing.
    auto noteUsed = [destination](int64_t end) {
        destination->usedSize = static_cast<int32_t>(
            std::min<int64_t>(std::max<int64_t>(destination->usedSize, end), destination->size));
    };
    return static_cast<int32_t>(CopyPieces(destination->data, destination->size, source, sourceSize, sourceOffset,
                                           size, destinationOffset, destinationWraps, sourceWraps, noteUsed));
}

// The same copy between plain memory blocks: it cannot grow the destination and has no used size
// to keep. Answers the offset after the last byte written, or -1 when either range is unusable.
int32_t Buffer_CopyMemoryRaw(uint8_t* destination, int32_t destinationSize, const uint8_t* source,
                             int32_t sourceSize, int32_t sourceOffset_, int32_t size_, int32_t destinationOffset_,
                             bool destinationWraps, bool sourceWraps)
{
    if (!destination || !source)
        return -1;
    int64_t sourceOffset = sourceOffset_;
    int64_t size = size_;
    int64_t destinationOffset = destinationOffset_;
    if (!SourceRange(sourceSize, &sourceOffset, &size, sourceWraps) ||
        !DestinationRange(destinationSize, &destinationOffset, &size, destinationWraps))
        return -1;
    return static_cast<int32_t>(CopyPieces(destination, destinationSize, source, sourceSize, sourceOffset, size,
                                           destinationOffset, destinationWraps, sourceWraps, [](int64_t) {}));
}

int32_t Buffer_Standard::CopyFromMemory(const void* source, int32_t sourceSize, int32_t sourceOffset, int32_t count,
                                        int32_t destinationOffset)
{
    if (!source)
        return 0;
    // Passing true for allowGrow lets an empty buffer of any type take its size from the data.
    // Plain memory never wraps as a source. The result is not passed on, so 1 only says that there
    // was a source.
    Buffer_CopyMemory(this, static_cast<const uint8_t*>(source), sourceSize, sourceOffset, count, destinationOffset,
                      true, type == buffer_wrap, false);
    return 1;
}

void Buffer_Standard::CopyTo(int32_t sourceOffset, int32_t count, Buffer_Standard* destination,
                             int32_t destinationOffset)
{
    if (!destination || !data)
        return;
    // Each buffer's own type decides whether its side wraps. Only a grow buffer may be extended
    // here, so a destination of size 0 of another type receives nothing.
    Buffer_CopyMemory(destination, data, size, sourceOffset, count, destinationOffset,
                      destination->type == buffer_grow, destination->type == buffer_wrap, type == buffer_wrap);
}

void Buffer_Standard::Fill(int32_t offset, int32_t count, int32_t itemType, const ScriptValue* value, int32_t stride,
                           bool zeroGaps)
{
    if (size <= 0 || itemType < 1 || itemType > 13)
        return;
    // Room for the widest fixed-size item. Text items are not copied here; bytes then points
    // straight at the value's text.
    uint8_t fixed[8];
    const uint8_t* bytes = fixed;
    int64_t n;
    if (itemType == buffer_string || itemType == buffer_text) {
        const char* text = BufferItemText(value);
        if (!text)
            return;
        bytes = reinterpret_cast<const uint8_t*>(text);
        // buffer_string counts the terminating zero as part of the item, buffer_text does not:
        // "ab" repeats every 3 or every 2 bytes when nothing else spaces the items.
        n = static_cast<int64_t>(std::strlen(text)) + (itemType == buffer_string ? 1 : 0);
    } else {
        n = EncodeBufferItem(itemType, value, fixed, true);
    }
    const bool wraps = type == buffer_wrap;
    int64_t start = offset;
    int64_t length = count < 0 ? size : count;
    if (wraps) {
        start = Modulo(start, size);
        length = std::min<int64_t>(length, size);
    } else {
        if (start < 0 || start >= size)
            return;
        length = std::min<int64_t>(length, size - start);
    }
    // A stride shorter than the item cuts it, so that an item never runs into the next one. An
    // 8-byte item with stride 2 stores only its first two bytes.
    if (stride >= 1)
        n = std::min<int64_t>(n, stride);
    // Covers empty text and the -1 of an unknown type; the loop below needs n of at least 1 to
    // advance.
    if (n <= 0)
        return;
    const int64_t end = start + length;
    // Positions run on past size in a wrap buffer and are folded back only on access. With size 8,
    // start 6 and length 8, end is 14 and position 9 lands on byte 1.
    auto at = [&](int64_t logical) -> uint8_t& { return data[wraps ? logical % size : logical]; };
    int64_t cursor = start;
    int64_t highest = 0;
    for (int64_t place = start;;) {
        // Without a stride, items start at multiples of the alignment: place 5 with alignment 4
        // gives (5 + 3) / 4 * 4 = 8. An explicit stride is followed exactly, counted from start.
        if (stride < 1)
            place = (place + alignment - 1) / alignment * alignment;
        // Only whole items are written. Ten bytes of 4-byte items at alignment 1 take two, and the
        // last two bytes keep their content.
        if (place + n > end)
            break;
        if (zeroGaps)
            for (; cursor < place; ++cursor)
                at(cursor) = 0;
        for (int64_t i = 0; i < n; ++i)
            at(place + i) = bytes[i];
        cursor = place + n;
        // Once a wrapped fill passes the end, the last byte of the buffer has been covered, so the
        // whole size counts as used.
        highest = std::max(highest, wraps && cursor > size ? size : cursor);
        place += stride >= 1 ? stride : n;
    }
    usedSize = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(usedSize, highest), size));
}
