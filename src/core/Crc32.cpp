// CRC-32 through zlib's table-driven crc32.
#include "Crc32.h"

#include <cstring>
#include <zlib.h>

void Crc32_InitTable()
{
    // zlib may build its table on first use; make that happen on the main thread.
    (void)get_crc_table();
}

uint32_t Crc32_Bytes(const void* data, int64_t length)
{
    if (length < 1 || !data)
        return 0xFFFFFFFFu;
    auto crc = crc32_z(0, static_cast<const Bytef*>(data), static_cast<z_size_t>(length));
    return ~static_cast<uint32_t>(crc);
}

uint32_t Crc32_String(const char* text)
{
    if (!text)
        return 0xFFFFFFFFu;
    return Crc32_Bytes(text, static_cast<int64_t>(std::strlen(text)));
}
