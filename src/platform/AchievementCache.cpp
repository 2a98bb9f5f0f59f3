// The achievement cache's list, its file and its processing step. A record of the
// file: kind (4 bytes, little-endian), the name and a zero byte, the value (4 bytes,
// little-endian); no header, no count.
#include "AchievementCache.h"

#include "FileAreas.h"
#include "MemoryManager.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Doubly linked, oldest record at the head: new and refused records join at the tail, and
// AchievementCache_Process posts from the head. An empty list has both ends null and a count of 0.
struct CacheList {
    AchievementCacheRecord* head = nullptr;
    AchievementCacheRecord* tail = nullptr;
    int32_t count = 0;
};

CacheList g_list;
bool g_enabled = false;
AchievementCacheState g_state = AchievementCacheState::Idle;
// The record posted and awaiting its answer; still linked in the list, so it must be nulled
// whenever that record is freed.
AchievementCacheRecord* g_current = nullptr;
// Counted in calls of AchievementCache_Process, not in time.
int32_t g_wait = 0;
// The file is there but could not be read: the run's list is not written over it.
bool g_unreadable = false;

// The platform's user prefix of the file name.
const char* UserPrefix()
{
    return "player";
}

// The platform's posting hooks: no achievement service here, so nothing is taken.
bool Achievement_SubmitInt(const char*, int32_t)
{
    return false;
}

bool Achievement_SubmitFloat(const char*, float)
{
    return false;
}

// Copies the bits rather than converting the number: 0x3F800000 gives 1.0f. memcpy avoids the
// undefined behaviour of reading through a cast pointer.
float FloatOfBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Shifting makes the byte order independent of the machine: 0x01020304 goes out as 04 03 02 01,
// and GetU32 reverses it.
void PutU32(std::vector<uint8_t>& out, uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(word >> shift));
}

uint32_t GetU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

std::string FilePath()
{
    return std::string(UserPrefix()) + "achievementcache.dat";
}

// False when the list is over the limit and the record was dropped.
bool AddRecord(int32_t kind, const char* name, uint32_t value)
{
    if (g_list.count > kAchievementCacheLimit)
        return false;
    const size_t length = std::strlen(name);
    // Record and name share one block, the name straight after the struct, so a single MEM_FREE of
    // the record releases both. The name must never be freed by itself.
    auto* record = static_cast<AchievementCacheRecord*>(MEM_ALLOC(sizeof(AchievementCacheRecord) + length + 1));
    record->next = record->previous = nullptr;
    record->kind = kind;
    record->value = value;
    record->name = reinterpret_cast<char*>(record + 1);
    std::memcpy(record->name, name, length + 1);
    AchievementCache_Append(record);
    return true;
}

void WriteFile(const std::vector<uint8_t>& image)
{
    if (g_unreadable)
        return;
    LoadSave_WriteSaveFile(FilePath().c_str(), image.data(), static_cast<int64_t>(image.size()));
}

} // namespace

Mutex& AchievementCacheMutex()
{
    // Built on first use, so it is ready even for a caller running during static initialisation.
    static Mutex lock("comsachievementcache");
    return lock;
}

const char* AchievementCache_FileName()
{
    static const std::string name = FilePath();
    return name.c_str();
}

void AchievementCache_Add(int32_t kind, const char* name, uint32_t value)
{
    // A null name is stored as an empty one, since AddRecord takes its length. A dropped record
    // causes no write.
    if (AddRecord(kind, name ? name : "", value))
        AchievementCache_Save();
}

// Overwrites both links, so a record already in the list must be unlinked first. Nothing is saved
// here; callers do that.
void AchievementCache_Append(AchievementCacheRecord* record)
{
    record->next = nullptr;
    record->previous = g_list.tail;
    (g_list.tail ? g_list.tail->next : g_list.head) = record;
    g_list.tail = record;
    ++g_list.count;
}

// Neither frees the record nor touches g_current, which lets a refused record be moved to the
// tail.
void AchievementCache_Unlink(AchievementCacheRecord* record)
{
    (record->previous ? record->previous->next : g_list.head) = record->next;
    (record->next ? record->next->previous : g_list.tail) = record->previous;
    record->next = record->previous = nullptr;
    --g_list.count;
}

void AchievementCache_Remove(AchievementCacheRecord* record)
{
    // Otherwise a later answer would make AchievementCache_Process use freed memory.
    if (record == g_current)
        g_current = nullptr;
    AchievementCache_Unlink(record);
    MEM_FREE(record);
    // AchievementCache_Save skips an empty list, so the last record's removal has to write the
    // empty file itself; otherwise that record would return at the next load.
    if (g_list.count == 0)
        WriteFile({});
    else
        AchievementCache_Save();
}

// Rewrites the whole file from head to tail, so a reload restores the posting order.
void AchievementCache_Save()
{
    std::vector<uint8_t> image;
    for (const AchievementCacheRecord* r = g_list.head; r; r = r->next) {
        PutU32(image, static_cast<uint32_t>(r->kind));
        image.insert(image.end(), r->name, r->name + std::strlen(r->name) + 1);
        PutU32(image, r->value);
    }
    if (!image.empty())
        WriteFile(image);
}

void AchievementCache_Load()
{
    // Loading over a filled list would duplicate its records.
    if (g_list.count != 0)
        return;
    int64_t size = 0;
    uint8_t* bytes = nullptr;
    const std::string path = FileAreas_SavePath(FilePath().c_str());
    g_unreadable = FileAreas_ReadForUpdate(path.c_str(), &bytes, &size) == FileRead::failed;
    if (!bytes)
        return;
    int64_t at = 0;
    // Needs the kind and at least one byte more. For the name "ab" at offset 0, the zero is at 6,
    // the value at 7 to 10 and the next record at 11; a size below 11 ends the loop.
    while (at + 4 < size) {
        const auto* nameStart = bytes + at + 4;
        const auto* zero = static_cast<const uint8_t*>(std::memchr(nameStart, 0, static_cast<size_t>(size - at - 4)));
        if (!zero || (zero - bytes) + 1 + 4 > size)
            break;
        AddRecord(static_cast<int32_t>(GetU32(bytes + at)), reinterpret_cast<const char*>(nameStart),
                  GetU32(zero + 1));
        at = (zero - bytes) + 1 + 4;
    }
    MEM_FREE(bytes);
    // Once for the whole file: what was dropped (a torn tail, records past the
    // limit) leaves it now.
    AchievementCache_Save();
}

// Frees the records but leaves the file alone, so a following load can read them back.
void AchievementCache_Clear()
{
    while (g_list.head) {
        AchievementCacheRecord* record = g_list.head;
        AchievementCache_Unlink(record);
        MEM_FREE(record);
    }
    g_current = nullptr;
    g_state = AchievementCacheState::Idle;
    g_wait = 0;
}

void AchievementCache_SetEnabled(bool on)
{
    // Gates only AchievementCache_Process; records are still added and saved while this is off.
    g_enabled = on;
}

bool AchievementCache_Enabled()
{
    return g_enabled;
}

// Makes at most one state change per call. An empty list stops everything, including the wait
// countdown.
void AchievementCache_Process()
{
    if (!g_enabled || g_list.count == 0)
        return;
    MutexHold hold(AchievementCacheMutex());
    switch (g_state) {
    case AchievementCacheState::Idle: {
        AchievementCacheRecord* record = g_list.head;
        g_current = record;
        g_state = AchievementCacheState::Posted;
        if (record->kind == 1) {
            Achievement_SubmitInt(record->name, static_cast<int32_t>(record->value));
        } else if (record->kind == 2 || record->kind == 3) {
            Achievement_SubmitFloat(record->name, FloatOfBits(record->value));
        } else {
            // An unknown kind can't be posted, so it is deleted for good. The removal also clears
            // g_current, and Waiting then replaces the Posted set above.
            AchievementCache_Remove(record);
            g_wait = kAchievementCacheWait;
            g_state = AchievementCacheState::Waiting;
        }
        break;
    }
    case AchievementCacheState::Posted:
        break;
    case AchievementCacheState::Confirmed:
        if (g_current)
            AchievementCache_Remove(g_current);
        g_state = AchievementCacheState::Idle;
        break;
    case AchievementCacheState::Refused:
        g_wait = kAchievementCacheWait;
        g_state = AchievementCacheState::Waiting;
        if (g_current) {
            // Moves the refused record to the tail, so the others get their turn before it is
            // retried.
            AchievementCache_Unlink(g_current);
            AchievementCache_Append(g_current);
            AchievementCache_Save();
            g_current = nullptr;
        }
        break;
    case AchievementCacheState::Waiting:
        // A wait of 2 takes three calls to reach Idle (2 to 1, 1 to 0, then the change); the call
        // after that posts.
        if (g_wait > 0)
            --g_wait;
        else
            g_state = AchievementCacheState::Idle;
        break;
    }
}

void AchievementCache_Answer(bool confirmed)
{
    MutexHold hold(AchievementCacheMutex());
    // Only the first answer to a post counts; late or repeated ones are ignored. The list itself
    // changes in the next AchievementCache_Process.
    if (g_state == AchievementCacheState::Posted)
        g_state = confirmed ? AchievementCacheState::Confirmed : AchievementCacheState::Refused;
}

int32_t AchievementCache_Count()
{
    return g_list.count;
}

// The list keeps ownership; the pointer dies when the record is removed or the list cleared.
const AchievementCacheRecord* AchievementCache_First()
{
    return g_list.head;
}

AchievementCacheState AchievementCache_State()
{
    return g_state;
}

int32_t AchievementCache_WaitLeft()
{
    return g_wait;
}
