// Audio groups: group 0 lives in the data file; every other group's waves come
// from "audiogroup%d.dat" beside the game, read on the main thread and made
// playable on a load thread of the group's own. The tick notices the end of a
// load (other event 72, {"type": "audiogroup_load", "group_id"}) and finishes
// unloads once no voice of the group plays.
#include "AudioGroups.h"

#include "AudioEngine.h"
#include "AudioHooks.h"
#include "AudioState.h"
#include "CAudioSound.h"
#include "SoundServices.h"

#include "ArgGetters.h"
#include "CodeFunction.h"
#include "Console.h"
#include "FileAreas.h"
#include "GameDataLog.h"
#include "GameImage.h"
#include "MemoryManager.h"
#include "Mutex.h"
#include "RefString.h"
#include "ScriptValue.h"
#include "Thread.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Moves each audio group through a cycle of unloaded, loading, loaded and unloading.
// AudioGroup_StartLoad checks the group's file, links its waves to the sounds and starts a thread
// that prepares them; AudioGroup_StartUnload only asks the voices to stop. AudioGroup_Tick
// completes both, so a load or unload never finishes without it. The groups own their file bytes
// and threads, while the sounds belong to AudioState and merely point into those bytes. The engine
// gets in through the hooks, scripts through the built-ins at the end.
enum GroupState : int32_t { kUnloaded = 0, kLoading = 1, kLoaded = 2, kUnloading = 3 };
// Indexed by GroupState, so the order has to match the enum's values.
const char* const kStateNames[] = {"Unloaded", "Loading...", "Loaded", "Unloading..."};

// The load thread writes loaded and percent under the thread's TermMutex; it never writes state.
// fileData has to live as long as the sounds point into it, which is until FinishUnload or
// AudioGroup_Clear.
struct CAudioGroup {
    int32_t state = kUnloaded;
    int32_t index = 0;
    int32_t soundCount = 0;
    int32_t loaded = 0;
    int32_t percent = 0;
    uint8_t* fileData = nullptr;
    int64_t fileSize = 0;
    std::string name;
    Thread* thread = nullptr;
    std::vector<CAudioSound*> sounds;
};

std::vector<CAudioGroup*> g_groups;

void SetState(CAudioGroup* group, int32_t state)
{
    group->state = state;
    DebugConsole->Output("Audio group %d -> %s\n", group->index, kStateNames[state]);
}

CAudioGroup* Group(int32_t g)
{
    return g >= 0 && g < static_cast<int32_t>(g_groups.size()) ? g_groups[static_cast<size_t>(g)] : nullptr;
}

// Prepares the group's sounds one by one. It walks the shared sound table, so that table must not
// be changed or freed until the thread has been joined.
uint32_t AudioGroup_LoadThread(Thread* self)
{
    auto* group = static_cast<CAudioGroup*>(self->Argument());
    for (CAudioSound* sound : AudioState.sounds) {
        if (!sound || sound->group != group->index)
            continue;
        sound->Prepare(group->index);
        // The lock is taken after Prepare, so a progress query waits only for the counter update
        // and not for a whole decode.
        MutexHold hold(self->TermMutex());
        ++group->loaded;
        // Whole percent, rounded down: 3 of 8 sounds gives 37.
        group->percent = group->soundCount > 0 ? group->loaded * 100 / group->soundCount : 100;
    }
    return 0;
}

bool GroupIsLoaded(int g)
{
    return AudioGroup_IsLoaded(g);
}

int GroupCount()
{
    return static_cast<int>(g_groups.size());
}

void ReleaseSoundBuffer(CAudioSound* sound)
{
    if (sound->buffer && alIsBuffer(sound->buffer)) {
        alDeleteBuffers(1, &sound->buffer);
        sound->buffer = 0;
    }
    // These point into the group's file, which FinishUnload frees next. With waveData null,
    // Prepare does nothing until a new load links the wave again.
    sound->oggData = nullptr;
    sound->oggLength = 0;
    sound->waveData = nullptr;
}

// Must run only when no voice of the group is active, since voices may still be using the buffers
// and file bytes released here. The final state lets AudioGroup_StartLoad accept the group again.
void FinishUnload(CAudioGroup* group)
{
    for (CAudioSound* sound : group->sounds)
        ReleaseSoundBuffer(sound);
    MEM_FREE(group->fileData);
    group->fileData = nullptr;
    group->fileSize = 0;
    SetState(group, kUnloaded);
}

void FinishLoad(CAudioGroup* group)
{
    SetState(group, kLoaded);
    // The thread has already ended by now, so this does not hold up the tick.
    group->thread->Join();
    if (AudioServices.postAsyncEvent) {
        static const char* const keys[] = {"type", "group_id"};
        const char* texts[] = {"audiogroup_load", nullptr};
        // The arrays run in parallel: type has its value in texts, while group_id has a null text
        // and its value here.
        const double numbers[] = {0, static_cast<double>(group->index)};
        AudioServices.postAsyncEvent(72, keys, texts, numbers, 2);
    }
}

} // namespace

// Replaces the group table from the chunk. Sounds refer to groups by position, so an entry with an
// unreadable name still gets a group, just with an empty name.
ChunkStatus AudioGroup_Load(const ChunkBody& body)
{
    AudioGroup_Clear();
    uint32_t count = 0;
    if (!body.ListCount(count))
        return GameData_Corrupt(body, "the audio group list leaves the chunk");
    const GameImage& image = body.Image();
    for (uint32_t i = 0; i < count; ++i) {
        auto* group = new CAudioGroup();
        group->index = static_cast<int32_t>(i);
        uint32_t entry = 0, nameOffset = 0;
        const char* name = nullptr;
        if (body.ListEntry(i, entry) && entry && image.Read(entry, nameOffset) && nameOffset &&
            image.Text(nameOffset, name) && name)
            group->name = name;
        g_groups.push_back(group);
    }
    return ChunkStatus::Loaded;
}

// Counts the sounds first, then lists them. The counts are added to what is there, so this expects
// groups fresh from AudioGroup_Load. Sounds whose group number is outside the table are passed
// over.
void AudioGroup_AssignSounds()
{
    if (g_groups.empty())
        return;
    for (CAudioSound* sound : AudioState.sounds)
        if (CAudioGroup* group = sound ? Group(sound->group) : nullptr)
            ++group->soundCount;
    for (CAudioSound* sound : AudioState.sounds) {
        CAudioGroup* group = sound ? Group(sound->group) : nullptr;
        if (group && static_cast<int32_t>(group->sounds.size()) < group->soundCount)
            group->sounds.push_back(sound);
    }
}

// Returns true once the load is under way, not when it is done. Group 0, an unknown or empty group
// and one that is not unloaded are refused.
bool AudioGroup_StartLoad(int32_t g)
{
    CAudioGroup* group = g > 0 ? Group(g) : nullptr;
    if (!group || group->soundCount == 0 || group->state != kUnloaded)
        return false;
    char name[160];
    std::snprintf(name, sizeof name, "audiogroup%d.dat", g);
    int64_t size = 0;
    uint8_t* data = LoadSave_ReadBundleFile(name, &size);
    if (!data) {
        DebugConsole->Output("Failed to load %s\n", name);
        return false;
    }
    uint32_t length = 0;
    if (size >= 16)
        std::memcpy(&length, data + 12, 4);
    // The tag is at byte 8, the chunk length at 12 and the body at 16, so a file of 1000 bytes may
    // claim at most 984. The size test comes first so that the tag is not read from a shorter
    // file.
    if (size < 20 || std::memcmp(data + 8, "AUDO", 4) != 0 || length == 0 || length > size - 16) {
        DebugConsole->Output("Format error loading %s\n", name);
        MEM_FREE(data);
        return false;
    }
    group->fileData = data;
    group->fileSize = size;
    SetState(group, kLoading);
    // Reset before the thread starts, so no lock is needed and progress does not show the figures
    // of an earlier load.
    group->loaded = 0;
    group->percent = 0;
    const GameImage file(data, static_cast<uint64_t>(size));
    if (Audio_WAVs(ChunkBody(file, 0, 16, length), data, static_cast<uint64_t>(size), g) != ChunkStatus::Loaded) {
        DebugConsole->Output("Format error loading %s\n", name);
        // Audio_WAVs may have linked some sounds before it failed; their pointers have to go
        // before the file is freed.
        for (CAudioSound* sound : group->sounds)
            sound->waveData = nullptr;
        MEM_FREE(group->fileData);
        group->fileData = nullptr;
        group->state = kUnloaded;
        return false;
    }
    if (!group->thread)
        group->thread = new Thread();
    if (!group->thread->Start(AudioGroup_LoadThread, group, "Audio group load thread", 1)) {
        // No thread: the sounds are made playable here instead.
        for (CAudioSound* sound : group->sounds)
            sound->Prepare(g);
        // The state stays kLoading as on the threaded path, so it is still AudioGroup_Tick that
        // marks the group loaded and posts the event.
        group->loaded = group->soundCount;
        group->percent = 100;
    }
    return true;
}

bool AudioGroup_StartUnload(int32_t g)
{
    CAudioGroup* group = g >= 1 ? Group(g) : nullptr;
    if (!group || group->state != kLoaded)
        return false;
    SetState(group, kUnloading);
    // Voices are stopped without the immediate flag, so they may stay active for some ticks; the
    // memory is released only when the tick finds the group idle.
    AudioGroup_StopAll(g);
    return true;
}

// Group 0 counts as loaded even when the table is empty; a group that is loading or unloading does
// not.
bool AudioGroup_IsLoaded(int32_t g)
{
    if (g == 0)
        return true;
    const CAudioGroup* group = Group(g);
    return group && group->state == kLoaded;
}

int32_t AudioGroup_GetLoadProgress(int32_t g)
{
    if (g == 0)
        return 100;
    CAudioGroup* group = Group(g);
    if (!group)
        return 0;
    if (group->state == kLoaded)
        return 100;
    if (group->state == kLoading && group->thread) {
        // The load thread may be writing percent at this moment, so it is read under the same
        // lock.
        MutexHold hold(group->thread->TermMutex());
        return group->percent;
    }
    return 0;
}

const char* AudioGroup_GetName(int32_t g)
{
    const CAudioGroup* group = Group(g);
    // The text belongs to the group and is valid only until AudioGroup_Clear.
    return group ? group->name.c_str() : "<undefined>";
}

// The table index doubles as the sound id. The group need not be loaded, because the gain is kept
// on sound records that exist either way.
void AudioGroup_SetGain(int32_t g, float gain, int32_t timeMs)
{
    for (size_t i = 0; i < AudioState.sounds.size(); ++i)
        if (AudioState.sounds[i] && AudioState.sounds[i]->group == g)
            Audio_SoundGain(static_cast<int32_t>(i), gain, timeMs);
}

void AudioGroup_StopAll(int32_t g)
{
    for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
        CAudioVoice* voice = Audio_Voice(i);
        if (!voice || !voice->active)
            continue;
        const CAudioSound* sound = Audio_GetSound(voice->soundId);
        if (sound && sound->group == g)
            Audio_StopVoice(voice, false);
    }
}

// A voice still counting down to its stop is active and keeps the group busy, which holds back
// FinishUnload.
bool Audio_GroupIsIdle(int32_t g)
{
    for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
        CAudioVoice* voice = Audio_Voice(i);
        if (!voice || !voice->active)
            continue;
        const CAudioSound* sound = Audio_GetSound(voice->soundId);
        if (sound && sound->group == g)
            return false;
    }
    return true;
}

void AudioGroup_Tick()
{
    // Starts at 1 because group 0 has no file of its own to load or unload.
    for (size_t g = 1; g < g_groups.size(); ++g) {
        CAudioGroup* group = g_groups[g];
        if (!group)
            continue;
        if (group->state == kUnloading && Audio_GroupIsIdle(group->index))
            FinishUnload(group);
        else if (group->state == kLoading && group->thread && !group->thread->IsRunning())
            FinishLoad(group);
    }
}

void AudioGroup_Clear()
{
    for (CAudioGroup* group : g_groups) {
        if (!group)
            continue;
        // Joined before anything is freed, as the thread still uses the group and its file bytes.
        // This blocks until a running load ends.
        if (group->thread)
            group->thread->Join();
        delete group->thread;
        MEM_FREE(group->fileData);
        delete group;
    }
    g_groups.clear();
}

// Once groupCount is set and the table is not empty, Audio_WAVs and Prepare respect a sound's
// group number instead of forcing it to 0.
void AudioGroups_Install()
{
    AudioHooks.groupIsLoaded = GroupIsLoaded;
    AudioHooks.groupCount = GroupCount;
    AudioHooks.groupTick = AudioGroup_Tick;
    AudioHooks.groupListSounds = AudioGroup_AssignSounds;
    AudioHooks.groupClear = AudioGroup_Clear;
}

void AudioGroups_Remove()
{
    // Threads are joined and groups freed before the hooks go, so no load is left running without
    // a tick to finish it.
    AudioGroup_Clear();
    AudioHooks.groupIsLoaded = nullptr;
    AudioHooks.groupCount = nullptr;
    AudioHooks.groupTick = nullptr;
    AudioHooks.groupListSounds = nullptr;
    AudioHooks.groupClear = nullptr;
}

namespace {

#define GROUP_ARGS ScriptValue *result, CInstance *, CInstance *, int32_t argc, ScriptValue *args

// With audio off, result is left untouched, as in the other built-ins here that return a value.
void F_AudioGroupLoad(GROUP_ARGS)
{
    (void)argc;
    if (!g_NoAudio)
        SetReal(result, AudioGroup_StartLoad(ArgAsInt32(args, 0)) ? 1 : 0);
}
void F_AudioGroupUnload(GROUP_ARGS)
{
    (void)argc;
    if (!g_NoAudio)
        SetReal(result, AudioGroup_StartUnload(ArgAsInt32(args, 0)) ? 1 : 0);
}
void F_AudioGroupIsLoaded(GROUP_ARGS)
{
    (void)argc;
    if (!g_NoAudio)
        SetReal(result, AudioGroup_IsLoaded(ArgAsInt32(args, 0)) ? 1 : 0);
}
void F_AudioGroupLoadProgress(GROUP_ARGS)
{
    (void)argc;
    if (!g_NoAudio)
        SetReal(result, AudioGroup_GetLoadProgress(ArgAsInt32(args, 0)));
}
void F_AudioGroupName(GROUP_ARGS)
{
    (void)argc;
    if (!g_NoAudio)
        AssignCString(result, AudioGroup_GetName(ArgAsInt32(args, 0)));
}
void F_AudioGroupSetGain(GROUP_ARGS)
{
    (void)argc;
    (void)result;
    if (!g_NoAudio)
        AudioGroup_SetGain(ArgAsInt32(args, 0), ArgAsFloat(args, 1), ArgAsInt32(args, 2));
}
void F_AudioGroupStopAll(GROUP_ARGS)
{
    (void)argc;
    (void)result;
    if (!g_NoAudio)
        AudioGroup_StopAll(ArgAsInt32(args, 0));
}

// Ties a script name to its function and the argument count it is registered with; the functions
// read args by fixed position, so the count has to cover the highest index used.
struct GroupRow {
    const char* name;
    BuiltinFunction function;
    int32_t arguments;
};

const GroupRow kGroupBuiltins[] = {
    {"audio_group_load", F_AudioGroupLoad, 1},
    {"audio_group_unload", F_AudioGroupUnload, 1},
    {"audio_group_is_loaded", F_AudioGroupIsLoaded, 1},
    {"audio_group_load_progress", F_AudioGroupLoadProgress, 1},
    {"audio_group_name", F_AudioGroupName, 1},
    {"audio_group_set_gain", F_AudioGroupSetGain, 3},
    {"audio_group_stop_all", F_AudioGroupStopAll, 1},
};

} // namespace

void RegisterAudioGroupBuiltins()
{
    for (const GroupRow& row : kGroupBuiltins)
        Code_Function_Add(row.name, row.function, row.arguments);
}
