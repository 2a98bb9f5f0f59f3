// Ogg streaming: each channel decodes its sound in pieces of 16384 bytes into two
// library buffers queued on its source in turn; the main thread only posts
// commands under the thread's lock and releases voices at its tick. Lock order:
// "OggMutex" before "ALC", never the other way round.
#include "OggStream.h"

#include "ALInternal.h"
#include "AudioEngine.h"
#include "AudioHooks.h"
#include "AudioState.h"
#include "CAudioSound.h"
#include "OggDecode.h"
#include "OggInternal.h"
#include "OggSync.h"
#include "SoundServices.h"

#include "Console.h"
#include "FileAreas.h"
#include "MemoryManager.h"
#include "Mutex.h"
#include "RefString.h"
#include "Thread.h"
#include "Timing.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Plays Ogg sounds on up to four worker threads, which share out the sources by index modulo four.
// The main thread leaves a command, a sound and an offset in a channel; Run takes them over once
// per pass, then opens, seeks, refills or closes without holding the lock for the decoding. The
// decoder and openState belong to the worker, while active and processed report back. When a
// worker clears active, Tick releases the voice. Init must come before PlaySound, whose first use
// of a thread starts it, and Shutdown joins the threads before their channels are freed.
constexpr int kHalfBytes = 16384;
constexpr int kThreadCount = 4;

// Bits, so that a play can carry a loop and a start offset in one byte: a looping play from an
// offset is 1 | 2 | 16 = 19.
enum Command : uint8_t {
    kPlay = 1,
    kLoop = 2,
    kPauseWhilePending = 4,
    kStopCommand = 8,
    kSeek = 16,
};

struct COggThread;

// One source's stream. The main thread writes pending and startOffset; Run copies them to sound
// and offsetMs, so a new request does not change what the worker is using in the middle of a pass.
struct SOggChannel {
    OggVorbis_File file{};
    int channels = 0;
    int rate = 0;
    uint8_t* pcm = nullptr; // two halves of 16384 bytes: buffer i always plays half i
    ALuint buffers[2] = {};
    bool haveBuffers = false;
    ALuint source = 0;
    int sourceIndex = -1;
    CAudioSound* sound = nullptr;
    // Lies beside file because the decoder keeps its address while the stream is open; the channel
    // array is never moved.
    OggMemoryStream memory{};
    int openState = 0; // 0 closed, 1 open, 2 open and looping, 3 the last data is read
    // Written under the thread's lock:
    bool active = false;
    uint8_t command = 0;
    CAudioSound* pending = nullptr;
    uint32_t mask = 1;
    // Buffers taken off the source since the last open or seek; GetTrackPos turns the count into
    // time.
    int processed = 0;
    int offsetMs = 0;
    float startOffset = 0.0f;
};

// A worker with its channels and the lock they share. The running thread holds a pointer to this
// object, so it must stay at one address until the thread is joined.
struct COggThread {
    char message[2048] = {};
    bool messagePending = false;
    bool quit = false;
    bool started = false;
    std::unique_ptr<SOggChannel[]> channels;
    int count = 0;
    int firstSource = 0;
    // Run's private copy of the command bytes, one per channel, taken under the lock and acted on
    // after it is released.
    std::vector<uint8_t> commands;
    std::unique_ptr<Mutex> lock;
    Thread thread;

    void Post(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        // Formatted before the lock is taken, to keep the hold short; a longer line is cut to 255
        // characters.
        char line[256];
        va_list list;
        va_start(list, format);
        std::vsnprintf(line, sizeof line, format, list);
        va_end(list);
        MutexHold hold(*lock);
        // Messages pile up until Tick prints them. With 2040 characters used, 8 bytes remain, so 7
        // more characters and the terminator fit and the rest is dropped.
        const size_t used = std::strlen(message);
        std::snprintf(message + used, sizeof message - used, "%s", line);
        messagePending = true;
    }
};

// The slot in streams is the stream's id minus kStreamBase, so entries are set to null instead of
// being erased, which would shift the ids of later ones.
struct OggAudioState {
    std::vector<std::unique_ptr<COggThread>> threads;
    int channelTotal = 0;
    std::vector<CAudioSound*> streams;
};
OggAudioState g_ogg;

// Plays the channel's source with the channel's listener mask, leaving the
// context's play mask as it was (the main thread plays other sources meanwhile).
void PlaySource(const SOggChannel& ch, uint32_t mask)
{
    ALCcontext* context = AL_CurrentContext();
    if (!context)
        return;
    // Saving, changing and restoring the mask happen in one hold, so that two workers starting
    // sources at once cannot pick up each other's mask.
    MutexHold hold(context->lock);
    const uint32_t previous = context->playMask;
    alSetPlayMask(mask);
    alSourcePlay(ch.source);
    alSetPlayMask(previous);
}

// Needs a stopped source to empty the queue: stopping makes OpenAL count each queued buffer as
// processed, and only processed buffers can be unqueued.
void UnqueueAll(SOggChannel& ch)
{
    ALint processed = 0;
    alGetSourcei(ch.source, AL_BUFFERS_PROCESSED, &processed);
    ALuint ids[2];
    while (processed > 0) {
        const ALsizei n = processed > 2 ? 2 : processed;
        alSourceUnqueueBuffers(ch.source, n, ids);
        processed -= n;
    }
}

// Leaves active alone, because a new play also closes the old stream and its voice must live on.
// Callers that end the voice add Deactivate.
void Close(COggThread& t, SOggChannel& ch)
{
    if (ch.openState == 0)
        return;
    alSourceStop(ch.source);
    UnqueueAll(ch);
    ov_clear(&ch.file);
    ch.openState = 0;
    MutexHold hold(*t.lock);
    ch.processed = 0;
}

// The worker does not touch the voice itself; Tick sees the cleared flag and releases it on the
// main thread.
void Deactivate(COggThread& t, SOggChannel& ch)
{
    MutexHold hold(*t.lock);
    ch.active = false;
}

bool Ogg_OpenFile(const char* path, SOggChannel& ch, COggThread* t)
{
    bool opened = false;
    const int error = Ogg_OpenPath(path, ch.file, &opened);
    if (!opened) {
        if (t)
            t->Post("Could not open Ogg file %s\n", path ? path : "");
        return false;
    }
    if (error != 0) {
        if (t)
            t->Post("ov_open error %d\n", error);
        return false;
    }
    return true;
}

// Decodes up to 16384 bytes into the buffer's half and hands them to the buffer;
// the byte count, 0 at the end of the data or on an error.
int Fill(COggThread& t, SOggChannel& ch, int index, bool loop)
{
    char* half = reinterpret_cast<char*>(ch.pcm) + index * kHalfBytes;
    // 2 bytes per sample: a stereo frame is 4 bytes, so a full half holds 16384 / 4 = 4096 frames.
    const int frame = ch.channels * 2;
    const int got = Ogg_DecodeFrames(ch.file, half, kHalfBytes, frame, loop, t);
    if (got == 0)
        return 0;
    // The buffer must be off the queue by now, since OpenAL refuses new data for a buffer in use.
    // As each buffer keeps to its own half, decoding does not overwrite the half that is playing.
    alBufferData(ch.buffers[index], ch.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, half, got, ch.rate);
    return got;
}

// Fills and queues both buffers from the decoder's position and plays; false
// (the channel closed and inactive) when there is nothing to play.
bool Start(COggThread& t, SOggChannel& ch, uint32_t mask)
{
    const bool loop = ch.openState == 2;
    if (Fill(t, ch, 0, loop) == 0) {
        Close(t, ch);
        Deactivate(t, ch);
        return false;
    }
    // If the data fits into the first half, one buffer is queued and state 3 tells Service not to
    // ask for more.
    const bool second = Fill(t, ch, 1, loop) != 0;
    alSourceQueueBuffers(ch.source, second ? 2 : 1, ch.buffers);
    if (!second)
        ch.openState = 3;
    PlaySource(ch, mask);
    return true;
}

// The caller has closed the channel's earlier stream. Opens the file or the memory data, checks
// the format, readies the source and lets Start fill and play it; each failure ends in Deactivate.
void Open(COggThread& t, SOggChannel& ch, bool loop, int offsetMs, uint32_t mask)
{
    CAudioSound* s = ch.sound;
    bool ok = false;
    if (s && s->streamed) {
        ok = Ogg_OpenFile(s->resolvedPath, ch, &t);
    } else if (s && s->oggData) {
        const int error = Ogg_OpenMemory(s, ch.memory, ch.file);
        if (error != 0)
            t.Post("ov_open_callbacks error %d\n", error);
        ok = error == 0;
    }
    if (ok) {
        vorbis_info* info = ov_info(&ch.file, -1);
        ch.channels = info ? info->channels : 0;
        ch.rate = info ? static_cast<int>(info->rate) : 0;
        // Two library formats only: more channels would play as noise at the wrong speed.
        if (ch.channels < 1 || ch.channels > 2 || ch.rate < 1) {
            t.Post("Ogg stream of %d channels not supported for sound %s\n", ch.channels,
                   s->name ? s->name : "");
            // openState is still 0 here, so Close would return without doing anything; the decoder
            // is cleared directly.
            ov_clear(&ch.file);
            ok = false;
        }
    }
    if (!ok) {
        // A play that cannot start ends at once, so that its voice is released.
        Deactivate(t, ch);
        return;
    }
    ch.openState = loop ? 2 : 1;
    {
        MutexHold hold(*t.lock);
        ch.processed = 0;
    }
    (void)alGetError();
    // Takes off whatever buffer the source still has from earlier use, before new ones are queued.
    alSourcei(ch.source, AL_BUFFER, 0);
    if (ALenum error = alGetError(); error != AL_NO_ERROR)
        t.Post("AL Error %x detaching buffer", static_cast<unsigned>(error));
    // Looping is done by rewinding the decoder in Ogg_DecodeFrames. With AL_LOOPING on, the source
    // would repeat its queue and its buffers would not become processed, so no refill would
    // follow.
    alSourcei(ch.source, AL_LOOPING, 0);
    if (ALenum error = alGetError(); error != AL_NO_ERROR)
        t.Post("AL Error %x set looping to false", static_cast<unsigned>(error));
    // The integer decoder takes milliseconds, so 1.5 seconds arrives as 1500.
    if (offsetMs > 0)
        ov_time_seek(&ch.file, offsetMs);
    Start(t, ch, mask);
}

// Moves an open stream: the queued pieces are thrown away, the decoder is repositioned and both
// buffers are filled afresh. A closed channel ignores the request.
void Seek(COggThread& t, SOggChannel& ch, int offsetMs, uint32_t mask)
{
    if (ch.openState == 0)
        return;
    ALint state = 0;
    // Read before the stop, which would turn a paused source into a stopped one and lose the
    // pause.
    alGetSourcei(ch.source, AL_SOURCE_STATE, &state);
    alSourceStop(ch.source);
    UnqueueAll(ch);
    {
        MutexHold hold(*t.lock);
        // The position now counts from the new startOffset, so buffers played before the seek must
        // not be added to it.
        ch.processed = 0;
    }
    ov_time_seek(&ch.file, offsetMs);
    // The end had been reached, but after the seek there may be data again, so refilling is
    // allowed once more.
    if (ch.openState == 3)
        ch.openState = 1;
    // Start always plays, so a source that was paused is paused again afterwards.
    if (Start(t, ch, mask) && state == AL_PAUSED)
        alSourcePause(ch.source);
}

// Refills finished buffers and detects the end. A mono stream of 40000 bytes starts with 2 * 16384
// queued; the first finished buffer gets the last 7232 bytes, the second gets none and sets state
// 3, and once the 7232 have played the source stops and the channel closes.
void Service(COggThread& t, SOggChannel& ch, uint32_t mask)
{
    const bool loop = ch.openState == 2;
    ALint processed = 0;
    alGetSourcei(ch.source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0; --processed) {
        ALuint id = 0;
        alSourceUnqueueBuffers(ch.source, 1, &id);
        // No buffer came off the queue, so there is nothing to refill.
        if (id == 0)
            break;
        {
            MutexHold hold(*t.lock);
            ++ch.processed;
        }
        // No data is left; the buffer stays off the queue while the other one may still be
        // playing.
        if (ch.openState == 3)
            continue;
        const int index = id == ch.buffers[0] ? 0 : 1;
        if (Fill(t, ch, index, loop) == 0)
            ch.openState = 3;
        else
            alSourceQueueBuffers(ch.source, 1, &id);
    }
    ALint state = 0;
    alGetSourcei(ch.source, AL_SOURCE_STATE, &state);
    // A paused source also returns here, so a pause neither closes the channel nor restarts it.
    if (state != AL_STOPPED)
        return;
    // Both conditions are needed: state 3 alone would cut off the piece still playing, and a stop
    // alone may only mean that decoding came too late.
    if (ch.openState == 3) {
        Close(t, ch);
        Deactivate(t, ch);
    } else {
        PlaySource(ch, mask); // ran dry before a refill
    }
}

uint32_t Run(Thread* self)
{
    COggThread& t = *static_cast<COggThread*>(self->Argument());
    for (;;) {
        const int64_t t0 = Timing_Time();
        bool quit;
        {
            MutexHold hold(*t.lock);
            // The thread object's own stop too: its destructor must never wait on a
            // loop that does not look.
            quit = t.quit || self->StopRequested();
            // All requests are taken in one hold, and clearing command makes each run once. One
            // posted after this waits for the next pass.
            for (int k = 0; k < t.count; ++k) {
                SOggChannel& ch = t.channels[k];
                t.commands[k] = ch.command;
                ch.sound = ch.pending;
                ch.command = 0;
                ch.offsetMs = static_cast<int>(ch.startOffset * 1000.0f);
            }
        }
        if (quit) {
            // The worker closes its own decoders before it ends, so Shutdown can free the channels
            // after the join. Close takes the lock again inside this hold, so the lock must let
            // its holder enter twice.
            MutexHold hold(*t.lock);
            for (int k = 0; k < t.count; ++k) {
                Close(t, t.channels[k]);
                t.channels[k].active = false;
            }
            return 0;
        }
        for (int k = 0; k < t.count; ++k) {
            SOggChannel& ch = t.channels[k];
            const uint8_t command = t.commands[k];
            // An idle channel with no request costs no further locking.
            if (command == 0 && ch.openState == 0)
                continue;
            uint32_t mask;
            {
                MutexHold hold(*t.lock);
                mask = ch.mask;
            }
            // A play closes the old stream first, since Open would otherwise set up a decoder over
            // one still in use.
            if ((command & kPlay) || command == kStopCommand) {
                Close(t, ch);
                if (command == kStopCommand)
                    Deactivate(t, ch);
            }
            // A seek that comes with a play becomes the start offset of Open; on its own it moves
            // the stream already open.
            if (command & kPlay)
                Open(t, ch, (command & kLoop) != 0, (command & kSeek) ? ch.offsetMs : 0, mask);
            else if (command & kSeek)
                Seek(t, ch, ch.offsetMs, mask);
            if (ch.openState != 0)
                Service(t, ch, mask);
        }
        // Aims at one pass per 16 ms: a pass that took 5000 units of Timing_Time sleeps 16 - 5 =
        // 11 ms, and one of 16 ms or more does not sleep.
        const int64_t sleep = 16 - (Timing_Time() - t0) / 1000;
        if (sleep > 0)
            Thread_SleepMs(static_cast<int>(sleep));
    }
}

// Call only when no worker runs on these channels. The buffers are deleted before the memory their
// data was given from.
void FreeChannels(COggThread& t)
{
    for (int k = 0; k < t.count; ++k) {
        SOggChannel& ch = t.channels[k];
        if (ch.haveBuffers)
            alDeleteBuffers(2, ch.buffers);
        if (ch.pcm)
            MemoryManager::Free(ch.pcm);
    }
    t.channels.reset();
    t.commands.clear();
    t.count = 0;
}

// Gives the thread every fourth source from index on. With 8 channels in total, thread 1 gets
// sources 1 and 5. Fails when the last of them is past the existing sources.
bool StartThread(COggThread& t, int index)
{
    const int stride = kThreadCount;
    const int count = g_ogg.channelTotal / kThreadCount;
    if (count < 1 || (count - 1) * stride + index >= Audio_SourceCount())
        return false;
    t.firstSource = index;
    t.count = count;
    t.channels = std::make_unique<SOggChannel[]>(static_cast<size_t>(count));
    t.commands.assign(static_cast<size_t>(count), 0);
    for (int k = 0; k < count; ++k) {
        SOggChannel& ch = t.channels[k];
        ch.sourceIndex = index + k * stride;
        ch.source = Audio_Source(ch.sourceIndex);
        // Deals with any earlier error first, so that the check after alGenBuffers speaks for that
        // call alone.
        Audio_CheckError("SOggChannel before alGenBuffers");
        alGenBuffers(2, ch.buffers);
        ch.haveBuffers = Audio_CheckError("SOggChannel alGenBuffers") == AL_NO_ERROR;
        ch.pcm = static_cast<uint8_t*>(MemoryManager::Alloc(2 * kHalfBytes, __FILE__, __LINE__, true));
    }
    // Must exist before the thread starts, as Run takes it at once.
    t.lock = std::make_unique<Mutex>("OggMutex");
    t.quit = false;
    if (!t.thread.Start(&Run, &t, "OggThread", 2)) {
        DebugConsole->Output("Error %d creating ogg thread\n", t.thread.StartError());
        // Undone completely, with started still false, so the next play on this thread can try
        // again.
        FreeChannels(t);
        t.lock.reset();
        return false;
    }
    t.started = true;
    return true;
}

// Source 6 is channel 6 / 4 = 1 of thread 6 % 4 = 2. Null for a source out of range, after
// Shutdown has emptied the list, or while that thread has not been started.
SOggChannel* ChannelOf(int source, COggThread** owner)
{
    if (source < 0 || source >= g_ogg.channelTotal || g_ogg.threads.size() != kThreadCount)
        return nullptr;
    COggThread& t = *g_ogg.threads[static_cast<size_t>(source % kThreadCount)];
    const int k = source / kThreadCount;
    if (!t.started || k >= t.count)
        return nullptr;
    *owner = &t;
    return &t.channels[k];
}

ALint SourceState(int source)
{
    ALint state = 0;
    alGetSourcei(Audio_Source(source), AL_SOURCE_STATE, &state);
    return state;
}

} // namespace

void COggAudio::Init(int /*threads*/, int sources)
{
    Shutdown();
    // Rounded down to a multiple of four so that the threads get equal shares: 10 sources give 8
    // channels, and sources 8 and 9 have none.
    g_ogg.channelTotal = sources > 0 ? sources - sources % kThreadCount : 0;
    for (int t = 0; t < kThreadCount; ++t)
        g_ogg.threads.push_back(std::make_unique<COggThread>());
}

// Posts a play and returns the channel's index within its thread, or -1 when nothing was posted. A
// sound for a sync group goes to that group instead, and its result is returned.
int COggAudio::PlaySound(int source, CAudioSound* sound, bool loop, float offsetSeconds, uint32_t listenerMask,
                         int syncGroup)
{
    if (!sound)
        return -1;
    if (sound->streamed && !sound->resolvedPath) {
        DebugConsole->Output("COggAudio::PlaySound- could not find audio file for sound %s\n",
                             sound->name ? sound->name : "");
        return -1;
    }
    if (syncGroup != -1)
        return SyncGroup_AddSound(syncGroup, sound, offsetSeconds, listenerMask);
    // A source past the channel total has no channel.
    if (source < 0 || source >= g_ogg.channelTotal || g_ogg.threads.size() != kThreadCount)
        return -1;
    COggThread& t = *g_ogg.threads[static_cast<size_t>(source % kThreadCount)];
    if (!t.started && !StartThread(t, source % kThreadCount))
        return -1; // nothing would ever end the voice
    const int k = source / kThreadCount;
    SOggChannel& ch = t.channels[k];
    {
        MutexHold hold(*t.lock);
        // Overwrites a request the worker has not taken yet, so the latest play wins.
        ch.command = loop ? kPlay | kLoop : kPlay;
        if (offsetSeconds > 0.0f) {
            ch.command |= kSeek;
            ch.startOffset = offsetSeconds;
        } else {
            // Reset even without a seek, because GetTrackPos adds startOffset to the time played.
            ch.startOffset = 0.0f;
        }
        ch.mask = listenerMask;
        ch.pending = sound;
        // Set here and not by the worker; otherwise a Tick before the worker's next pass would
        // find the channel inactive and release the new voice.
        ch.active = true;
        ch.processed = 0;
    }
    const char* name = sound->name ? sound->name : "";
    alBufferSetName(ch.buffers[0], name);
    alBufferSetName(ch.buffers[1], name);
    return k;
}

void COggAudio::Pause(int source)
{
    COggThread* t = nullptr;
    SOggChannel* ch = ChannelOf(source, &t);
    if (!ch)
        return;
    const ALint state = SourceState(source);
    // The source is paused directly, without a command; Service leaves a paused source alone.
    if (state == AL_PLAYING) {
        alSourcePause(ch->source);
    } else if (state != AL_PAUSED) {
        MutexHold hold(*t->lock);
        if (ch->command & kPlay)
            ch->command |= kPauseWhilePending;
    }
}

void COggAudio::Resume(int source)
{
    COggThread* t = nullptr;
    SOggChannel* ch = ChannelOf(source, &t);
    if (!ch)
        return;
    const ALint state = SourceState(source);
    if (state == AL_PAUSED) {
        uint32_t mask;
        {
            MutexHold hold(*t->lock);
            // Copied out so that the thread's lock is free again before PlaySource takes the
            // context's.
            mask = ch->mask;
        }
        PlaySource(*ch, mask);
    } else if (state != AL_PLAYING) {
        MutexHold hold(*t->lock);
        if (ch->command & kPlay)
            ch->command &= static_cast<uint8_t>(~kPauseWhilePending);
    }
}

void COggAudio::Stop(int source)
{
    COggThread* t = nullptr;
    if (SOggChannel* ch = ChannelOf(source, &t)) {
        MutexHold hold(*t->lock);
        // Replaces the whole byte, so a play still waiting is dropped. The voice is released
        // later, after the worker has closed the channel and Tick has seen it.
        ch->command = kStopCommand;
    }
}

void COggAudio::SetTrackPos(int source, float seconds)
{
    COggThread* t = nullptr;
    if (SOggChannel* ch = ChannelOf(source, &t)) {
        MutexHold hold(*t->lock);
        // Added to the other bits, so a play still waiting stays and starts at the new position.
        ch->command |= kSeek;
        ch->startOffset = seconds;
    }
}

// Seconds from the beginning of the sound: the offset of the last play or seek plus what has been
// played since. Voices in a sync group get 0 here, as they have no channel of their own.
float COggAudio::GetTrackPos(CAudioVoice* voice, CAudioSound* sound)
{
    if (!voice || !sound)
        return 0.0f;
    // The rate may not be known yet; reading the stream's figures once fills it in for later
    // calls.
    if (sound->sampleRate < 1)
        Audio_ReadOggInfo(sound);
    if (sound->sampleRate < 1)
        return 0.0f;
    const ALuint source = Audio_Source(voice->sourceIndex);
    ALint sampleOffset = 0, sourceProcessed = 0;
    alGetSourcei(source, AL_SAMPLE_OFFSET, &sampleOffset);
    Audio_CheckError("Audio_GetTrackPos");
    COggThread* t = nullptr;
    SOggChannel* ch = voice->syncGroup == -1 ? ChannelOf(voice->sourceIndex, &t) : nullptr;
    if (!ch)
        return 0.0f;
    int processed;
    float start;
    {
        MutexHold hold(*t->lock);
        processed = ch->processed;
        start = ch->startOffset;
    }
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &sourceProcessed);
    const int channels = sound->channels > 0 ? sound->channels : 1;
    // For stereo this is 16384 / 4 = 4096. With 10 buffers processed, none waiting on the source,
    // sample offset 1000, 44100 Hz and a start of 2 seconds, the result is 41960 / 44100 + 2,
    // about 2.95.
    const double samplesPerBuffer = kHalfBytes / (channels * 2);
    return static_cast<float>((samplesPerBuffer * (processed + sourceProcessed) + sampleOffset) / sound->sampleRate +
                              start);
}

// Main-thread upkeep in three steps: print the workers' messages, release voices whose channels
// have ended, then delete destroyed streams that are no longer in use.
void COggAudio::Tick(CAudioVoice** voices, int count)
{
    for (auto& owner : g_ogg.threads) {
        COggThread& t = *owner;
        if (!t.started)
            continue;
        {
            MutexHold hold(*t.lock);
            if (t.messagePending) {
                DebugConsole->Output("(%d): %s", t.firstSource, t.message);
                t.message[0] = 0;
                t.messagePending = false;
            }
        }
        for (int k = 0; k < t.count; ++k) {
            SOggChannel& ch = t.channels[k];
            // Source indices rise with k, so the channels after this one are out of range too.
            if (ch.sourceIndex >= count)
                break;
            CAudioVoice* v = voices[ch.sourceIndex];
            if (!v || !v->active || !v->ogg)
                continue;
            bool active;
            {
                MutexHold hold(*t.lock);
                active = ch.active;
            }
            if (!active)
                Audio_ReleaseVoice(v);
        }
    }
    SyncGroups_Tick();
    for (size_t i = g_ogg.streams.size(); i-- > 0;) {
        CAudioSound* record = g_ogg.streams[i];
        if (!record || !record->streamDeleted)
            continue;
        int playing = 0;
        for (auto& owner : g_ogg.threads) {
            if (!owner->started)
                continue;
            MutexHold hold(*owner->lock);
            for (int k = 0; k < owner->count; ++k) {
                const SOggChannel& ch = owner->channels[k];
                // Checks both pointers, since a sound just posted is only in pending until the
                // worker's next pass.
                if ((ch.sound == record || ch.pending == record) && ch.active)
                    ++playing;
            }
        }
        if (playing > 0 || SyncGroups_HoldSound(record))
            continue;
        for (auto& owner : g_ogg.threads) {
            if (!owner->started)
                continue;
            MutexHold hold(*owner->lock);
            for (int k = 0; k < owner->count; ++k) {
                SOggChannel& ch = owner->channels[k];
                // Run copies pending on each pass, so a pointer left here would bring the deleted
                // record back into use.
                if (ch.pending == record)
                    ch.pending = nullptr;
            }
        }
        delete record;
        g_ogg.streams[i] = nullptr;
    }
}

// The lock is released before the join, because the worker needs it to see quit. Channels are
// freed only after the join.
void COggAudio::Shutdown()
{
    for (auto& owner : g_ogg.threads) {
        COggThread& t = *owner;
        if (!t.started)
            continue;
        {
            MutexHold hold(*t.lock);
            t.quit = true;
        }
        t.thread.Join();
        FreeChannels(t);
        t.started = false;
    }
    g_ogg.threads.clear();
}

int COggAudio::ChannelTotal()
{
    return g_ogg.channelTotal;
}

int COggAudio::ProcessedBuffers(int source)
{
    COggThread* t = nullptr;
    SOggChannel* ch = ChannelOf(source, &t);
    if (!ch)
        return -1;
    MutexHold hold(*t->lock);
    return ch->processed;
}

int32_t Audio_CreateStream(const char* fileName)
{
    if (g_NoAudio || !Audio_IsEnabled() || !fileName)
        return -1;
    char path[2048];
    // A file in the save area wins over one of the same name in the bundle.
    if (LoadSave_SaveFileExists(fileName)) {
        LoadSave_SavePath(path, sizeof path, fileName);
    } else if (LoadSave_BundleFileExists(fileName)) {
        LoadSave_BundlePath(path, sizeof path, fileName);
    } else {
        DebugConsole->Output("audio_create_stream : could not file file '%s'\n", fileName);
        return -1;
    }
    size_t slot = 0;
    // Takes the first free slot, so the id of a stream that Tick has deleted can be given out
    // again.
    while (slot < g_ogg.streams.size() && g_ogg.streams[slot])
        ++slot;
    if (slot == g_ogg.streams.size())
        g_ogg.streams.push_back(nullptr);
    auto* record = new CAudioSound;
    record->buffer = 0;
    record->channels = 1;
    record->length = 0.0f;
    record->streamed = record->compressed = true;
    record->name = DuplicateString(path);
    // Filled in at once, because PlaySound refuses a streamed sound without a resolved path.
    record->resolvedPath = DuplicateString(path);
    g_ogg.streams[slot] = record;
    const int32_t id = kStreamBase + static_cast<int32_t>(slot);
    DebugConsole->Output("create stream %d\n", id);
    return id;
}

int32_t Audio_DestroyStream(int32_t id)
{
    if (id < kStreamBase || id >= kVoiceBase) {
        DebugConsole->Output("audio_destroy_stream : Invalid stream id: %d\n", id);
        return -1;
    }
    const size_t slot = static_cast<size_t>(id - kStreamBase);
    CAudioSound* record = slot < g_ogg.streams.size() ? g_ogg.streams[slot] : nullptr;
    if (!record || record->streamDeleted)
        return -1;
    for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
        CAudioVoice* v = Audio_Voice(i);
        if (v->soundId == id)
            Audio_StopVoice(v, true);
    }
    // Only marked, as a worker may still be reading the sound; Tick deletes it later. Until then
    // the slot stays taken, and a second destroy returns -1.
    record->streamDeleted = true;
    return 1;
}

// Null for an index out of range or an empty slot; a stream marked as deleted is still returned
// until Tick removes it.
CAudioSound* Audio_StreamAt(int index)
{
    return index >= 0 && static_cast<size_t>(index) < g_ogg.streams.size() ? g_ogg.streams[static_cast<size_t>(index)]
                                                                            : nullptr;
}

// Deletes without checking for use, so the workers must have ended first.
void Audio_FreeStreams()
{
    for (CAudioSound*& record : g_ogg.streams) {
        delete record;
        record = nullptr;
    }
    g_ogg.streams.clear();
}

namespace {

void OggInit(int threads, int sources)
{
    COggAudio::Init(threads, sources);
}
int OggPlay(int source, CAudioSound* sound, bool loop, float start, uint32_t mask, int syncGroup)
{
    return COggAudio::PlaySound(source, sound, loop, start, mask, syncGroup);
}

} // namespace

void OggAudio_Install()
{
    AudioHooks.oggInit = &OggInit;
    AudioHooks.oggShutdown = &COggAudio::Shutdown;
    AudioHooks.oggTick = &COggAudio::Tick;
    AudioHooks.oggPlay = &OggPlay;
    AudioHooks.oggStop = &COggAudio::Stop;
    AudioHooks.oggPause = &COggAudio::Pause;
    AudioHooks.oggResume = &COggAudio::Resume;
    AudioHooks.oggSetTrackPos = &COggAudio::SetTrackPos;
    AudioHooks.oggGetTrackPos = &COggAudio::GetTrackPos;
    AudioHooks.decompressOgg = &DecompressOgg;
    AudioHooks.oggLength = &Audio_OggLength;
    AudioHooks.stream = &Audio_StreamAt;
    AudioHooks.syncGroupsFree = &SyncGroups_Free;
}

void OggAudio_Remove()
{
    // The order matters: sync groups can hold sounds and the workers read them, so both are gone
    // before the stream records are deleted.
    SyncGroups_Free();
    COggAudio::Shutdown();
    Audio_FreeStreams();
    AudioHooks.oggInit = nullptr;
    AudioHooks.oggShutdown = nullptr;
    AudioHooks.oggTick = nullptr;
    AudioHooks.oggPlay = nullptr;
    AudioHooks.oggStop = nullptr;
    AudioHooks.oggPause = nullptr;
    AudioHooks.oggResume = nullptr;
    AudioHooks.oggSetTrackPos = nullptr;
    AudioHooks.oggGetTrackPos = nullptr;
    AudioHooks.decompressOgg = nullptr;
    AudioHooks.oggLength = nullptr;
    AudioHooks.stream = nullptr;
    AudioHooks.syncGroupsFree = nullptr;
}
