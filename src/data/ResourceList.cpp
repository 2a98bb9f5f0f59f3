// Names of the resource registries.
#include "ResourceList.h"

#include "GameDataLog.h"
#include "RefString.h"

#include <cstdio>

char* Resource_CopyName(const char* text)
{
    return DuplicateString(text);
}

char* Resource_NumberedName(const char* pattern, int32_t index)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, index);
    return Resource_CopyName(text);
}

bool Resource_ListCount(const ChunkBody& body, const char* kind, uint32_t* count)
{
    if (body.ListCount(*count))
        return true;
    GameData_Corrupt(body, "the %s list runs past the end of the chunk", kind);
    return false;
}

bool Resource_RecordName(const ChunkBody& body, uint32_t record, const char** name)
{
    uint32_t reference = 0;
    *name = nullptr;
    return body.Image().Read(record, reference) && body.Image().Text(reference, *name);
}
