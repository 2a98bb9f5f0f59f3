// The registries' services of higher layers, and the file and address helpers of
// their add and replace operations.
#include "ResourceServices.h"

#include "RunnerHooks.h"

#include <cstring>

// Holds the table of services that higher layers fill in, and helps with images named by scripts:
// recognising their format, reading their bytes and telling web addresses from file names.
constinit ResourceServiceHooks ResourceServices;

ImageCodec ImageCodec_Detect(const uint8_t* bytes, int64_t size)
{
    // Each size test comes before the bytes are touched, so a short or empty body answers None.
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return ImageCodec::Jpeg;
    // These four characters begin both GIF87a and GIF89a.
    if (size >= 4 && std::memcmp(bytes, "GIF8", 4) == 0)
        return ImageCodec::Gif;
    if (size >= 4 && bytes[0] == 0x89 && std::memcmp(bytes + 1, "PNG", 3) == 0)
        return ImageCodec::Png;
    return ImageCodec::None;
}

uint8_t* Resource_ReadFile(const char* name, int64_t* size)
{
    *size = 0;
    if (!name)
        return nullptr;
    // A file in the save area hides one of the same name in the bundle.
    void* bytes = FileArea_ReadSave(name, size);
    if (!bytes)
        bytes = FileArea_ReadBundle(name, size);
    if (!bytes)
        *size = 0;
    return static_cast<uint8_t*>(bytes);
}

bool Resource_IsAddress(const char* name)
{
    return name && (std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0);
}
