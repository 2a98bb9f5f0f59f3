// Emitters (positional voices that follow them), the listener and the falloff models.
#include "AudioEmitter.h"

#include "DsEventMaps.h"

#include "AudioEngine.h"
#include "AudioState.h"
#include "SoundServices.h"

#include "Console.h"

#include <algorithm>

namespace {

// Keeps the emitter table and the single listener, and carries their values to OpenAL. Most
// setters just store; Audio_EmittersTick then copies position and velocity to the sources of
// attached voices, and Audio_ListenerApply sends the listener's. Pitch, falloff and master gain
// also reach OpenAL at once. An emitter id is an index into this table. Freeing an emitter clears
// its active flag but keeps the object, so pointers to it hold until Audio_EmittersFree deletes
// them all.
std::vector<CAudioEmitter*> g_emitters;
CAudioListener* g_listener = nullptr;

// Assigning a new object also empties the voice list and clears active, so callers set active
// afterwards. The mask comes from the current default, not from the struct's fixed 1.
void Reset(CAudioEmitter* e)
{
    *e = CAudioEmitter();
    e->listenerMask = AudioState.defaultListenerMask;
}

// When this is false the emitter setters do nothing and the getters return their fallback values.
bool Ready()
{
    return !g_NoAudio && AudioState.engineOn;
}

// A live voice with a source: the ones emitter changes reach.
bool Reachable(const CAudioVoice* v)
{
    return v && v->active && v->stopCountdown == 0 && v->sourceIndex >= 0;
}

} // namespace

// Accepts any integer: a negative id, one past the end or a slot not yet filled gives null. A
// freed emitter is still returned, so callers that care must check active.
CAudioEmitter* Audio_Emitter(int32_t e)
{
    return e >= 0 && e < static_cast<int32_t>(g_emitters.size()) ? g_emitters[static_cast<size_t>(e)] : nullptr;
}

int32_t Audio_EmitterTableSize()
{
    return static_cast<int32_t>(g_emitters.size());
}

int32_t Audio_CreateEmitter()
{
    if (!Ready())
        return -1;
    for (size_t i = 0; i < g_emitters.size(); ++i) {
        // Slots added by the growth below start out null and get their object here, when first
        // needed.
        if (!g_emitters[i])
            g_emitters[i] = new CAudioEmitter;
        if (!g_emitters[i]->active) {
            Reset(g_emitters[i]);
            g_emitters[i]->active = true;
            return static_cast<int32_t>(i);
        }
    }
    size_t at = g_emitters.size();
    // Grows by eight slots at a time. With slots 0 to 7 all active, at is 8, the table grows to
    // 16, id 8 is returned and 9 to 15 stay null.
    g_emitters.resize(at + 8, nullptr);
    g_emitters[at] = new CAudioEmitter;
    Reset(g_emitters[at]);
    g_emitters[at]->active = true;
    return static_cast<int32_t>(at);
}

void Audio_FreeEmitter(int32_t e)
{
    CAudioEmitter* emitter = Audio_Emitter(e);
    if (!Ready() || !emitter)
        return;
    for (CAudioVoice* v : emitter->voices)
        if (Reachable(v))
            Audio_StopSound(v->voiceId);
    // The object stays in the table for Audio_CreateEmitter to reuse, and voices that still point
    // to it do not dangle.
    emitter->active = false;
}

bool Audio_EmitterExists(int32_t e)
{
    CAudioEmitter* emitter = Audio_Emitter(e);
    return Ready() && emitter && emitter->active;
}

// Stored only; playing voices move at the next Audio_EmittersTick.
void Audio_EmitterSetPosition(int32_t e, float x, float y, float z)
{
    if (CAudioEmitter* emitter = Ready() ? Audio_Emitter(e) : nullptr) {
        emitter->x = x;
        emitter->y = y;
        emitter->z = z;
    }
}

void Audio_EmitterSetVelocity(int32_t e, float vx, float vy, float vz)
{
    if (CAudioEmitter* emitter = Ready() ? Audio_Emitter(e) : nullptr) {
        emitter->vx = vx;
        emitter->vy = vy;
        emitter->vz = vz;
    }
}

void Audio_EmitterGetPosition(int32_t e, float out[3])
{
    CAudioEmitter* emitter = Ready() ? Audio_Emitter(e) : nullptr;
    out[0] = emitter ? emitter->x : 0.0f;
    out[1] = emitter ? emitter->y : 0.0f;
    out[2] = emitter ? emitter->z : 0.0f;
}

void Audio_EmitterGetVelocity(int32_t e, float out[3])
{
    CAudioEmitter* emitter = Ready() ? Audio_Emitter(e) : nullptr;
    out[0] = emitter ? emitter->vx : 0.0f;
    out[1] = emitter ? emitter->vy : 0.0f;
    out[2] = emitter ? emitter->vz : 0.0f;
}

void Audio_EmitterSetGain(int32_t e, float gain)
{
    CAudioEmitter* emitter = Ready() ? Audio_Emitter(e) : nullptr;
    // A negative gain or NaN fails this test and leaves the old gain in place. Sources already
    // playing are not touched here.
    if (emitter && gain >= 0.0f)
        emitter->gain = gain;
}

float Audio_EmitterGetGain(int32_t e)
{
    CAudioEmitter* emitter = Ready() ? Audio_Emitter(e) : nullptr;
    return emitter ? emitter->gain : 0.0f;
}

void Audio_EmitterSetPitch(int32_t e, float pitch)
{
    CAudioEmitter* emitter = Ready() ? Audio_Emitter(e) : nullptr;
    // Written as a negated comparison so that NaN is refused too; pitch < 0 would let it through.
    if (!emitter || !(pitch >= 0.0f))
        return;
    emitter->pitch = pitch;
    for (CAudioVoice* v : emitter->voices) {
        CAudioSound* s = Reachable(v) ? Audio_GetSound(v->soundId) : nullptr;
        // The source gets the product of both pitches: a sound at 1.5 on an emitter at 2.0 plays
        // at 3.0.
        if (s)
            alSourcef(Audio_Source(v->sourceIndex), AL_PITCH, s->pitch * pitch);
    }
}

float Audio_EmitterGetPitch(int32_t e)
{
    CAudioEmitter* emitter = Ready() ? Audio_Emitter(e) : nullptr;
    // The fallback is 1, which leaves a pitch unchanged when multiplied, whereas the gain getter
    // falls back to 0.
    return emitter ? emitter->pitch : 1.0f;
}

void Audio_EmitterSetFalloff(int32_t e, float reference, float maximum, float factor)
{
    CAudioEmitter* emitter = Ready() ? Audio_Emitter(e) : nullptr;
    if (!emitter)
        return;
    emitter->falloffRef = reference;
    emitter->falloffMax = maximum;
    emitter->falloffFactor = factor;
    for (CAudioVoice* v : emitter->voices) {
        if (!v || !Audio_VoiceIsPlaying(v))
            continue;
        ALuint source = Audio_Source(v->sourceIndex);
        alSourcef(source, AL_MAX_DISTANCE, maximum);
        alSourcef(source, AL_REFERENCE_DISTANCE, reference);
        alSourcef(source, AL_ROLLOFF_FACTOR, factor);
        // alGetError returns the recorded error and clears it, so one check covers the three calls
        // above.
        if (alGetError() != AL_NO_ERROR)
            DebugConsole->Output("Error updating emitter\n");
    }
}

// Voices already attached keep the mask they were given in Audio_EmitterAddVoice.
void Audio_EmitterSetListenerMask(int32_t e, uint32_t mask)
{
    if (CAudioEmitter* emitter = Ready() ? Audio_Emitter(e) : nullptr)
        emitter->listenerMask = mask;
}

uint32_t Audio_EmitterGetListenerMask(int32_t e)
{
    CAudioEmitter* emitter = Ready() ? Audio_Emitter(e) : nullptr;
    return emitter ? emitter->listenerMask : 1u;
}

// Counts allocated objects, freed ones included, but not null slots. After the first emitter is
// created this gives 1 while Audio_EmitterTableSize gives 8.
int32_t Audio_GetEmitterCount()
{
    return static_cast<int32_t>(std::count_if(g_emitters.begin(), g_emitters.end(), [](auto* e) { return e; }));
}

void Audio_EmitterAddVoice(CAudioEmitter* emitter, CAudioVoice* voice)
{
    voice->emitter = emitter;
    voice->listenerMask = emitter->listenerMask;
    // Takes the first slot that is null, holds an inactive voice or already holds this one, so the
    // list grows only when every slot has another active voice.
    for (CAudioVoice*& slot : emitter->voices) {
        if (!slot || !slot->active || slot == voice) {
            slot = voice;
            return;
        }
    }
    emitter->voices.push_back(voice);
}

void Audio_EmitterRemoveVoice(CAudioVoice* voice)
{
    if (!voice || !voice->emitter)
        return;
    for (CAudioVoice*& slot : voice->emitter->voices)
        if (slot == voice)
            slot = nullptr;
    voice->emitter = nullptr;
}

void Audio_EmittersTick()
{
    for (CAudioEmitter* emitter : g_emitters) {
        if (!emitter || !emitter->active)
            continue;
        for (CAudioVoice*& slot : emitter->voices) {
            CAudioVoice* v = slot;
            if (!v)
                continue;
            CAudioSound* s = v->active ? Audio_GetSound(v->soundId) : nullptr;
            // A voice is finished at once if it is inactive or its sound no longer exists.
            bool finished = !s;
            ALuint source = Audio_Source(v->sourceIndex);
            // An Ogg voice is not judged by its source state; it is dropped here only once it goes
            // inactive or its sound is gone.
            if (s && !s->IsOgg()) {
                ALint state = 0;
                alGetSourcei(source, AL_SOURCE_STATE, &state);
                finished = state != AL_PLAYING && state != AL_PAUSED;
            }
            if (!finished) {
                alSource3f(source, AL_POSITION, emitter->x, emitter->y, emitter->z);
                alSource3f(source, AL_VELOCITY, emitter->vx, emitter->vy, emitter->vz);
                if (alGetError() != AL_NO_ERROR)
                    DebugConsole->Output("Error updating emitter\n");
                continue;
            }
            // Cuts the link from both sides, so the slot can be reused and the voice no longer
            // refers to this emitter.
            v->active = false;
            v->stopCountdown = 0;
            v->stopped = false;
            v->emitter = nullptr;
            slot = nullptr;
        }
    }
}

void Audio_EmittersClearVoices()
{
    for (CAudioEmitter* emitter : g_emitters)
        if (emitter)
            for (CAudioVoice*& slot : emitter->voices)
                slot = nullptr;
    // Goes through all voices as well, which also clears a voice that its emitter's list no longer
    // holds.
    for (int32_t i = 0; i < Audio_VoiceCount(); ++i)
        Audio_Voice(i)->emitter = nullptr;
}

// Does not touch the voices, so links must be cut first with Audio_EmittersClearVoices; a voice
// still pointing to an emitter would be left with a dangling pointer.
void Audio_EmittersFree()
{
    for (CAudioEmitter* emitter : g_emitters)
        delete emitter;
    g_emitters.clear();
}

void Audio_CreateListener()
{
    if (!g_listener)
        g_listener = new CAudioListener;
}

void Audio_FreeListener()
{
    delete g_listener;
    // The listener functions test this pointer, so after this the setters do nothing and
    // Audio_GetMasterGain gives 0.
    g_listener = nullptr;
}

CAudioListener* Audio_Listener()
{
    return g_listener;
}

// Index 0 is the only listener; any other is ignored. The values wait for Audio_ListenerApply.
void Audio_ListenerSetPosition(int32_t index, float x, float y, float z)
{
    if (index != 0 || !g_listener)
        return;
    g_listener->x = x;
    g_listener->y = y;
    g_listener->z = z;
}

void Audio_ListenerSetVelocity(int32_t index, float vx, float vy, float vz)
{
    if (index != 0 || !g_listener)
        return;
    g_listener->vx = vx;
    g_listener->vy = vy;
    g_listener->vz = vz;
}

void Audio_ListenerSetOrientation(int32_t index, float ax, float ay, float az, float ux, float uy, float uz)
{
    if (index != 0 || !g_listener)
        return;
    g_listener->atX = ax;
    g_listener->atY = ay;
    g_listener->atZ = az;
    g_listener->upX = ux;
    g_listener->upY = uy;
    g_listener->upZ = uz;
}

void Audio_SetMasterGain(int32_t index, float gain)
{
    if (!Ready())
        return;
    gain = gain < 0.0f ? 0.0f : gain;
    if (index == 0 && g_listener) {
        g_listener->gain = gain;
        // Sent straight away because Audio_ListenerApply does not send the gain.
        alListenerf(AL_GAIN, gain);
    }
}

float Audio_GetMasterGain(int32_t index)
{
    return index == 0 && g_listener ? g_listener->gain : 0.0f;
}

int32_t Audio_GetListenerCount()
{
    return 1;
}

// Affects emitters created from now on, through Reset; existing ones keep their own mask.
void Audio_SetListenerMask(uint32_t mask)
{
    AudioState.defaultListenerMask = mask;
}

uint32_t Audio_GetListenerMask()
{
    return AudioState.defaultListenerMask;
}

void Audio_ListenerApply()
{
    if (!g_listener || !alcGetCurrentContext())
        return;
    alListener3f(AL_POSITION, g_listener->x, g_listener->y, g_listener->z);
    // Checked after each call so that the message names the property that failed and its error is
    // not blamed on the next one.
    if (ALenum error = alGetError())
        DebugConsole->Output("Error setting listener position %d\n", error);
    alListener3f(AL_VELOCITY, g_listener->vx, g_listener->vy, g_listener->vz);
    if (ALenum error = alGetError())
        DebugConsole->Output("Error setting listener velocity %d\n", error);
    // OpenAL takes the orientation as one array of six floats, look-at first and then up.
    const float orientation[6] = {g_listener->atX, g_listener->atY, g_listener->atZ,
                                  g_listener->upX, g_listener->upY, g_listener->upZ};
    alListenerfv(AL_ORIENTATION, orientation);
    if (ALenum error = alGetError())
        DebugConsole->Output("Error setting listener orientation %d\n", error);
}

void Audio_SetFalloffModel(int32_t model)
{
    if (g_NoAudio)
        return;
    AudioState.falloffModel = model;
    if (model < 0 || model > 6) {
        DebugConsole->Output("Attempting to set audio falloff to unknown model\n");
        return;
    }
    // OpenAL numbers its distance models in sequence from AL_INVERSE_DISTANCE, so 1 is inverse, 2
    // inverse clamped, 3 linear, 4 linear clamped, 5 exponent and 6 exponent clamped. 0 turns
    // attenuation by distance off.
    alDistanceModel(model == 0 ? AL_NONE : AL_INVERSE_DISTANCE + model - 1);
}

int32_t Audio_GetFalloffModel()
{
    return AudioState.falloffModel;
}

ALenum Audio_GetFalloffModelAL()
{
    int32_t model = AudioState.falloffModel;
    if (model < 0 || model > 6) {
        DebugConsole->Output("Audio falloff is an unknown model\n");
        return -1;
    }
    // The same mapping as in Audio_SetFalloffModel; change both together.
    return model == 0 ? AL_NONE : AL_INVERSE_DISTANCE + model - 1;
}

int32_t Audio_GetListenerInfo(int32_t index)
{
    if (index != 0)
        return -1;
    const DsMapTriple info[] = {{"name", 0.0, "default"}, {"mask", 1.0, nullptr}, {"index", 0.0, nullptr}};
    return DsMap_CreateFromTriples(3, info);
}

int32_t Audio_ListenerGetData(int32_t index)
{
    const CAudioListener* l = g_listener;
    if (index != 0 || !l)
        return -1;
    const DsMapTriple data[] = {
        {"x", l->x, nullptr},        {"y", l->y, nullptr},        {"z", l->z, nullptr},
        {"vx", l->vx, nullptr},      {"vy", l->vy, nullptr},      {"vz", l->vz, nullptr},
        {"lookat_x", l->atX, nullptr}, {"lookat_y", l->atY, nullptr}, {"lookat_z", l->atZ, nullptr},
        {"up_x", l->upX, nullptr},   {"up_y", l->upY, nullptr},   {"up_z", l->upZ, nullptr},
    };
    // The count must equal the number of entries above: four vectors of three components.
    return DsMap_CreateFromTriples(12, data);
}
