// The audio engine's tables, life cycle, chunk readers and per-frame tick.
#include "AudioEngine.h"

#include "AudioClock.h"
#include "AudioEmitter.h"
#include "AudioHooks.h"
#include "AudioState.h"
#include "SoundServices.h"

#include "Console.h"
#include "GameDataLog.h"
#include "GameImage.h"
#include "GameOptions.h"
#include "MemoryManager.h"
#include "RefString.h"
#include "Timing.h"

#include <cstring>

// Keeps the sound, name, source and voice tables and drives them through start-up, chunk loading,
// the frame tick and shutdown. Audio_Load builds a record for each used list entry, Audio_WAVs
// points the records at wave bytes inside a file, and Prepare turns those bytes into an OpenAL
// buffer or keeps them for Ogg playback, so the three have to run in that order. The functions
// share AudioState and reach optional managers through AudioHooks, testing a hook before calling
// it. Wave bytes are borrowed, not copied, so the file they lie in must outlive their use.
AudioEngineHooks AudioHooks;
AudioEngineState AudioState;

CAudioSound::~CAudioSound()
{
    MEM_FREE(name);
    MEM_FREE(resolvedPath);
}

// Decodes a 36-byte record of nine words: word 1 holds the flags, 3 the file name's offset, 5 the
// gain, 7 the group and 8 the wave index. The words and the file name are checked before a field
// changes, so a failed read leaves the sound as it was.
bool CAudioSound::Read(const ImageView& image, uint32_t offset)
{
    uint32_t w[9];
    for (uint32_t i = 0; i < 9; ++i)
        if (!image.Read(uint64_t{offset} + i * 4, w[i]))
            return false;
    const char* fileName = nullptr;
    if (!image.Text(w[3], fileName))
        return false;
    ReplaceOwnedText(name, fileName);
    // The word holds a float's bit pattern, so its bytes are copied; a cast would convert the
    // integer value instead.
    std::memcpy(&gain, &w[5], 4);
    pitch = 1.0f;
    group = static_cast<int32_t>(w[7]);
    waveIndex = static_cast<int32_t>(w[8]);
    buffer = 0;
    const int32_t flags = static_cast<int32_t>(w[1]);
    // Flags 1 to 100 set both streamed and compressed, 102 sets compressed alone, and 103 makes
    // Prepare decompress at once. With other values, such as 0, Prepare treats the data as WAV.
    streamed = flags >= 1 && flags <= 100;
    compressed = (flags >= 1 && flags <= 100) || flags == 102;
    decompressOnLoad = flags == 103;
    fadeStart = fadeTarget = 0.0f;
    fadeStartTime = fadeEndTime = 0;
    length = -1.0f;
    channels = 1;
    startPosition = 0.0f;
    return true;
}

void CAudioSound::Prepare(int32_t forGroup)
{
    if (!waveData)
        return;
    // Without groups the sound is moved to group 0 and prepared whatever forGroup says. Otherwise
    // a sound of another group is left for that group's own load.
    if (!AudioHooks.groupCount || AudioHooks.groupCount() == 0)
        group = 0;
    else if (group != forGroup)
        return;
    if (streamed) {
        MEM_FREE(resolvedPath);
        resolvedPath = nullptr;
        return;
    }
    uint32_t size;
    // The data opens with a 4-byte length and the payload follows it; memcpy reads the length
    // without needing alignment.
    std::memcpy(&size, waveData, 4);
    const uint8_t* bytes = waveData + 4;
    if (decompressOnLoad) {
        oggData = bytes;
        oggLength = size;
        buffer = AudioHooks.decompressOgg ? AudioHooks.decompressOgg(this) : 0;
        if (buffer)
            alBufferTakeData(buffer);
        return;
    }
    if (compressed) {
        // No buffer is made here: the sound keeps a pointer into the file, which has to stay in
        // memory while the sound can play.
        oggData = bytes;
        oggLength = size;
        return;
    }
    (void)alGetError();
    ALuint made = LoadWAVFromMemory(bytes, size);
    if (made != 0 && alGetError() == AL_NO_ERROR) {
        buffer = made;
        ownsBuffer = true;
    }
}

// alGetError clears the error it returns, so a pending error is logged once and the next check
// starts fresh.
ALenum Audio_CheckError(const char* label)
{
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        if (label)
            DebugConsole->Output("OpenAL error: %d (%s)\n", error, label);
        else
            DebugConsole->Output("OpenAL error: %d\n", error);
    }
    return error;
}

bool Audio_EngineOn()
{
    return GameOptions_Flag(OptionFlag::AudioEngine);
}

bool Audio_IsEnabled()
{
    return AudioState.engineOn;
}

void Audio_CreateSources(int32_t count)
{
    AudioState.sources.assign(static_cast<size_t>(count), 0);
    AudioState.voiceLimit = count - 1;
    (void)alGetError();
    // The error flag was emptied just before, so a failure seen below belongs to this call and not
    // to earlier work.
    alGenSources(count, AudioState.sources.data());
    if (alGetError() != AL_NO_ERROR)
        DebugConsole->Output("Error creating audio sources %d\n", count);
    if (AudioHooks.oggInit)
        AudioHooks.oggInit(4, count);
    AudioState.voiceLimit = count;
    Audio_CheckError("Audio_CreateSources");
}

void Audio_Init(SoundHardware* hardware)
{
    AudioState.hardware = hardware;
    AudioState.engineOn = Audio_EngineOn();
    if (g_NoAudio) {
        AudioState.engineOn = false;
        return;
    }
    if (!AudioState.engineOn)
        return;
    Audio_CreateListener();
    // With the limit of 127 that Audio_Quit restores, this asks for 128 sources.
    Audio_CreateSources(AudioState.voiceLimit + 1);
    alDistanceModel(AL_INVERSE_DISTANCE);
    Audio_ListenerSetPosition(0, 0, 0, 0);
    Audio_ListenerSetOrientation(0, 0, 0, 1, 0, 1, 0);
    Audio_CheckError("Audio_Init");
}

namespace {

void FreeSounds()
{
    for (CAudioSound*& sound : AudioState.sounds) {
        // Prepare sets ownsBuffer only for buffers made from WAV data, so one that came from the
        // decompress hook is not deleted here.
        if (sound && sound->buffer && sound->ownsBuffer)
            alDeleteBuffers(1, &sound->buffer);
        delete sound;
        sound = nullptr;
    }
    for (char*& name : AudioState.names)
        MEM_FREE(name);
    AudioState.sounds.clear();
    AudioState.names.clear();
}

// Detaches the buffers before deleting the sources, because OpenAL refuses to delete a buffer that
// is still attached to a source.
void DropSources()
{
    for (ALuint source : AudioState.sources)
        alSourcei(source, AL_BUFFER, 0);
    if (!AudioState.sources.empty())
        alDeleteSources(static_cast<ALsizei>(AudioState.sources.size()), AudioState.sources.data());
    AudioState.sources.clear();
}

void DeleteVoices()
{
    for (CAudioVoice* voice : AudioState.voices)
        delete voice;
    AudioState.voices.clear();
}

} // namespace

// Rebuilds the source pool at a new size, which stops every voice. Loaded sounds are kept. Nothing
// happens when the adjusted count equals the current pool size.
void Audio_SetChannelCount(int32_t n)
{
    if (g_NoAudio || !AudioState.engineOn)
        return;
    // The floor of 2 is applied before the remainder is added, so a request of 0, 1 or 2 gives 4
    // sources.
    int32_t count = n > 2 ? n : 2;
    count += count % 4;
    if (count == static_cast<int32_t>(AudioState.sources.size()))
        return;
    DebugConsole->Output("Audio setting channel count to %d\n", count);
    for (CAudioVoice* voice : AudioState.voices)
        Audio_StopVoice(voice, true);
    // Ogg playback is shut down while its sources still exist; Audio_CreateSources starts it again
    // with the new count.
    if (AudioHooks.oggShutdown)
        AudioHooks.oggShutdown();
    Audio_EmittersClearVoices();
    DropSources();
    DeleteVoices();
    Audio_CreateSources(count);
}

void Audio_Quit()
{
    if (!AudioState.engineOn || g_NoAudio) {
        FreeSounds();
        return;
    }
    if (AudioHooks.stopRecorders)
        AudioHooks.stopRecorders();
    for (CAudioVoice* voice : AudioState.voices)
        Audio_StopVoice(voice, true);
    if (AudioHooks.syncGroupsFree)
        AudioHooks.syncGroupsFree();
    if (AudioHooks.oggShutdown)
        AudioHooks.oggShutdown();
    // Clearing the groups joins their load threads, which walk the sound table, so it has to come
    // before FreeSounds.
    if (AudioHooks.groupClear)
        AudioHooks.groupClear();
    Audio_EmittersClearVoices();
    // Sources go before sounds so that no buffer is still attached when FreeSounds deletes it.
    DropSources();
    FreeSounds();
    DeleteVoices();
    if (AudioHooks.freeTables)
        AudioHooks.freeTables();
    Audio_EmittersFree();
    Audio_FreeListener();
    AudioState.engineOn = false;
    // Audio_CreateSources raised the limit to the source count; without this reset the next
    // Audio_Init would ask for one source more than the last.
    AudioState.voiceLimit = 127;
}

// Replaces the sound table. A zero list entry leaves a null slot, so ids keep matching list
// positions and users of the table must test for null.
ChunkStatus Audio_Load(const ChunkBody& body)
{
    GameData_ProgressLog()->Output("Audio_Load()\n");
    uint32_t count = 0;
    if (!body.ListCount(count))
        return GameData_Corrupt(body, "the sound list leaves the chunk");
    FreeSounds();
    AudioState.sounds.assign(count, nullptr);
    AudioState.names.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0, nameRef = 0;
        body.ListEntry(i, record);
        if (record == 0)
            continue;
        const char* name = nullptr;
        auto* sound = new CAudioSound;
        // Stored before it is read, so that a record failing below is still freed with the table.
        AudioState.sounds[i] = sound;
        if (!body.Image().Read(record, nameRef) || !body.Image().Text(nameRef, name) || !sound->Read(body.Image(), record))
            return GameData_Corrupt(body, "sound %u's record leaves the file", i);
        AudioState.names[i] = DuplicateString(name);
    }
    return ChunkStatus::Loaded;
}

// Points the sounds of one group at their waves in the given file. On a corrupt wave it stops at
// once, and sounds handled earlier keep their new pointers, so the caller must clear them before
// freeing the file.
ChunkStatus Audio_WAVs(const ChunkBody& body, const uint8_t* fileBase, uint64_t fileSize, int32_t group)
{
    GameData_ProgressLog()->Output("Audio_WAVs()\n");
    uint32_t count = 0;
    if (!body.ListCount(count))
        return GameData_Corrupt(body, "the wave list leaves the chunk");
    const bool noGroups = !AudioHooks.groupCount || AudioHooks.groupCount() == 0;
    ImageView file(const_cast<uint8_t*>(fileBase), fileSize);
    for (size_t i = 0; i < AudioState.sounds.size(); ++i) {
        CAudioSound* sound = AudioState.sounds[i];
        if (!sound)
            continue;
        if (noGroups)
            sound->group = 0;
        if (sound->group != group)
            continue;
        // Cleared first, so a sound with no usable wave index or a zero offset ends with null data
        // and Prepare passes over it.
        sound->waveData = nullptr;
        if (sound->waveIndex < 0 || static_cast<uint32_t>(sound->waveIndex) >= count)
            continue;
        uint32_t offset = 0, size = 0;
        body.ListEntry(static_cast<uint32_t>(sound->waveIndex), offset);
        if (offset == 0)
            continue;
        // The length word is checked before the payload it describes. For offset 100 and size 50,
        // bytes 100 to 153 must lie in the file.
        if (!file.Read(offset, size) || !file.Contains(uint64_t{offset} + 4, size))
            return GameData_Corrupt(body, "wave %d of sound %zu leaves the file", sound->waveIndex, i);
        // The pointer includes the length word, because Prepare reads the size from there.
        sound->waveData = file.At(offset, uint64_t{size} + 4);
    }
    return ChunkStatus::Loaded;
}

void Audio_Prepare()
{
    if (g_NoAudio || !AudioState.engineOn)
        return;
    if (AudioHooks.groupListSounds)
        AudioHooks.groupListSounds();
    // Only group 0 is made playable here; Prepare turns away sounds of other groups when groups
    // exist.
    for (CAudioSound* sound : AudioState.sounds)
        if (sound)
            sound->Prepare(0);
}

namespace {

// Runs a record's gain fade; true when the gain changed.
template <class Record>
void RunFade(Record& r, int64_t now)
{
    // An end time of 0 marks a record with no fade running.
    if (r.fadeEndTime == 0)
        return;
    // Finishing here sets the exact target, free of rounding, and keeps a fade of zero length away
    // from the division below.
    if (now >= r.fadeEndTime) {
        r.gain = r.fadeTarget;
        r.fadeEndTime = 0;
        return;
    }
    // Linear in time: from 0.2 at 1000 to 1.0 at 2000, a tick at 1500 gives t = 0.5 and a gain of
    // 0.6.
    double t = static_cast<double>(now - r.fadeStartTime) / static_cast<double>(r.fadeEndTime - r.fadeStartTime);
    r.gain = static_cast<float>(r.fadeStart + t * (r.fadeTarget - r.fadeStart));
}

void TickVoices(int64_t now)
{
    for (CAudioVoice* voice : AudioState.voices) {
        if (!voice->active)
            continue;
        // A stopping voice counts ticks and skips fades and gain updates: from 1 it goes to 2,
        // then to 3, where it is stopped for good.
        if (voice->stopCountdown > 0) {
            ++voice->stopCountdown;
            if (voice->stopCountdown == 3)
                Audio_StopVoice(voice, true);
            else if (voice->stopCountdown > 3)
                voice->stopCountdown = 0;
            continue;
        }
        RunFade(*voice, now);
        if (voice->sourceIndex >= 0)
            alSourcef(Audio_Source(voice->sourceIndex), AL_GAIN, Audio_EffectiveGain(voice));
    }
}

} // namespace

void Audio_RunSoundFade(CAudioSound* sound, int64_t now)
{
    RunFade(*sound, now);
}

// Runs one frame in a fixed order: groups, listener, Ogg, sound fades, voices, emitters, recorders
// and queues. The same time value drives each fade of the tick.
void Audio_Tick()
{
    if (g_NoAudio || !AudioState.engineOn)
        return;
    int64_t now = Timing_Time();
    int64_t zero = 0;
    // Takes effect only while the mix time is still 0, so a value already stored is not
    // overwritten.
    g_LastMixTime.compare_exchange_strong(zero, now);
    g_AudioTickTime.store(now);
    if (AudioHooks.groupTick)
        AudioHooks.groupTick();
    Audio_ListenerApply();
    Audio_CheckError("Audio_Tick Start");
    if (AudioHooks.oggTick)
        AudioHooks.oggTick(AudioState.voices.data(), static_cast<int>(AudioState.voices.size()));
    // Sound fades run before TickVoices, since a voice's effective gain includes its sound's gain
    // and would otherwise lag one tick.
    for (CAudioSound* sound : AudioState.sounds)
        if (sound)
            RunFade(*sound, now);
    if (AudioHooks.fadeTables)
        AudioHooks.fadeTables(now);
    TickVoices(now);
    Audio_EmittersTick();
    if (AudioHooks.recordersTick)
        AudioHooks.recordersTick();
    if (AudioHooks.queuesTick)
        AudioHooks.queuesTick();
    Audio_CheckError("Audio_Tick End");
}

int32_t Audio_SourceCount()
{
    return static_cast<int32_t>(AudioState.sources.size());
}

// An index outside the pool gives 0, which is not a valid OpenAL source name.
ALuint Audio_Source(int32_t index)
{
    return index >= 0 && index < Audio_SourceCount() ? AudioState.sources[static_cast<size_t>(index)] : 0;
}

int32_t Audio_VoiceCount()
{
    return static_cast<int32_t>(AudioState.voices.size());
}

CAudioVoice* Audio_Voice(int32_t index)
{
    return index >= 0 && index < Audio_VoiceCount() ? AudioState.voices[static_cast<size_t>(index)] : nullptr;
}

// Picks the table from the id's range and passes the hook an index relative to that range: 200005
// becomes play queue 5. Voice ids give null, so callers turn them into sound ids first.
CAudioSound* Audio_GetSound(int32_t id)
{
    if (id >= 0 && id < static_cast<int32_t>(AudioState.sounds.size()))
        return AudioState.sounds[static_cast<size_t>(id)];
    if (id >= kBufferSoundBase && id < kPlayQueueBase)
        return AudioHooks.bufferSound ? AudioHooks.bufferSound(id - kBufferSoundBase) : nullptr;
    if (id >= kPlayQueueBase && id < kStreamBase)
        return AudioHooks.playQueue ? AudioHooks.playQueue(id - kPlayQueueBase) : nullptr;
    if (id >= kStreamBase && id < kVoiceBase) {
        CAudioSound* s = AudioHooks.stream ? AudioHooks.stream(id - kStreamBase) : nullptr;
        return s && !s->streamDeleted ? s : nullptr;
    }
    return nullptr;
}

// A voice that is counting down to its stop is treated as gone, although it is still active.
CAudioVoice* Audio_FindVoice(int32_t voiceId)
{
    for (CAudioVoice* v : AudioState.voices)
        if (v->active && v->voiceId == voiceId && v->stopCountdown == 0)
            return v;
    return nullptr;
}

CAudioVoice* Audio_FindSoundVoice(int32_t soundId)
{
    for (CAudioVoice* v : AudioState.voices)
        if (v->soundId == soundId && v->stopCountdown == 0)
            return v;
    return nullptr;
}

// The search runs to the end, so among duplicate names the highest index wins. A null or unknown
// name gives -1.
int32_t Audio_Find(const char* name)
{
    int32_t found = -1;
    for (size_t i = 0; name && i < AudioState.names.size(); ++i)
        if (AudioState.names[i] && std::strcmp(AudioState.names[i], name) == 0)
            found = static_cast<int32_t>(i);
    return found;
}

int32_t Audio_GetSoundCount()
{
    return static_cast<int32_t>(AudioState.sounds.size());
}

const char* Audio_GetSoundNameAt(int32_t index)
{
    // The bound comes from the sound table, which works because Audio_Load sizes both tables alike
    // and FreeSounds clears them together.
    return index >= 0 && index < Audio_GetSoundCount() ? AudioState.names[static_cast<size_t>(index)] : nullptr;
}

bool Audio_IsQueueId(int32_t id)
{
    return id >= kPlayQueueBase && id < kStreamBase;
}

bool Audio_IsStreamId(int32_t id)
{
    return id >= kStreamBase && id < kVoiceBase;
}

bool Audio_Exists(int32_t id)
{
    if (g_NoAudio)
        return false;
    if (id >= kVoiceBase) {
        CAudioVoice* v = Audio_FindVoice(id);
        return v && Audio_VoiceIsPlaying(v);
    }
    if (id >= kPlayQueueBase)
        return true;
    return id >= 0 && id < Audio_GetSoundCount() && AudioState.sounds[static_cast<size_t>(id)];
}

int32_t Audio_GetType(int32_t id)
{
    if (g_NoAudio || !AudioState.engineOn)
        return -1;
    // A voice id is replaced by its sound's id. If the voice has ended, the id matches no table
    // and the result is -1.
    CAudioSound* s = Audio_GetSound(id >= kVoiceBase && Audio_FindVoice(id) ? Audio_FindVoice(id)->soundId : id);
    if (!s)
        return -1;
    return s->streamed ? 1 : 0;
}

const char* Audio_GetName(int32_t id)
{
    if (g_NoAudio || !AudioState.engineOn)
        return "<undefined>";
    if (id >= kVoiceBase) {
        CAudioVoice* v = Audio_FindVoice(id);
        if (!v)
            return "<undefined>";
        id = v->soundId;
    }
    // Names exist only for data-file sounds, so ids from the other ranges give the undefined text.
    const char* name = Audio_GetSoundNameAt(id);
    return name ? name : "<undefined>";
}
