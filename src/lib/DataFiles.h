// CSV files into grids, and zip archives into the save area.
#pragma once

#include <cstdint>

// A new grid holding the file's fields as strings (save area first, then the
// bundle), or -1.
int32_t LoadCSV(const char* name);
// Writes every entry of the archive with a size above 0 to destination/name
// (destination already mapped into the save area). Entries whose names would
// leave the destination are skipped with a console line. The archive's entry
// count, 0 when it can not be opened.
int32_t ZipExtract(const char* zipPath, const char* destination);
