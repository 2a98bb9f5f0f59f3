// Music and CD audio as command strings: a recording stand-in that answers as a
// five-track disc checks the exact lines sent; then the real interpreter, which
// has no disc and plays MP3 files only from the game's folder or the save area.
#include "AudioTestSupport.h"

#include "Mci.h"
#include "MciMusic.h"
#include "SoundServices.h"

#include "CodeFunction.h"
#include "FileAreas.h"
#include "RefString.h"
#include "ScriptValue.h"

#include <algorithm>
#include <filesystem>
#include <functional>

namespace {

// Holds both the log of received lines and the canned answers; a test changes an answer between
// two calls to play a different disc state. `mode` answers for the CD and `musicMode` for MP3
// aliases, so the two can differ.
struct Disc {
    std::vector<std::string> sent;
    std::string mode = "playing";
    // The fields are track, minute, second and frame, so this reply means track 3 at 2 min 15 s.
    std::string position = "03:02:15:20";
    std::string musicMode = "playing";
    // Affects lines that begin with `open "`, the quoted file names; `open cdaudio` still
    // succeeds.
    bool failOpen = false;
};
Disc g_disc;

// Logs the line before choosing an answer, so a refused command is recorded too. A line that
// matches nothing succeeds with an empty reply, which is how the play, stop and set lines get
// through.
uint32_t StandIn(const char* command, char* reply, size_t size)
{
    g_disc.sent.emplace_back(command);
    const std::string c = command;
    std::string answer;
    if (c == "status cdaudio media present")
        answer = "true";
    else if (c == "status cdaudio number of tracks")
        answer = "5";
    else if (c == "status cdaudio mode")
        answer = g_disc.mode;
    else if (c == "status cdaudio position")
        answer = g_disc.position;
    else if (c.rfind("status MediaFile", 0) == 0)
        answer = g_disc.musicMode;
    else if (g_disc.failOpen && c.rfind("open \"", 0) == 0)
        return MciErr_FileNotFound;
    // With size 0 nothing is written, so a sender that wants no reply may pass a null buffer. An
    // over-long answer is cut and still terminated.
    if (size > 0)
        std::snprintf(reply, size, "%s", answer.c_str());
    return 0;
}

class MciMusic : public testing::Test {
protected:
    void SetUp() override
    {
        g_NoAudio = false;
        // The log and answers are global, because the sender is a plain function without a context
        // argument; they must be reset or one test would see the lines of another.
        g_disc = Disc();
        Mci_SetSender(&StandIn);
        RegisterCDBuiltins();
        // Relative music names get this prefix, which is why the expected open lines contain
        // /games/demo/.
        FileAreas_SetGameDirectory("/games/demo/");
    }
    void TearDown() override
    {
        g_disc.musicMode = "playing";
        MP3_Stop();
        Mci_SetSender(nullptr);
        Mci_CloseAll();
        Code_Function_Free();
        FileAreas_SetGameDirectory("");
        g_NoAudio = false;
    }
    // Finds the builtin by its registered name and passes real arguments, as a script call would.
    // The result starts zeroed, so the numeric checks never read leftover data.
    ScriptValue Call(const char* name, std::vector<double> args)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        std::vector<ScriptValue> values(args.size());
        for (size_t i = 0; i < args.size(); ++i)
            SetReal(&values[i], args[i]);
        ScriptValue result{};
        Code_Function_Entry(id).function(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), values.data());
        return result;
    }
    std::string Command(const char* text)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find("MCI_command", &id));
        ScriptValue arg{};
        MakeStringValue(&arg, text);
        ScriptValue result{};
        Code_Function_Entry(id).function(&result, nullptr, nullptr, 1, &arg);
        // The text is copied out before the payloads are freed. The marker for a wrong kind makes
        // a comparison fail instead of reading a number's payload as a string.
        std::string reply = result.kind == VALUE_STRING && result.str ? result.str->text : "<not a string>";
        FreeValuePayload(&arg);
        FreeValuePayload(&result);
        return reply;
    }
    // The lines that act on the disc (the queries and time formats left out).
    static std::vector<std::string> Actions()
    {
        std::vector<std::string> out;
        // The time format is matched by prefix to catch the variant ending in "wait" as well; "set
        // cdaudio door open" does not match and stays in the result.
        for (const std::string& line : g_disc.sent)
            if (line.rfind("status ", 0) != 0 && line != "open cdaudio" && line.rfind("set cdaudio time format", 0) != 0)
                out.push_back(line);
        return out;
    }
};

TEST_F(MciMusic, CdBuiltinsSendTheirLinesToAFiveTrackDisc)
{
    using Lines = std::vector<std::string>;
    struct Case {
        const char* what;
        std::function<void()> run;
        Lines actions;
    };
    // Copies the name and arguments into the returned function, so the builtin runs when the row
    // is reached and not while the table is being built.
    auto call = [this](const char* name, std::vector<double> args) { return [=, this] { Call(name, args); }; };
    // The end of a "play" line is exclusive, so playing 2 to 4 asks for "to 5". Track 5 is the
    // last one and has no successor, so the "to" part is dropped. A first track of 0 is raised to
    // 1, and a range that runs backwards sends no action.
    const Case cases[] = {
        {"cd_play(2, 4)", call("cd_play", {2, 4}), {"play cdaudio from 2 to 5"}},
        {"cd_play(2, 5)", call("cd_play", {2, 5}), {"play cdaudio from 2"}},
        {"cd_play(0, 3)", call("cd_play", {0, 3}), {"play cdaudio from 1 to 4"}},
        {"cd_play(4, 2)", call("cd_play", {4, 2}), {}},
        {"cd_stop", call("cd_stop", {}), {"stop cdaudio"}},
        {"cd_pause", call("cd_pause", {}), {"pause cdaudio"}},
        {"cd_resume", call("cd_resume", {}), {"play cdaudio"}},
        {"cd_set_position while playing", call("cd_set_position", {61000}), {"play cdaudio from 61000"}},
        {"cd_set_position while stopped", [&] { g_disc.mode = "stopped"; Call("cd_set_position", {61000}); },
         {"seek cdaudio to 61000"}},
        {"cd_set_track_position(75500) on track 3", call("cd_set_track_position", {75500}),
         {"play cdaudio from 3:1:15"}},
        {"cd_set_track_position while stopped", [&] { g_disc.mode = "stopped"; Call("cd_set_track_position", {75500}); },
         {"seek cdaudio to 3:1:15"}},
        {"cd_open_door", call("cd_open_door", {}), {"set cdaudio door open"}},
        {"cd_close_door", call("cd_close_door", {}), {"set cdaudio door closed"}},
        {"cd_init", call("cd_init", {}), {"close cdaudio"}},
    };
    for (const Case& c : cases) {
        // The reset comes before the run, so rows that need a stopped disc set the mode inside
        // their own function; set any earlier, it would be overwritten here. For 75500 ms on track
        // 3 the expected target is 3:1:15: one minute, 15 seconds, and the odd 500 ms dropped.
        g_disc = Disc();
        c.run();
        EXPECT_EQ(Actions(), c.actions) << c.what;
    }

    // Whole sequences, queries included.
    g_disc = Disc();
    // From 03:02:15:20 the result is (2 * 60 + 15) * 1000 = 135000 ms; the track and the 20 frames
    // do not count.
    EXPECT_EQ(Call("cd_track_position", {}).real, 135000.0);
    EXPECT_EQ(g_disc.sent, (Lines{"open cdaudio", "set cdaudio time format tmsf wait", "open cdaudio",
                                  "status cdaudio media present", "status cdaudio position"}));
    g_disc = Disc();
    Call("cd_set_track_position", {75500});
    // Positions are counted from the end of the log: the format line closes the sequence, directly
    // after the play line that depends on it.
    EXPECT_EQ(g_disc.sent.back(), "set cdaudio time format tmsf");
    EXPECT_EQ(g_disc.sent[g_disc.sent.size() - 2], "play cdaudio from 3:1:15");
    EXPECT_EQ(g_disc.sent[g_disc.sent.size() - 7], "set cdaudio time format tmsf wait")
        << "the time format is set before the playing query";
}

TEST_F(MciMusic, CdQueriesReadTheReplies)
{
    EXPECT_EQ(Call("cd_present", {}).real, 1.0);
    EXPECT_EQ(Call("cd_number", {}).real, 5.0);
    EXPECT_EQ(Call("cd_track", {}).real, 3.0);
    EXPECT_EQ(Call("cd_playing", {}).real, 1.0);
    EXPECT_EQ(Call("cd_paused", {}).real, 0.0);
    g_disc.mode = "stopped";
    EXPECT_EQ(Call("cd_paused", {}).real, 1.0) << "a stopped disc counts as paused";
    EXPECT_EQ(Call("cd_playing", {}).real, 0.0);
    g_disc.mode = "paused";
    EXPECT_EQ(Call("cd_paused", {}).real, 1.0);
    // Short replies: the missing fields count 0.
    for (auto [reply, ms] : {std::pair{"03:0", 0.0}, {"03:02", 120000.0}, {"03:02:1", 120000.0}, {"", 0.0}, {"03:00:59:74", 59000.0}}) {
        // A field needs both digits: the lone 1 in "03:02:1" is ignored, leaving 2 minutes or
        // 120000 ms. The 74 frames in the last reply add nothing to its 59 seconds.
        g_disc.position = reply;
        EXPECT_EQ(Call("cd_track_position", {}).real, ms) << reply;
    }
    EXPECT_EQ(Call("cd_track_length", {0}).real, 0.0);
    EXPECT_EQ(Call("cd_track_length", {6}).real, 0.0) << "past the last track";
    g_disc.sent.clear();
    Call("cd_track_length", {5});
    EXPECT_NE(std::find(g_disc.sent.begin(), g_disc.sent.end(), "status cdaudio length track 5"), g_disc.sent.end());
    // The text goes to the sender unchanged and its reply comes back as a string; the mode is
    // still the "paused" set above.
    EXPECT_EQ(Command("status cdaudio mode"), "paused");
    EXPECT_EQ(g_disc.sent.back(), "status cdaudio mode");
}

TEST_F(MciMusic, Mp3PlaySendsItsSequenceUnderTheNextAlias)
{
    using Lines = std::vector<std::string>;
    // The backslash in the name is passed on as written. The volume line carries thousandths, so
    // 1000 is full volume and 0.5 below becomes 500.
    MP3_Play("music\\track.mp3", true);
    EXPECT_EQ(g_disc.sent, (Lines{"open \"/games/demo/music\\track.mp3\" type mpegvideo alias MediaFile1",
                                  "set MediaFile1 time format milliseconds", "set MediaFile1 seek exactly on",
                                  "play MediaFile1 repeat", "setaudio MediaFile1 volume to 1000"}));
    g_disc.sent.clear();
    MP3_SetVolume(0.5f);
    EXPECT_EQ(g_disc.sent, (Lines{"setaudio MediaFile1 volume to 500"}));
    g_disc.sent.clear();
    EXPECT_TRUE(MP3_IsPlaying());
    g_disc.musicMode = "paused";
    EXPECT_FALSE(MP3_IsPlaying());
    EXPECT_TRUE(MP3_IsActive());
    // Each of the three calls asks for the mode afresh instead of remembering it. Paused music is
    // active but not playing.
    EXPECT_EQ(g_disc.sent, (Lines{"status MediaFile1 mode", "status MediaFile1 mode", "status MediaFile1 mode"}));

    // A further play without a stop opens the next alias; a stop closes it and starts over.
    g_disc.sent.clear();
    // An absolute path is sent without the game directory. MediaFile1 is not closed here; the
    // lines that follow address the newest alias.
    MP3_Play("/abs/other.mp3", false);
    EXPECT_EQ(g_disc.sent[0], "open \"/abs/other.mp3\" type mpegvideo alias MediaFile2");
    // Index 3 follows the open line and two set lines; without looping there is no "repeat".
    EXPECT_EQ(g_disc.sent[3], "play MediaFile2");
    g_disc.sent.clear();
    // The mode is still "paused", so paused music is rewound, stopped and closed just like playing
    // music.
    MP3_Stop();
    EXPECT_EQ(g_disc.sent, (Lines{"status MediaFile2 mode", "seek MediaFile2 to start", "stop MediaFile2",
                                  "close MediaFile2"}));
    EXPECT_EQ(MP3_Counter(), 0);
    g_disc.sent.clear();
    MP3_Stop();
    EXPECT_TRUE(g_disc.sent.empty()) << "nothing open: nothing sent";
    MP3_SetVolume(0.5f);
    EXPECT_TRUE(g_disc.sent.empty());
    g_disc.musicMode = "stopped";
    MP3_Play("a.mp3", false);
    g_disc.sent.clear();
    MP3_Stop();
    EXPECT_EQ(g_disc.sent, (Lines{"status MediaFile1 mode"})) << "music that ended stays open";
}

TEST_F(MciMusic, Mp3FailuresGoToTheDebugConsoleAndTheSequenceGoesOn)
{
    g_disc.failOpen = true;
    testing::internal::CaptureStdout();
    MP3_Play("gone.mp3", false);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "error opening mp3 file /games/demo/gone.mp3 - The specified file cannot be found.\n");
    EXPECT_EQ(g_disc.sent.size(), 5u) << "the set, play and volume lines are still sent";

    // A quote would close the quoted name early: refused before anything is sent.
    g_disc = Disc();
    // Keeping the counter lets the test show that a refused name does not use up an alias number.
    const int32_t before = MP3_Counter();
    testing::internal::CaptureStdout();
    MP3_Play("x.mp3\" type waveaudio alias y", false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error opening mp3 file /games/demo/x.mp3\" type waveaudio alias y - A file name may not contain a "
              "quotation mark.\n");
    EXPECT_TRUE(g_disc.sent.empty());
    EXPECT_EQ(MP3_Counter(), before);
}

TEST_F(MciMusic, NoAudioSendsNothing)
{
    // The builtins still return usable values: 0 for numbers and an empty string for a command.
    g_NoAudio = true;
    EXPECT_EQ(Call("cd_present", {}).real, 0.0);
    EXPECT_EQ(Call("cd_number", {}).real, 0.0);
    Call("cd_play", {1, 5});
    Call("cd_init", {});
    Call("cd_open_door", {});
    EXPECT_EQ(Command("status cdaudio mode"), "");
    EXPECT_TRUE(g_disc.sent.empty());
}

TEST_F(MciMusic, TheInterpreterHasNoDisc)
{
    Mci_SetSender(nullptr);
    EXPECT_EQ(Call("cd_present", {}).real, 0.0);
    EXPECT_EQ(Call("cd_number", {}).real, 0.0);
    EXPECT_EQ(Call("cd_track_position", {}).real, 0.0);
    EXPECT_EQ(Command("status cdaudio media present"), "false");
    EXPECT_EQ(Command("status cdaudio mode"), "not ready");
    Call("cd_init", {});
    EXPECT_EQ(Command("status cdaudio media present"), "false") << "the drive opens itself";

    char text[256];
    // The builtin turns a failed command into an empty string, so the error code has to be read by
    // calling the interpreter directly.
    EXPECT_EQ(Command("frobnicate the drive"), "");
    uint32_t code = Mci_Interpret("frobnicate the drive", nullptr, 0);
    ASSERT_NE(code, 0u);
    EXPECT_TRUE(Mci_ErrorText(code, text, sizeof text));
    EXPECT_STREQ(text, "The specified command is not recognized.");
    EXPECT_EQ(Mci_Interpret("play cdaudio from 1", nullptr, 0), MciErr_NoDisc);
    EXPECT_EQ(Mci_Interpret("status MediaFile9 mode", nullptr, 0), MciErr_DeviceNotOpen);
    EXPECT_EQ(Mci_Interpret("open \"unterminated type mpegvideo alias m", nullptr, 0), MciErr_BadSyntax);
}

TEST_F(MciMusic, TheInterpreterOpensMusicOnlyInsideTheGameAreas)
{
    Mci_SetSender(nullptr);
    const std::string dir = AudioTempPath("mci_game");
    std::filesystem::create_directories(dir + "/music");
    std::filesystem::copy_file(std::string(MCI_FIXTURES) + "/theme.mp3", dir + "/music/track.mp3",
                               std::filesystem::copy_options::overwrite_existing);
    // The trailing slash matters, because relative names are appended directly to this text.
    FileAreas_SetGameDirectory((dir + "/").c_str());
    struct Case {
        std::string command;
        uint32_t expected;
    };
    // The code tells how far each command got. A path that leaves the game directory is refused,
    // while a missing file inside it is merely not found. Row f names an existing file, so its
    // error comes from the type alone, and row g passes every check up to the audio device.
    const Case cases[] = {
        // The whole quoted text is the name: the words inside cannot act.
        {"open \"music\\track.mp3 type mpegvideo alias x\" type mpegvideo alias a", MciErr_FileNotFound},
        {"open \"/etc/passwd\" type mpegvideo alias b", MciErr_FileRefused},
        {"open \"music\\..\\..\\outside.mp3\" type mpegvideo alias c", MciErr_FileRefused},
        {"open \"" + dir + "/music/../../x.mp3\" type mpegvideo alias d", MciErr_FileRefused},
        {"open \"music\\missing.mp3\" type mpegvideo alias e", MciErr_FileNotFound},
        {"open \"music\\track.mp3\" type waveaudio alias f", MciErr_UnknownType},
        // Found and decoded; no library context is current in this test.
        {"open \"music\\track.mp3\" type mpegvideo alias g", MciErr_NoDevice},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Mci_Interpret(c.command.c_str(), nullptr, 0), c.expected) << c.command;
    std::filesystem::remove_all(dir);
}

} // namespace
