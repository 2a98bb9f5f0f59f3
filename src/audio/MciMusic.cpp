// Music and CD audio as command strings. Music failures are told on the debug
// console and the sequence goes on; CD replies are read, their failures are not.
#include "MciMusic.h"

#include "Mci.h"
#include "SoundHardware.h"
#include "SoundServices.h"

#include "ArgGetters.h"
#include "CodeFunction.h"
#include "Console.h"
#include "FileAreas.h"
#include "RefString.h"
#include "ScriptValue.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Drives MP3 music and the CD drive by building one-line text commands, sending them through
// Mci_Send and, where an answer matters, parsing the reply text. Music is known by an alias number
// kept in this counter: playing a file raises it, later commands name it, and zero means no music.
// CD functions share one reply buffer and one command buffer, so a reply must be read before
// another command goes out. Track-based queries first put the drive in track:minute:second:frame
// format, and the millisecond ones put it back afterwards. Script built-ins and the AudioServices
// hooks are thin layers over these functions.
int32_t g_counter = 0;
// Overwritten by each music failure, so its text has to be printed before another command can
// fail.
char g_errorText[1024];
// Shared by every CD command, as small as the replies it holds.
char g_cdReply[20];
// Written only by the CD functions that put numbers into a command. CD_Present, CD_Number and
// CD_Playing send literal commands, so they can run between filling this and sending it, though
// they do replace g_cdReply.
char g_cdCommand[256];

// Sends a music command; a failure is reported with the format (its last %s
// takes the error text).
template <typename... Args>
bool MusicCommand(const char* command, char* reply, size_t replySize, const char* format, Args... args)
{
    uint32_t error = Mci_Send(command, reply, replySize);
    if (error == 0)
        return true;
    Mci_ErrorText(error, g_errorText, sizeof g_errorText);
    DebugConsole->Output(format, args..., g_errorText);
    return false;
}

// The format must hold exactly one %d, which takes the current counter: with the counter at 3,
// "stop MediaFile%d" becomes "stop MediaFile3".
std::string Alias(const char* format)
{
    char command[256];
    std::snprintf(command, sizeof command, format, g_counter);
    return command;
}

std::string MusicMode()
{
    // Zeroed so that a failed query that writes nothing leaves an empty string, which matches no
    // mode name.
    char reply[1024] = {};
    const std::string command = Alias("status MediaFile%d mode");
    MusicCommand(command.c_str(), reply, sizeof reply, "error getting mp3 status - %s\n");
    return reply;
}

void Cd(const char* command)
{
    // The error code is dropped on purpose of the calling pattern: "open cdaudio" is sent again
    // and again, even when the drive is already open, and only the reply text decides anything.
    Mci_Send(command, g_cdReply, sizeof g_cdReply);
}

bool ReplyIs(const char* text)
{
    return std::strcmp(g_cdReply, text) == 0;
}

// Text with no leading number gives 0, which the callers treat as no tracks or no length.
int32_t ReplyNumber()
{
    return static_cast<int32_t>(std::strtol(g_cdReply, nullptr, 10));
}

// The number in the (at most) two characters at text.
int32_t TwoDigits(const char* text)
{
    // The third byte stays zero and ends the string, so strtol stops after two digits even when
    // more text follows.
    char field[3] = {};
    for (int i = 0; i < 2 && text[i]; ++i)
        field[i] = text[i];
    return static_cast<int32_t>(std::strtol(field, nullptr, 10));
}

} // namespace

void MP3_Play(const char* fileName, bool loop)
{
    if (!fileName)
        return;
    std::string path = fileName;
    // A name that starts with a slash or backslash is used as it stands; any other is taken
    // relative to the game directory.
    if (path.empty() || (path[0] != '\\' && path[0] != '/'))
        path = FileAreas_GameDirectory() + path;
    // A quote would end the quoted name and let the rest of it act as command words.
    if (path.find('"') != std::string::npos) {
        Mci_ErrorText(MciErr_QuoteInName, g_errorText, sizeof g_errorText);
        DebugConsole->Output("error opening mp3 file %s - %s\n", path.c_str(), g_errorText);
        return;
    }
    // Raised before the open because the alias is built from it. It stays raised when the open
    // fails; the later commands are still sent and each reports its own failure.
    ++g_counter;
    char command[4096];
    std::snprintf(command, sizeof command, "open \"%s\" type mpegvideo alias MediaFile%d", path.c_str(), g_counter);
    MusicCommand(command, nullptr, 0, "error opening mp3 file %s - %s\n", path.c_str());
    std::snprintf(command, sizeof command, "set MediaFile%d time format milliseconds", g_counter);
    MusicCommand(command, nullptr, 0, "error opening set file time format for %s - %s\n", path.c_str());
    std::snprintf(command, sizeof command, "set MediaFile%d seek exactly on", g_counter);
    MusicCommand(command, nullptr, 0, "error opening set file seek exactly for %s - %s\n", path.c_str());
    std::snprintf(command, sizeof command, loop ? "play MediaFile%d repeat" : "play MediaFile%d", g_counter);
    MusicCommand(command, nullptr, 0, "error playing file for %s - %s\n", path.c_str());
    // Comes last because it addresses the alias opened above through g_counter, giving the new
    // file the current music volume.
    MP3_SetVolume(SoundHardware_MusicVolume());
}

void MP3_SetVolume(float volume)
{
    if (g_counter == 0)
        return;
    // The interpreter is given thousandths, cut toward zero: a volume of 0.5 is sent as 500.
    const int32_t level = static_cast<int32_t>(std::trunc(volume * 1000.0f));
    char command[256];
    std::snprintf(command, sizeof command, "setaudio MediaFile%d volume to %d", g_counter, level);
    MusicCommand(command, nullptr, 0, "error setting mp3 volume to %g(%d) - %s\n", static_cast<double>(volume), level);
}

bool MP3_IsPlaying()
{
    return MusicMode() == "playing";
}

// Paused counts as active, so MP3_Stop also closes music that is paused.
bool MP3_IsActive()
{
    const std::string mode = MusicMode();
    return mode == "playing" || mode == "paused";
}

void MP3_Stop()
{
    // The counter is tested first, so no status query goes out for an alias that was never opened.
    // Music in any mode other than playing or paused is left open with its counter unchanged.
    if (g_counter == 0 || !MP3_IsActive())
        return;
    MusicCommand(Alias("seek MediaFile%d to start").c_str(), nullptr, 0, "error stopping mp3 file seeking - %s\n");
    MusicCommand(Alias("stop MediaFile%d").c_str(), nullptr, 0, "error stopping mp3 - %s\n");
    // Close must follow the seek and the stop, since the alias is gone after it and both of them
    // name it.
    MusicCommand(Alias("close MediaFile%d").c_str(), nullptr, 0, "error closing mp3 - %s\n");
    g_counter = 0;
}

void MP3_CloseAll()
{
    MP3_Stop();
    // Music that ended by itself is not stopped above; every file closes with the
    // interpreter after this, so the next open is the first again.
    g_counter = 0;
}

int32_t MP3_Counter()
{
    return g_counter;
}

void CD_Init()
{
    if (g_NoAudio)
        return;
    // Closing first drops a device left open earlier, so the open that follows starts afresh.
    Cd("close cdaudio");
    Cd("open cdaudio");
}

bool CD_Present()
{
    // The CD functions that lack their own -noaudio test rely on this one: they ask for a disc
    // first and do nothing when the answer is false.
    if (g_NoAudio)
        return false;
    Cd("open cdaudio");
    Cd("status cdaudio media present");
    return ReplyIs("true");
}

int32_t CD_Number()
{
    if (g_NoAudio)
        return 0;
    Cd("open cdaudio");
    // CD_Present overwrites the shared reply with its own answer, so the track count is asked for
    // after it.
    if (!CD_Present())
        return 0;
    Cd("status cdaudio number of tracks");
    return ReplyNumber();
}

bool CD_Playing()
{
    if (g_NoAudio)
        return false;
    Cd("open cdaudio");
    if (!CD_Present())
        return false;
    Cd("status cdaudio mode");
    return ReplyIs("playing");
}

bool CD_Paused()
{
    if (g_NoAudio)
        return false;
    Cd("open cdaudio");
    if (!CD_Present())
        return false;
    Cd("status cdaudio mode");
    // A stopped drive also counts as paused here.
    return ReplyIs("paused") || ReplyIs("stopped");
}

int32_t CD_Track()
{
    if (g_NoAudio)
        return 0;
    Cd("open cdaudio");
    Cd("set cdaudio time format tmsf wait");
    if (!CD_Present())
        return 0;
    Cd("status cdaudio position");
    // In this format the position reads track:minute:second:frame, so the first two characters are
    // the track: "03:02:15:40" gives 3.
    return TwoDigits(g_cdReply);
}

int32_t CD_Length()
{
    if (g_NoAudio)
        return 0;
    Cd("open cdaudio");
    // Switched to milliseconds so the length comes back as one plain number that ReplyNumber can
    // read; the track format is restored once it has been read.
    Cd("set cdaudio time format ms wait");
    if (!CD_Present())
        return 0;
    Cd("status cdaudio length wait");
    int32_t length = ReplyNumber();
    Cd("set cdaudio time format tmsf wait");
    return length;
}

namespace {

// A time query asked in milliseconds; the drive goes back to tracks either way.
int32_t StatusInMilliseconds(const char* command)
{
    Cd("set cdaudio time format milliseconds wait");
    int32_t value = 0;
    // The command may point into g_cdCommand, which the disc test does not touch. With no disc the
    // value stays 0.
    if (CD_Present()) {
        Cd(command);
        value = ReplyNumber();
    }
    Cd("set cdaudio time format tmsf wait");
    return value;
}

} // namespace

int32_t CD_TrackLength(int32_t track)
{
    if (g_NoAudio)
        return 0;
    Cd("open cdaudio");
    if (track < 1)
        return 0;
    Cd("open cdaudio");
    if (!CD_Present())
        return 0;
    Cd("status cdaudio number of tracks");
    // Tracks count from 1 to the number on the disc; on a disc of 10, both 0 and 11 give 0.
    if (track > ReplyNumber())
        return 0;
    std::snprintf(g_cdCommand, sizeof g_cdCommand, "status cdaudio length track %d", track);
    return StatusInMilliseconds(g_cdCommand);
}

int32_t CD_Position()
{
    if (g_NoAudio)
        return 0;
    Cd("open cdaudio");
    return StatusInMilliseconds("status cdaudio position");
}

// Time played within the current track, cut to whole seconds. From "03:02:15:40" the minutes are 2
// and the seconds 15, so the result is (15 + 120) * 1000 = 135000; the frames are ignored.
int32_t CD_TrackPosition()
{
    if (g_NoAudio)
        return 0;
    Cd("open cdaudio");
    Cd("set cdaudio time format tmsf wait");
    if (!CD_Present())
        return 0;
    Cd("status cdaudio position");
    const size_t length = std::strlen(g_cdReply);
    const char* first = std::strchr(g_cdReply, ':');
    const char* second = first ? std::strchr(first + 1, ':') : nullptr;
    // The length tests make sure the field is there before it is read; a short reply counts the
    // absent field as 0.
    const int32_t minutes = length > 4 && first ? TwoDigits(first + 1) : 0;
    const int32_t seconds = length > 7 && second ? TwoDigits(second + 1) : 0;
    return (seconds + minutes * 60) * 1000;
}

void CD_Play(int32_t first, int32_t last)
{
    if (!CD_Present())
        return;
    // The play command below passes bare numbers, which mean tracks only in this time format.
    Cd("set cdaudio time format tmsf wait");
    if (last < first)
        return;
    const int32_t from = first > 1 ? first : 1;
    // The end position is where playing halts, so the track after the last one is named: first 2
    // and last 4 on a disc of 10 send "from 2 to 5". When last reaches the final track there is no
    // next one to name, and the disc plays to its end.
    if (last < CD_Number())
        std::snprintf(g_cdCommand, sizeof g_cdCommand, "play cdaudio from %d to %d", from, last + 1);
    else
        std::snprintf(g_cdCommand, sizeof g_cdCommand, "play cdaudio from %d", from);
    Cd(g_cdCommand);
}

void CD_Stop()
{
    if (CD_Present())
        Cd("stop cdaudio");
}

void CD_Pause()
{
    if (CD_Present())
        Cd("pause cdaudio");
}

void CD_Resume()
{
    // With no start position given, play goes on from where the drive stands.
    if (CD_Present())
        Cd("play cdaudio");
}

void CD_SetPosition(int32_t milliseconds)
{
    if (!CD_Present())
        return;
    Cd("set cdaudio time format milliseconds wait");
    // A playing drive goes on playing from the new place, while any other is only moved.
    // CD_Playing runs before the text is written and leaves the time format as it was set above.
    std::snprintf(g_cdCommand, sizeof g_cdCommand, CD_Playing() ? "play cdaudio from %d" : "seek cdaudio to %d",
                  milliseconds);
    Cd(g_cdCommand);
    Cd("set cdaudio time format tmsf");
}

void CD_SetTrackPosition(int32_t milliseconds)
{
    if (!CD_Present())
        return;
    // Also leaves the drive in the track format, and gives the track that the new position has to
    // name.
    const int32_t track = CD_Track();
    if (track <= 0)
        return;
    const int32_t minutes = milliseconds / 60000;
    char position[64];
    // For track 3 and 95000 milliseconds, minutes is 1 and the rest is 35000 / 1000, giving
    // "3:1:35". Anything under a second is dropped.
    std::snprintf(position, sizeof position, "%d:%d:%d", track, minutes, (milliseconds - minutes * 60000) / 1000);
    Cd("set cdaudio time format tmsf wait");
    std::snprintf(g_cdCommand, sizeof g_cdCommand, "%s%s", CD_Playing() ? "play cdaudio from " : "seek cdaudio to ",
                  position);
    Cd(g_cdCommand);
    Cd("set cdaudio time format tmsf");
}

void CD_OpenDoor()
{
    if (g_NoAudio)
        return;
    Cd("open cdaudio");
    // No disc is asked for first, as the door has to work on an empty drive too.
    Cd("set cdaudio door open");
}

void CD_CloseDoor()
{
    if (g_NoAudio)
        return;
    Cd("open cdaudio");
    Cd("set cdaudio door closed");
}

namespace {

// The parameter list shared by the built-ins, so that each fits BuiltinFunction; the unnamed
// parameters are not used.
#define CD_ARGS ScriptValue *result, CInstance *, CInstance *, int32_t, ScriptValue *args

// The query is a template argument, so each CD function gets a plain function of its own whose
// address can stand in the table.
template <bool (*Query)()>
void F_CdFlag(CD_ARGS)
{
    (void)args;
    SetReal(result, Query() ? 1.0 : 0.0);
}

template <int32_t (*Query)()>
void F_CdNumber(CD_ARGS)
{
    (void)args;
    SetReal(result, Query());
}

template <void (*Action)()>
void F_CdAction(CD_ARGS)
{
    (void)result;
    (void)args;
    Action();
}

template <void (*Action)(int32_t)>
void F_CdActionWith(CD_ARGS)
{
    (void)result;
    Action(ArgAsInt32(args, 0));
}

void F_CdTrackLength(CD_ARGS)
{
    SetReal(result, CD_TrackLength(ArgAsInt32(args, 0)));
}

void F_CdPlay(CD_ARGS)
{
    (void)result;
    CD_Play(ArgAsInt32(args, 0), ArgAsInt32(args, 1));
}

// Lets a script send its own command and returns the reply, cut to 255 characters. The error code
// is dropped, so with nothing sent or nothing written the script gets an empty string.
void F_MciCommand(CD_ARGS)
{
    const char* command = ArgAsString(args, 0);
    char reply[256] = {};
    // -noaudio sends nothing.
    if (!g_NoAudio && command)
        Mci_Send(command, reply, sizeof reply);
    MakeStringValue(result, reply);
}

// The argument count must cover every index the function reads from args: F_CdPlay reads 0 and 1,
// so its row says 2.
struct Row {
    const char* name;
    BuiltinFunction function;
    int32_t arguments;
};

const Row kCdGroup[] = {
    {"cd_init", F_CdAction<CD_Init>, 0},
    {"cd_present", F_CdFlag<CD_Present>, 0},
    {"cd_number", F_CdNumber<CD_Number>, 0},
    {"cd_playing", F_CdFlag<CD_Playing>, 0},
    {"cd_paused", F_CdFlag<CD_Paused>, 0},
    {"cd_track", F_CdNumber<CD_Track>, 0},
    {"cd_length", F_CdNumber<CD_Length>, 0},
    {"cd_track_length", F_CdTrackLength, 1},
    {"cd_position", F_CdNumber<CD_Position>, 0},
    {"cd_track_position", F_CdNumber<CD_TrackPosition>, 0},
    {"cd_play", F_CdPlay, 2},
    {"cd_stop", F_CdAction<CD_Stop>, 0},
    {"cd_pause", F_CdAction<CD_Pause>, 0},
    {"cd_resume", F_CdAction<CD_Resume>, 0},
    {"cd_set_position", F_CdActionWith<CD_SetPosition>, 1},
    {"cd_set_track_position", F_CdActionWith<CD_SetTrackPosition>, 1},
    {"cd_open_door", F_CdAction<CD_OpenDoor>, 0},
    {"cd_close_door", F_CdAction<CD_CloseDoor>, 0},
    {"MCI_command", F_MciCommand, 1},
};

// Shutdown: the music is stopped, then whatever the interpreter still holds
// (music that ended by itself stays open) is let go while the device lives.
void CloseAllMusic()
{
    // Goes first because stopping sends commands to the music's alias, which must still be open
    // then.
    MP3_CloseAll();
    Mci_CloseAll();
}

} // namespace

void RegisterCDBuiltins()
{
    for (const Row& row : kCdGroup)
        Code_Function_Add(row.name, row.function, row.arguments);
}

void MciMusic_Install()
{
    AudioServices.musicPlay = &MP3_Play;
    AudioServices.musicStop = &MP3_Stop;
    AudioServices.musicIsPlaying = &MP3_IsPlaying;
    AudioServices.musicSetVolume = &MP3_SetVolume;
    // The hook takes the wider close, which also empties the interpreter, rather than MP3_CloseAll
    // alone.
    AudioServices.musicCloseAll = &CloseAllMusic;
}

void MciMusic_Remove()
{
    AudioServices.musicCloseAll = nullptr;
    AudioServices.musicSetVolume = nullptr;
    AudioServices.musicIsPlaying = nullptr;
    AudioServices.musicStop = nullptr;
    AudioServices.musicPlay = nullptr;
}
