// The legacy sound_* built-ins. With the game's audio engine on, the queries of
// existence and name ask the audio engine and the creators and removers do
// nothing at all; the kind and preload queries read the legacy sounds either way.
#include "ArgGetters.h"
#include "GameOptions.h"
#include "ResourceBuiltinServices.h"
#include "ResourceBuiltins.h"
#include "ScriptValue.h"

namespace {

// Turns script calls on sounds into calls through a shared table of optional hooks. A call enters
// through a row of the table at the end, has its arguments converted, and tests the audio engine
// option afresh, so no state is kept here between calls. Each hook is tested before use, and an
// unset one gives a plain answer such as false, -1 or "<undefined>". The names become callable
// once the registration function at the bottom has run.
const ResourceBuiltinHooks& Services()
{
    return ResourceBuiltinServices;
}

bool AudioEngineOn()
{
    return GameOptions_Flag(OptionFlag::AudioEngine);
}

// An unset hook counts as "no such sound", so replace and delete then refuse each index instead of
// calling on.
bool LegacySoundExists(int32_t index)
{
    return Services().soundExists && Services().soundExists(index);
}

void F_SoundExists(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t index = ArgAsInt32(args, 0);
    // The index is looked up in one place only: with the engine on, a legacy sound of the same
    // number is not considered.
    if (AudioEngineOn())
        ReturnTruth(result, Services().audioExists && Services().audioExists(index));
    else
        ReturnTruth(result, LegacySoundExists(index));
}

void F_SoundName(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t index = ArgAsInt32(args, 0);
    const char* name = nullptr;
    if (AudioEngineOn())
        name = Services().audioName ? Services().audioName(index) : nullptr;
    else
        name = Services().soundName ? Services().soundName(index) : nullptr;
    // A null name, from an unset hook or from the hook itself, becomes the text "<undefined>", so
    // scripts get a string either way.
    ReturnText(result, name ? name : "<undefined>");
}

void F_SoundGetKind(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t index = ArgAsInt32(args, 0);
    ReturnNumber(result, Services().soundKind ? Services().soundKind(index) : -1);
}

void F_SoundGetPreload(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t index = ArgAsInt32(args, 0);
    ReturnTruth(result, Services().soundPreload && Services().soundPreload(index));
}

void F_SoundAdd(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    // Leaves before reading arguments or writing the result, which stays as the caller set it up.
    if (AudioEngineOn())
        return;
    const char* name = ArgAsString(args, 0);
    const int32_t kind = ArgAsInt32(args, 1);
    const bool preload = ArgAsBool(args, 2);
    ReturnNumber(result, Services().soundAdd ? Services().soundAdd(name, kind, preload) : -1);
}

void F_SoundReplace(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    if (AudioEngineOn())
        return;
    const int32_t index = ArgAsInt32(args, 0);
    const char* name = ArgAsString(args, 1);
    const int32_t kind = ArgAsInt32(args, 2);
    const bool preload = ArgAsBool(args, 3);
    // The order matters: existence is checked first, so the replace hook is not called for an
    // index without a sound.
    ReturnTruth(result, LegacySoundExists(index) && Services().soundReplace &&
                            Services().soundReplace(index, name, kind, preload));
}

void F_SoundDelete(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    if (AudioEngineOn())
        return;
    const int32_t index = ArgAsInt32(args, 0);
    // A missing sound is reported and answers 0, the same value a failed removal gives; only the
    // report tells them apart.
    if (!LegacySoundExists(index)) {
        ReportResourceError("Trying to delete non-existing sound.");
        ReturnNumber(result, 0.0);
        return;
    }
    ReturnTruth(result, Services().soundDelete && Services().soundDelete(index));
}

void F_SoundDiscard(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t index = ArgAsInt32(args, 0);
    if (!AudioEngineOn() && Services().soundDiscard)
        Services().soundDiscard(index);
}

void F_SoundRestore(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t index = ArgAsInt32(args, 0);
    if (!AudioEngineOn() && Services().soundRestore)
        Services().soundRestore(index);
}

// Two pairs of names share a function: sound_name with sound_get_name, and sound_delete with
// audio_delete. The number is the argument count and matches the highest argument read plus one,
// e.g. 4 for sound_replace, which reads 0 to 3.
constexpr ResourceBuiltinRow kSoundRows[] = {
    {"sound_name", F_SoundName, 1, RowFormat::Always},
    {"sound_exists", F_SoundExists, 1, RowFormat::Always},
    {"sound_get_name", F_SoundName, 1, RowFormat::Always},
    {"sound_get_kind", F_SoundGetKind, 1, RowFormat::Always},
    {"sound_get_preload", F_SoundGetPreload, 1, RowFormat::Always},
    {"sound_discard", F_SoundDiscard, 1, RowFormat::Always},
    {"sound_restore", F_SoundRestore, 1, RowFormat::Always},
    {"sound_add", F_SoundAdd, 3, RowFormat::Always},
    {"sound_replace", F_SoundReplace, 4, RowFormat::Always},
    {"sound_delete", F_SoundDelete, 1, RowFormat::Always},
    {"audio_delete", F_SoundDelete, 1, RowFormat::Always},
};

} // namespace

void RegisterSoundResourceBuiltins()
{
    RegisterResourceRows(kSoundRows);
}
