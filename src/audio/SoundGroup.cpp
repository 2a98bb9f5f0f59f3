// The legacy sound_* built-ins: each acts only while audio is on and (most) only
// while the audio engine is off; a missing sound reports "Sound does not exist.".
#include "SoundGroup.h"

#include "AudioBuiltins.h"

#include "CSound.h"
#include "HWSound.h"
#include "MciMusic.h"
#include "SoundServices.h"
#include "SoundTable.h"

#include "ArgGetters.h"
#include "CodeFunction.h"
#include "RuntimeError.h"
#include "ScriptValue.h"

namespace {

// Gives each handler the parameter list that Row's function pointer needs. The two instances and
// the argument count are unnamed, so handlers read args by fixed position.
#define SOUND_ARGS ScriptValue *result, CInstance *, CInstance *, int32_t, ScriptValue *args

// Tested on each call and not at registration, so the built-ins stay registered whatever the two
// switches say.
bool LegacyOn()
{
    return !g_NoAudio && !Audio_EngineOn();
}

// The sound of argument 0, or null after the report.
CSound* SoundArg(ScriptValue* args)
{
    CSound* sound = Sound_Data(ArgAsInt32(args, 0));
    if (!sound)
        ShowRuntimeError("Sound does not exist.", false);
    return sound;
}

void Start(ScriptValue* args, bool loop)
{
    if (!LegacyOn())
        return;
    if (CSound* sound = SoundArg(args)) {
        HWSound_Play(sound->fileName, sound->GetSoundID(), loop);
        // The stored level is applied again at each start, so a volume given to sound_volume also
        // holds for later plays.
        HWSound_SetVolume(sound->GetSoundID(), static_cast<float>(sound->volume), 1);
    }
}

void F_SoundPlay(SOUND_ARGS)
{
    (void)result;
    Start(args, false);
}

void F_SoundLoop(SOUND_ARGS)
{
    (void)result;
    Start(args, true);
}

void F_SoundStop(SOUND_ARGS)
{
    (void)result;
    if (!LegacyOn())
        return;
    if (CSound* sound = SoundArg(args))
        HWSound_Stop(sound->fileName, sound->GetSoundID());
}

void F_SoundStopAll(SOUND_ARGS)
{
    (void)result;
    (void)args;
    if (LegacyOn())
        HWSound_StopAll();
}

void F_SoundIsPlaying(SOUND_ARGS)
{
    if (!LegacyOn())
        return;
    SetReal(result, 0.0);
    // Looks the sound up with Sound_Data and not SoundArg, so a missing sound answers 0 without an
    // error report.
    CSound* sound = Sound_Data(ArgAsInt32(args, 0));
    if (sound && HWSound_IsPlaying(sound->fileName, sound->GetSoundID()))
        SetReal(result, 1.0);
}

void F_SoundVolume(SOUND_ARGS)
{
    (void)result;
    if (!LegacyOn())
        return;
    if (CSound* sound = SoundArg(args)) {
        // Stored in the sound as well as sent to the hardware, because Start reads it back on the
        // next play.
        sound->volume = ArgAsReal(args, 1);
        HWSound_SetVolume(sound->GetSoundID(), static_cast<float>(sound->volume), 1);
    }
}

// The target level goes to the hardware only. sound->volume keeps its old value, so the next
// sound_play or sound_loop returns to the level from before the fade.
void F_SoundFade(SOUND_ARGS)
{
    (void)result;
    if (!LegacyOn())
        return;
    if (CSound* sound = SoundArg(args))
        HWSound_SetVolume(sound->GetSoundID(), static_cast<float>(ArgAsReal(args, 1)), ArgAsInt32(args, 2));
}

// The built-ins whose only effect is loading their sound into the hardware.
template <bool WhateverTheEngine>
void F_SoundTouch(SOUND_ARGS)
{
    (void)result;
    // With false this is the same test as LegacyOn. With true the engine option is ignored, so the
    // 3D velocity, distance and cone rows still load their sound while the engine is on.
    if (g_NoAudio || (!WhateverTheEngine && Audio_EngineOn()))
        return;
    // GetSoundID is called for its side effect and its result is dropped; arguments after the
    // first are not read.
    if (CSound* sound = SoundArg(args))
        (void)sound->GetSoundID();
}

// Keeps a name callable by scripts with no effect, and works without looking at either switch.
void F_SoundNothing(SOUND_ARGS)
{
    (void)result;
    (void)args;
}

void F_SoundGlobalVolume(SOUND_ARGS)
{
    (void)result;
    if (LegacyOn())
        HWSound_SetMasterVolume(ArgAsFloat(args, 0));
}

// One script name with its handler and the argument count handed to Code_Function_Add.
struct Row {
    const char* name;
    BuiltinFunction function;
    int32_t arguments;
};

// A row's count must cover the highest position its handler reads: F_SoundFade reads args 0 to 2,
// hence 3.
const Row kLegacySound[] = {
    {"sound_play", F_SoundPlay, 1},
    {"sound_loop", F_SoundLoop, 1},
    {"sound_stop", F_SoundStop, 1},
    {"sound_stop_all", F_SoundStopAll, 0},
    {"sound_isplaying", F_SoundIsPlaying, 1},
    {"sound_volume", F_SoundVolume, 2},
    {"sound_fade", F_SoundFade, 3},
    {"sound_pan", F_SoundTouch<false>, 2},
    {"sound_background_tempo", F_SoundNothing, 1},
    {"sound_global_volume", F_SoundGlobalVolume, 1},
    {"sound_set_search_directory", F_SoundNothing, 1},
    {"sound_effect_set", F_SoundTouch<false>, 2},
    {"sound_effect_chorus", F_SoundTouch<false>, 8},
    {"sound_effect_compressor", F_SoundTouch<false>, 7},
    {"sound_effect_echo", F_SoundTouch<false>, 6},
    {"sound_effect_flanger", F_SoundTouch<false>, 8},
    {"sound_effect_gargle", F_SoundTouch<false>, 3},
    {"sound_effect_equalizer", F_SoundTouch<false>, 4},
    {"sound_effect_reverb", F_SoundTouch<false>, 5},
    {"sound_3d_set_sound_position", F_SoundTouch<false>, 4},
    {"sound_3d_set_sound_velocity", F_SoundTouch<true>, 4},
    {"sound_3d_set_sound_distance", F_SoundTouch<true>, 3},
    {"sound_3d_set_sound_cone", F_SoundTouch<true>, 7},
};

} // namespace

void RegisterSoundGroup()
{
    for (const Row& row : kLegacySound)
        Code_Function_Add(row.name, row.function, row.arguments);
    RegisterCDBuiltins();
    RegisterAudioBuiltins();
}
