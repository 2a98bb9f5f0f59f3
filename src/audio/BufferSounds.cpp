// Buffer sounds, play queues and recorders (main thread only; the capture
// device fills its ring on its own thread).
#include "BufferSounds.h"

#include "AudioEngine.h"
#include "AudioHooks.h"
#include "AudioState.h"
#include "CAudioSound.h"
#include "OggStream.h"
#include "SoundServices.h"

#include "ArgGetters.h"
#include "BufferTable.h"
#include "CodeFunction.h"
#include "Console.h"
#include "DsEventMaps.h"
#include "MemoryManager.h"
#include "RefString.h"
#include "RuntimeError.h"
#include "ScriptValue.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Lets scripts play sound from byte buffers and record it into them. Audio_CreateBufferSound
// copies part of a byte buffer into an OpenAL buffer; Audio_QueueSound makes such a sound and
// appends it to its queue's source, and Audio_ReleaseQueueBuffers later takes finished ones off,
// frees them and posts an event. Recording runs the other way: RecordersTick polls the started
// devices and sends their samples out in new byte buffers. Slots freed one at a time are set to
// null and not erased, because the slot number is part of the id that scripts hold.
constexpr int32_t kPlaybackEvent = 74;
constexpr int32_t kRecordingEvent = 73;
constexpr int32_t kRecordRate = 16000;

// One opened capture device. The record owns both its name and its device, and FreeRecorder gives
// them back together.
struct CAudioRecorder {
    int32_t rate = kRecordRate;
    ALenum format = AL_FORMAT_MONO16;
    char* name = nullptr;
    bool recording = false;
    ALCdevice_struct* device = nullptr;
};

std::vector<CAudioSound*> g_bufferSounds;
std::vector<CAudioSound*> g_queues;
std::vector<CAudioRecorder*> g_recorders;
// Names from the last Audio_EnumRecorders call. A position in this list is a device number, which
// is not the same as a recorder's slot in g_recorders.
std::vector<char*> g_recorderDevices;

// channels is a choice, not a count: 1 means stereo, while 0 and 2 both give mono. Format 1 is
// 8-bit and the other accepted format, 4, is 16-bit.
ALenum LibraryFormat(int32_t format, int32_t channels)
{
    const bool stereo = channels == 1;
    if (format == 1)
        return stereo ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8;
    return stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

// Out-of-range indexes and freed slots both give null, so callers need just one test.
CAudioSound* BufferSoundAt(int index)
{
    return index >= 0 && static_cast<size_t>(index) < g_bufferSounds.size() ? g_bufferSounds[static_cast<size_t>(index)]
                                                                             : nullptr;
}

CAudioSound* QueueAt(int index)
{
    return index >= 0 && static_cast<size_t>(index) < g_queues.size() ? g_queues[static_cast<size_t>(index)] : nullptr;
}

// The voice a queue plays on: the first voice of the table whose sound is the queue
// (the engine may hand a queue's old voice to another sound once it ran dry).
CAudioVoice* QueueVoice(int32_t queueId)
{
    for (int32_t i = 0; i < Audio_VoiceCount(); ++i)
        if (Audio_Voice(i)->soundId == queueId)
            return Audio_Voice(i);
    return nullptr;
}

void PostPlayback(int32_t queueId, int32_t buffer, bool shutdown)
{
    if (!AudioServices.postAsyncEvent)
        return;
    // Names and numbers are matched by position, so the two arrays must be kept in the same order.
    static const char* const keys[] = {"queue_id", "buffer_id", "queue_shutdown"};
    const double numbers[] = {static_cast<double>(queueId), static_cast<double>(buffer), shutdown ? 1.0 : 0.0};
    AudioServices.postAsyncEvent(kPlaybackEvent, keys, nullptr, numbers, 3);
}

// Unqueues one processed buffer of the source and frees its buffer sound; the
// byte buffer it came from, or -1.
int32_t UnqueueOne(ALuint source)
{
    // Stays 0 if the unqueue fails. The test for a nonzero id below then keeps the failure from
    // matching a record that has no buffer.
    ALuint id = 0;
    alSourceUnqueueBuffers(source, 1, &id);
    for (size_t i = 0; i < g_bufferSounds.size(); ++i) {
        CAudioSound* s = g_bufferSounds[i];
        if (s && s->buffer == id && id != 0) {
            // Read before the free, which deletes the record. The buffer had to leave the source
            // first, because OpenAL refuses to delete one that is still attached.
            const int32_t byteBuffer = s->byteBuffer;
            Audio_FreeBufferSound(kBufferSoundBase + static_cast<int32_t>(i));
            return byteBuffer;
        }
    }
    return -1;
}

void FreeRecorder(size_t slot)
{
    CAudioRecorder* r = g_recorders[slot];
    if (!r)
        return;
    if (r->device) {
        alcCaptureStop(r->device);
        alcCaptureCloseDevice(r->device);
    }
    MEM_FREE(r->name);
    delete r;
    // The slot stays in the table, so the numbers of the other recorders don't shift. A second
    // call on it returns at the null test.
    g_recorders[slot] = nullptr;
}

void ClearDevices()
{
    for (char*& name : g_recorderDevices)
        MEM_FREE(name);
    g_recorderDevices.clear();
}

} // namespace

// Makes a playable sound from part of a byte buffer and returns its id, or -1 with no sound left
// behind. On success it also places a hold on the byte buffer, which Audio_FreeBufferSound gives
// back.
int32_t Audio_CreateBufferSound(int32_t bufferIndex, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels)
{
    if (format != 1 && format != 4) {
        ShowErrorMessage("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)", false);
        return -1;
    }
    Buffer_Standard* bytes = Buffer_GetByIndex(bufferIndex);
    if (!bytes) {
        DebugConsole->Output("audio_create_buffer_sound: Invalid buffer id: %d\n", bufferIndex);
        return -1;
    }
    if (bytes->usedSize == 0) {
        DebugConsole->Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", bufferIndex);
        return -1;
    }
    rate = std::clamp(rate, 1000, 48000);
    if (channels < 0 || channels > 2) {
        ShowErrorMessage("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d", false);
        return -1;
    }
    offset = std::max(offset, 0);
    // The sum is made in 64 bits, so a large offset plus length can't wrap around and pass. In a
    // buffer with 1050 used bytes, offset 100 with length 1000 needs 1100 and is refused.
    if (int64_t{offset} + length > bytes->usedSize || length < 0) {
        DebugConsole->Output("audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d",
                             offset, length);
        return -1;
    }
    // Length 0 asks for everything after the offset: 1000 used bytes and offset 200 give 800. An
    // offset exactly at the end leaves it at 0, which is why the copy below can be null.
    if (length == 0)
        length = bytes->usedSize - offset;

    size_t slot = 0;
    while (slot < g_bufferSounds.size() && g_bufferSounds[slot])
        ++slot;
    if (slot == g_bufferSounds.size())
        g_bufferSounds.resize(g_bufferSounds.size() + 16, nullptr);
    auto* record = new CAudioSound;
    g_bufferSounds[slot] = record;
    // The record is already in the table at this point, so each later failure has to delete it and
    // empty the slot again.
    auto drop = [&] {
        delete record;
        g_bufferSounds[slot] = nullptr;
        return -1;
    };

    (void)alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (Audio_CheckError("Audio_CreateBufferSound(1)") != AL_NO_ERROR)
        return drop();
    // The library buffer keeps its own copy: the byte buffer may move or be resized while this plays.
    const ALenum libraryFormat = LibraryFormat(format, channels);
    auto* copy = length > 0 ? static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<size_t>(length), __FILE__, __LINE__, false))
                            : nullptr;
    if (copy)
        std::memcpy(copy, bytes->data + offset, static_cast<size_t>(length));
    alBufferData(buffer, libraryFormat, copy, length, rate);
    if (Audio_CheckError("Audio_CreateBufferSound(2)") != AL_NO_ERROR) {
        DebugConsole->Output("audio_create_buffer_sound: can't create buffer from this data - please check the parameters");
        // After a failed upload the copy still belongs to this function. On success it is not
        // freed here but left to the library by the call below.
        if (copy)
            MemoryManager::Free(copy);
        alDeleteBuffers(1, &buffer);
        return drop();
    }
    alBufferTakeData(buffer);
    record->buffer = buffer;
    record->ownsBuffer = true;
    record->channels = channels == 1 ? 2 : 1;
    record->sampleRate = rate;
    const int bytesPerSample = format == 1 ? 1 : 2;
    // Bytes divided by bytes per second: 32000 bytes of 16-bit mono at 16000 Hz last 1 second and
    // hold 16000 samples.
    record->length = static_cast<float>(static_cast<double>(length) / (static_cast<double>(rate) * record->channels * bytesPerSample));
    record->sampleCount = length / (record->channels * bytesPerSample);
    record->byteBuffer = bufferIndex;
    // An index can be used again by another byte buffer. The serial lets Audio_FreeBufferSound
    // find out whether its hold still applies.
    record->byteBufferSerial = Buffer_RefOf(bufferIndex).serial;
    ++bytes->inUseCount;
    return kBufferSoundBase + static_cast<int32_t>(slot);
}

// Frees one buffer sound and returns 1, or 0 for an id outside the range or an empty slot. Voices
// are stopped first, since a source that still uses the buffer would keep OpenAL from deleting it.
int32_t Audio_FreeBufferSound(int32_t id)
{
    if (id < kBufferSoundBase || id >= kPlayQueueBase)
        return 0;
    const size_t slot = static_cast<size_t>(id - kBufferSoundBase);
    CAudioSound* record = BufferSoundAt(static_cast<int>(slot));
    if (!record)
        return 0;
    for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
        CAudioVoice* v = Audio_Voice(i);
        if (v->soundId == id)
            Audio_StopVoice(v, true);
    }
    // A buffer destroyed past the hold (after the event that lent it) holds nothing now.
    if (Buffer_Standard* bytes = Buffer_GetByRef(BufferRef{record->byteBuffer, record->byteBufferSerial})) {
        if (--bytes->inUseCount < 0) {
            DebugConsole->Output("Decrementing buffer ref count to less than zero\n");
            bytes->inUseCount = 0;
        }
    }
    if (record->buffer && alIsBuffer(record->buffer))
        alDeleteBuffers(1, &record->buffer);
    delete record;
    g_bufferSounds[slot] = nullptr;
    return 1;
}

// Only sets up the record. The queue has no voice until the first Audio_QueueSound, and its
// format, rate and channels are kept to build each piece queued later.
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels)
{
    if (channels < 0 || channels > 2) {
        ShowErrorMessage("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d", false);
        return -1;
    }
    rate = std::clamp(rate, 1000, 48000);
    if (format != 1 && format != 4) {
        ShowErrorMessage("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)", false);
        return -1;
    }
    size_t slot = 0;
    while (slot < g_queues.size() && g_queues[slot])
        ++slot;
    if (slot == g_queues.size())
        g_queues.push_back(nullptr);
    auto* record = new CAudioSound;
    record->channels = 1;
    record->length = 0.0f;
    record->sampleRate = rate;
    record->queueFormat = format;
    record->queueChannels = channels;
    record->playQueue = true;
    g_queues[slot] = record;
    const int32_t id = kPlayQueueBase + static_cast<int32_t>(slot);
    DebugConsole->Output("create queue %d\n", id);
    return id;
}

// Wraps the data in a buffer sound and puts it at the end of the queue's source, taking a voice on
// first use. Returns the voice id or -1. Nothing starts to play here; Audio_PlaySound with the
// queue's id does that.
int32_t Audio_QueueSound(int32_t queueId, int32_t buffer, int32_t offset, int32_t length)
{
    if (g_NoAudio || !Audio_IsEnabled())
        return -1;
    CAudioSound* queue = queueId >= kPlayQueueBase && queueId < kStreamBase ? QueueAt(queueId - kPlayQueueBase) : nullptr;
    if (!queue) {
        DebugConsole->Output("audio_queue_buffer_sound : Invalid queue id: %d\n", queueId);
        return -1;
    }
    // OpenAL wants the buffers queued on one source to share a format, so the queue's own settings
    // are used instead of letting the caller choose.
    const int32_t soundId =
        Audio_CreateBufferSound(buffer, queue->queueFormat, queue->sampleRate, offset, length, queue->queueChannels);
    CAudioSound* sound = Audio_GetSound(soundId);
    if (soundId < kBufferSoundBase || !sound) {
        DebugConsole->Output("audio_queue_buffer_sound : Invalid buffer sound id: %d\n", soundId);
        return -1;
    }
    // If the queue still has its voice, the setup below is skipped, so the id and settings from
    // earlier calls stay valid.
    CAudioVoice* v = QueueVoice(queueId);
    if (!v) {
        v = Audio_PickVoice(queue, queueId, 10.0f);
        if (!v) {
            // Without this the new sound would stay in its slot and keep its hold on the byte
            // buffer.
            Audio_FreeBufferSound(soundId);
            return -1;
        }
        v->voiceId = AudioState.nextVoiceId++;
        v->soundId = queueId;
        v->gain = 1.0f;
        v->fadeEndTime = 0;
        v->listenerMask = AudioState.defaultListenerMask;
        v->loop = false;
        v->priority = 10.0f;
        const ALuint source = Audio_Source(v->sourceIndex);
        alSourcef(source, AL_MAX_DISTANCE, 100000.0f);
        alSourcef(source, AL_GAIN, queue->gain);
        alSourcef(source, AL_PITCH, queue->pitch);
        alSourcei(source, AL_SOURCE_RELATIVE, 1);
        alSource3f(source, AL_POSITION, 0, 0, 0);
        alSource3f(source, AL_VELOCITY, 0, 0, 0);
        alSourcei(source, AL_DISTANCE_MODEL, 0);
    }
    const ALuint source = Audio_Source(v->sourceIndex);
    if (sound->buffer != 0) {
        (void)alGetError();
        alSourceQueueBuffers(source, 1, &sound->buffer);
        if (alGetError() != AL_NO_ERROR)
            DebugConsole->Output("audio_queue_buffer_sound : OpenAL Error queueing buffer\n");
        // The buffers of a looping source don't become processed, so they could not be unqueued
        // and freed.
        alSourcei(source, AL_LOOPING, 0);
    }
    if (alGetError() != AL_NO_ERROR)
        DebugConsole->Output("audio_queue_buffer_sound : OpenAL Error playing queued sound\n");
    return v->voiceId;
}

// Takes the finished buffers off a voice's source, frees them and reports each to scripts if the
// voice belongs to a queue. shutdown tells scripts whether the voice is being released or simply
// playing on. A null voice is normal: QueuesTick passes its lookup result straight in, and a queue
// may have no voice yet.
void Audio_ReleaseQueueBuffers(CAudioVoice* voice, int32_t queueId, bool shutdown)
{
    if (!voice)
        return;
    const ALuint source = Audio_Source(voice->sourceIndex);
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        const int32_t byteBuffer = UnqueueOne(source);
        // Audio_ReleaseVoice calls this for ordinary sounds too, and those must not send playback
        // events.
        if (Audio_IsQueueId(voice->soundId))
            PostPlayback(queueId, byteBuffer, shutdown);
    }
}

int32_t Audio_FreePlayQueue(int32_t id)
{
    if (id < kPlayQueueBase || id >= kStreamBase)
        return 0;
    const size_t slot = static_cast<size_t>(id - kPlayQueueBase);
    if (!QueueAt(static_cast<int>(slot)))
        return 0;
    if (CAudioVoice* v = QueueVoice(id)) {
        const ALuint source = Audio_Source(v->sourceIndex);
        // In OpenAL, stopping a source that has not played yet has no effect and would leave its
        // buffers pending, so it is played first.
        alSourcePlay(source);
        alSourceStop(source); // every queued buffer now counts as processed
        ALint processed = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        for (ALint i = 0; i < processed; ++i) {
            const int32_t byteBuffer = UnqueueOne(source);
            if (Audio_IsQueueId(v->soundId))
                PostPlayback(id, byteBuffer, true);
        }
        // Has to come before the queue's record is deleted, because Audio_StopVoice looks that
        // record up through the voice's soundId.
        Audio_StopVoice(v, true);
    }
    delete g_queues[slot];
    g_queues[slot] = nullptr;
    return 1;
}

// Rebuilds the list of capture devices and returns its size. Device numbers refer to this list, so
// until it has been called the list is empty and the info and start calls turn every number down.
int32_t Audio_EnumRecorders()
{
    ClearDevices();
    const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    if (!list)
        return 0;
    // The library returns the names back to back, each ended by a zero byte, with an empty name
    // closing the list. The names are copied so that the list does not depend on the library's
    // memory.
    for (const char* name = list; *name; name += std::strlen(name) + 1)
        g_recorderDevices.push_back(DuplicateString(name));
    return static_cast<int32_t>(g_recorderDevices.size());
}

int32_t Audio_GetRecorderInfo(int32_t device)
{
    const int32_t count = static_cast<int32_t>(g_recorderDevices.size());
    if (device < 0 || device > count) {
        DebugConsole->Output("audio_get_recorder_info: device %d not available\n", device);
        return -1;
    }
    // A device number equal to the count gets past the first test, so it has to be caught here
    // before it is used as an index.
    if (device == count || !g_recorderDevices[static_cast<size_t>(device)]) {
        DebugConsole->Output("audio_get_recorder_info: device %d no longer attached\n", device);
        return -1;
    }
    // Format 4 and channels 0 are also what audio_create_buffer_sound takes for 16-bit mono, so
    // recorded data can be played with the values given here.
    const DsMapTriple info[] = {{"name", 0.0, g_recorderDevices[static_cast<size_t>(device)]},
                                {"index", static_cast<double>(device), nullptr},
                                {"data_format", 4.0, nullptr},
                                {"sample_rate", static_cast<double>(kRecordRate), nullptr},
                                {"channels", 0.0, nullptr}};
    return DsMap_CreateFromTriples(5, info);
}

// Starts capture on a device and returns the slot of its recorder, which is the number
// Audio_StopRecording expects, not the device number.
int32_t Audio_StartRecording(int32_t device)
{
    const int32_t count = static_cast<int32_t>(g_recorderDevices.size());
    if (device < 0 || device > count) {
        DebugConsole->Output("audio_start_recording: device %d out of range\n", device);
        return -1;
    }
    const char* name = device < count ? g_recorderDevices[static_cast<size_t>(device)] : nullptr;
    if (!name) {
        DebugConsole->Output("audio_start_recording: device %d not available\n", device);
        return -1;
    }
    CAudioRecorder* recorder = nullptr;
    for (CAudioRecorder* r : g_recorders) {
        // Compared by name, because a new enumeration can give the same device another number.
        if (r && r->name && std::strcmp(r->name, name) == 0) {
            if (r->recording) {
                DebugConsole->Output("audio_start_recording: device %d already recording\n", device);
                return -1;
            }
            recorder = r;
            break;
        }
    }
    if (!recorder) {
        size_t slot = 0;
        while (slot < g_recorders.size() && g_recorders[slot])
            ++slot;
        if (slot == g_recorders.size())
            g_recorders.push_back(nullptr);
        (void)alGetError();
        // Opened before the recorder is allocated, so a failure leaves just an empty slot for the
        // next start.
        ALCdevice_struct* opened = alcCaptureOpenDevice(name);
        Audio_CheckError("alcCaptureOpenDevice");
        if (!opened) {
            DebugConsole->Output("audio_start_recording : Unable to open recording device '%s'\n", name);
            return -1;
        }
        recorder = new CAudioRecorder;
        recorder->device = opened;
        recorder->name = DuplicateString(name);
        g_recorders[slot] = recorder;
    }
    alcCaptureStart(recorder->device);
    Audio_CheckError("alcCaptureStart");
    recorder->recording = true;
    for (size_t i = 0; i < g_recorders.size(); ++i)
        if (g_recorders[i] == recorder)
            return static_cast<int32_t>(i);
    DebugConsole->Output("audio_start_recording: error finding recording device\n");
    return -1;
}

int32_t Audio_StopRecording(int32_t index)
{
    CAudioRecorder* r = index >= 0 && static_cast<size_t>(index) < g_recorders.size() ? g_recorders[static_cast<size_t>(index)]
                                                                                      : nullptr;
    if (!r || !r->recording) {
        DebugConsole->Output("audio_stop_recording : recorder %d is not currently recording\n", index);
        return -1;
    }
    // Stopping closes the device and deletes the recorder, so the next start on this device opens
    // it again.
    FreeRecorder(static_cast<size_t>(index));
    return 0;
}

namespace {

// Step 9 of the engine's tick: a recorder delivers once more than 100 ms wait.
void RecordersTick()
{
    for (size_t r = 0; r < g_recorders.size(); ++r) {
        CAudioRecorder* recorder = g_recorders[r];
        if (!recorder || !recorder->recording)
            continue;
        ALint n = 0;
        alcGetIntegerv(recorder->device, ALC_CAPTURE_SAMPLES, 1, &n);
        // At 16000 Hz, 1600 waiting samples are exactly 0.1 seconds and keep waiting; 1601 are
        // delivered.
        if (static_cast<double>(n) / recorder->rate <= 0.1)
            continue;
        // Each sample is 16-bit mono, hence two bytes per sample.
        const int32_t index = Buffer_Create(n * 2, 3, 0);
        Buffer_Standard* bytes = Buffer_GetByIndex(index);
        if (!bytes)
            continue;
        alcCaptureSamples(recorder->device, bytes->data, n);
        // The capture writes straight into the buffer's memory, so the used size has to be set by
        // hand.
        bytes->usedSize = std::min(n * 2, bytes->size);
        // With no event service nobody would receive the buffer, so it is destroyed. The samples
        // have been fetched all the same and don't pile up in the device.
        if (!AudioServices.postAsyncBufferEvent) {
            Buffer_Destroy(index);
            continue;
        }
        static const char* const keys[] = {"buffer_id", "channel_index", "data_len"};
        const double numbers[] = {static_cast<double>(index), static_cast<double>(r), static_cast<double>(n * 2)};
        AudioServices.postAsyncBufferEvent(kRecordingEvent, keys, numbers, 3, index);
    }
}

// Step 10: each queue's finished buffers.
void QueuesTick()
{
    for (size_t i = 0; i < g_queues.size(); ++i) {
        if (!g_queues[i])
            continue;
        const int32_t id = kPlayQueueBase + static_cast<int32_t>(i);
        Audio_ReleaseQueueBuffers(Audio_FindSoundVoice(id), id, false);
    }
}

// Runs the gain fades of buffer sounds and queues, whose records are kept in these two tables and
// not in AudioState.sounds.
void FadeTables(int64_t now)
{
    for (CAudioSound* s : g_bufferSounds)
        if (s)
            Audio_RunSoundFade(s, now);
    for (CAudioSound* q : g_queues)
        if (q)
            Audio_RunSoundFade(q, now);
}

void StopRecorders()
{
    for (size_t r = 0; r < g_recorders.size(); ++r)
        FreeRecorder(r);
    g_recorders.clear();
}

// Empties all the tables for shutdown. Unlike Audio_FreeBufferSound it neither stops voices nor
// returns holds on byte buffers, so it is not meant for use while sounds play. A later call finds
// these tables empty.
void FreeTables()
{
    StopRecorders();
    ClearDevices();
    for (CAudioSound*& s : g_bufferSounds) {
        if (s && s->buffer && alIsBuffer(s->buffer))
            alDeleteBuffers(1, &s->buffer);
        delete s;
        s = nullptr;
    }
    g_bufferSounds.clear();
    for (CAudioSound*& q : g_queues) {
        delete q;
        q = nullptr;
    }
    g_queues.clear();
    Audio_FreeStreams();
}

// Gives the script functions below the one signature that BuiltinFunction needs; the two instance
// arguments go unused and so have no names.
#define AUDIO_ARGS ScriptValue *result, CInstance *, CInstance *, int32_t argc, ScriptValue *args

int32_t I(ScriptValue* args, int i)
{
    return ArgAsInt32(args, i);
}

void F_CreateBufferSound(AUDIO_ARGS)
{
    (void)argc;
    // With audio off the result is left as the caller passed it in. The other wrappers do the
    // same, except F_StopRecording.
    if (!g_NoAudio)
        SetReal(result, Audio_CreateBufferSound(I(args, 0), I(args, 1), I(args, 2), I(args, 3), I(args, 4), I(args, 5)));
}
void F_FreeBufferSound(AUDIO_ARGS)
{
    (void)argc;
    if (!g_NoAudio)
        SetReal(result, Audio_FreeBufferSound(I(args, 0)));
}
void F_CreatePlayQueue(AUDIO_ARGS)
{
    (void)argc;
    if (!g_NoAudio)
        SetReal(result, Audio_CreatePlayQueue(I(args, 0), I(args, 1), I(args, 2)));
}
void F_QueueSound(AUDIO_ARGS)
{
    (void)argc;
    if (!g_NoAudio)
        SetReal(result, Audio_QueueSound(I(args, 0), I(args, 1), I(args, 2), I(args, 3)));
}
void F_FreePlayQueue(AUDIO_ARGS)
{
    // This function is registered with 0 arguments, so the count is tested before the first one is
    // read. A call without arguments gives 0.
    if (!g_NoAudio)
        SetReal(result, argc > 0 ? Audio_FreePlayQueue(I(args, 0)) : 0);
}
void F_GetRecorderCount(AUDIO_ARGS)
{
    (void)argc, (void)args;
    if (!g_NoAudio)
        SetReal(result, Audio_EnumRecorders());
}
void F_GetRecorderInfo(AUDIO_ARGS)
{
    (void)argc;
    if (!g_NoAudio)
        SetReal(result, Audio_GetRecorderInfo(I(args, 0)));
}
void F_StartRecording(AUDIO_ARGS)
{
    (void)argc;
    if (!g_NoAudio)
        SetReal(result, Audio_StartRecording(I(args, 0)));
}
void F_StopRecording(AUDIO_ARGS)
{
    (void)argc;
    // Runs even with audio off; with no recorder active the answer is simply -1.
    SetReal(result, Audio_StopRecording(I(args, 0)));
}

struct Row {
    const char* name;
    BuiltinFunction function;
    int32_t arguments;
};

// A function that reads its arguments without testing argc relies on the count given here:
// F_CreateBufferSound reads indexes 0 to 5 and so needs 6.
const Row kRows[] = {
    {"audio_create_buffer_sound", F_CreateBufferSound, 6},
    {"audio_free_buffer_sound", F_FreeBufferSound, 1},
    {"audio_create_play_queue", F_CreatePlayQueue, 3},
    {"audio_queue_sound", F_QueueSound, 4},
    {"audio_free_play_queue", F_FreePlayQueue, 0},
    {"audio_get_recorder_count", F_GetRecorderCount, 0},
    {"audio_get_recorder_info", F_GetRecorderInfo, 1},
    {"audio_start_recording", F_StartRecording, 1},
    {"audio_stop_recording", F_StopRecording, 1},
};

} // namespace

void RegisterBufferSoundBuiltins()
{
    for (const Row& row : kRows)
        Code_Function_Add(row.name, row.function, row.arguments);
}

// Gives the engine access to the private tables: two lookups by slot, the periodic steps and the
// cleanup calls. Until this has run, Audio_ReleaseVoice skips the queue step, because its hook is
// null.
void BufferSounds_Install()
{
    AudioHooks.bufferSound = &BufferSoundAt;
    AudioHooks.playQueue = &QueueAt;
    AudioHooks.releaseQueueBuffers = &Audio_ReleaseQueueBuffers;
    AudioHooks.recordersTick = &RecordersTick;
    AudioHooks.queuesTick = &QueuesTick;
    AudioHooks.fadeTables = &FadeTables;
    AudioHooks.stopRecorders = &StopRecorders;
    AudioHooks.freeTables = &FreeTables;
}

void BufferSounds_Remove()
{
    // Called directly and not through the hook, so whatever is still in the tables is freed before
    // the pointers are cleared.
    FreeTables();
    AudioHooks.bufferSound = nullptr;
    AudioHooks.playQueue = nullptr;
    AudioHooks.releaseQueueBuffers = nullptr;
    AudioHooks.recordersTick = nullptr;
    AudioHooks.queuesTick = nullptr;
    AudioHooks.fadeTables = nullptr;
    AudioHooks.stopRecorders = nullptr;
    AudioHooks.freeTables = nullptr;
}
