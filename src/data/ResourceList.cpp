// Names of the resource registries.
#include "ResourceList.h"

#include "GameDataLog.h"
#include "LoadBudget.h"
#include "RefString.h"

#include <cstdio>
#include <cstring>

// Makes the name texts that registries own and does the checks and failure reports shared by the
// chunk readers. A reader takes the list count, reads record names and charges memory to the load
// budget; a failure ends in a report on the chunk.
char* Resource_CopyName(const char* text)
{
    return DuplicateString(text);
}

char* Resource_NumberedName(const char* pattern, int32_t index)
{
    char text[64];
    // The result is cut to 63 characters; "room%d" with 12 gives "room12".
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
    // A reference that cannot be read leaves the name null.
    uint32_t reference = 0;
    *name = nullptr;
    return body.Image().Read(record, reference) && body.Image().Text(reference, *name);
}

ChunkStatus Resource_BudgetSpent(const ChunkBody& body, const char* what)
{
    return GameData_Corrupt(body, "%s need more memory than a file of %llu bytes can describe (over %llu bytes)", what,
                            static_cast<unsigned long long>(body.Image().Size()),
                            static_cast<unsigned long long>(LoadBudget_Limit()));
}

ChunkStatus Resource_RecordFailed(const ChunkBody& body, const char* kind, uint32_t index)
{
    // The budget is asked first, because running out of it also surfaces as a failed record and
    // would otherwise be reported as a damaged file.
    if (LoadBudget_Spent()) {
        char what[96];
        std::snprintf(what, sizeof what, "the records named up to %s %u", kind, index);
        return Resource_BudgetSpent(body, what);
    }
    return GameData_Corrupt(body, "%s %u's record leaves the file", kind, index);
}

bool Resource_Charge(size_t objectSize, const char* name)
{
    // The terminator is counted: a 200-byte object named "abc" costs 204, and one without a name
    // costs 200.
    return LoadBudget_Charge(objectSize + (name ? std::strlen(name) + 1 : 0));
}
