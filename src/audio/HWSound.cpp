// The hardware sound table and its music routing.
#include "HWSound.h"

#include "SoundServices.h"

#include "CStream.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Maps small integer indices to hardware sound records and sends music to a separate path chosen
// by file name. The load functions take a slot from HWSound_Alloc and try to attach a record;
// play, stop and volume calls look the slot up again through Valid. One remembered music name is
// shared by HWSound_Play, HWSound_IsPlaying and HWSound_Stop, so a later call with that name
// reaches the music instead of a slot.
struct Entry {
    bool inUse = false;
    int32_t kind = 0;
    HWSoundRecord* record = nullptr;
};

std::vector<Entry> g_entries;
// The file name of the legacy sound last started as music.
std::string g_musicName;
bool g_hasMusic = false;

bool EndsWith(const char* text, const char* ending)
{
    size_t n = std::strlen(text), m = std::strlen(ending);
    return n >= m && std::memcmp(text + n - m, ending, m) == 0;
}

// The pointer leads into g_entries and goes stale when HWSound_Alloc grows the vector, so use it
// at once and keep the index instead.
Entry* Valid(int32_t index)
{
    return index >= 0 && index < static_cast<int32_t>(g_entries.size()) && g_entries[static_cast<size_t>(index)].inUse
               ? &g_entries[static_cast<size_t>(index)]
               : nullptr;
}

bool IsMusic(const char* fileName)
{
    return fileName && g_hasMusic && g_musicName == fileName;
}

} // namespace

// Takes the lowest free slot and grows the table only when none is free. With slots 0 and 2 in use
// it returns 1. Kind 3 is stored as 1, the kind whose volume goes to the music.
int32_t HWSound_Alloc(int32_t kind)
{
    size_t i = 0;
    while (i < g_entries.size() && g_entries[i].inUse)
        ++i;
    if (i == g_entries.size())
        g_entries.emplace_back();
    g_entries[i] = Entry{true, kind == 3 ? 1 : kind, nullptr};
    return static_cast<int32_t>(i);
}

int32_t HWSound_LoadStream(CStream* stream, int32_t kind, const char* bufferName)
{
    int32_t index = HWSound_Alloc(kind);
    // With no data or no hardware the index is still returned, but its record stays null.
    if (stream && g_SoundHardware && stream->GetSize() > 0)
        g_entries[static_cast<size_t>(index)].record = g_SoundHardware->Load(
            stream->GetMemory(), static_cast<size_t>(stream->GetSize()), bufferName);
    return index;
}

int32_t HWSound_LoadMemory(const uint8_t* entry, int32_t kind, const char* bufferName)
{
    int32_t index = HWSound_Alloc(kind);
    if (entry && g_SoundHardware && g_entries[static_cast<size_t>(index)].kind != 1) {
        uint32_t size;
        // The size is copied out bytewise because the entry need not be aligned for a 32-bit read.
        std::memcpy(&size, entry, 4);
        g_entries[static_cast<size_t>(index)].record = g_SoundHardware->Load(entry + 4, size, bufferName);
    }
    return index;
}

void HWSound_Free(int32_t index)
{
    Entry* e = Valid(index);
    if (!e)
        return;
    if (g_SoundHardware)
        g_SoundHardware->Unload(e->record);
    else
        delete e->record;
    *e = Entry{};
}

void HWSound_Play(const char* fileName, int32_t index, bool loop)
{
    if (g_NoAudio || !g_SoundHardware)
        return;
    // The name decides first and the index is ignored for music. The match is case-sensitive, so
    // "a.MP3" falls through to the index.
    if (fileName && EndsWith(fileName, ".mp3")) {
        g_musicName = fileName;
        g_hasMusic = true;
        g_SoundHardware->PlayMP3(fileName, loop);
    } else if (fileName && (EndsWith(fileName, ".mid") || EndsWith(fileName, ".midi"))) {
        g_musicName = fileName;
        g_hasMusic = true;
        g_SoundHardware->PlayMIDI(fileName, loop);
    } else if (Entry* e = Valid(index)) {
        g_SoundHardware->Play(e->record, loop);
    }
}

bool HWSound_IsPlaying(const char* fileName, int32_t index)
{
    if (g_NoAudio || !g_SoundHardware)
        return false;
    if (IsMusic(fileName))
        return g_SoundHardware->PlayingMP3();
    Entry* e = Valid(index);
    return e && g_SoundHardware->Playing(e->record);
}

void HWSound_Stop(const char* fileName, int32_t index)
{
    if (g_NoAudio || !g_SoundHardware)
        return;
    if (IsMusic(fileName)) {
        g_SoundHardware->StopMusic();
        g_musicName.clear();
        g_hasMusic = false;
    } else if (Entry* e = Valid(index)) {
        g_SoundHardware->Stop(e->record);
    }
}

void HWSound_StopAll()
{
    if (g_NoAudio || !g_SoundHardware)
        return;
    for (Entry& e : g_entries)
        if (e.inUse)
            g_SoundHardware->Stop(e.record);
    g_SoundHardware->StopMusic();
}

void HWSound_SetVolume(int32_t index, float volume, int32_t milliseconds)
{
    Entry* e = Valid(index);
    if (g_NoAudio || !g_SoundHardware || !e)
        return;
    // Kind 1 entries address the shared music volume, whichever entry the index names.
    g_SoundHardware->SetVolume(e->kind == 1 ? kMusicRecord : e->record, volume, milliseconds);
}

void HWSound_SetMasterVolume(float volume)
{
    if (g_SoundHardware)
        g_SoundHardware->SetMasterVolume(volume);
}

int32_t HWSound_Count()
{
    return static_cast<int32_t>(g_entries.size());
}

HWSoundRecord* HWSound_Record(int32_t index)
{
    Entry* e = Valid(index);
    return e ? e->record : nullptr;
}

void HWSound_ForEachRecord(const std::function<void(HWSoundRecord*)>& visit)
{
    for (Entry& e : g_entries)
        if (e.inUse && e.record)
            visit(e.record);
}

// Records are freed before the slots are dropped, since the slots hold the only pointers this
// table has to them.
void HWSound_Clear()
{
    HWSound_FreeRecords();
    g_entries.clear();
    g_musicName.clear();
    g_hasMusic = false;
}

// Slots stay in use with a null record, so indices and HWSound_Count do not change.
void HWSound_FreeRecords()
{
    // The library's records go with the device; only ours are freed here.
    for (Entry& e : g_entries) {
        delete e.record;
        e.record = nullptr;
    }
}
