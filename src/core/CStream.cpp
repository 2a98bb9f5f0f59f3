// The memory stream. Only blocks the stream owns are grown or freed; a stream that
// views someone else's block takes a copy of it before it grows.
#include "CStream.h"

#include "Console.h"
#include "MemoryManager.h"
#include "RunnerHooks.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>
#include <zlib.h>

namespace {

// Keeps a block of bytes with one position, through which it reads and writes little-endian
// numbers and length-prefixed text, converts hex and inflates zlib data. Writers call EnsureRoom
// first, which grows the block or, for a view, swaps it for an owned copy; readers stop at m_size.
// The external flag decides whether FreeBlock frees the memory, so each change of block must keep
// it right. ZDecompressStream ties the parts together: it reads a length, puts the input in a
// second stream and lets Inflate write into a new one.
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int kInflateChunk = 16384;

// The terminating zero also gives -1, which is how FromHex stops at the end of the text.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Built from the highest byte down, so the result does not depend on the machine's byte order or
// on alignment: bytes 01 02 00 00 give 513.
template <class T>
T LoadLE(const uint8_t* p)
{
    using U = std::make_unsigned_t<T>;
    U v = 0;
    for (size_t i = sizeof(T); i-- > 0;)
        v = static_cast<U>((v << 8) | p[i]);
    return static_cast<T>(v);
}

template <class U>
void StoreLE(uint8_t* p, U v)
{
    for (size_t i = 0; i < sizeof(U); ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

voidpf ZAlloc(voidpf, uInt items, uInt size)
{
    // Keeps the product from wrapping where size_t is 32 bits wide.
    if (size != 0 && items > SIZE_MAX / size)
        return Z_NULL;
    return MEM_ALLOC_CLEAR(static_cast<size_t>(items) * size);
}

void ZFree(voidpf, voidpf block)
{
    MEM_FREE(block);
}

// Passes over the output buffer until it comes back short; -1 for a short write.
int InflateChunk(z_stream& zs, CStream& out, uint8_t* buffer)
{
    int ret;
    do {
        zs.next_out = buffer;
        zs.avail_out = kInflateChunk;
        ret = inflate(&zs, Z_NO_FLUSH);
        // This code is positive in zlib and no dictionary is ever supplied, so it is turned into a
        // plain data error.
        if (ret == Z_NEED_DICT)
            return Z_DATA_ERROR;
        if (ret == Z_DATA_ERROR || ret == Z_MEM_ERROR || ret == Z_STREAM_ERROR)
            return ret;
        const int64_t produced = kInflateChunk - zs.avail_out;
        if (out.Write(buffer, produced) != produced && produced > 0)
            return -1;
    } while (zs.avail_out == 0);
    // A full buffer may mean more output is waiting, hence the loop; a short one means inflate has
    // used its input or finished.
    return ret;
}

// 0 when the zlib stream in `in` (from its position) inflated to its end into out.
int Inflate(CStream& in, CStream& out)
{
    z_stream zs{};
    zs.zalloc = ZAlloc;
    zs.zfree = ZFree;
    int ret = inflateInit(&zs);
    if (ret != Z_OK)
        return ret;
    uint8_t buffer[kInflateChunk];
    do {
        const int64_t left = std::max<int64_t>(0, in.GetSize() - int64_t(in.GetPosition()));
        const auto take = static_cast<uInt>(std::min<int64_t>(left, kInflateChunk));
        if (take == 0)
            break;
        // Points straight into the input's block, so that block must not move or be freed during
        // the call, and out must be another stream.
        zs.next_in = in.GetMemory() + in.GetPosition();
        zs.avail_in = take;
        // Advances by the whole chunk, so bytes that follow the end of the zlib data in the same
        // chunk count as consumed.
        in.SetPosition(in.GetPosition() + take);
        ret = InflateChunk(zs, out, buffer);
        // Z_BUF_ERROR only says that this call could make no progress, so the next chunk is still
        // tried.
        if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR)
            break;
    } while (ret != Z_STREAM_END);
    inflateEnd(&zs);
    if (ret == Z_STREAM_END)
        return 0;
    // Input that runs out early leaves Z_OK or Z_BUF_ERROR, and both are reported as a data error,
    // as is empty input.
    return ret < 0 && ret != Z_BUF_ERROR ? ret : Z_DATA_ERROR;
}

// The key's byte permutation: a Fisher-Yates shuffle driven by a linear congruence.
void BuildPermutation(int32_t key, uint8_t permutation[256])
{
    for (int i = 0; i < 256; ++i)
        permutation[i] = static_cast<uint8_t>(i);
    auto x = static_cast<uint32_t>(key);
    for (int i = 255; i > 0; --i) {
        // The unsigned product wraps modulo 2^32, and the table depends on that. Key 1 gives x =
        // 1103527590, whose upper half is 16838; modulo 256 that is 198, so entries 255 and 198
        // swap first.
        x = x * 1103515245u + 12345u;
        const uint32_t j = (x >> 16) % static_cast<uint32_t>(i + 1);
        std::swap(permutation[i], permutation[j]);
    }
}

} // namespace

CStream::CStream(int64_t capacity)
{
    // The capacity becomes the size at once: a stream made with 16 has 16 zero bytes that can be
    // read before anything is written.
    if (capacity > 0) {
        m_data = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(capacity)));
        m_size = capacity;
    }
}

CStream::~CStream()
{
    FreeBlock();
}

void CStream::FreeBlock()
{
    // A viewed block is left to its owner. The position and the external flag keep their values,
    // so callers set them as they need.
    if (!m_external)
        MEM_FREE(m_data);
    m_data = nullptr;
    m_size = 0;
}

void CStream::Attach(void* data, int64_t size)
{
    // Attaching the current block again only changes its size and must not free it. The external
    // flag is not touched, so ownership of a new block follows whatever the flag already says.
    if (data != m_data)
        FreeBlock();
    m_data = static_cast<uint8_t*>(data);
    m_size = size;
    m_position = 0;
}

// Does no range check: with size 10, offset -4 from the end gives 6, but -12 gives -2. Read
// returns 0 at a negative position and EnsureRoom refuses it; a write past the end grows the
// block.
int64_t CStream::Seek(int64_t offset, int origin)
{
    switch (origin) {
    case 0: m_position = offset; break;
    case 1: m_position += offset; break;
    case 2: m_position = m_size + offset; break;
    default: break;
    }
    return m_position;
}

int64_t CStream::Read(void* destination, int64_t n)
{
    if (n <= 0 || !destination || m_position < 0)
        return 0;
    // Returns fewer bytes than asked near the end: 8 requested with 5 left gives 5.
    const int64_t count = std::min(n, m_size - m_position);
    if (count <= 0)
        return 0;
    std::memcpy(destination, m_data + m_position, static_cast<size_t>(count));
    m_position += count;
    return count;
}

int32_t CStream::ReadInteger()
{
    // A failed read gives 0 without moving the position, which looks the same as a stored zero;
    // callers who care must check beforehand.
    if (!CanRead(4))
        return 0;
    m_position += 4;
    return LoadLE<int32_t>(m_data + m_position - 4);
}

int64_t CStream::ReadInteger64()
{
    if (!CanRead(8))
        return 0;
    m_position += 8;
    return LoadLE<int64_t>(m_data + m_position - 8);
}

double CStream::ReadReal()
{
    if (!CanRead(8))
        return 0;
    const uint64_t bits = LoadLE<uint64_t>(m_data + m_position);
    m_position += 8;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

char* CStream::ReadString()
{
    if (!CanRead(4))
        return nullptr;
    const int32_t length = ReadInteger();
    // Empty text comes back as null, with its four length bytes already consumed.
    if (length <= 0)
        return nullptr;
    // A length past the end reads what is there; the text ends at the same zero.
    const int64_t count = std::min<int64_t>(length, std::max<int64_t>(0, m_size - m_position));
    auto* text = static_cast<char*>(MEM_ALLOC_CLEAR(static_cast<size_t>(count) + 1));
    Read(text, count);
    return text;
}

bool CStream::MakeOwned(int64_t size)
{
    // The old block is not freed, since this is called for views, whose memory belongs to someone
    // else. On failure the stream is unchanged.
    auto* block = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(size)));
    if (!block)
        return false;
    if (m_data)
        std::memcpy(block, m_data, static_cast<size_t>(std::min(m_size, size)));
    m_data = block;
    m_size = size;
    m_external = false;
    return true;
}

bool CStream::EnsureRoom(int64_t bytes)
{
    if (m_position < 0)
        return false;
    const int64_t needed = m_position + bytes;
    if (needed <= m_size)
        return true;
    // At least doubles, so repeated small writes seldom reallocate. Size 100 at position 98 needs
    // 102 for four bytes and gets 200. As m_size is the grown size, it can exceed the bytes
    // written.
    const int64_t size = 2 * m_size > needed ? 2 * m_size : needed;
    if (m_external && m_data)
        return MakeOwned(size);
    auto* block = static_cast<uint8_t*>(MEM_REALLOC(m_data, static_cast<size_t>(size)));
    if (!block)
        return false;
    // A block that was larger than the size (after FromHex) keeps old bytes there.
    std::memset(block + m_size, 0, static_cast<size_t>(size - m_size));
    m_data = block;
    m_size = size;
    m_external = false;
    return true;
}

int64_t CStream::Write(const void* bytes, int64_t n)
{
    // Writes all n bytes or none. Growing may move the block, so bytes must not point into this
    // stream's own memory.
    if (n <= 0 || !bytes || !EnsureRoom(n))
        return 0;
    std::memcpy(m_data + m_position, bytes, static_cast<size_t>(n));
    m_position += n;
    return n;
}

void CStream::WriteInteger(int32_t value)
{
    if (!EnsureRoom(4))
        return;
    StoreLE(m_data + m_position, static_cast<uint32_t>(value));
    m_position += 4;
}

void CStream::WriteInteger64(int64_t value)
{
    if (!EnsureRoom(8))
        return;
    StoreLE(m_data + m_position, static_cast<uint64_t>(value));
    m_position += 8;
}

void CStream::WriteReal(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    WriteInteger64(static_cast<int64_t>(bits));
}

void CStream::WriteString(const char* text)
{
    // Writes the length without a terminator, as ReadString expects: "abc" takes 7 bytes, and null
    // is stored as length 0.
    const auto length = static_cast<int32_t>(text ? std::strlen(text) : 0);
    WriteInteger(length);
    Write(text, length);
}

char* CStream::ToHex() const
{
    // Covers the bytes before the position, not the whole block, so the position must stand at the
    // end of the data wanted.
    const int64_t count = std::min(m_position, m_size);
    if (count <= 0)
        return nullptr;
    auto* text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(2 * count + 1)));
    for (int64_t i = 0; i < count; ++i) {
        text[2 * i] = kHexDigits[m_data[i] >> 4];
        text[2 * i + 1] = kHexDigits[m_data[i] & 15];
    }
    text[2 * count] = '\0';
    return text;
}

void CStream::FromHex(const char* text)
{
    if (!text || !*text)
        return;
    int64_t pairs = 0;
    // Stops at the first pair that is not two hex digits, so "1AF" gives the single byte 1A. The
    // first test keeps the second digit from being read past the terminator.
    while (text[2 * pairs] && HexValue(text[2 * pairs]) >= 0 && HexValue(text[2 * pairs + 1]) >= 0)
        ++pairs;
    // Lets go of a viewed block first, so that MEM_REALLOC is not given memory the stream does not
    // own.
    if (m_external) {
        m_data = nullptr;
        m_size = 0;
    }
    if (pairs > 0) {
        auto* block = static_cast<uint8_t*>(MEM_REALLOC(m_data, static_cast<size_t>(pairs)));
        if (!block)
            return;
        m_data = block;
        m_external = false;
    }
    m_size = pairs;
    m_position = 0;
    for (int64_t i = 0; i < pairs; ++i)
        m_data[i] = static_cast<uint8_t>(HexValue(text[2 * i]) << 4 | HexValue(text[2 * i + 1]));
}

void CStream::SetExternalFlag(bool external)
{
    // Giving up a view means taking a copy; if that fails the flag stays external, so the foreign
    // block is not freed later.
    if (m_data && m_external && !external && !MakeOwned(m_size))
        return;
    // A block of our own never becomes someone else's: it would be lost.
    if (m_data && !m_external && external)
        return;
    m_external = external;
}

int64_t CStream::CopyFrom(CStream& source, int64_t count, bool asReference)
{
    const int64_t available = source.m_position >= 0 ? std::max<int64_t>(0, source.m_size - source.m_position) : 0;
    // Views the source's bytes without copying, so the view holds only while that block stays in
    // place. The count is cut to what is left, and a negative one gives an empty view.
    if (count != 0 && asReference) {
        FreeBlock();
        m_external = true;
        count = std::clamp<int64_t>(count, 0, available);
        m_data = count > 0 ? source.m_data + source.m_position : nullptr;
        // The position ends after the data, as it would after a write, so a reader has to rewind
        // first.
        m_size = m_position = count;
        source.m_position += count;
        return count;
    }
    SetExternalFlag(asReference);
    if (count == 0) {
        // A count of 0 means the whole source from its first byte, wherever its position was, and
        // leaves it at its end.
        source.m_position = 0;
        const int64_t written = Write(source.m_data, source.m_size);
        source.m_position = source.m_size;
        return written;
    }
    const int64_t take = std::min(count, available);
    const int64_t written = take > 0 ? Write(source.m_data + source.m_position, take) : 0;
    source.m_position += written;
    return written;
}

void CStream::LoadFromFile(const char* name, int64_t offset)
{
    // The old contents go even if no file is found. The save area is tried before the bundle.
    FreeBlock();
    int64_t length = 0;
    void* file = FileArea_ReadSave(name, &length);
    if (!file)
        file = FileArea_ReadBundle(name, &length);
    if (!file)
        return;
    m_external = false;
    // An offset outside the file leaves the stream empty; with a length of 100, offset 100 does so
    // and 99 loads one byte.
    if (offset >= 0 && offset < length) {
        m_size = length - offset;
        m_data = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(m_size)));
        std::memcpy(m_data, static_cast<uint8_t*>(file) + offset, static_cast<size_t>(m_size));
    }
    MEM_FREE(file);
}

CStream* CStream::ZDecompressStream()
{
    auto* out = new CStream();
    CStream in;
    in.m_external = true;
    const int32_t length = ReadInteger();
    if (length == 0)
        in.CopyFrom(*this, 0, false);
    else if (length > 0)
        in.CopyFrom(*this, length, true);
    // CopyFrom leaves the position at the end of the data, where Inflate would find nothing to
    // read.
    in.m_position = 0;
    DebugConsole->Output("ZDecompressStream %d\n", length);
    // A negative length leaves the input empty, so it ends here as well. On success the caller
    // owns the returned stream.
    if (Inflate(in, *out) != 0) {
        delete out;
        return nullptr;
    }
    DebugConsole->Output("Done ZDecompressStream\n");
    out->m_position = 0;
    return out;
}

void CStream::Descramble(int32_t key, int64_t start, int64_t count)
{
    uint8_t permutation[256];
    uint8_t inverse[256];
    BuildPermutation(key, permutation);
    // Turns the table round: if the permutation sends 5 to 90, inverse[90] is 5.
    for (int i = 0; i < 256; ++i)
        inverse[permutation[i]] = static_cast<uint8_t>(i);
    const int64_t begin = std::max<int64_t>(start, 0);
    // A count below 1 means up to the end. The end is taken from the unclamped start, so start -2
    // with count 5 covers bytes 0 to 2.
    const int64_t end = count < 1 ? m_size : std::min(m_size, start + count);
    // Works in place without moving the position, so on a view it changes the owner's bytes.
    for (int64_t i = begin; i < end; ++i)
        m_data[i] = inverse[m_data[i]];
}
