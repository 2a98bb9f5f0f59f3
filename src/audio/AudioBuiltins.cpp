// The audio_* built-ins of the engine, listener and emitters: each reads its
// arguments, calls one engine operation and stores its result; under -noaudio
// they leave the result untouched (audio_system_is_available and
// audio_sound_is_playable make no such test).
#include "AudioBuiltins.h"

#include "AudioEmitter.h"
#include "AudioEngine.h"
#include "AudioGroups.h"
#include "AudioHooks.h"
#include "BufferSounds.h"
#include "OggStream.h"
#include "OggSync.h"
#include "SoundServices.h"

#include "ArgGetters.h"
#include "CodeFunction.h"
#include "Console.h"
#include "RefString.h"
#include "ScriptValue.h"

namespace {

// Adapts script calls to engine calls. Every handler has the signature in this macro, takes its
// values from args by position through the small getters, and either writes a value into result or
// leaves it alone. Templates cover handlers that differ just in the engine function or constant
// they use. The Row tables tie a script name to a handler and an argument count, and
// RegisterAudioBuiltins passes them on to Code_Function_Add. Nothing is kept here between calls;
// g_NoAudio is read anew on each call that tests it.
#define AUDIO_ARGS ScriptValue *result, CInstance *, CInstance *, int32_t argc, ScriptValue *args
// Marks the parameters as used, so a handler that ignores some of them compiles without warnings
// while keeping the common signature.
#define UNUSED_ARGS (void)result, (void)argc, (void)args

// The index is not compared with argc here, so the argument count in a handler's Row has to cover
// the highest index that handler reads.
int32_t I(ScriptValue* args, int i)
{
    return ArgAsInt32(args, i);
}
double R(ScriptValue* args, int i)
{
    return ArgAsReal(args, i);
}
float F(ScriptValue* args, int i)
{
    return ArgAsFloat(args, i);
}
void Real(ScriptValue* result, double value)
{
    SetReal(result, value);
}

// Asks the engine, so the answer can be 0 while audio is not enabled; audio_system_is_available
// gives a fixed answer instead.
void F_AudioSystem(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Real(result, Audio_IsEnabled() ? 1 : 0);
}
// A constant 1: the engine is not consulted, so this tells a script nothing about the current
// state of audio.
void F_AudioSystemIsAvailable(AUDIO_ARGS)
{
    UNUSED_ARGS;
    Real(result, 1);
}
void F_AudioChannelNum(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Audio_SetChannelCount(I(args, 0));
}
void F_AudioFalloffSetModel(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Audio_SetFalloffModel(I(args, 0));
}
// The one-argument form fixes the listener index at 0, so audio_master_gain(0.5) does the same as
// audio_set_master_gain(0, 0.5).
void F_AudioMasterGain(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Audio_SetMasterGain(0, static_cast<float>(R(args, 0)));
}
// Audio_SetMasterGain raises a negative gain to 0 and ignores a listener index other than 0, so
// neither is checked here.
void F_AudioSetMasterGain(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Audio_SetMasterGain(I(args, 0), static_cast<float>(R(args, 1)));
}
// Gives 0 for a listener index other than 0, which a script cannot tell from a master gain that
// was set to 0.
void F_AudioGetMasterGain(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Real(result, Audio_GetMasterGain(I(args, 0)));
}
void F_AudioDebug(AUDIO_ARGS)
{
    UNUSED_ARGS;
    // The hook is a function pointer that may be null, hence the test before the call. An argument
    // of 1 or more passes 16; 0 and negative values pass 0.
    if (!g_NoAudio && AudioHooks.setOverlayFlags)
        AudioHooks.setOverlayFlags(I(args, 0) >= 1 ? 16u : 0u);
}

// Message is a template argument, so each deprecated name becomes its own plain function that fits
// a Row. ZeroResult is for names that scripts read a value from: they get 0, while the others
// leave result as it was.
template <const char* Message, bool ZeroResult>
void F_Deprecated(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (g_NoAudio)
        return;
    // The text goes through "%s" so that a percent sign in a message would be printed and not
    // taken as a format.
    DebugConsole->Output("%s", Message);
    if (ZeroResult)
        Real(result, 0);
}
// These are named arrays because a string literal cannot be a template argument, while an array at
// namespace scope can.
constexpr char kMusicGain[] = "audio_music_gain :: deprecated function\n";
constexpr char kMusicIsPlaying[] = "audio_music_is_playing :: deprecated function\n";
constexpr char kPlayMusic[] = "audio_play_music :: deprecated function\n";
constexpr char kPauseMusic[] = "audio_pause_music :: deprecated function\n";
constexpr char kResumeMusic[] = "audio_resume_music :: deprecated function\n";
constexpr char kStopMusic[] = "audio_stop_music :: deprecated function\n";

// The third argument becomes a bool: 1 or more is true, 0 or less is false. The value the engine
// returns goes back to the script.
void F_AudioPlaySound(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Real(result, Audio_PlaySound(I(args, 0), static_cast<float>(R(args, 1)), I(args, 2) >= 1));
}
// Reads indexes 0 to 8, so its row must declare nine arguments. The eighth is the single flag,
// true when positive; the six before it and the last one go on as floats.
void F_AudioPlaySoundAt(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (g_NoAudio)
        return;
    Real(result, Audio_PlaySoundAt(I(args, 0), static_cast<float>(R(args, 1)), static_cast<float>(R(args, 2)),
                                   static_cast<float>(R(args, 3)), static_cast<float>(R(args, 4)),
                                   static_cast<float>(R(args, 5)), static_cast<float>(R(args, 6)), I(args, 7) > 0,
                                   static_cast<float>(R(args, 8))));
}
// The first two arguments are passed on as integers in the order the script gave them, so the
// script's order must match that of Audio_PlaySoundOn.
void F_AudioPlaySoundOn(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Real(result, Audio_PlaySoundOn(I(args, 0), I(args, 1), I(args, 2) > 0, static_cast<float>(R(args, 3))));
}

// Taking the operation as a template argument yields a separate function for each one, so a row
// needs no extra data to say what to call. The operation returns void, so result stays untouched.
template <void (*Operation)(int32_t)>
void F_ById(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Operation(I(args, 0));
}
template <void (*Operation)()>
void F_All(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Operation();
}
// Turns the engine's bool into 1 or 0. With g_NoAudio set the query is not made, and the script
// sees whatever result held before the call.
template <bool (*Query)(int32_t)>
void F_Query(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Real(result, Query(I(args, 0)) ? 1 : 0);
}
// Fixes the argument of Audio_StopAll so that it fits the parameterless function pointer F_All
// expects.
void StopAllSoft()
{
    Audio_StopAll(false);
}
// Makes the same Audio_Exists query as the audio_exists row. It cannot share F_Query, because it
// has to store an answer even when g_NoAudio is set.
void F_AudioSoundIsPlayable(AUDIO_ARGS)
{
    UNUSED_ARGS;
    Real(result, Audio_Exists(I(args, 0)) ? 1 : 0);
}
void F_AudioGetType(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Real(result, Audio_GetType(I(args, 0)));
}
// The one handler here whose result is a string, so it stores through AssignCString and not
// through Real.
void F_AudioGetName(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        AssignCString(result, Audio_GetName(I(args, 0)));
}
// The second argument is read as a float and the third as an integer, so the getters cannot be
// swapped without changing what the engine receives.
void F_AudioSoundGain(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Audio_SoundGain(I(args, 0), F(args, 1), I(args, 2));
}
void F_AudioSoundGetGain(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Real(result, Audio_SoundGetGain(I(args, 0)));
}
void F_AudioSoundPitch(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Audio_SoundPitch(I(args, 0), F(args, 1));
}
void F_AudioSoundGetPitch(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Real(result, Audio_SoundGetPitch(I(args, 0)));
}
void F_AudioSoundLength(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Real(result, Audio_SoundLength(I(args, 0)));
}
void F_AudioSetTrackPosition(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Audio_SetTrackPos(I(args, 0), F(args, 1));
}
void F_AudioGetTrackPosition(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Real(result, Audio_GetTrackPos(I(args, 0)));
}
void F_AudioSoundSetListenerMask(AUDIO_ARGS)
{
    UNUSED_ARGS;
    // The mask is read as unsigned because one with the top bit set, 2147483648, does not fit in
    // int32_t.
    if (!g_NoAudio)
        Audio_SoundSetListenerMask(I(args, 0), ArgAsUInt32(args, 1));
}
void F_AudioSoundGetListenerMask(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Real(result, Audio_SoundGetListenerMask(I(args, 0)));
}

// Listener: the forms without an index address listener 0.
template <void (*Set)(int32_t, float, float, float), bool Indexed>
void F_ListenerVector(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (g_NoAudio)
        return;
    // k is where the vector starts. audio_listener_position(10, 20, 30) reads indexes 0 to 2 for
    // listener 0; audio_listener_set_position(0, 10, 20, 30) reads 1 to 3 and takes the listener
    // from index 0.
    int k = Indexed ? 1 : 0;
    Set(Indexed ? I(args, 0) : 0, static_cast<float>(R(args, k)), static_cast<float>(R(args, k + 1)),
        static_cast<float>(R(args, k + 2)));
}
template <bool Indexed>
void F_ListenerOrientation(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (g_NoAudio)
        return;
    int k = Indexed ? 1 : 0;
    // Holds the look-at vector followed by the up vector, the order Audio_ListenerSetOrientation
    // takes. The indexed form reads up to index 6, so its row declares seven arguments.
    float v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = static_cast<float>(R(args, k + i));
    Audio_ListenerSetOrientation(Indexed ? I(args, 0) : 0, v[0], v[1], v[2], v[3], v[4], v[5]);
}
// Stores -1 when the index is not 0 or no listener has been created; otherwise the new map's id.
void F_AudioListenerGetData(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Real(result, Audio_ListenerGetData(I(args, 0)));
}
// Registered with no argument: the listener is read only when one is passed.
void F_AudioGetListenerInfo(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Real(result, Audio_GetListenerInfo(argc > 0 ? I(args, 0) : 0));
}
void F_AudioGetListenerCount(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Real(result, Audio_GetListenerCount());
}
void F_AudioGetListenerMask(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Real(result, Audio_GetListenerMask());
}
void F_AudioSetListenerMask(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Audio_SetListenerMask(ArgAsUInt32(args, 0));
}

// The id is the emitter's slot in the engine's table, or -1 while the engine is not on, so a
// script can test for a negative value.
void F_EmitterCreate(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Real(result, Audio_CreateEmitter());
}
// Gives 0 for an id that was freed as well as for one never handed out, until audio_emitter_create
// reuses the slot.
void F_EmitterExists(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Real(result, Audio_EmitterExists(I(args, 0)) ? 1 : 0);
}
// Takes an id and three floats. Position and velocity pass x, y, z; falloff uses the same shape
// for reference distance, maximum distance and factor, in that order.
template <void (*Set)(int32_t, float, float, float)>
void F_EmitterVector(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Set(I(args, 0), static_cast<float>(R(args, 1)), static_cast<float>(R(args, 2)), static_cast<float>(R(args, 3)));
}
void F_EmitterGain(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Audio_EmitterSetGain(I(args, 0), static_cast<float>(R(args, 1)));
}
// Unlike the gain handler above, this one reaches sounds already playing, because
// Audio_EmitterSetPitch also updates the sources of attached voices.
void F_EmitterPitch(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Audio_EmitterSetPitch(I(args, 0), static_cast<float>(R(args, 1)));
}
void F_EmitterGetGain(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Real(result, Audio_EmitterGetGain(I(args, 0)));
}
void F_EmitterGetPitch(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Real(result, Audio_EmitterGetPitch(I(args, 0)));
}
// Velocity chooses the getter and Axis the component, both fixed at compile time. Axis must be 0,
// 1 or 2, since it indexes a three-element array.
template <bool Velocity, int Axis>
void F_EmitterGet(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (g_NoAudio)
        return;
    // Left uninitialised because both getters fill all three elements in every case, with zeros
    // for an unknown emitter or when the engine is off.
    float v[3];
    (Velocity ? Audio_EmitterGetVelocity : Audio_EmitterGetPosition)(I(args, 0), v);
    Real(result, v[Axis]);
}
void F_EmitterSetListenerMask(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Audio_EmitterSetListenerMask(I(args, 0), ArgAsUInt32(args, 1));
}
void F_EmitterGetListenerMask(AUDIO_ARGS)
{
    UNUSED_ARGS;
    // A 32-bit mask fits exactly in a double, so no bits are lost on the way to the script.
    if (!g_NoAudio)
        Real(result, Audio_EmitterGetListenerMask(I(args, 0)));
}

struct Row {
    const char* name;
    BuiltinFunction function;
    // Has to stay in step with the handler's highest index: audio_play_sound_at reads up to index
    // 8 and is listed with 9.
    int32_t arguments;
};

// In the sound group's order; the families built later add their rows.
const Row kAudio[] = {
    {"audio_system", F_AudioSystem, 0},
    {"audio_system_is_available", F_AudioSystemIsAvailable, 0},
    {"audio_channel_num", F_AudioChannelNum, 1},
    {"audio_falloff_set_model", F_AudioFalloffSetModel, 1},
    {"audio_master_gain", F_AudioMasterGain, 1},
    {"audio_set_master_gain", F_AudioSetMasterGain, 2},
    {"audio_get_master_gain", F_AudioGetMasterGain, 1},
    {"audio_debug", F_AudioDebug, 1},
    {"audio_music_gain", F_Deprecated<kMusicGain, false>, 2},
    {"audio_music_is_playing", F_Deprecated<kMusicIsPlaying, true>, 0},
    {"audio_play_music", F_Deprecated<kPlayMusic, false>, 2},
    {"audio_pause_music", F_Deprecated<kPauseMusic, false>, 0},
    {"audio_resume_music", F_Deprecated<kResumeMusic, false>, 0},
    {"audio_stop_music", F_Deprecated<kStopMusic, false>, 0},
    {"audio_play_sound", F_AudioPlaySound, 3},
    {"audio_play_sound_at", F_AudioPlaySoundAt, 9},
    {"audio_play_sound_on", F_AudioPlaySoundOn, 4},
    {"audio_stop_sound", F_ById<Audio_StopSound>, 1},
    {"audio_pause_sound", F_ById<Audio_PauseSound>, 1},
    {"audio_resume_sound", F_ById<Audio_ResumeSound>, 1},
    {"audio_stop_all", F_All<StopAllSoft>, 0},
    {"audio_pause_all", F_All<Audio_PauseAll>, 0},
    {"audio_resume_all", F_All<Audio_ResumeAll>, 0},
    {"audio_is_playing", F_Query<Audio_IsPlaying>, 1},
    {"audio_is_paused", F_Query<Audio_IsPaused>, 1},
    {"audio_exists", F_Query<Audio_Exists>, 1},
    {"audio_sound_is_playable", F_AudioSoundIsPlayable, 1},
    {"audio_get_type", F_AudioGetType, 1},
    {"audio_get_name", F_AudioGetName, 1},
    {"audio_sound_gain", F_AudioSoundGain, 3},
    {"audio_sound_get_gain", F_AudioSoundGetGain, 1},
    {"audio_sound_pitch", F_AudioSoundPitch, 2},
    {"audio_sound_get_pitch", F_AudioSoundGetPitch, 1},
    {"audio_sound_length", F_AudioSoundLength, 1},
    {"audio_sound_set_track_position", F_AudioSetTrackPosition, 2},
    {"audio_sound_get_track_position", F_AudioGetTrackPosition, 1},
    {"audio_sound_set_listener_mask", F_AudioSoundSetListenerMask, 2},
    {"audio_sound_get_listener_mask", F_AudioSoundGetListenerMask, 1},
    {"audio_listener_position", F_ListenerVector<Audio_ListenerSetPosition, false>, 3},
    {"audio_listener_set_position", F_ListenerVector<Audio_ListenerSetPosition, true>, 4},
    {"audio_listener_velocity", F_ListenerVector<Audio_ListenerSetVelocity, false>, 3},
    {"audio_listener_set_velocity", F_ListenerVector<Audio_ListenerSetVelocity, true>, 4},
    {"audio_listener_orientation", F_ListenerOrientation<false>, 6},
    {"audio_listener_set_orientation", F_ListenerOrientation<true>, 7},
    {"audio_listener_get_data", F_AudioListenerGetData, 1},
    {"audio_get_listener_count", F_AudioGetListenerCount, 0},
    {"audio_get_listener_info", F_AudioGetListenerInfo, 0},
    {"audio_get_listener_mask", F_AudioGetListenerMask, 0},
    {"audio_set_listener_mask", F_AudioSetListenerMask, 1},
    {"audio_emitter_create", F_EmitterCreate, 0},
    {"audio_emitter_free", F_ById<Audio_FreeEmitter>, 1},
    {"audio_emitter_exists", F_EmitterExists, 1},
    {"audio_emitter_position", F_EmitterVector<Audio_EmitterSetPosition>, 4},
    {"audio_emitter_velocity", F_EmitterVector<Audio_EmitterSetVelocity>, 4},
    {"audio_emitter_falloff", F_EmitterVector<Audio_EmitterSetFalloff>, 4},
    {"audio_emitter_gain", F_EmitterGain, 2},
    {"audio_emitter_pitch", F_EmitterPitch, 2},
    {"audio_emitter_get_gain", F_EmitterGetGain, 1},
    {"audio_emitter_get_pitch", F_EmitterGetPitch, 1},
    {"audio_emitter_get_x", F_EmitterGet<false, 0>, 1},
    {"audio_emitter_get_y", F_EmitterGet<false, 1>, 1},
    {"audio_emitter_get_z", F_EmitterGet<false, 2>, 1},
    {"audio_emitter_get_vx", F_EmitterGet<true, 0>, 1},
    {"audio_emitter_get_vy", F_EmitterGet<true, 1>, 1},
    {"audio_emitter_get_vz", F_EmitterGet<true, 2>, 1},
    {"audio_emitter_set_listener_mask", F_EmitterSetListenerMask, 2},
    {"audio_emitter_get_listener_mask", F_EmitterGetListenerMask, 1},
};

void F_AudioCreateStream(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Real(result, Audio_CreateStream(ArgAsString(args, 0)));
}
// Stores the engine's return value, which is why it is not an F_ById row like audio_emitter_free.
void F_AudioDestroyStream(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Real(result, Audio_DestroyStream(I(args, 0)));
}

// Kept apart from kAudio because the group and buffer built-ins are registered between the two
// tables.
const Row kStreams[] = {
    {"audio_create_stream", F_AudioCreateStream, 1},
    {"audio_destroy_stream", F_AudioDestroyStream, 1},
};

// An argument of 1 or more passes true, the same rule as the flag of audio_play_sound.
void F_AudioCreateSyncGroup(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Real(result, Audio_CreateSyncGroup(I(args, 0) >= 1));
}
// Takes two ids and returns a value, so none of the one-id templates fits.
void F_AudioPlayInSyncGroup(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Real(result, Audio_PlayInSyncGroup(I(args, 0), I(args, 1)));
}
void F_AudioSyncGroupIsPlaying(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Real(result, Audio_SyncGroupIsPlaying(I(args, 0)) ? 1 : 0);
}
void F_AudioSyncGroupGetTrackPos(AUDIO_ARGS)
{
    UNUSED_ARGS;
    if (!g_NoAudio)
        Real(result, Audio_SyncGroupGetTrackPos(I(args, 0)));
}

// Rows using F_ById give the script no result; the ones with handlers of their own store what the
// engine returns.
const Row kSyncGroups[] = {
    {"audio_create_sync_group", F_AudioCreateSyncGroup, 1},
    {"audio_destroy_sync_group", F_ById<Audio_DestroySyncGroup>, 1},
    // Registered with four though two are read, as scripts have always called it.
    {"audio_play_in_sync_group", F_AudioPlayInSyncGroup, 4},
    {"audio_start_sync_group", F_ById<Audio_StartSyncGroup>, 1},
    {"audio_stop_sync_group", F_ById<Audio_StopSyncGroup>, 1},
    {"audio_pause_sync_group", F_ById<Audio_PauseSyncGroup>, 1},
    {"audio_resume_sync_group", F_ById<Audio_ResumeSyncGroup>, 1},
    {"audio_sync_group_is_playing", F_AudioSyncGroupIsPlaying, 1},
    {"audio_sync_group_get_track_pos", F_AudioSyncGroupGetTrackPos, 1},
    {"audio_sync_group_debug", F_ById<Audio_SyncGroupDebug>, 1},
};

} // namespace

// Adds the families in sequence: core, groups, buffers, streams, sync groups. A new row takes its
// place in that sequence from its table and its position there, so put it where it belongs and not
// simply last.
void RegisterAudioBuiltins()
{
    for (const Row& row : kAudio)
        Code_Function_Add(row.name, row.function, row.arguments);
    RegisterAudioGroupBuiltins();
    RegisterBufferSoundBuiltins();
    for (const Row& row : kStreams)
        Code_Function_Add(row.name, row.function, row.arguments);
    for (const Row& row : kSyncGroups)
        Code_Function_Add(row.name, row.function, row.arguments);
}
