// A stream over a whole file held in a grow buffer: read at once when opened,
// written back whole to the path it was opened with when a writable stream is
// closed. Every
// line feed not after a carriage return is written as carriage return and line
// feed, in every mode.
#pragma once

#include "Buffer.h"

#include <cstdint>

struct FileStream {
    Buffer_Standard* buffer = nullptr;
    bool text = false;
    char* fileName = nullptr;   // set for writable streams only
    bool writeBack = false;
};

// Mode letters: r read, w write, a read + write + append, + write, t text. Names
// arrive mapped; a writable mode is given a save-area path (a bundle file to be
// updated is copied there first), never a bundle one. Null for a missing file in a read-only mode, and in a mode that
// reads and writes back for a file that is there but cannot be read (said on the
// debug console).
FileStream* FileStream_Open(const char* name, const char* mode);
// Writes a writable stream back, then frees it. False when the write-back failed.
bool FileStream_Close(FileStream* stream);
int32_t FileStream_Read(FileStream* stream, void* destination, int32_t elementSize, int32_t count);
int32_t FileStream_Write(FileStream* stream, const void* data, int32_t elementSize, int32_t count);
// Origin 0 start, 1 relative, 2 back from the end; the position.
int32_t FileStream_Seek(FileStream* stream, int32_t offset, int32_t origin);
int32_t FileStream_Tell(const FileStream* stream);
int32_t FileStream_Size(const FileStream* stream);
bool FileStream_Eof(const FileStream* stream);
bool FileStream_Eoln(const FileStream* stream);
// The byte at the position (advancing), or 255 at the end (advancing all the same).
int32_t FileStream_GetChar(FileStream* stream);
// Skips white space and reads the longest number there, never past the data; the
// bytes moved.
int32_t FileStream_ReadReal(FileStream* stream, double* out);
// The bytes written after the line-end conversion.
int32_t FileStream_WriteString(FileStream* stream, const char* text);
// The longest number at text (at most length bytes) by the runtime's conversion:
// the bytes it takes, 0 when none.
int32_t ParseRealBounded(const char* text, int32_t length, double* out);
