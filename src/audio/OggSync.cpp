// Sync groups. The main thread only posts commands and pending sounds under the
// group's "OggMutex"; the group's thread decodes, mixes and feeds the group's
// source. Lock order as for the streaming threads: "OggMutex" before "ALC".
#include "OggSync.h"

#include "ALInternal.h"
#include "AudioDebug.h"
#include "AudioEngine.h"
#include "AudioHooks.h"
#include "CAudioSound.h"
#include "OggDecode.h"
#include "OggInternal.h"
#include "OggStream.h"
#include "SoundServices.h"

#include "Console.h"
#include "MemoryManager.h"
#include "Mutex.h"
#include "Thread.h"
#include "Timing.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Plays groups of compressed sounds in step by mixing each group into a source of its own. The
// main thread only records sounds and requests in a group; the group's thread wakes about every 16
// ms, takes them over and does the decoding and buffer work. A start opens the sounds, mixes two
// halves and queues both; after that each finished buffer is unqueued, refilled from the common
// sample position and queued again. A sound that does not open marks the group failed, which ends
// its thread and lets the next tick destroy the group. Sounds have to be added before the start
// that is to play them.
constexpr int kHalfBytes = 16384;
constexpr int kMaxChannels = 32;
// Two halves of 16384 bytes plus 127 spare bytes (32768 + 127 = 32895), so that StartGroup can
// round the start up to a multiple of 128 and still fit both halves.
constexpr int kMixBlockBytes = 32895;

// One sound of a group. The main thread writes the pending sound and the gain; the decoder state,
// the format fields and the decode buffer are worked on by the group's thread while it runs.
struct SyncChannel {
    OggVorbis_File file{};
    OggMemoryStream memory{};
    int channels = 0;
    int rate = 0;
    int openState = 0; // 0 closed, 2 open, 3 the last data is read
    int64_t total = 0; // samples per channel of the stream
    uint8_t* pcm = nullptr;
    // The thread's own copy of the pending pointer, taken under the lock on each pass, so that
    // OpenChannels can use it without holding the lock.
    CAudioSound* sound = nullptr;
    // Gain at which the last mixed half ended; the next half ramps from here, so a gain change
    // causes no step in the sound.
    float lastGain = 0.0f;
    // The sound's gain, handed over by the main thread at each tick.
    std::atomic<float> gain{1.0f};
    std::atomic<bool> active{false};
    std::atomic<int> processed{0};
    // Written under the group's lock:
    uint8_t command = 0;
    // Stays set until the group is destroyed, even after the sound has ended. SyncGroups_Tick
    // reads the sound's gain through it, so the sound has to live as long as the group.
    CAudioSound* pending = nullptr;
    uint32_t mask = 1;
    float startOffset = 0.0f;
};

// State shared by the main thread and the group's thread. The thread holds a pointer to it, so it
// must keep its address and may be freed only after the thread is joined.
struct SyncGroup {
    char message[2048] = {};
    bool messagePending = false;
    std::atomic<bool> quit{false};
    // Set by the thread when a start could not open its sounds. The thread leaves its loop on the
    // next pass, and SyncGroups_Tick then destroys the group.
    std::atomic<bool> failed{false};
    // Set last in StartGroup, once the source, the buffers and the thread all exist. GroupAt hides
    // a group without it, so the other calls treat its number as empty.
    bool started = false;
    SyncChannel channels[kMaxChannels];
    int channelCount = 0;
    int added = 0;
    int index = -1;
    // Samples per channel mixed since the start, including what is queued but not yet heard. It is
    // also the stream position at which the next half begins.
    std::atomic<int64_t> mixed{0};
    std::atomic<int> fails{0};
    // Samples per channel in one half: 4096 when the group plays in stereo, 8192 in mono.
    std::atomic<int> step{0};
    uint8_t commands[kMaxChannels] = {};
    Mutex lock{"OggMutex"};
    Thread thread;
    // Under the lock:
    bool stop = false, start = false, pause = false, resume = false;
    bool assign = false;
    bool loop = false;
    // Follows the start and stop requests, not the source: it is already true before the thread
    // has acted on a start, and it stays true during a pause.
    std::atomic<bool> playing{false};
    uint8_t* block = nullptr;
    int16_t* halves[2] = {};
    // The half that MixChannels writes to next. Service flips it between 0 and 1 after each
    // refill.
    int nextHalf = 0;
    ALuint buffers[2] = {};
    bool haveBuffers = false;
    ALuint source = 0;
    // The group's thread only:
    int n = 0;
    ALenum format = AL_FORMAT_MONO16;
    int rate = 44100;

    // Appends a formatted line to the text that the main thread prints at its next tick, so the
    // group's thread does not write to the console itself. It takes the lock, so Run and
    // OpenChannels call it with the lock released. A line is cut at 255 characters, and text
    // beyond the 2048-byte buffer is dropped.
    void Post(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char line[256];
        va_list list;
        va_start(list, format);
        std::vsnprintf(line, sizeof line, format, list);
        va_end(list);
        MutexHold hold(lock);
        const size_t used = std::strlen(message);
        std::snprintf(message + used, sizeof message - used, "%s", line);
        messagePending = true;
    }
};

// Held by pointer because growing the vector must not move a group whose thread is running. An
// empty entry is a free slot for the next create.
std::vector<std::unique_ptr<SyncGroup>> g_groups;
int32_t g_debugGroup = -1;

// Returns null for a number out of range, a freed slot or a group that did not start, so callers
// need just one check.
SyncGroup* GroupAt(int32_t group)
{
    if (group < 0 || static_cast<size_t>(group) >= g_groups.size())
        return nullptr;
    SyncGroup* g = g_groups[static_cast<size_t>(group)].get();
    return g && g->started ? g : nullptr;
}

// Takes off the buffers that are done. After alSourceStop that is the whole queue, which a restart
// depends on: AL refuses new data for a buffer that is still queued.
void UnqueueAll(SyncGroup& g)
{
    ALint processed = 0;
    alGetSourcei(g.source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0; --processed) {
        ALuint id = 0;
        alSourceUnqueueBuffers(g.source, 1, &id);
    }
}

// The state check keeps ov_clear away from a file that was not opened, so closing a channel twice
// does no harm.
void CloseChannel(SyncChannel& ch)
{
    if (ch.openState != 0)
        ov_clear(&ch.file);
    ch.openState = 0;
    ch.processed = 0;
    ch.active = false;
}

// Adds m samples into the mix half, the gain ramping linearly from `from` to `to`.
void MixSamples(int16_t* mix, const int16_t* samples, int m, float from, float to)
{
    for (int i = 0; i < m; ++i) {
        // The ramp starts exactly at the old gain and ends one step short of the new one, which is
        // where the next half begins. From 0 to 1 over 8192 samples, sample 4096 gets gain 0.5.
        const float gain = from + (static_cast<float>(i) / static_cast<float>(m)) * (to - from);
        // The sum is formed as an int and clamped before it is stored, because several loud sounds
        // can exceed 16 bits: 30000 + 20000 * 0.5 = 40000 becomes 32767 instead of wrapping to a
        // negative value.
        int value = static_cast<int>(static_cast<float>(mix[i]) + static_cast<float>(samples[i]) * gain);
        if (value > 32767)
            value = 32767;
        else if (value < -32767)
            value = -32767;
        mix[i] = static_cast<int16_t>(value);
    }
}

// Decodes up to 16384 bytes and mixes them into the group's current half; the
// byte count, 0 at the end of the data or on an error.
int FillMix(SyncGroup& g, SyncChannel& ch, bool loop)
{
    char* out = reinterpret_cast<char*>(ch.pcm);
    const int frame = ch.channels * 2;
    const int got = Ogg_DecodeFrames(ch.file, out, kHalfBytes, frame, loop, g);
    if (got == 0)
        return 0;
    const float gain = ch.gain.load();
    // The decoded size is in bytes and the mixer counts 16-bit samples, so a full half is 16384 /
    // 2 = 8192 samples, with both channels of a stereo sound counted.
    MixSamples(g.halves[g.nextHalf], reinterpret_cast<const int16_t*>(ch.pcm), got / 2, ch.lastGain, gain);
    ch.lastGain = gain;
    return got;
}

// Opens the sounds of the first n channels and mixes their first samples into half 0, which the
// caller must have cleared. One sound that fails makes the whole start fail; channels opened
// before it are closed when the thread leaves its loop.
bool OpenChannels(SyncGroup& g, int n)
{
    for (int k = 0; k < n; ++k) {
        SyncChannel& ch = g.channels[k];
        CloseChannel(ch); // a group started again reopens its sounds
        CAudioSound* s = ch.sound;
        if (!s)
            continue;
        // Starting from the present gain means the first half plays at its proper level, with no
        // ramp up from an older value.
        ch.lastGain = ch.gain.load();
        bool ok = false;
        if (s->streamed) {
            bool opened = false;
            ok = Ogg_OpenPath(s->resolvedPath, ch.file, &opened) == 0 && opened;
        } else if (s->oggData) {
            ok = Ogg_OpenMemory(s, ch.memory, ch.file) == 0;
        }
        vorbis_info* info = ok ? ov_info(&ch.file, -1) : nullptr;
        // The group plays in its first sound's format: two library formats only.
        if (ok && (!info || info->channels < 1 || info->rate < 1 || (k == 0 && info->channels > 2))) {
            ov_clear(&ch.file);
            ok = false;
        }
        if (!ok) {
            g.Post("failed to open stream file!");
            return false;
        }
        ch.openState = 2;
        ch.channels = info->channels;
        ch.rate = static_cast<int>(info->rate);
        ch.processed = 0;
        ch.total = ov_pcm_total(&ch.file, -1);
        ch.active = true;
        // A sound that starts silent is opened but not decoded. MixChannels seeks it to the
        // group's position once its gain rises.
        if (ch.lastGain >= 0.01f) {
            g.nextHalf = 0;
            if (FillMix(g, ch, g.loop) == 0)
                CloseChannel(ch);
        }
    }
    return true;
}

// Adds one half of each open channel, all starting at the same position. That shared position
// keeps the sounds in step, whatever each one decoded before.
void MixChannels(SyncGroup& g, int n, bool loop, int64_t position)
{
    for (int k = 0; k < n; ++k) {
        SyncChannel& ch = g.channels[k];
        if (!ch.active || ch.openState == 0)
            continue;
        // Both gains must be low before a channel is skipped. When a sound drops from 0.5 to 0,
        // one more half is mixed to carry the ramp down, and skipping starts with the half after
        // it.
        if (ch.gain.load() < 0.01f && ch.lastGain < 0.01f)
            continue;
        int64_t target = position;
        // A length of 0 or less, which ov_pcm_total gives when it cannot tell, would break the
        // modulo, so the position is then used as it is. With 10000 samples and position 12288, a
        // looped sound continues at 2288 and an unlooped one ends.
        if (ch.total > 0) {
            if (loop)
                target %= ch.total;
            else if (target >= ch.total)
                ch.openState = 3; // a sound that is not looped ends; it does not start over
        }
        if (ch.openState != 3) {
            ++ch.processed;
            // A channel that was decoded for the previous half normally stands in the right place
            // already. The seek is for one that was skipped while silent and has fallen behind the
            // group.
            if (ov_pcm_tell(&ch.file) != target)
                ov_pcm_seek(&ch.file, target);
            if (FillMix(g, ch, loop) == 0)
                ch.openState = 3;
        }
        if (ch.openState == 3) {
            // SyncGroup_AddSound writes some of the same channel fields from the main thread under
            // this lock.
            MutexHold hold(g.lock);
            CloseChannel(ch);
        }
    }
}

void ClearHalves(SyncGroup& g)
{
    std::memset(g.halves[0], 0, kHalfBytes);
    std::memset(g.halves[1], 0, kHalfBytes);
}

// Needs half 0 already filled by OpenChannels. It uploads that half, mixes and uploads the second,
// and queues both before playing, so the source starts with one buffer in reserve.
void StartPlaying(SyncGroup& g, int n)
{
    // The first channel sets the format and rate of the whole group's output.
    const SyncChannel& first = g.channels[0];
    g.format = first.channels > 1 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    g.rate = first.rate;
    // Bytes per half divided by bytes per frame: 16384 / 4 = 4096 for stereo and 16384 / 2 = 8192
    // for mono.
    const int step = kHalfBytes / ((first.channels > 1 ? 2 : 1) * 2);
    g.step = step;
    alBufferData(g.buffers[0], g.format, g.halves[0], kHalfBytes, g.rate);
    g.nextHalf = 1;
    // The second half begins where the first ended, one step into the sounds.
    MixChannels(g, n, g.loop, step);
    alBufferData(g.buffers[1], g.format, g.halves[1], kHalfBytes, g.rate);
    alSourceQueueBuffers(g.source, 2, g.buffers);
    // Published once queued: the track position subtracts what is queued.
    g.mixed = 2 * step;
    alSourcePlay(g.source);
    alSourcef(g.source, AL_GAIN, 1.0f);
    g.nextHalf = 0;
}

void Service(SyncGroup& g)
{
    ALint processed = 0;
    alGetSourcei(g.source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0; --processed) {
        ALuint id = 0;
        alSourceUnqueueBuffers(g.source, 1, &id);
        // The id stays 0 when the unqueue fails; there is then no buffer to refill.
        if (id == 0)
            break;
        // MixChannels adds to what the half holds, so old samples would be heard again without
        // this. It also means that a group whose sounds have all ended goes on playing silence
        // until it is stopped.
        std::memset(g.halves[g.nextHalf], 0, kHalfBytes);
        MixChannels(g, g.n, g.loop, g.mixed.load());
        alBufferData(id, g.format, g.halves[g.nextHalf], kHalfBytes, g.rate);
        g.nextHalf ^= 1;
        // Before the queue, so that a track position read between the two stays right.
        g.mixed += g.step.load();
        alSourceQueueBuffers(g.source, 1, &id);
    }
}

// The thread's loop. Each pass copies the requests under the lock and then works without it, so
// the main thread does not have to wait for decoding.
uint32_t Run(Thread* self)
{
    SyncGroup& g = *static_cast<SyncGroup*>(self->Argument());
    for (;;) {
        const int64_t t0 = Timing_Time();
        bool quit, failed, start, stop, pause, resume;
        {
            MutexHold hold(g.lock);
            // The thread object's own stop too: its destructor must never wait on a
            // loop that does not look.
            quit = g.quit || self->StopRequested();
            failed = g.failed;
            start = g.start;
            stop = g.stop;
            pause = g.pause;
            resume = g.resume;
            // Cleared in the same locked section that read them, so a request is taken once and
            // one posted later waits for the next pass.
            g.start = g.stop = g.pause = g.resume = false;
            for (int k = 0; k < g.channelCount; ++k) {
                SyncChannel& ch = g.channels[k];
                g.commands[k] = ch.command;
                ch.command = 0;
                // A sound added while the group plays is picked up here but not opened until the
                // next start, because only OpenChannels opens files.
                ch.sound = ch.pending;
            }
        }
        // The source is stopped and emptied and the channels are closed here, on the thread that
        // used them. The source and the memory are left to FreeGroup after the join.
        if (quit || failed) {
            alSourceStop(g.source);
            UnqueueAll(g);
            MutexHold hold(g.lock);
            for (int k = 0; k < g.channelCount; ++k)
                CloseChannel(g.channels[k]);
            return 0;
        }
        ALint state = 0;
        alGetSourcei(g.source, AL_SOURCE_STATE, &state);
        if (start) {
            if (state == AL_PLAYING) {
                g.Post("OggSyncThread already playing, ignoring new play request\n");
                continue;
            }
            ClearHalves(g);
            g.mixed = 0;
            int n = 0;
            // Finds the highest channel that has a sound; empty channels below it are skipped
            // later.
            for (int k = 0; k < g.channelCount; ++k)
                if (g.channels[k].sound)
                    n = k + 1;
            alSourceStop(g.source);
            UnqueueAll(g);
            if (!OpenChannels(g, n)) {
                MutexHold hold(g.lock);
                g.failed = true;
            } else {
                g.n = n;
                StartPlaying(g, n);
            }
            alGetSourcei(g.source, AL_SOURCE_STATE, &state);
        }
        if (stop) {
            alSourceStop(g.source);
            UnqueueAll(g);
            // Marks the group idle. Otherwise the branch for a source that ran dry would take the
            // stopped source for an underrun and start it again.
            g.n = 0;
        } else if (state == AL_PLAYING) {
            Service(g);
        } else if (g.n >= 1 && state == AL_STOPPED) {
            // Ran dry before a refill.
            Service(g);
            alSourcePlay(g.source);
            ++g.fails;
        }
        if (pause || resume) {
            // Read again because the stop or the restart above may have changed the state since
            // the first read.
            alGetSourcei(g.source, AL_SOURCE_STATE, &state);
            if (pause && state == AL_PLAYING)
                alSourcePause(g.source);
            else if (resume && state == AL_PAUSED)
                alSourcePlay(g.source);
        }
        // Keeps passes about 16 ms apart: one that took 5 ms sleeps for 11, and one that took 16
        // or more goes straight on. A stereo half at 44100 Hz lasts about 93 ms, so several passes
        // fall within each buffer.
        const int64_t sleep = 16 - (Timing_Time() - t0) / 1000;
        if (sleep > 0)
            Thread_SleepMs(static_cast<int>(sleep));
    }
}

// Must run after the thread has ended, or before it was created, since the thread uses all of
// this. Pointers and ids are reset, so a second call finds nothing to free.
void FreeGroup(SyncGroup& g)
{
    for (SyncChannel& ch : g.channels) {
        if (ch.openState != 0)
            ov_clear(&ch.file);
        ch.openState = 0;
        if (ch.pcm)
            MemoryManager::Free(ch.pcm);
        ch.pcm = nullptr;
    }
    if (g.haveBuffers) {
        // Detaches the buffers first, because AL does not delete a buffer that a source still
        // uses.
        alSourcei(g.source, AL_BUFFER, 0);
        alDeleteBuffers(2, g.buffers);
    }
    if (g.source)
        alDeleteSources(1, &g.source);
    g.source = 0;
    g.haveBuffers = false;
    if (g.block)
        MemoryManager::Free(g.block);
    g.block = nullptr;
}

bool StartGroup(SyncGroup& g, int index)
{
    g.channelCount = kMaxChannels;
    g.index = index;
    g.block = static_cast<uint8_t*>(MemoryManager::Alloc(kMixBlockBytes, __FILE__, __LINE__, true));
    const uintptr_t base = reinterpret_cast<uintptr_t>(g.block);
    // Rounds up to the next multiple of 128: an address ending in 0x90 moves to the following
    // 0x100, and one already aligned stays.
    const uintptr_t aligned = (base + 127) & ~static_cast<uintptr_t>(127);
    g.halves[0] = reinterpret_cast<int16_t*>(aligned);
    g.halves[1] = reinterpret_cast<int16_t*>(aligned + kHalfBytes);
    (void)alGetError();
    alGenSources(1, &g.source);
    if (alGetError() != AL_NO_ERROR)
        g.source = 0;
    // Silent until StartPlaying raises the gain.
    alSourcef(g.source, AL_GAIN, 0.0f);
    alSourcei(g.source, AL_DISTANCE_MODEL, 0);
    alSourcei(g.source, AL_SOURCE_UNPANNED, 1);
    alGenBuffers(2, g.buffers);
    g.haveBuffers = alGetError() == AL_NO_ERROR;
    g.nextHalf = 0;
    for (SyncChannel& ch : g.channels)
        ch.pcm = static_cast<uint8_t*>(MemoryManager::Alloc(kHalfBytes, __FILE__, __LINE__, true));
    if (!g.source || !g.haveBuffers) {
        FreeGroup(g);
        return false;
    }
    if (!g.thread.Start(&Run, &g, "Ogg Sync Thread", 0)) {
        DebugConsole->Output("Error %d creating ogg thread\n", g.thread.StartError());
        FreeGroup(g);
        return false;
    }
    g.started = true;
    return true;
}

void PrintMessage(SyncGroup& g)
{
    MutexHold hold(g.lock);
    if (!g.messagePending)
        return;
    DebugConsole->Output("(%d): %s", g.index, g.message);
    g.message[0] = 0;
    g.messagePending = false;
}

bool GroupLoaded(const CAudioSound* sound)
{
    if (AudioHooks.groupIsLoaded)
        return AudioHooks.groupIsLoaded(sound->group);
    return sound->group == 0;
}

} // namespace

int32_t SyncGroup_AddSound(int32_t group, CAudioSound* sound, float offsetSeconds, uint32_t mask)
{
    SyncGroup* g = GroupAt(group);
    if (!g)
        return 0;
    // Counts on even when the group is full, so code that loops up to this number must also stop
    // at the channel count.
    const int k = g->added++;
    if (k >= g->channelCount) {
        DebugConsole->Output("Too many sounds added to sync group, not adding this one.\n");
        return k;
    }
    SyncChannel& ch = g->channels[k];
    // Set here so that a start before the next tick does not use the default gain of 1.
    ch.gain = sound->gain;
    MutexHold hold(g->lock);
    ch.command = offsetSeconds > 0.0f ? 1 | 16 : 1;
    ch.startOffset = offsetSeconds > 0.0f ? offsetSeconds : 0.0f;
    ch.mask = mask;
    ch.pending = sound;
    ch.active = true;
    ch.processed = 0;
    return k;
}

int32_t Audio_CreateSyncGroup(bool loop)
{
    if (g_NoAudio || !Audio_IsEnabled())
        return -1;
    auto g = std::make_unique<SyncGroup>();
    g->assign = true;
    g->loop = loop;
    size_t slot = 0;
    // Takes the lowest free slot, so the number of a destroyed group is given out again.
    while (slot < g_groups.size() && g_groups[slot])
        ++slot;
    if (slot == g_groups.size())
        g_groups.push_back(nullptr);
    SyncGroup& record = *g;
    g_groups[slot] = std::move(g);
    StartGroup(record, static_cast<int>(slot));
    Audio_CheckError("Audio_CreateSyncGroup");
    return static_cast<int32_t>(slot);
}

int32_t Audio_PlayInSyncGroup(int32_t group, int32_t soundId)
{
    if (g_NoAudio || !Audio_IsEnabled())
        return -1;
    CAudioSound* sound = Audio_GetSound(soundId);
    if (!sound) {
        DebugConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        return -1;
    }
    if (!sound->IsOgg()) {
        DebugConsole->Output("Error: cannot play uncompressed sounds in a sync group\n");
        return -1;
    }
    if (!GroupLoaded(sound)) {
        DebugConsole->Output("%s: Audio Group %d is not loaded\n", sound->name ? sound->name : "", sound->group);
        return -1;
    }
    // OpenChannels opens streamed sounds by this path on the group's thread, so it is resolved
    // beforehand on the calling thread.
    if (sound->streamed && !sound->resolvedPath)
        Audio_ResolveStreamPath(sound, true);
    // No source is passed because the group has its own, and the loop argument is false because
    // looping is decided for the whole group.
    return COggAudio::PlaySound(-1, sound, false, 0.0f, 1, group);
}

namespace {

// Runs a small change on the group under its lock, or does nothing when the number has no group.
// The changes only set flags, so repeated calls before the thread's next pass count as one.
template <class Set>
void Command(int32_t group, Set set)
{
    if (SyncGroup* g = GroupAt(group)) {
        MutexHold hold(g->lock);
        set(*g);
    }
}

} // namespace

void Audio_StartSyncGroup(int32_t group)
{
    Command(group, [](SyncGroup& g) {
        // An empty group has no first sound to take a format and rate from, so its start is
        // ignored.
        if (g.added > 0) {
            g.start = true;
            g.playing = true;
        }
    });
}

void Audio_StopSyncGroup(int32_t group)
{
    Command(group, [](SyncGroup& g) {
        g.stop = true;
        g.playing = false;
    });
}

void Audio_PauseSyncGroup(int32_t group)
{
    Command(group, [](SyncGroup& g) { g.pause = true; });
}

void Audio_ResumeSyncGroup(int32_t group)
{
    Command(group, [](SyncGroup& g) { g.resume = true; });
}

bool Audio_SyncGroupIsPlaying(int32_t group)
{
    if (g_NoAudio || !Audio_IsEnabled())
        return false;
    const SyncGroup* g = GroupAt(group);
    return g && g->playing;
}

// The time comes from the group's common position and is not wrapped, so for a looped group it
// grows past the length of the sounds. The rate is that of the first sound, or 44100 when it is
// not known.
double Audio_SyncGroupGetTrackPos(int32_t group)
{
    SyncGroup* g = GroupAt(group);
    if (!g)
        return -1.0;
    int rate = 44100;
    CAudioSound* first = nullptr;
    {
        MutexHold hold(g->lock);
        first = g->channels[0].pending;
    }
    if (first) {
        if (first->sampleRate < 1)
            Audio_ReadOggInfo(first);
        if (first->sampleRate > 0)
            rate = first->sampleRate;
    }
    ALint offset = 0, queued = 0, processed = 0;
    alGetSourcei(g->source, AL_SAMPLE_OFFSET, &offset);
    alGetSourcei(g->source, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(g->source, AL_BUFFERS_PROCESSED, &processed);
    // The mixed position runs ahead of the ear by what is queued and not yet played.
    int64_t played = g->mixed.load() - static_cast<int64_t>(queued - processed) * g->step.load() + offset;
    // StartPlaying queues two buffers before it publishes the mixed count. A read in between sees
    // 0 - 2 * 4096 in stereo, which would be a negative time.
    if (played < 0)
        played = 0;
    return static_cast<double>(played) / rate;
}

void Audio_DestroySyncGroup(int32_t group)
{
    // Looks at the slot itself instead of using GroupAt, so that a group that did not start is
    // removed too.
    if (group < 0 || static_cast<size_t>(group) >= g_groups.size() || !g_groups[static_cast<size_t>(group)])
        return;
    SyncGroup& g = *g_groups[static_cast<size_t>(group)];
    if (g.started) {
        {
            // The lock is released before the join: the thread needs it to see the request and to
            // close its channels, and holding it here would block both threads.
            MutexHold hold(g.lock);
            g.quit = true;
        }
        g.thread.Join();
        PrintMessage(g);
        FreeGroup(g);
    }
    g_groups[static_cast<size_t>(group)].reset();
}

void Audio_SyncGroupDebug(int32_t group)
{
    g_debugGroup = group;
    if (AudioHooks.setOverlayFlags)
        AudioHooks.setOverlayFlags(group == -1 ? 0u : 32u);
}

int32_t Audio_SyncGroupDebugIndex()
{
    return g_debugGroup;
}

int32_t Audio_SyncGroupFails(int32_t group)
{
    const SyncGroup* g = GroupAt(group);
    return g ? g->fails.load() : -1;
}

// The failed check comes after the print, so the reason for a failure reaches the console before
// the group is destroyed.
void SyncGroups_Tick()
{
    for (size_t i = 0; i < g_groups.size(); ++i) {
        SyncGroup* g = g_groups[i].get();
        if (!g || !g->started)
            continue;
        {
            MutexHold hold(g->lock);
            for (int k = 0; k < g->channelCount && k < g->added; ++k)
                if (const CAudioSound* s = g->channels[k].pending)
                    g->channels[k].gain = s->gain;
        }
        PrintMessage(*g);
        if (g->failed)
            Audio_DestroySyncGroup(static_cast<int32_t>(i));
    }
}

void SyncGroups_Free()
{
    for (size_t i = 0; i < g_groups.size(); ++i)
        Audio_DestroySyncGroup(static_cast<int32_t>(i));
    g_groups.clear();
    g_debugGroup = -1;
}

// Compares the pending pointers, which are not cleared at a stop, so a sound counts as held until
// its group is destroyed.
bool SyncGroups_HoldSound(const CAudioSound* sound)
{
    for (const auto& g : g_groups) {
        if (!g || !g->started)
            continue;
        MutexHold hold(g->lock);
        for (int k = 0; k < g->channelCount; ++k)
            if (g->channels[k].pending == sound)
                return true;
    }
    return false;
}

// Read without the group's lock, as the panel always was: counts and positions
// are atomics or only change while the group is idle.
void AudioDebug_SyncGroupPanel(SyncGroupPanelData* out)
{
    *out = SyncGroupPanelData{};
    out->chosen = g_debugGroup;
    if (g_debugGroup == -1)
        return;
    for (const auto& g : g_groups)
        out->usedCount += g && g->started ? 1 : 0;
    const SyncGroup* g = GroupAt(g_debugGroup);
    if (!g)
        return;
    out->exists = true;
    out->added = g->added;
    out->fails = g->fails.load();
    ALint state = AL_INITIAL;
    ALint offset = 0;
    if (g->source) {
        alGetSourcei(g->source, AL_SOURCE_STATE, &state);
        alGetSourcei(g->source, AL_SAMPLE_OFFSET, &offset);
        if (ALCcontext* context = AL_CurrentContext()) {
            // Held while the queue is walked, since the group's thread keeps unlinking and adding
            // buffers.
            MutexHold hold(context->lock);
            if (const ALsource* s = AL_FindSource(context, g->source))
                for (const ALbuffer* b = s->queueHead; b; b = b->queueNext)
                    out->queue.push_back(b->id);
        }
    }
    out->sampleOffset = offset;
    const CAudioSound* first = g->added > 0 ? g->channels[0].pending : nullptr;
    out->channels = first && g->channels[0].active.load() && g->channels[0].channels > 0 ? g->channels[0].channels : 1;
    const int64_t mixed = g->mixed.load();
    for (int k = 0; k < g->added && k < kMaxChannels; ++k) {
        const SyncChannel& ch = g->channels[k];
        SyncChannelRow row;
        row.index = k;
        // The group's thread writes the stream's format before it marks the
        // channel active: only then are they read here.
        const bool open = ch.active.load();
        const int64_t total = open ? ch.total : 0;
        if (const CAudioSound* sound = ch.pending) {
            row.name = sound->name ? sound->name : "";
            row.channels = open && ch.channels > 0 ? ch.channels : 1;
            row.rate = open && ch.rate > 0 ? ch.rate : 44100;
        }
        const bool known = state == AL_PLAYING || state == AL_PAUSED || state == AL_STOPPED;
        row.streamTotal = known ? total : 0;
        row.total = total;
        // The group's mixed position folded into this sound's length: 100000 samples mixed with a
        // length of 44100 gives 11800. It includes queued samples and so runs ahead of what is
        // heard.
        row.position = total > 0 ? mixed % total : 0;
        if (state == AL_PLAYING)
            row.colour = ch.gain.load() > 0.01f ? 0xFF00FF00u : 0xFF0000FFu;
        else if (state == AL_PAUSED)
            row.colour = 0xFFFF0000u;
        else if (state == AL_STOPPED)
            row.colour = 0xFFFF00FFu;
        else
            row.colour = 0xFF00FFFFu;
        out->rows.push_back(std::move(row));
    }
}
