// Voices: the picker, plays, stops, pause and resume, gains, fades, pitch,
// track positions, lengths and listener masks.
#include "AudioEmitter.h"
#include "AudioEngine.h"
#include "AudioHooks.h"
#include "AudioState.h"
#include "OggInternal.h"
#include "SoundServices.h"

#include "Console.h"
#include "Timing.h"

#include <algorithm>
#include <cmath>

namespace {

// Starts, stops and adjusts voices, which play on the OpenAL source at their sourceIndex. A play
// call looks up the sound, takes a voice from Audio_PickVoice, resets it, writes the source's
// settings and ends in Audio_StartVoice; the id it returns names that voice in later calls. An id
// at or above kVoiceBase means one voice, a lower one means a sound and the voices playing it. Ogg
// sounds are started, stopped and paused through AudioHooks, while buffered sounds are driven by
// OpenAL calls made here.
ALuint SourceOf(const CAudioVoice* v)
{
    return Audio_Source(v->sourceIndex);
}

ALint SourceState(const CAudioVoice* v)
{
    // A failed query writes nothing, so the source then reads as one that has not played yet.
    ALint state = AL_INITIAL;
    alGetSourcei(SourceOf(v), AL_SOURCE_STATE, &state);
    return state;
}

bool GroupLoaded(const CAudioSound* s)
{
    // With no group hook installed, group 0 is the only one that counts as loaded.
    return AudioHooks.groupIsLoaded ? AudioHooks.groupIsLoaded(s->group) : s->group == 0;
}

// The sound a play call may start, or null after the line saying why; *unloaded
// (when asked) tells an unloaded group from a missing sound.
CAudioSound* PlayableSound(int32_t soundId, bool* unloaded)
{
    CAudioSound* sound = Audio_GetSound(soundId);
    if (!sound) {
        DebugConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        return nullptr;
    }
    if (!GroupLoaded(sound)) {
        DebugConsole->Output("%s: Audio Group %d is not loaded\n", sound->name ? sound->name : "", sound->group);
        if (unloaded)
            *unloaded = true;
        return nullptr;
    }
    return sound;
}

// Every voice an id names: all voices of a sound id, or the one voice of a voice id.
template <class Visit>
void ForIdVoices(int32_t id, bool activeOnly, Visit visit)
{
    // activeOnly has no effect on a voice id, so the visitor must test v->active itself, as
    // Audio_PauseVoice and Audio_ResumeVoice do.
    if (id >= kVoiceBase) {
        if (CAudioVoice* v = Audio_FindVoice(id))
            visit(v);
        return;
    }
    for (CAudioVoice* v : AudioState.voices)
        if (v->soundId == id && (!activeOnly || v->active))
            visit(v);
}

// Resets the per-play fields of a picked voice, which may still hold those of an earlier sound.
// The fresh id means that ids handed out for the earlier play no longer match it. The active,
// stopped and ogg fields are left to Audio_StartVoice, which sets them once the sound has really
// started.
void SetupVoice(CAudioVoice* v, int32_t soundId, bool loop, float priority)
{
    v->voiceId = AudioState.nextVoiceId++;
    v->soundId = soundId;
    v->gain = 1.0f;
    v->fadeEndTime = 0;
    v->loop = loop;
    v->priority = priority;
}

} // namespace

float Audio_EffectiveGain(const CAudioVoice* v)
{
    const CAudioSound* s = Audio_GetSound(v->soundId);
    float gain = v->gain * (s ? s->gain : 1.0f);
    if (v->emitter)
        gain *= v->emitter->gain;
    return gain;
}

// Looks for a voice in a fixed order: the one a queue already has, an idle one in the table, a new
// one if there is room, and last the least important voice below the wanted priority. Null means
// the sound can't be played now. The caller must still fill in the voice's fields.
CAudioVoice* Audio_PickVoice(CAudioSound* sound, int32_t soundId, float priority)
{
    if (g_NoAudio || !sound)
        return nullptr;
    const bool newIsOgg = sound->IsOgg();
    // The buffers of a queue have to collect on one source, so a queue that already has a voice
    // keeps it whatever its state.
    if (Audio_IsQueueId(soundId))
        if (CAudioVoice* v = Audio_FindSoundVoice(soundId))
            return v;
    for (CAudioVoice* v : AudioState.voices) {
        // Audio_QueueSound does not mark its voice active, so the number of queued buffers is what
        // shows that the voice is in use. Without this test the next line would give it away with
        // sound still waiting.
        if (Audio_IsQueueId(v->soundId)) {
            ALint queued = 0;
            alGetSourcei(SourceOf(v), AL_BUFFERS_QUEUED, &queued);
            if (queued > 0)
                continue;
        }
        if (!v->active)
            return v;
        // The end of a buffered sound is noticed here, from the state of its source. AL_PAUSED
        // does not match, so a paused voice stays reserved.
        if (!v->ogg) {
            ALint state = SourceState(v);
            if (state == AL_STOPPED || state == AL_INITIAL) {
                Audio_ReleaseVoice(v);
                return v;
            }
        } else if (v->stopped && newIsOgg && v->stopCountdown == 0) {
            // An ogg voice is reused here only for another ogg sound, and only once it is stopped
            // with no countdown pending.
            Audio_EmitterRemoveVoice(v);
            return v;
        }
    }
    // A new voice gets the source whose index equals the current voice count, so the first one
    // gets source 0. Entries must therefore never be removed or reordered, or two voices could
    // share a source. With a limit of 127 and 32 sources, the table stops growing at 32.
    if (Audio_VoiceCount() < std::min<int32_t>(AudioState.voiceLimit, Audio_SourceCount())) {
        auto* v = new CAudioVoice;
        v->sourceIndex = Audio_VoiceCount();
        v->listenerMask = AudioState.defaultListenerMask;
        AudioState.voices.push_back(v);
        return v;
    }
    CAudioVoice* lowest = nullptr;
    for (CAudioVoice* v : AudioState.voices) {
        // A buffered sound can't take over an ogg voice, but an ogg sound may take over a buffered
        // one.
        if (v->ogg && !newIsOgg)
            continue;
        // The comparison is strict, so equal priority does not displace a voice. For a request at
        // 10, voices at 10, 5 and 5 lose the first 5, while a table full of 10s yields null.
        if (v->priority < priority && (!lowest || v->priority < lowest->priority))
            lowest = v;
    }
    // The stop is immediate because the caller starts the new sound on this source straight away;
    // a soft stop would leave a countdown running on it.
    if (lowest)
        Audio_StopVoice(lowest, true);
    return lowest;
}

// Starts the sound on a voice whose soundId, loop and mask are already set and whose source
// already has its gain, pitch and position. A queue just plays what is on its source, an ogg goes
// to the stream hook, and any other sound has its buffer attached first. The state flags change
// only on success; on failure the voice leaves its emitter.
bool Audio_StartVoice(CAudioSound* sound, CAudioVoice* v)
{
    if (g_NoAudio)
        return false;
    bool ok = false;
    ALuint source = SourceOf(v);
    if (Audio_IsQueueId(v->soundId)) {
        alSourcePlay(source);
        ok = true;
    } else if (sound->IsOgg()) {
        Audio_ResolveStreamPath(sound, false);
        // The hook signals failure with -1, and without a hook an ogg can't start.
        ok = AudioHooks.oggPlay &&
             AudioHooks.oggPlay(v->sourceIndex, sound, v->loop, sound->startPosition, v->listenerMask, -1) != -1;
    } else if (sound->buffer >= 1) {
        (void)alGetError();
        // The error flag was emptied just before, so an error read below comes from attaching or
        // naming this buffer.
        alSourcei(source, AL_BUFFER, static_cast<ALint>(sound->buffer));
        alBufferSetName(sound->buffer, sound->name ? sound->name : "");
        if (alGetError() != AL_NO_ERROR)
            DebugConsole->Output("Error setting sample buffer\n");
        alSourcei(source, AL_LOOPING, v->loop ? 1 : 0);
        if (sound->startPosition > 0.0f) {
            alSourcef(source, AL_SEC_OFFSET, sound->startPosition);
            Audio_CheckError("set track position offset failed");
        }
        // This call names no source, so it is made directly before the play it is meant for, as in
        // Audio_ResumeVoice.
        alSetPlayMask(v->listenerMask);
        alSourcePlay(source);
        ok = true;
    }
    if (ok) {
        v->stopped = false;
        v->ogg = sound->IsOgg();
        v->active = true;
    } else {
        Audio_EmitterRemoveVoice(v);
    }
    return ok;
}

// Plays a sound without a place in the world. Returns the voice id, 0 if the sound does not exist,
// or -1 if audio is off, its group is not loaded, no voice can be had or the queue is already
// playing.
int32_t Audio_PlaySound(int32_t soundId, float priority, bool loop)
{
    if (g_NoAudio || !AudioState.engineOn)
        return -1;
    bool unloaded = false;
    CAudioSound* sound = PlayableSound(soundId, &unloaded);
    if (!sound)
        return unloaded ? -1 : 0;
    CAudioVoice* v = Audio_PickVoice(sound, soundId, priority);
    if (!v)
        return -1;
    ALuint source = SourceOf(v);
    // A queue gets its old voice back from the picker. Going on while it plays would give that
    // voice a new id and leave the caller's earlier one stale.
    if (Audio_IsQueueId(soundId) && SourceState(v) == AL_PLAYING)
        return -1;
    // Reading the error also clears it, so the check after the start reports only what was raised
    // in between.
    if (alGetError() != AL_NO_ERROR)
        DebugConsole->Output("Error before playing sample %d\n", soundId);
    SetupVoice(v, soundId, loop, priority);
    v->listenerMask = AudioState.defaultListenerMask;
    alSourcef(source, AL_MAX_DISTANCE, 100000.0f);
    alSourcef(source, AL_GAIN, sound->gain);
    alSourcef(source, AL_PITCH, sound->pitch);
    // Position 0,0,0 relative to the listener keeps the sound at the listener wherever it moves.
    alSourcei(source, AL_SOURCE_RELATIVE, 1);
    alSource3f(source, AL_POSITION, 0, 0, 0);
    alSource3f(source, AL_VELOCITY, 0, 0, 0);
    Audio_StartVoice(sound, v);
    if (alGetError() != AL_NO_ERROR)
        DebugConsole->Output("Error playing simple sound %d\n", soundId);
    return v->voiceId;
}

// Plays a sound at a fixed world position, with the falloff settings given by the caller instead
// of an emitter. An unloaded group returns 0 here, like a missing sound, whereas Audio_PlaySound
// returns -1 for it.
int32_t Audio_PlaySoundAt(int32_t soundId, float x, float y, float z, float falloffRef, float falloffMax,
                          float falloffFactor, bool loop, float priority)
{
    if (g_NoAudio || !AudioState.engineOn)
        return -1;
    CAudioSound* sound = PlayableSound(soundId, nullptr);
    if (!sound)
        return 0;
    CAudioVoice* v = Audio_PickVoice(sound, soundId, priority);
    if (!v)
        return -1;
    SetupVoice(v, soundId, loop, priority);
    if (alGetError() != AL_NO_ERROR)
        DebugConsole->Output("Error prior to playing sample\n");
    ALuint source = SourceOf(v);
    // A reused source may still be listener-relative from Audio_PlaySound or a queue, which would
    // make x, y and z offsets from the listener.
    alSourcei(source, AL_SOURCE_RELATIVE, 0);
    alSourcef(source, AL_GAIN, sound->gain);
    alSourcef(source, AL_PITCH, sound->pitch);
    if (alGetError() != AL_NO_ERROR)
        DebugConsole->Output("Error setting sample buffer\n");
    alSourcef(source, AL_MAX_DISTANCE, falloffMax);
    alSourcei(source, AL_DISTANCE_MODEL, Audio_GetFalloffModelAL());
    if (alGetError() != AL_NO_ERROR)
        DebugConsole->Output("Error playing sample\n");
    alSourcef(source, AL_REFERENCE_DISTANCE, falloffRef);
    alSourcef(source, AL_ROLLOFF_FACTOR, falloffFactor);
    alSource3f(source, AL_POSITION, x, y, z);
    alSource3f(source, AL_VELOCITY, 0, 0, 0);
    if (alGetError() != AL_NO_ERROR)
        DebugConsole->Output("Error updating sample position\n");
    Audio_StartVoice(sound, v);
    return v->voiceId;
}

// Plays a sound on the emitter at index e, copying the emitter's position, velocity and falloff to
// the source. The emitter must be in range and active; otherwise the result is -1.
int32_t Audio_PlaySoundOn(int32_t e, int32_t soundId, bool loop, float priority)
{
    if (g_NoAudio || !AudioState.engineOn)
        return -1;
    if (alGetError() != AL_NO_ERROR)
        DebugConsole->Output("Error prior to playing sample 2 %d\n", soundId);
    if (e < 0 || e >= Audio_EmitterTableSize())
        return -1;
    CAudioEmitter* emitter = Audio_Emitter(e);
    if (!emitter || !emitter->active) {
        DebugConsole->Output("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", e);
        return -1;
    }
    CAudioSound* sound = PlayableSound(soundId, nullptr);
    if (!sound)
        return 0;
    CAudioVoice* v = Audio_PickVoice(sound, soundId, priority);
    if (!v)
        return -1;
    SetupVoice(v, soundId, loop, priority);
    // Joined before the start, because Audio_StartVoice takes the voice off the emitter again if
    // the start fails.
    Audio_EmitterAddVoice(emitter, v);
    if (alGetError() != AL_NO_ERROR)
        DebugConsole->Output("Error prior to playing sample %d\n", soundId);
    ALuint source = SourceOf(v);
    alSourcei(source, AL_SOURCE_RELATIVE, 0);
    alSourcef(source, AL_MAX_DISTANCE, emitter->falloffMax);
    alSourcei(source, AL_DISTANCE_MODEL, Audio_GetFalloffModelAL());
    // The same product as Audio_EffectiveGain, since SetupVoice has just set the voice's own gain
    // to 1.
    alSourcef(source, AL_GAIN, sound->gain * emitter->gain);
    alSourcef(source, AL_PITCH, emitter->pitch * sound->pitch);
    alSourcef(source, AL_REFERENCE_DISTANCE, emitter->falloffRef);
    alSourcef(source, AL_ROLLOFF_FACTOR, emitter->falloffFactor);
    alSource3f(source, AL_POSITION, emitter->x, emitter->y, emitter->z);
    alSource3f(source, AL_VELOCITY, emitter->vx, emitter->vy, emitter->vz);
    Audio_StartVoice(sound, v);
    if (alGetError() != AL_NO_ERROR)
        DebugConsole->Output("Error playing sample %d\n", soundId);
    return v->voiceId;
}

// Makes a voice idle again, so that the picker can hand it out. soundId stays set, because the
// queue hook below needs it to decide whether playback events are due.
void Audio_ReleaseVoice(CAudioVoice* v)
{
    if (!v)
        return;
    v->active = false;
    v->stopCountdown = 0;
    v->stopped = false;
    Audio_EmitterRemoveVoice(v);
    // Finished queue buffers must come off one by one before AL_BUFFER is set to 0. That call
    // drops the whole queue at once, and their buffer sounds would then not be found and freed.
    if (AudioHooks.releaseQueueBuffers)
        AudioHooks.releaseQueueBuffers(v, v->soundId, true);
    alSourcei(SourceOf(v), AL_BUFFER, 0);
}

// Stops at once or softly. An immediate stop ends the sound now and, unless it is an ogg, releases
// the voice. A soft stop only mutes the voice and sets stopCountdown, leaving the voice active and
// its source running for the moment.
void Audio_StopVoice(CAudioVoice* v, bool immediate)
{
    // Queue voices pass even when inactive, because Audio_QueueSound fills a source without
    // setting active.
    if (g_NoAudio || !v || (!v->active && !Audio_IsQueueId(v->soundId)))
        return;
    if (immediate) {
        v->stopped = true;
        CAudioSound* s = Audio_GetSound(v->soundId);
        // An ogg voice is not released here. Its stopped flag stays set, which is what
        // Audio_PickVoice looks for when it reuses the voice.
        if (s && s->IsOgg()) {
            if (AudioHooks.oggStop)
                AudioHooks.oggStop(v->sourceIndex);
            return;
        }
        alSourceStop(SourceOf(v));
        ALenum error = alGetError();
        if (error != AL_NO_ERROR)
            DebugConsole->Output("Error stopping sound %d error code %d\n", v->soundId, error);
        Audio_ReleaseVoice(v);
        return;
    }
    if (v->stopCountdown != 0)
        return;
    v->stopCountdown = 1;
    v->gain = 0.0f;
    // Puts a voice that is on its way out first in line when Audio_PickVoice has to take one over.
    v->priority = -1e9f;
    alSourcef(SourceOf(v), AL_GAIN, 0.0f);
}

void Audio_StopSound(int32_t id)
{
    if (g_NoAudio || !AudioState.engineOn)
        return;
    if (id >= kVoiceBase) {
        // The lookup may find nothing; Audio_StopVoice returns at once on null.
        Audio_StopVoice(Audio_FindVoice(id), false);
        return;
    }
    for (CAudioVoice* v : AudioState.voices)
        if (v->soundId == id && !v->stopped)
            Audio_StopVoice(v, false);
}

void Audio_StopAll(bool immediate)
{
    if (g_NoAudio || !AudioState.engineOn)
        return;
    for (CAudioVoice* v : AudioState.voices)
        Audio_StopVoice(v, immediate);
}

void Audio_PauseVoice(CAudioVoice* v)
{
    if (!v || !v->active)
        return;
    CAudioSound* s = Audio_GetSound(v->soundId);
    if (!s)
        return;
    if (s->IsOgg()) {
        if (AudioHooks.oggPause)
            AudioHooks.oggPause(v->sourceIndex);
        return;
    }
    // Leaves sources alone that are already paused, have ended or have not started.
    if (SourceState(v) != AL_PLAYING)
        return;
    alSourcePause(SourceOf(v));
    ALenum error = alGetError();
    if (error != AL_NO_ERROR)
        DebugConsole->Output("Error pausing sound %d error code %d\n", v->soundId, error);
}

void Audio_ResumeVoice(CAudioVoice* v)
{
    if (!v || !v->active)
        return;
    CAudioSound* s = Audio_GetSound(v->soundId);
    if (!s)
        return;
    if (s->IsOgg()) {
        if (AudioHooks.oggResume)
            AudioHooks.oggResume(v->sourceIndex);
        return;
    }
    // The state test matters: in OpenAL, playing a source that is already playing starts it again
    // from the beginning.
    if (SourceState(v) != AL_PAUSED)
        return;
    alSetPlayMask(v->listenerMask);
    alSourcePlay(SourceOf(v));
    ALenum error = alGetError();
    if (error != AL_NO_ERROR)
        DebugConsole->Output("Error resuming sound %d error code %d\n", v->soundId, error);
}

void Audio_PauseSound(int32_t id)
{
    if (!g_NoAudio && AudioState.engineOn)
        ForIdVoices(id, false, [](CAudioVoice* v) { Audio_PauseVoice(v); });
}

void Audio_ResumeSound(int32_t id)
{
    if (!g_NoAudio && AudioState.engineOn)
        ForIdVoices(id, false, [](CAudioVoice* v) { Audio_ResumeVoice(v); });
}

void Audio_PauseAll()
{
    if (!g_NoAudio && AudioState.engineOn)
        for (CAudioVoice* v : AudioState.voices)
            Audio_PauseVoice(v);
}

void Audio_ResumeAll()
{
    if (!g_NoAudio && AudioState.engineOn)
        for (CAudioVoice* v : AudioState.voices)
            Audio_ResumeVoice(v);
}

// Paused voices count as playing here, and an ogg voice counts for as long as it is active,
// without a look at its source.
bool Audio_VoiceIsPlaying(CAudioVoice* v)
{
    if (!v || !v->active)
        return false;
    CAudioSound* s = Audio_GetSound(v->soundId);
    if (!s)
        return false;
    if (s->IsOgg())
        return true;
    ALint state = SourceState(v);
    return state == AL_PLAYING || state == AL_PAUSED;
}

bool Audio_VoiceIsPaused(CAudioVoice* v)
{
    return v && v->active && SourceState(v) == AL_PAUSED;
}

bool Audio_IsPlaying(int32_t id)
{
    if (g_NoAudio || !AudioState.engineOn)
        return false;
    if (id >= kVoiceBase)
        return Audio_VoiceIsPlaying(Audio_FindVoice(id));
    // A softly stopped voice is still active and its source still runs, so without the countdown
    // test a sound would be reported as playing right after Audio_StopSound.
    for (CAudioVoice* v : AudioState.voices)
        if (v->soundId == id && v->stopCountdown == 0 && Audio_VoiceIsPlaying(v))
            return true;
    return false;
}

bool Audio_IsPaused(int32_t id)
{
    if (g_NoAudio || !AudioState.engineOn)
        return false;
    if (id >= kVoiceBase)
        return Audio_VoiceIsPaused(Audio_FindVoice(id));
    for (CAudioVoice* v : AudioState.voices)
        if (v->soundId == id && Audio_VoiceIsPaused(v))
            return true;
    return false;
}

namespace {

// Sets the gain now or records a fade, for a voice or a sound alike. True means that the gain has
// changed and the caller must update the sources; a fade returns false because r.gain itself has
// not moved yet.
template <class Record>
bool SetGainOrFade(Record& r, float gain, int32_t timeMs)
{
    if (timeMs > 0) {
        int64_t now = Timing_Time();
        r.fadeStart = r.gain;
        r.fadeTarget = gain;
        r.fadeStartTime = now;
        // Converts milliseconds to the clock's microseconds, so 500 ms ends 500000 after now. The
        // widening comes before the multiplication, which would overflow 32 bits from 2147484 ms
        // up.
        r.fadeEndTime = now + int64_t{timeMs} * 1000;
        return false;
    }
    // An end time of 0 means no fade is running. Setting the current gain during a fade still has
    // to go on, since it cancels the fade.
    if (gain == r.gain && r.fadeEndTime == 0)
        return false;
    r.gain = gain;
    r.fadeEndTime = 0;
    return true;
}

} // namespace

void Audio_SoundGain(int32_t id, float gain, int32_t timeMs)
{
    if (g_NoAudio || !AudioState.engineOn)
        return;
    gain = gain < 0.0f ? 0.0f : gain;
    if (id >= kVoiceBase) {
        CAudioVoice* v = Audio_FindVoice(id);
        if (v && SetGainOrFade(*v, gain, timeMs) && v->sourceIndex >= 0)
            alSourcef(SourceOf(v), AL_GAIN, Audio_EffectiveGain(v));
        return;
    }
    CAudioSound* s = Audio_GetSound(id);
    if (!s || !SetGainOrFade(*s, gain, timeMs))
        return;
    // The sound's gain is only one factor, so the full product is worked out again for each voice.
    for (CAudioVoice* v : AudioState.voices)
        if (v->soundId == id && v->active && v->stopCountdown == 0 && v->sourceIndex >= 0)
            alSourcef(SourceOf(v), AL_GAIN, Audio_EffectiveGain(v));
}

float Audio_SoundGetGain(int32_t id)
{
    if (g_NoAudio || !AudioState.engineOn)
        return 0.0f;
    if (id >= kVoiceBase) {
        CAudioVoice* v = Audio_FindVoice(id);
        return v ? v->gain : 0.0f;
    }
    CAudioSound* s = Audio_GetSound(id);
    return s ? s->gain : 0.0f;
}

void Audio_SoundPitch(int32_t id, float pitch)
{
    if (g_NoAudio || !AudioState.engineOn)
        return;
    // NaN is the one value not equal to itself and would pass through the clamp, so it becomes 1
    // first. A pitch of 0 ends up as 0.0039 and 300 as 256.
    pitch = std::clamp(pitch == pitch ? pitch : 1.0f, 0.0039f, 256.0f);
    if (id >= kVoiceBase) {
        CAudioVoice* v = Audio_FindVoice(id);
        if (!v)
            return;
        v->pitch = pitch;
        if (v->sourceIndex >= 0)
            alSourcef(SourceOf(v), AL_PITCH, pitch);
        return;
    }
    CAudioSound* s = Audio_GetSound(id);
    if (!s)
        return;
    s->pitch = pitch;
    // The emitter's pitch is multiplied in, as at the start in Audio_PlaySoundOn: a pitch of 2 on
    // an emitter at 0.5 plays at 1.
    for (CAudioVoice* v : AudioState.voices)
        if (v->soundId == id && v->active && v->stopCountdown == 0 && v->sourceIndex >= 0)
            alSourcef(SourceOf(v), AL_PITCH, pitch * (v->emitter ? v->emitter->pitch : 1.0f));
}

float Audio_SoundGetPitch(int32_t id)
{
    if (g_NoAudio || !AudioState.engineOn)
        return 1.0f;
    if (id >= kVoiceBase) {
        CAudioVoice* v = Audio_FindVoice(id);
        return v ? v->pitch : 1.0f;
    }
    CAudioSound* s = Audio_GetSound(id);
    return s ? s->pitch : 1.0f;
}

// Gives the length in seconds, for a voice by way of its sound, or -1 if it can't be found out.
// The result is kept in the sound, so the work is done once.
float Audio_SoundLength(int32_t id)
{
    if (g_NoAudio || !AudioState.engineOn)
        return -1.0f;
    if (id >= kVoiceBase) {
        CAudioVoice* v = Audio_FindVoice(id);
        if (!v)
            return -1.0f;
        id = v->soundId;
    }
    CAudioSound* s = Audio_GetSound(id);
    if (!s)
        return -1.0f;
    // Zero and -1 both mean not known yet, so those are looked up again on the next call.
    if (s->length > 0.0f)
        return s->length;
    if (s->IsOgg()) {
        s->length = AudioHooks.oggLength ? AudioHooks.oggLength(s) : -1.0f;
        return s->length;
    }
    ALint size = 0, channels = 0, bits = 0, frequency = 0;
    (void)alGetError();
    alGetBufferi(s->buffer, AL_SIZE, &size);
    alGetBufferi(s->buffer, AL_CHANNELS, &channels);
    alGetBufferi(s->buffer, AL_BITS, &bits);
    alGetBufferi(s->buffer, AL_FREQUENCY, &frequency);
    // These tests also protect the divisions below: fewer than 8 bits would make bits / 8 zero.
    if (alGetError() != AL_NO_ERROR || channels <= 0 || bits < 8 || frequency <= 0)
        return -1.0f;
    // Bytes per channel divided by bytes per sample gives samples. With 176400 bytes, 2 channels,
    // 16 bits and 44100 Hz that is 44100 samples, or 1 second.
    s->length = static_cast<float>(size / channels / (bits / 8)) / static_cast<float>(frequency);
    return s->length;
}

float Audio_GetTrackPos(int32_t id)
{
    if (g_NoAudio || !AudioState.engineOn)
        return 0.0f;
    // A sound id returns the stored start position, not the place where one of its voices is.
    // Queue ids are kept out, because a queue's position comes from its voice.
    if (id >= 0 && id < kVoiceBase && !Audio_IsQueueId(id)) {
        CAudioSound* s = Audio_GetSound(id);
        return s ? s->startPosition : 0.0f;
    }
    CAudioVoice* v = Audio_IsQueueId(id) ? Audio_FindSoundVoice(id) : Audio_FindVoice(id);
    CAudioSound* s = v ? Audio_GetSound(v->soundId) : nullptr;
    if (!s)
        return 0.0f;
    if (s->IsOgg()) {
        if (v->stopped || !AudioHooks.oggGetTrackPos)
            return 0.0f;
        float position = AudioHooks.oggGetTrackPos(v, s);
        float length = Audio_SoundLength(v->soundId);
        // The stream's position can run past the end. At 12.5 seconds into a 5-second sound, a
        // looping voice reports 2.5 and any other reports 5.
        if (length > 0.0f && position > length)
            position = v->loop ? std::fmod(position, length) : length;
        return position;
    }
    ALfloat seconds = 0.0f;
    alGetSourcef(SourceOf(v), AL_SEC_OFFSET, &seconds);
    return seconds;
}

void Audio_SetTrackPos(int32_t id, float seconds)
{
    if (g_NoAudio || !AudioState.engineOn)
        return;
    seconds = seconds < 0.0f ? 0.0f : seconds;
    if (Audio_IsQueueId(id)) {
        DebugConsole->Output("Error: audio_sound_set_track_position not supported on sound queues.\n");
        return;
    }
    if (id >= kVoiceBase) {
        CAudioVoice* v = Audio_FindVoice(id);
        CAudioSound* s = v ? Audio_GetSound(v->soundId) : nullptr;
        if (!s)
            return;
        if (s->IsOgg()) {
            if (AudioHooks.oggSetTrackPos)
                AudioHooks.oggSetTrackPos(v->sourceIndex, seconds);
        } else if (Audio_VoiceIsPlaying(v)) {
            alSourcef(SourceOf(v), AL_SEC_OFFSET, seconds);
            Audio_CheckError("Set track position failed");
        }
        return;
    }
    CAudioSound* s = Audio_GetSound(id);
    // For a sound id the position is only stored, and Audio_StartVoice applies it to later plays.
    // Positions at or past the end are ignored, and so is every position while the length is
    // unknown, because -1 is below any allowed value.
    if (s && id >= 0 && seconds < Audio_SoundLength(id))
        s->startPosition = seconds;
}

// Works on voice ids only. The mask is stored as well as sent to the source, so that a resume uses
// it again.
void Audio_SoundSetListenerMask(int32_t voiceId, uint32_t mask)
{
    if (g_NoAudio || !AudioState.engineOn || voiceId < kVoiceBase)
        return;
    if (CAudioVoice* v = Audio_FindVoice(voiceId)) {
        v->listenerMask = mask;
        alSourceSetMask(SourceOf(v), mask);
    }
}

uint32_t Audio_SoundGetListenerMask(int32_t voiceId)
{
    CAudioVoice* v = voiceId >= kVoiceBase ? Audio_FindVoice(voiceId) : nullptr;
    return v ? v->listenerMask : 1u;
}
