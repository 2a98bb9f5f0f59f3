// The legacy sound table and its chunk readers.
#include "SoundTable.h"

#include "CSound.h"

#include "Console.h"
#include "GameDataLog.h"
#include "GameImage.h"
#include "RefString.h"
#include "MemoryManager.h"

#include <cstring>
#include <vector>

namespace {

// Owns both the sound and its copied name. A null sound marks an empty index; the slot itself
// stays, so the other sounds keep their numbers.
struct Slot {
    CSound* sound = nullptr;
    char* name = nullptr;
};

// The position here is the sound index that scripts pass. Sound_Add can move the slots in memory,
// so a Slot pointer must not be kept across it; the CSound objects are separate allocations and do
// not move.
std::vector<Slot> g_sounds;

// Null for a negative index or one past the end; a slot that is returned may still be empty.
Slot* At(int32_t index)
{
    return index >= 0 && index < static_cast<int32_t>(g_sounds.size()) ? &g_sounds[static_cast<size_t>(index)] : nullptr;
}

void FreeSlot(Slot& slot)
{
    delete slot.sound;
    MEM_FREE(slot.name);
    // Resetting both pointers lets the same slot be freed again later, as Sound_Clear does after a
    // Sound_Delete.
    slot = Slot{};
}

} // namespace

ChunkStatus Sound_Init(const ChunkBody& body)
{
    DebugConsole->Output("Sound_Init()\n");
    uint32_t count = 0;
    if (!body.ListCount(count))
        return GameData_Corrupt(body, "the sound list leaves the chunk");
    // Comes after the count check, so an unreadable list leaves the existing table as it was.
    Sound_Clear();
    g_sounds.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0;
        body.ListEntry(i, record);
        // A zero entry leaves an empty slot at i, so later sounds keep their position in the list.
        if (record == 0)
            continue;
        uint32_t nameRef = 0;
        const char* name = nullptr;
        auto* sound = new CSound();
        // Stored before the record is read, so that when a check below fails the table already
        // owns the object and Sound_Clear will free it.
        g_sounds[i].sound = sound;
        if (!body.Image().Read(record, nameRef) || !body.Image().Text(nameRef, name) ||
            !sound->LoadFromRecord(body.Image(), record))
            return GameData_Corrupt(body, "sound %u's record leaves the file", i);
        g_sounds[i].name = DuplicateString(name);
    }
    return ChunkStatus::Loaded;
}

// Walks the sounds in g_sounds and not the wave list, so Sound_Init must have filled the table
// first.
ChunkStatus Wave_Init(const ChunkBody& body)
{
    DebugConsole->Output("Wave_Init()\n");
    uint32_t count = 0;
    if (!body.ListCount(count))
        return GameData_Corrupt(body, "the wave list leaves the chunk");
    const GameImage& image = body.Image();
    for (size_t i = 0; i < g_sounds.size(); ++i) {
        CSound* sound = g_sounds[i].sound;
        if (!sound)
            continue;
        sound->waveData = nullptr;
        uint32_t offset = 0;
        // A sound whose wave index is negative or past the list is not an error; it just keeps a
        // null waveData.
        if (sound->waveIndex < 0 || static_cast<uint32_t>(sound->waveIndex) >= count)
            continue;
        body.ListEntry(static_cast<uint32_t>(sound->waveIndex), offset);
        if (offset == 0)
            continue;
        uint32_t size = 0;
        // The sum is made in 64 bits so that an offset near the 32-bit limit cannot wrap round to
        // a small value and pass the check.
        if (!image.Read(offset, size) || !image.Contains(uint64_t{offset} + 4, size))
            return GameData_Corrupt(body, "wave %d of sound %zu leaves the file", sound->waveIndex, i);
        // Begins at the size word and not at the samples, so a wave of 1000 bytes is asked for as
        // 1004.
        sound->waveData = image.At(offset, uint64_t{size} + 4);
    }
    return ChunkStatus::Loaded;
}

void Sound_Prepare()
{
    for (Slot& slot : g_sounds)
        if (slot.sound)
            slot.sound->Prepare();
}

// Appends at the end and does not reuse emptied slots: with five slots, one of them deleted, the
// next sound gets index 5.
int32_t Sound_Add(const char* fileName, int32_t kind, bool preload)
{
    Slot slot;
    slot.name = DuplicateString(fileName);
    slot.sound = new CSound();
    g_sounds.push_back(slot);
    if (!g_sounds.back().sound->LoadFromFile(fileName, kind, preload))
        return -1;
    return static_cast<int32_t>(g_sounds.size()) - 1;
}

// Only the sound object changes. The slot keeps its name, so Sound_Find goes on matching the name
// it had before.
bool Sound_Replace(int32_t index, const char* fileName, int32_t kind, bool preload)
{
    Slot* slot = At(index);
    if (!slot)
        return false;
    delete slot->sound;
    slot->sound = new CSound();
    return slot->sound->LoadFromFile(fileName, kind, preload);
}

// Empties the slot without removing it, so Sound_Number stays the same; a second delete of the
// index returns false.
bool Sound_Delete(int32_t index)
{
    Slot* slot = At(index);
    if (!slot || !slot->sound)
        return false;
    FreeSlot(*slot);
    return true;
}

void Sound_Discard(int32_t index)
{
    if (CSound* sound = Sound_Data(index))
        sound->Discard();
}

void Sound_Restore(int32_t index)
{
    if (CSound* sound = Sound_Data(index))
        sound->Restore();
}

bool Sound_Exists(int32_t index)
{
    return Sound_Data(index) != nullptr;
}

CSound* Sound_Data(int32_t index)
{
    Slot* slot = At(index);
    return slot ? slot->sound : nullptr;
}

// The match is case-sensitive, and the lowest index wins when names repeat.
int32_t Sound_Find(const char* name)
{
    if (!name)
        return -1;
    for (size_t i = 0; i < g_sounds.size(); ++i)
        if (g_sounds[i].name && std::strcmp(g_sounds[i].name, name) == 0)
            return static_cast<int32_t>(i);
    return -1;
}

const char* Sound_Name(int32_t index)
{
    Slot* slot = At(index);
    return slot && slot->sound && slot->name ? slot->name : "<undefined>";
}

// Counts empty slots too, so it is the upper bound for indices and not the number of sounds that
// exist.
int32_t Sound_Number()
{
    return static_cast<int32_t>(g_sounds.size());
}

void Sound_Clear()
{
    for (Slot& slot : g_sounds)
        FreeSlot(slot);
    g_sounds.clear();
}

void Sound_Free()
{
    Sound_Clear();
}
