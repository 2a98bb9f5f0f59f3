// The remaining actions: sounds and CD audio, the cursor, full screen, the screen
// shot, the web page, replacing resources from files, and the names that do
// nothing.
#include "ActionSupport.h"

#include "ArgGetters.h"
#include "AudioEngine.h"
#include "BackgroundRegistry.h"
#include "CBackground.h"
#include "CSound.h"
#include "CSprite.h"
#include "Commands.h"
#include "FileSupport.h"
#include "GameOptions.h"
#include "HWSound.h"
#include "MciMusic.h"
#include "PlatformModule.h"
#include "RuntimeError.h"
#include "SoundServices.h"
#include "SoundTable.h"
#include "SpriteRegistry.h"
#include "Window.h"

namespace {

// ---- sounds and CD audio ----

ACTION(A_Sound)
{
    const int32_t index = ArgAsInt32(args, 0);
    const bool loop = ArgAsBool(args, 1);
    // With the audio engine on, the index goes straight to it and the action ends here, so no
    // sound record is looked up and a bad index gets no report from this function. The rest serves
    // only the HWSound path.
    if (Audio_EngineOn()) {
        Audio_PlaySound(index, 1.0f, loop);
        return;
    }
    CSound* sound = Sound_Data(index);
    if (!sound) {
        ShowRuntimeError("Trying to play non-existing sound.", false);
        return;
    }
    // The lookup comes first on purpose of order: a missing sound is reported even when audio is
    // disabled, while an existing one is then skipped silently.
    if (g_NoAudio)
        return;
    HWSound_Play(sound->fileName, sound->GetSoundID(), loop);
    // The record's volume is applied to the same sound ID in a second call after the play. The
    // engine path above passes a fixed 1.0f instead.
    HWSound_SetVolume(sound->GetSoundID(), static_cast<float>(sound->volume), 1);
}

ACTION(A_EndSound)
{
    const int32_t index = ArgAsInt32(args, 0);
    if (Audio_EngineOn()) {
        Audio_StopSound(index);
        return;
    }
    // As in A_Sound, the index is checked before g_NoAudio is consulted, so the report does not
    // depend on whether audio is available.
    CSound* sound = Sound_Data(index);
    if (!sound) {
        ShowRuntimeError("Trying to stop non-existing sound.", false);
        return;
    }
    if (!g_NoAudio)
        HWSound_Stop(sound->fileName, sound->GetSoundID());
}

ACTION(A_IfSound)
{
    const int32_t index = ArgAsInt32(args, 0);
    if (Audio_EngineOn()) {
        ReturnTruth(result, Audio_IsPlaying(index));
        return;
    }
    CSound* sound = Sound_Data(index);
    // A missing sound simply counts as not playing; unlike playing or stopping one, asking raises
    // no report. The order of the tests matters, since sound must be known to be non-null before
    // its name and ID are read.
    ReturnTruth(result, sound && !g_NoAudio && HWSound_IsPlaying(sound->fileName, sound->GetSoundID()));
}

ACTION(A_CdPlay)
{
    CD_Play(ArgAsInt32(args, 0), ArgAsInt32(args, 1));
}

// The CD call is a template argument, so each instantiation, such as A_Cd<CD_Stop>, is a separate
// function with the ACTION signature that a row of kRows can point to.
template <void (*Operation)()>
ACTION(A_Cd)
{
    Operation();
}

// The same scheme for CD calls that answer a question; the bool reaches the game as 1.0 or 0.0.
template <bool (*Query)()>
ACTION(A_CdQuery)
{
    ReturnTruth(result, Query());
}

// ---- the window ----

ACTION(A_SetCursor)
{
    // The sprite is stored even when the cursor is being hidden.
    Runner.cursorSprite = ArgAsInt32(args, 0);
    const bool show = ArgAsInt32(args, 1) > 0;
    // Only the ShowCursor bit of the option flags is set or cleared; the other bits keep their
    // values.
    const uint64_t bit = OptionFlag_Bit(OptionFlag::ShowCursor);
    GameOptions.flags = show ? (GameOptions.flags | bit) : (GameOptions.flags & ~bit);
    Window_SetCursor(show ? 0 : -1);
}

ACTION(A_Fullscreen)
{
    const int32_t which = ArgAsInt32(args, 0);
    // 1 means windowed and 2 means full screen; any other value toggles. With 0 while full screen
    // is on, Window_GetFullscreen gives true and false is passed on.
    Window_SetFullscreen(which == 1 ? false : which == 2 ? true : !Window_GetFullscreen());
}

ACTION(A_Snapshot)
{
    Command_ScreenSave(ArgAsString(args, 0));
}

// The address goes to the desktop's opener as one argument, never through a
// shell; one that the opener would read as a switch of its own is refused.
ACTION(A_Webpage)
{
    // An argument that is not a string becomes null here instead of being converted, and so ends
    // in the same report as a refused address.
    const char* address = ValueKindOf(&args[0]) == VALUE_STRING ? ArgAsString(args, 0) : nullptr;
    // The tests run left to right and stop at the first failure, so the opener is called only for
    // a non-empty string that does not start with '-', and only if the platform supplies one. An
    // address such as "-x" never reaches it.
    const bool opened = address && address[0] != '\0' && address[0] != '-' && PlatformServices.openUrl
                        && PlatformServices.openUrl(address);
    if (!opened)
        ShowRuntimeError("Failed to open the webpage.", false);
}

// ---- replacing resources ----

// The file name of argument 1 when the resource exists and the file does;
// null after the report otherwise.
const char* ReplacementFile(bool exists, const ScriptValue* args)
{
    // The resource is checked before the file, so a call that fails on both counts gives one
    // message, not two.
    if (!exists) {
        ShowRuntimeError("Trying to replace non-existing resource.", false);
        return nullptr;
    }
    const char* file = ArgAsString(args, 1);
    if (!FileExists(file)) {
        ShowRuntimeError("File does not exist.", false);
        return nullptr;
    }
    return file;
}

ACTION(A_ReplaceSprite)
{
    const int32_t index = ArgAsInt32(args, 0);
    const CSprite* sprite = Sprite_Data(index);
    // A null sprite makes ReplacementFile return null, so the fields are read only when the sprite
    // exists. Apart from the file and argument 2, the settings come from the current sprite, and
    // they are read before Sprite_Replace runs.
    if (const char* file = ReplacementFile(sprite != nullptr, args))
        Sprite_Replace(index, file, ArgAsInt32(args, 2), sprite->precise, sprite->transparent, sprite->smooth,
                       sprite->preload, sprite->xOrigin, sprite->yOrigin);
}

ACTION(A_ReplaceSound)
{
    const int32_t index = ArgAsInt32(args, 0);
    const CSound* sound = Sound_Data(index);
    // Kind and preload carry over from the current sound; the null check lies in ReplacementFile,
    // as for sprites.
    if (const char* file = ReplacementFile(sound != nullptr, args))
        Sound_Replace(index, file, sound->kind, sound->preload);
}

ACTION(A_ReplaceBackground)
{
    const int32_t index = ArgAsInt32(args, 0);
    const CBackground* background = Background_Data(index);
    // Transparency, smoothing and preload are taken from the current background, so the game
    // supplies only the index and the file.
    if (const char* file = ReplacementFile(background != nullptr, args))
        Background_Replace(index, file, background->GetTransparent(), background->GetSmooth(),
                           background->GetPreload());
}

// Editor actions that have nothing to do at run time.
ACTION(A_Nothing)
{
}

// Both spellings of a colour action need a row of their own. The array size is deduced by RowsOf,
// so a new row needs no count to be updated.
const ActionRow kRows[] = {
    {"action_path_old", A_Nothing},
    {"action_draw_font", A_Nothing},
    {"action_draw_font_old", A_Nothing},
    {"action_fill_color", A_Nothing},
    {"action_fill_colour", A_Nothing},
    {"action_line_color", A_Nothing},
    {"action_line_colour", A_Nothing},
    {"action_highscore", A_Nothing},
    {"action_sound", A_Sound},
    {"action_end_sound", A_EndSound},
    {"action_if_sound", A_IfSound},
    {"action_replace_sprite", A_ReplaceSprite},
    {"action_replace_sound", A_ReplaceSound},
    {"action_replace_background", A_ReplaceBackground},
    {"action_cd_play", A_CdPlay},
    {"action_cd_stop", A_Cd<CD_Stop>},
    {"action_cd_pause", A_Cd<CD_Pause>},
    {"action_cd_resume", A_Cd<CD_Resume>},
    {"action_cd_present", A_CdQuery<CD_Present>},
    {"action_cd_playing", A_CdQuery<CD_Playing>},
    {"action_set_cursor", A_SetCursor},
    {"action_webpage", A_Webpage},
    {"action_fullscreen", A_Fullscreen},
    {"action_snapshot", A_Snapshot},
};

} // namespace

ActionRows ActionOther_Rows()
{
    // The result points into kRows, which has static storage, so it stays valid after the return.
    return RowsOf(kRows);
}
