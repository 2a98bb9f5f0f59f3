// CSV files into grids, and zip archives into the save area.
#pragma once

#include <cstdint>

// A new grid holding the file's fields as strings (save area first, then the
// bundle), or -1. A grid of more than 4 cells per byte of the file plus 2^20 is
// refused with a console line (a file whose lines are alike never asks for one).
// Memory: the file, its lines (about 3 x the file) and the grid's 16-byte cells;
// time linear in the file and the grid.
int32_t LoadCSV(const char* name);
// Writes every entry of the archive with a size above 0 to destination/name
// (destination already mapped into the save area), each through a temporary file
// so a failed entry leaves nothing behind. Entries whose names would leave the
// destination or name a directory, whose stated size passes the limits, or whose
// bytes fall short of it are not written, each with a console line. The archive's
// entry count, 0 when it can not be opened.
// Memory: a 64 KB chunk and libzip's own state, whatever the entries state; time
// linear in the bytes written.
int32_t ZipExtract(const char* zipPath, const char* destination);
// Bytes one entry, and all entries of one archive together, may write.
struct ZipLimits {
    uint64_t entryBytes = uint64_t{256} << 20;
    uint64_t totalBytes = uint64_t{1} << 30;
};
void ZipExtract_SetLimits(ZipLimits limits);
ZipLimits ZipExtract_Limits();
