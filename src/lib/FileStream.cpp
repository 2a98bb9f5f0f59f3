// File streams over whole files in grow buffers.
#include "FileStream.h"

#include "FileAreas.h"
#include "MemoryManager.h"
#include "RefString.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

// Holds a file as one memory buffer: opening loads it or starts an empty one, reads, writes and
// seeks move a single shared position in that buffer, and closing writes it back. The mode letters
// decide all of this at open: "rt" loads and is read-only, "rw" loads and writes back from the
// start, "a+" loads and stands at the end, and "w+" starts empty. A writable stream reaches the
// disk only in FileStream_Close, so each one has to be closed, even to create an empty file. The
// number and line-end helpers work on the same buffer and position.
FileStream* FileStream_Open(const char* name, const char* mode)
{
    if (!name || !mode)
        return nullptr;
    const bool read = std::strpbrk(mode, "ra") != nullptr;
    const bool append = std::strchr(mode, 'a') != nullptr;
    const bool writable = std::strpbrk(mode, "wa+") != nullptr;
    const bool text = std::strchr(mode, 't') != nullptr;
    FileStream* stream = nullptr;
    if (read) {
        int64_t length = 0;
        // Buffer sizes and positions are int32_t, so a longer file is not loaded; the limit stays
        // 1024 below the type's largest value.
        constexpr int64_t kLargest = INT32_MAX - 1024;
        // The name is mapped already: mapping it again could move it.
        uint8_t* bytes = nullptr;
        // A missing file leaves bytes null in both branches. Read-only, the result is then a null
        // stream; writable, an empty stream is made further down.
        if (!writable) {
            bytes = LoadSave_ReadWholeFile(name, &length);
        } else if (FileAreas_ReadForUpdate(name, &bytes, &length, kLargest) == FileRead::failed) {
            // Written back, a file that could not be read would lose what it holds.
            return nullptr;
        }
        if (bytes && length <= kLargest) {
            stream = new FileStream();
            stream->buffer = new Buffer_Standard(static_cast<int32_t>(length), buffer_grow, 1);
            std::memcpy(stream->buffer->data, bytes, static_cast<size_t>(length));
            stream->buffer->usedSize = static_cast<int32_t>(length);
            // A UTF-8 byte order mark is stepped over, not removed: reading starts at byte 3, and
            // the mark stays in the buffer.
            if (text && length >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0)
                stream->buffer->position = 3;
        }
        MEM_FREE(bytes);
    }
    if (writable) {
        // Either w was asked for without loading, or the file to update does not exist yet. For w,
        // the old file on disk is left alone until the close replaces it.
        if (!stream) {
            stream = new FileStream();
            stream->buffer = new Buffer_Standard();
        } else if (append) {
            stream->buffer->position = stream->buffer->size;
        }
        // Callers hand a save-area path to every writable open.
        stream->fileName = DuplicateString(name);
        stream->writeBack = true;
    }
    if (stream)
        stream->text = text;
    return stream;
}

// The write-back comes before the frees because it needs both the name and the buffer. The stream
// is gone afterwards even when false is returned, so the pointer must not be used again.
bool FileStream_Close(FileStream* stream)
{
    if (!stream)
        return false;
    bool written = true;
    if (stream->writeBack && stream->fileName) {
        Buffer_Standard* buffer = stream->buffer;
        written = FileAreas_WriteWholeFile(stream->fileName, buffer->data, buffer->usedSize);
    }
    MEM_FREE(stream->fileName);
    delete stream->buffer;
    delete stream;
    return written;
}

int32_t FileStream_Read(FileStream* stream, void* destination, int32_t elementSize, int32_t count)
{
    return stream->buffer->ReadBytes(destination, elementSize, count);
}

int32_t FileStream_Write(FileStream* stream, const void* data, int32_t elementSize, int32_t count)
{
    return stream->buffer->WriteBytes(data, elementSize, count);
}

int32_t FileStream_Seek(FileStream* stream, int32_t offset, int32_t origin)
{
    // An unknown origin moves nothing and returns the present position. Buffer Seek takes the
    // origin first, the reverse of this function's order.
    if (origin < 0 || origin > 2)
        return stream->buffer->position;
    return stream->buffer->Seek(origin, offset);
}

int32_t FileStream_Tell(const FileStream* stream)
{
    return stream->buffer->position;
}

int32_t FileStream_Size(const FileStream* stream)
{
    return stream->buffer->size;
}

bool FileStream_Eof(const FileStream* stream)
{
    // Uses >= because FileStream_GetChar can move the position beyond the end.
    return stream->buffer->position >= stream->buffer->size;
}

bool FileStream_Eoln(const FileStream* stream)
{
    // The end counts as a line end, and testing it first keeps the read below inside the data.
    if (FileStream_Eof(stream))
        return true;
    const uint8_t c = stream->buffer->data[stream->buffer->position];
    return c == '\r' || c == '\n';
}

int32_t FileStream_GetChar(FileStream* stream)
{
    Buffer_Standard* buffer = stream->buffer;
    // 255 is also a valid byte, so a caller that must tell it from the end asks FileStream_Eof
    // first.
    if (buffer->position < 0 || buffer->position >= buffer->size) {
        ++buffer->position;
        return 255;
    }
    return buffer->data[buffer->position++];
}

int32_t ParseRealBounded(const char* text, int32_t length, double* out)
{
    // Only the characters a number can hold are copied, so the conversion never
    // reads past the data.
    int32_t n = 0;
    while (n < length && n < 4096 && (std::isalnum(static_cast<unsigned char>(text[n])) || text[n] == '+' ||
                                      text[n] == '-' || text[n] == '.'))
        ++n;
    const std::string part(text, static_cast<size_t>(n));
    char* end = nullptr;
    const double value = std::strtod(part.c_str(), &end);
    // strtod decides how much of the copied run is a number: "12.5abc" is copied whole, but 4
    // bytes are taken and 12.5 is stored. A run such as "-" or "abc" takes 0 bytes and stores 0.
    const auto taken = static_cast<int32_t>(end - part.c_str());
    *out = taken > 0 ? value : 0.0;
    return taken;
}

int32_t FileStream_ReadReal(FileStream* stream, double* out)
{
    Buffer_Standard* buffer = stream->buffer;
    *out = 0;
    const int32_t start = buffer->position;
    if (start < 0)
        return 0;
    int32_t at = start;
    // strchr also finds the terminator of its set, so a zero byte would pass as white space; the
    // second test stops at it.
    while (at < buffer->size && std::strchr(" \t\n\v\f\r", buffer->data[at]) && buffer->data[at])
        ++at;
    if (at < buffer->size)
        at += ParseRealBounded(reinterpret_cast<const char*>(buffer->data + at), buffer->size - at, out);
    // White space is used up even when no number follows. From position 0, "  12.5" moves 6 bytes,
    // while "  abc" moves 2 and leaves 0 in out.
    buffer->position = at;
    return at - start;
}

int32_t FileStream_WriteString(FileStream* stream, const char* text)
{
    if (!text || !*text)
        return 0;
    std::string converted;
    for (const char* p = text; *p; ++p) {
        // Testing p == text first keeps p[-1] inside the string. "a\nb" becomes "a\r\nb", four
        // bytes, while a "\r\n" already in the text is left as it is.
        if (*p == '\n' && (p == text || p[-1] != '\r'))
            converted += '\r';
        converted += *p;
    }
    return stream->buffer->WriteBytes(converted.data(), 1, static_cast<int32_t>(converted.size()));
}
