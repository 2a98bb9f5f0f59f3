// What buffers do with their bytes as a whole: files, base64, digests, zlib,
// surfaces, and the length-prefixed text.
#include "Buffer.h"

#include "Base64.h"
#include "BufferHooks.h"
#include "Console.h"
#include "FileAreas.h"
#include "MD5.h"
#include "MemoryManager.h"
#include "RefString.h"
#include "SHA1.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <zlib.h>

// Every entry is null until its owner installs it, so the code here tests an entry before calling
// it.
BufferHookTable BufferHooks;

// Takes ownership of the job in either case. Without a list the job is deleted at once, neither
// Process nor Complete having run, so a caller must not touch it after this call.
int32_t AsyncJob_Start(AsyncJob* job)
{
    if (!BufferHooks.startJob) {
        delete job;
        return -1;
    }
    return BufferHooks.startJob(job);
}

namespace {

int64_t Modulo(int64_t offset, int64_t size)
{
    const int64_t r = offset % size;
    return r < 0 ? r + size : r;
}

} // namespace

bool Buffer_Standard::Save(const char* file, int32_t offset, int32_t count)
{
    uint8_t* range = nullptr;
    int32_t n = 0;
    // GetRange hands over a block that this method has to free. The write result is therefore kept
    // until the block is released.
    if (!GetRange(&range, &n, offset, count, false))
        return false;
    const bool written = LoadSave_WriteSaveFile(file, range, n);
    MEM_FREE(range);
    return written;
}

int32_t Buffer_Standard::Load(const char* file, int32_t sourceOffset, int32_t count, int32_t destinationOffset)
{
    // Web addresses are refused before any file access; the comparison is case-sensitive and looks
    // only at the prefix.
    if (!file || std::strncmp(file, "http://", 7) == 0 || std::strncmp(file, "https://", 8) == 0)
        return 0;
    int64_t length = 0;
    uint8_t* bytes = LoadSave_ReadSaveOrBundleFile(file, &length);
    if (!bytes)
        return 0;
    // CopyFromMemory takes a 32-bit length, so a larger file is refused as a whole instead of
    // having its length cut by the cast.
    if (length > INT32_MAX - 1024) {
        MEM_FREE(bytes);
        return 0;
    }
    // A negative count takes the file from sourceOffset to its end. A grow buffer or one of size 0
    // is extended to fit; others take what there is room for.
    CopyFromMemory(bytes, static_cast<int32_t>(length), sourceOffset, count, destinationOffset);
    MEM_FREE(bytes);
    return 1;
}

void Buffer_Standard::Base64Encode(ScriptValue* out, int32_t offset, int32_t count)
{
    uint8_t* range = nullptr;
    int32_t n = 0;
    if (!GetRange(&range, &n, offset, count, false))
        return;
    // Four characters for each started group of three bytes, plus the terminating zero: n = 4
    // gives 4 * (6 / 3) + 1 = 9.
    auto* text = static_cast<char*>(MEM_ALLOC(4 * ((static_cast<size_t>(n) + 2) / 3) + 1));
    ::Base64Encode(range, n, text);
    MakeStringValue(out, text);
    MEM_FREE(text);
    MEM_FREE(range);
}

int32_t Buffer_Standard::Base64Decode(const char* text, int32_t destinationOffset, int32_t count)
{
    if (!text)
        return 0;
    const int32_t n = Base64DecodedLength(text);
    if (n <= 0)
        return 0;
    auto* bytes = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(n)));
    // The length is only a bound: a stray character stops the decoding early, and
    // the block's unwritten rest must never reach the buffer.
    const int32_t stored = ::Base64Decode(text, n, bytes, false);
    // The source size is what was really decoded, not n, so a negative count means all decoded
    // bytes and a larger one is cut to them.
    if (stored > 0)
        CopyFromMemory(bytes, stored, 0, count, destinationOffset);
    MEM_FREE(bytes);
    return stored > 0 ? 1 : 0;
}

namespace {

// Hands the pieces of a digest range to update: over the whole size (not the used
// size), wrapping in a wrap buffer.
template <class Update>
void DigestRange(const Buffer_Standard& buffer, int32_t offset, int32_t count, Update update)
{
    const int64_t size = buffer.size;
    if (size <= 0 || !buffer.data)
        return;
    // A negative count means one full size, also in a wrap buffer, where it starts at the offset
    // and goes round.
    int64_t n = count < 0 ? size : count;
    if (buffer.type == buffer_wrap) {
        int64_t at = Modulo(offset, size);
        while (n > 0) {
            // A count above the size digests bytes more than once: size 10, offset 8 and count 15
            // give pieces of 2, 10 and 3 bytes. Only the first piece starts at the offset.
            const int64_t piece = std::min(n, size - at);
            update(buffer.data + at, static_cast<uint32_t>(piece));
            n -= piece;
            at = 0;
        }
        return;
    }
    // A negative offset starts at 0 and one past the end at the last byte, so at least one byte is
    // in reach before n is cut.
    const int64_t start = std::clamp<int64_t>(offset, 0, size - 1);
    n = std::min(n, size - start);
    if (n > 0)
        update(buffer.data + start, static_cast<uint32_t>(n));
}

} // namespace

void Buffer_Standard::MD5(ScriptValue* out, int32_t offset, int32_t count)
{
    // At size 0 the result is left untouched. SHA1 below differs: it then stores the digest of no
    // bytes.
    if (!out || size == 0)
        return;
    MD5Context context;
    MD5Init(&context);
    DigestRange(*this, offset, count, [&](const uint8_t* p, uint32_t n) { MD5Update(&context, p, n); });
    MD5Final(&context);
    char text[33];
    // Two digits per byte, 32 in all. Each call also writes a terminating zero, which the next
    // overwrites, so the 33rd character holds the last one.
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", context.digest[i]);
    MakeStringValue(out, text);
}

void Buffer_Standard::SHA1(ScriptValue* out, int32_t offset, int32_t count)
{
    if (!out)
        return;
    SHA1Context context;
    SHA1Reset(&context);
    DigestRange(*this, offset, count, [&](const uint8_t* p, uint32_t n) { SHA1Input(&context, p, n); });
    SHA1Result(&context);
    char text[41];
    // The digest is five 32-bit words. %08x keeps leading zeros, so each fills exactly 8 places
    // and the text is 40 digits long.
    for (int i = 0; i < 5; ++i)
        std::snprintf(text + 8 * i, 9, "%08x", context.hash[i]);
    MakeStringValue(out, text);
}

// Answers a new memory-manager block that the caller must free, with its length in outSize; null
// and 0 for an empty range or on failure.
uint8_t* Buffer_Standard::Compress(int32_t offset, int32_t count, int32_t* outSize)
{
    *outSize = 0;
    uint8_t* range = nullptr;
    int32_t n = 0;
    if (!GetRange(&range, &n, offset, count, false))
        return nullptr;
    if (n <= 0) {
        MEM_FREE(range);
        return nullptr;
    }
    // compressBound, not a guess: small inputs grow by more than 1% + 12 bytes.
    uLongf packed = compressBound(static_cast<uLong>(n));
    auto* out = static_cast<uint8_t*>(MEM_ALLOC(packed));
    // packed goes in as the capacity of out and comes back as the compressed length.
    const int result = compress(out, &packed, range, static_cast<uLong>(n));
    MEM_FREE(range);
    if (result != Z_OK) {
        MEM_FREE(out);
        return nullptr;
    }
    *outSize = static_cast<int32_t>(packed);
    return out;
}

// Inflates the used bytes from the start of the buffer, whatever the position, and leaves the
// buffer itself unchanged. The caller owns the answered block.
uint8_t* Buffer_Standard::Decompress(int32_t* outSize)
{
    *outSize = 0;
    if (!data || usedSize < 1)
        return nullptr;
    // The zeroed structure matters: null zalloc and zfree make zlib use its own allocator, and
    // inflateInit reads these fields.
    z_stream stream{};
    stream.next_in = data;
    stream.avail_in = static_cast<uInt>(usedSize);
    const int init = inflateInit(&stream);
    if (init != Z_OK) {
        DebugConsole->Output("inflateInit failed with error:%d\n", init);
        return nullptr;
    }
    // The block doubles when full: growing by a fixed step would copy the output
    // again at every step, quadratic in its length. So the block is at most twice
    // the output (or 2 x the input, 8 KB at least).
    constexpr int64_t kLimit = INT32_MAX - 1024;
    // 100 used bytes start with 8192, 5000 with 10000.
    int64_t capacity = std::max<int64_t>(2 * static_cast<int64_t>(usedSize), 8192);
    auto* out = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(capacity)));
    int result = Z_OK;
    // Ends on Z_STREAM_END or an error. Truncated input does not loop forever: once inflate can
    // make no progress it answers Z_BUF_ERROR.
    while (result == Z_OK) {
        if (stream.total_out >= static_cast<uLong>(capacity)) {
            if (capacity >= kLimit) {
                result = Z_MEM_ERROR;
                break;
            }
            capacity = std::min(2 * capacity, kLimit);
            out = static_cast<uint8_t*>(MemoryManager::ReAlloc(out, static_cast<size_t>(capacity), __FILE__, __LINE__));
        }
        // Set anew each round from total_out, because ReAlloc may have moved the block and left
        // the old pointer dangling.
        stream.next_out = out + stream.total_out;
        stream.avail_out = static_cast<uInt>(capacity - static_cast<int64_t>(stream.total_out));
        result = inflate(&stream, Z_NO_FLUSH);
    }
    // Output counts only when the stream reached its end; a partial result is dropped and outSize
    // stays 0.
    if (result != Z_STREAM_END) {
        DebugConsole->Output("inflate failed with error:%d %s\n", result, stream.msg ? stream.msg : "");
        inflateEnd(&stream);
        MEM_FREE(out);
        return nullptr;
    }
    *outSize = static_cast<int32_t>(stream.total_out);
    inflateEnd(&stream);
    return out;
}

namespace {

// The surface's size when it exists and the hooks are there; false otherwise.
bool SurfaceSize(int32_t surface, int64_t* width, int64_t* height)
{
    if (!BufferHooks.surfaceExists || !BufferHooks.surfaceExists(surface) || !BufferHooks.surfaceWidth ||
        !BufferHooks.surfaceHeight)
        return false;
    *width = BufferHooks.surfaceWidth(surface);
    *height = BufferHooks.surfaceHeight(surface);
    // Both must be positive: the bound in GetSurface uses height - 1 and holds only from one row
    // up.
    return *width > 0 && *height > 0;
}

} // namespace

void Buffer_Standard::GetSurface(int32_t surface, int32_t mode, int32_t offset, int32_t rowGap)
{
    (void)mode;
    int64_t width = 0;
    int64_t height = 0;
    if (!SurfaceSize(surface, &width, &height) || !BufferHooks.readSurface || offset < 0 || rowGap < 0)
        return;
    // Every row, gaps included, must end inside the buffer.
    const int64_t row = width * 4;
    // No gap is counted after the last row: a surface of 2 x 3 pixels with rowGap 4 needs (8 + 4)
    // * 2 + 8 = 32 bytes from the offset. The sum is 64-bit.
    if ((row + rowGap) * (height - 1) + row > static_cast<int64_t>(size) - offset)
        return;
    uint8_t* pixels = BufferHooks.readSurface(surface);
    if (!pixels)
        return;
    // The pixels read are packed row after row, while the buffer rows lie row + rowGap apart; the
    // gap bytes keep their old content.
    for (int64_t y = 0; y < height; ++y)
        std::memcpy(data + offset + y * (row + rowGap), pixels + y * row, static_cast<size_t>(row));
    MEM_FREE(pixels);
    NoteUsed(offset + (row + rowGap) * (height - 1) + row);
}

void Buffer_Standard::SetSurface(int32_t surface, int32_t offset, int32_t rowGap)
{
    (void)rowGap;
    int64_t width = 0;
    int64_t height = 0;
    if (!SurfaceSize(surface, &width, &height) || !BufferHooks.writeSurface || offset < 0)
        return;
    // writeSurface gets only a pointer and no length, so the full width x height x 4 bytes must
    // lie inside the buffer: 24 for 2 x 3 pixels.
    if (width * height * 4 > static_cast<int64_t>(size) - offset)
        return;
    BufferHooks.writeSurface(surface, data + offset);
}

int32_t WriteLengthPrefixedString(IBuffer* buffer, const char* text)
{
    if (!text)
        text = "<null>";
    ScriptValue length;
    // The prefix counts the terminating zero as well: "abc" gives 4, and a null text, written as
    // "<null>", gives 7.
    SetReal(&length, static_cast<double>(std::strlen(text) + 1));
    const int32_t result = buffer->Write(buffer_u32, &length);
    // Without its prefix the text could not be read back, so a failed length write ends here with
    // that error.
    if (result != 0)
        return result;
    return buffer->WriteString(text);
}
