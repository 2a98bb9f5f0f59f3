// The legacy sound system through its sound_* built-ins: the SDL device on SDL's
// disk driver, the fallback to the silent device, -noaudio, and the source,
// fade and switch rules.
#include "AudioTestSupport.h"

#include "CSound.h"
#include "HWSound.h"
#include "Mci.h"
#include "MciMusic.h"
#include "SDLAudioDevice.h"
#include "SoundGroup.h"
#include "SoundServices.h"
#include "SoundSystem.h"
#include "SoundTable.h"

#include "CodeFunction.h"
#include "FileAreas.h"
#include "GameDataLog.h"
#include "GameImage.h"
#include "GameOptions.h"
#include "RefString.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "ScriptValue.h"

#include <SDL.h>

#include <chrono>
#include <filesystem>
#include <cmath>
#include <thread>

namespace {

// A data image holding one sound record and its wave entry, read through the
// real chunk readers.
class SoundImage {
public:
    // Builds the image from front to back, so each part can store the offsets of parts already
    // written. The texts come first, then the wave entry, the sound record and finally the two
    // chunks that point to them.
    SoundImage(const std::string& wav, const char* fileName, int32_t kind, float volume)
    {
        // Eight zero bytes come first, so no text, entry or record lies at offset 0.
        Put32(0);
        Put32(0);
        // The texts are written in this order: "snd_test" at offset 8, ".wav" at 17 and the file
        // name at 22. With "tone.wav" the wave entry then starts at 31, so the words after the
        // texts needn't be aligned.
        uint32_t name = Text("snd_test"), type = Text(".wav"), file = Text(fileName);
        uint32_t wave = Here();
        // A wave entry is its size in bytes followed by the bytes themselves.
        Put32(static_cast<uint32_t>(wav.size()));
        m_bytes.insert(m_bytes.end(), wav.begin(), wav.end());
        uint32_t record = Here();
        uint32_t volumeWord;
        // Copies the float's bit pattern. A cast would turn 1.0 into the integer 1 instead.
        std::memcpy(&volumeWord, &volume, 4);
        for (uint32_t w : {name, static_cast<uint32_t>(kind), type, file, 0u, volumeWord, 0u, 1u, 0u})
            Put32(w);
        // Each chunk body is a count of 1 and one offset, which makes the 8 bytes that Load passes
        // as its size.
        m_sond = Here();
        Put32(1);
        Put32(record);
        m_audo = Here();
        Put32(1);
        Put32(wave);
    }

    // The sound table is read before the waves. A failed assertion leaves only this method, not
    // the test that called it, as is usual in GoogleTest.
    void Load()
    {
        GameImage image(m_bytes.data(), m_bytes.size());
        ASSERT_EQ(Sound_Init(ChunkBody(image, 0, m_sond, 8)), ChunkStatus::Loaded);
        ASSERT_EQ(Wave_Init(ChunkBody(image, 0, m_audo, 8)), ChunkStatus::Loaded);
    }

private:
    uint32_t Here() const { return static_cast<uint32_t>(m_bytes.size()); }
    void Put32(uint32_t v)
    {
        // Writes the lowest byte first whatever the machine's own byte order: 1000 becomes E8 03
        // 00 00.
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    uint32_t Text(const char* text)
    {
        uint32_t at = Here();
        // The extra byte keeps the terminating zero, so a reader can find the end of the text.
        m_bytes.insert(m_bytes.end(), text, text + std::strlen(text) + 1);
        return at;
    }

    // Bytes are only ever appended, so an offset taken from Here stays valid.
    std::vector<uint8_t> m_bytes;
    uint32_t m_sond = 0, m_audo = 0;
};

// Returns a complete 16-bit mono WAV file, header included. The 440 Hz tone has a peak of 0.5,
// which the amplitude check in the first test relies on.
std::string SoxTone(double seconds, int rate = 48000)
{
    std::string path = AudioTempPath("legacy_tone.wav");
    ProgramRun run = RunProgram({"sox", "-n", "-r", std::to_string(rate), "-c", "1", "-b", "16", path, "synth",
                                 std::to_string(seconds), "sine", "440", "vol", "0.5"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    std::string image = ReadFileText(path);
    unlink(path.c_str());
    return image;
}

// SetUp doesn't start the sound system, because the tests differ in driver, factory and flags, and
// these must be set before SoundSystem_Init. With the engine flag off, the sound_* built-ins take
// the legacy path.
class LegacySound : public testing::Test {
protected:
    void SetUp() override
    {
        RunnerHeadless = true;
        RegisterSoundGroup();
        g_NoAudio = false;
        GameOptions.flags &= ~OptionFlag_Bit(OptionFlag::AudioEngine);
    }
    void TearDown() override
    {
        // Runs after each test, including those that have already quit or never started SDL. The
        // system is shut down before the sound table it plays from is freed. Resetting
        // AudioServices drops the callbacks that tests put there.
        SoundSystem_Quit();
        Sound_Free();
        Code_Function_Free();
        AudioDevice_SetPlaybackFactory(nullptr);
        SDLAudio_Stop();
        AudioServices = SoundServices();
        g_NoAudio = false;
        GameOptions.flags &= ~OptionFlag_Bit(OptionFlag::AudioEngine);
    }

    // Calls a built-in by name; the result as the program would see it.
    ScriptValue Call(const char* name, std::vector<double> args, ScriptValue result = {})
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        std::vector<ScriptValue> values(args.size());
        for (size_t i = 0; i < args.size(); ++i)
            SetReal(&values[i], args[i]);
        // The result goes in with the caller's value, so a test can pass a marker and see whether
        // the built-in wrote to it.
        Code_Function_Entry(id).function(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), values.data());
        return result;
    }
    bool IsPlaying(double sound)
    {
        // Only the number 1 counts as playing, so a result the built-in never touched reads as not
        // playing.
        ScriptValue r = Call("sound_isplaying", {sound});
        return r.kind == VALUE_NUMBER && r.real == 1.0;
    }
    // Opens the sound system on the silent device (the fallback line is expected).
    void StartSilent()
    {
        // The tests that call this set no playback factory, which leads to the silent device. The
        // message is captured to keep it out of the test output.
        testing::internal::CaptureStdout();
        SoundSystem_Init();
        (void)testing::internal::GetCapturedStdout();
    }
    // Goes from the table entry to its hardware id and then to the record with sources, volume and
    // fade. Use it only for sounds that are in the table.
    HWSoundRecord* Record(int sound) { return HWSound_Record(Sound_Data(sound)->GetSoundID()); }
    ALint State(ALuint source)
    {
        ALint v = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &v);
        return v;
    }
    std::string LastError() { return ErrorState.lastError ? ErrorState.lastError->text : ""; }
};

TEST_F(LegacySound, DiskDriverPlaysTheToneForItsLength)
{
    const std::string raw = AudioTempPath("disk.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    ASSERT_TRUE(SDLAudio_Start()) << SDL_GetError();
    AudioDevice_SetPlaybackFactory(&SDLAudioDevice_Create);
    const std::string wav = SoxTone(0.5);
    SoundImage image(wav, "tone.wav", 0, 1.0f);
    image.Load();
    testing::internal::CaptureStdout();
    SoundSystem_Init();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no fallback on the disk driver";
    ASSERT_TRUE(AudioDeviceIsOpen());
    // Runs once the device is open and before the first play.
    Sound_Prepare();
    // The 100 ms wait should give about 4800 silent frames. The check below asks for only 2400,
    // which allows for a late start of the output.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Call("sound_play", {0});
    // The 0.5 s tone leaves about 300 ms of silence at the end, of which the check needs more than
    // 100 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // Both are shut down here, not just in TearDown, so that the output file is finished before it
    // is read.
    SoundSystem_Quit();
    SDLAudio_Stop();
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");

    std::string bytes = ReadFileText(raw);
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    size_t frames = samples.size() / 2, first = frames, last = 0;
    for (size_t i = 0; i < frames; ++i) {
        // Silence is exactly zero here, so no threshold is needed. Starting first at the frame
        // count makes an empty recording show up in the assertion below.
        if (samples[2 * i] != 0.0f || samples[2 * i + 1] != 0.0f) {
            first = std::min(first, i);
            last = i;
        }
        ASSERT_FLOAT_EQ(samples[2 * i], samples[2 * i + 1]) << "a source at the listener is centred";
    }
    ASSERT_LT(first, frames) << "nothing was played";
    EXPECT_GT(first, 2400u) << "silence before the play";
    EXPECT_GT(frames - last, 4800u) << "silence after the tone";
    // Half a second is 24000 frames, and the tolerance allows 960 either way.
    EXPECT_NEAR(static_cast<double>(last - first + 1) / 48000.0, 0.5, 0.020);
    ProgramRun stat = RunProgram({"sox", "-t", "raw", "-r", "48000", "-e", "floating-point", "-b", "32", "-c", "2", raw,
                                  "-n", "trim", std::to_string(first) + "s", std::to_string(last - first) + "s",
                                  "remix", "1", "stat"});
    unlink(raw.c_str());
    EXPECT_NEAR(SoxStat(stat.out, "Rough   frequency"), 440.0, 5.0) << stat.out;
    // A sine with peak 0.5 has an RMS of 0.5 / √2, about 0.354. Centring the mono source spreads
    // its power over two channels, which divides by √2 again and gives 0.25 on the measured one.
    EXPECT_NEAR(SoxStat(stat.out, "RMS     amplitude"), 0.5 / std::sqrt(2.0) / std::sqrt(2.0), 0.01) << stat.out;
}

TEST_F(LegacySound, AMissingDriverFallsBackToTheSilentDeviceOnce)
{
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    // The result isn't asserted because no driver of this name exists. The factory is still set,
    // so the sound system tries the SDL device first and then falls back.
    SDLAudio_Start();
    AudioDevice_SetPlaybackFactory(&SDLAudioDevice_Create);
    SoundImage image(SoxTone(0.5), "tone.wav", 0, 1.0f);
    image.Load();
    testing::internal::CaptureStdout();
    SoundSystem_Init();
    // Comparing the whole output proves that the message appears exactly once.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Could not initialize audio output device.  Falling back to use dummy output.\n");
    unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(AudioDeviceIsOpen());
    Call("sound_play", {0});
    EXPECT_TRUE(IsPlaying(0));
    // 600 ms outlast the 500 ms tone, so it must have ended by itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_FALSE(IsPlaying(0)) << "the silent device plays in real time";
}

TEST_F(LegacySound, NoAudioOpensNothingAndTouchesNoResult)
{
    g_NoAudio = true;
    SoundImage image(SoxTone(0.1), "tone.wav", 0, 1.0f);
    image.Load();
    SoundSystem_Init();
    EXPECT_FALSE(AudioDeviceIsOpen());
    Sound_Prepare();
    // The marker 7 is a value that sound_isplaying doesn't return, so finding it afterwards shows
    // that the result was left alone.
    ScriptValue marker;
    SetReal(&marker, 7.0);
    // Seven arguments are enough for the longest of these calls, the cone one.
    for (const char* name : {"sound_play", "sound_loop", "sound_stop", "sound_pan", "sound_3d_set_sound_cone"})
        Call(name, {0, 0, 0, 0, 0, 0, 0});
    ScriptValue r = Call("sound_isplaying", {0}, marker);
    EXPECT_EQ(r.kind, VALUE_NUMBER);
    EXPECT_EQ(r.real, 7.0);
    // Sound 42 isn't in the table, yet the result is still untouched.
    r = Call("sound_isplaying", {42}, marker);
    EXPECT_EQ(r.real, 7.0);
    EXPECT_EQ(HWSound_Record(Sound_Data(0)->hardwareIndex), nullptr) << "entries without records";
    // With no device open, the tick must simply return.
    SoundTick();
}

TEST_F(LegacySound, FivePlaysOverFourSources)
{
    SoundImage image(SoxTone(1.0), "tone.wav", 0, 1.0f);
    image.Load();
    StartSilent();
    Sound_Prepare();
    HWSoundRecord* record = Record(0);
    ASSERT_NE(record, nullptr);
    // Plays take the sources in turn: 0, 1, 2, 3 and then 0 again, which leaves nextSource at 1.
    for (int play = 0; play < 5; ++play) {
        EXPECT_EQ(record->nextSource, play % 4);
        Call("sound_play", {0});
    }
    EXPECT_EQ(record->nextSource, 1);
    for (ALuint source : record->sources)
        EXPECT_EQ(State(source), AL_PLAYING);
    ALint secondBefore = 0, secondAfter = 0;
    // Gives the second source time to move on, so that an offset of 0 after the next play can only
    // come from a restart.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    alGetSourcei(record->sources[1], AL_SAMPLE_OFFSET, &secondBefore);
    Call("sound_play", {0}); // the sixth play restarts the second source
    alGetSourcei(record->sources[1], AL_SAMPLE_OFFSET, &secondAfter);
    EXPECT_GT(secondBefore, 0);
    EXPECT_EQ(secondAfter, 0);
    // One stop reaches all four sources of the sound, not just the latest.
    Call("sound_stop", {0});
    for (ALuint source : record->sources)
        EXPECT_EQ(State(source), AL_STOPPED);
    EXPECT_FALSE(IsPlaying(0));
}

TEST_F(LegacySound, FadesAndVolumesCountFramesAtTheRoomSpeed)
{
    SoundImage image(SoxTone(0.2), "tone.wav", 0, 1.0f);
    image.Load();
    StartSilent();
    Sound_Prepare();
    // A fade's time is in milliseconds and is turned into frames at the room speed: 1000 ms at 30
    // is 30 frames with a step of -1/30. 10 ms at 30 would be 0.3 of a frame and is raised to 1.
    // sound_volume takes a single frame, so 1.0 to 0.25 is one step of -0.75.
    struct Case {
        int rate;
        const char* call;
        std::vector<double> args;
        int frames;
        float step;
    } cases[] = {
        {30, "sound_fade", {0, 0, 1000}, 30, -1.0f / 30},
        {60, "sound_volume", {0, 0.25}, 1, -0.75f},
        {30, "sound_fade", {0, 1, 10}, 1, 1.0f},
    };
    // Static, so the lambda can read it without a capture while the loop changes it for each case.
    static int rate;
    AudioServices.frameRate = [] { return rate; };
    for (const Case& c : cases) {
        rate = c.rate;
        HWSoundRecord* record = Record(0);
        record->volume = 1.0f;
        // A fade up to 1 has to start from 0, or there would be no distance to cover and the step
        // would be 0.
        if (std::string(c.call) == "sound_fade" && c.args[1] > 0.5)
            record->volume = 0.0f;
        Call(c.call, c.args);
        EXPECT_EQ(record->fadeFrames, c.frames) << c.call << " at " << c.rate;
        EXPECT_NEAR(record->fadeStep, c.step, 1e-6f) << c.call << " at " << c.rate;
        // Ticks exactly as often as the fade has frames, after which the counter must be 0 and the
        // volume on target.
        for (int i = 0; i < c.frames; ++i)
            SoundTick();
        EXPECT_EQ(record->fadeFrames, 0);
        EXPECT_NEAR(record->volume, std::clamp(static_cast<float>(c.args[1]), 0.0f, 1.0f), 1e-5f) << c.call;
    }
    EXPECT_EQ(Sound_Data(0)->volume, 0.25) << "sound_volume keeps the volume, sound_fade does not";
}

TEST_F(LegacySound, MissingSoundsAndTheEngineSwitch)
{
    // No sound image is loaded, so sound 5 doesn't exist.
    StartSilent();
    // Drops any earlier error so that LastError can only show one raised by the next call.
    ErrorState.lastError = ReleaseRefString(ErrorState.lastError);
    Call("sound_play", {5});
    EXPECT_NE(LastError().find("Sound does not exist."), std::string::npos);
    ScriptValue r = Call("sound_isplaying", {5});
    EXPECT_EQ(r.real, 0.0) << "no sound: 0 without an error";

    GameOptions.flags |= OptionFlag_Bit(OptionFlag::AudioEngine);
    ErrorState.lastError = ReleaseRefString(ErrorState.lastError);
    Call("sound_play", {5});
    Call("sound_3d_set_sound_position", {5, 0, 0, 0});
    EXPECT_EQ(LastError(), "") << "engine on: the legacy built-ins do nothing";
    // The cone call still looks the sound up with the engine on, so unlike the two calls above it
    // raises the error.
    Call("sound_3d_set_sound_cone", {5, 0, 0, 0, 0, 0, 0});
    EXPECT_NE(LastError().find("Sound does not exist."), std::string::npos);
}

TEST_F(LegacySound, MusicNamesGoToTheMediaInterface)
{
    // Static, so the capture-free lambdas below can use them. The list is cleared because it would
    // outlive this run of the test.
    static std::vector<std::string> played;
    static bool playing = false;
    played.clear();
    AudioServices.musicPlay = [](const char* name, bool) {
        played.push_back(name);
        playing = true;
    };
    AudioServices.musicStop = [] { playing = false; };
    AudioServices.musicIsPlaying = [] { return playing; };
    SoundImage image("", "theme.mid", 1, 1.0f);
    image.Load();
    StartSilent();
    Call("sound_play", {0});
    ASSERT_EQ(played.size(), 1u);
    // The .mid ending is replaced before the name reaches the music service.
    EXPECT_EQ(played[0], "theme.mp3");
    EXPECT_TRUE(IsPlaying(0));
    Call("sound_stop", {0});
    EXPECT_FALSE(playing);
    playing = true; // the table entry has no record: 0 once the name is forgotten
    EXPECT_FALSE(IsPlaying(0));
}

// Every media line the music sent, passed on to the real interpreter.
std::vector<std::string> g_mediaLines;
uint32_t RecordMedia(const char* command, char* reply, size_t size)
{
    // The line is noted before it is run, so commands that the interpreter refuses are recorded
    // too.
    g_mediaLines.emplace_back(command);
    return Mci_Interpret(command, reply, size);
}

TEST_F(LegacySound, MidiMusicPlaysItsMp3TwinThroughTheDiskDriver)
{
    const std::string dir = AudioTempPath("mci_music");
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(std::string(MCI_FIXTURES) + "/theme.mp3", dir + "/theme.mp3",
                               std::filesystem::copy_options::overwrite_existing);
    // The music file is looked up under the game directory, so the fixture is copied there first.
    FileAreas_SetGameDirectory((dir + "/").c_str());
    g_mediaLines.clear();
    // The recording sender still passes each line to the interpreter, so the music really plays
    // while its commands are noted.
    Mci_SetSender(&RecordMedia);
    MciMusic_Install();
    const std::string raw = AudioTempPath("mci_disk.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    ASSERT_TRUE(SDLAudio_Start()) << SDL_GetError();
    AudioDevice_SetPlaybackFactory(&SDLAudioDevice_Create);
    SoundImage image("", "theme.mid", 1, 1.0f);
    image.Load();
    SoundSystem_Init();
    ASSERT_TRUE(AudioDeviceIsOpen());
    Sound_Prepare();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Call("sound_play", {0});
    EXPECT_TRUE(IsPlaying(0));
    // Leaves about 0.7 s after the 0.6 s of music, enough for it to end and for trailing silence.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_FALSE(IsPlaying(0)) << "the music ended by itself";
    // Forgets the lines from playing, so that the search below finds only what the volume change
    // sent.
    g_mediaLines.clear();
    Call("sound_volume", {0, 0.5});
    SoundTick();
    // The interpreter's volume runs from 0 to 1000, so 0.5 is sent as 500.
    EXPECT_NE(std::find(g_mediaLines.begin(), g_mediaLines.end(), "setaudio MediaFile1 volume to 500"),
              g_mediaLines.end());
    SoundSystem_Quit();
    SDLAudio_Stop();
    // The sender and the game directory are global and TearDown doesn't reset them, so the test
    // does.
    Mci_SetSender(nullptr);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    FileAreas_SetGameDirectory("");
    std::filesystem::remove_all(dir);

    std::string bytes = ReadFileText(raw);
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    size_t frames = samples.size() / 2, first = frames, last = 0;
    for (size_t i = 0; i < frames; ++i)
        if (std::fabs(samples[2 * i]) > 1e-4f) {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_LT(first, frames) << "nothing was played";
    EXPECT_GT(first, 2400u) << "silence before the play";
    EXPECT_GT(frames - last, 4800u) << "silence after the music";
    // 0.6 s of tone; the encoder's padding may add a few milliseconds of near-silence.
    EXPECT_NEAR(static_cast<double>(last - first + 1) / 48000.0, 0.6, 0.06);
    // Skips 2400 frames, 50 ms, at either end, so that the encoder's padding and the edges of the
    // tone stay out of the measurement.
    ProgramRun stat = RunProgram({"sox", "-t", "raw", "-r", "48000", "-e", "floating-point", "-b", "32", "-c", "2", raw,
                                  "-n", "trim", std::to_string(first + 2400) + "s",
                                  std::to_string(last - first - 4800) + "s", "remix", "1", "stat"});
    unlink(raw.c_str());
    EXPECT_NEAR(SoxStat(stat.out, "Rough   frequency"), 440.0, 5.0) << stat.out;
    EXPECT_GT(SoxStat(stat.out, "RMS     amplitude"), 0.1) << stat.out;
}

TEST_F(LegacySound, LoopedMusicPausesResumesAndClosesThroughTheInterpreter)
{
    const std::string dir = AudioTempPath("mci_loop");
    std::filesystem::create_directories(dir + "/music");
    std::filesystem::copy_file(std::string(MCI_FIXTURES) + "/theme.mp3", dir + "/music/theme.mp3",
                               std::filesystem::copy_options::overwrite_existing);
    FileAreas_SetGameDirectory((dir + "/").c_str());
    MciMusic_Install();
    // The name uses a backslash while the file lies in a real subdirectory, so playing it also
    // checks that the separator is converted.
    SoundImage image("", "music\\theme.mp3", 1, 1.0f);
    image.Load();
    StartSilent();
    Sound_Prepare();
    // Gives the reply text, or "error" and the code, so one string comparison covers both success
    // and failure.
    auto command = [](const char* text) {
        char reply[256] = {};
        uint32_t error = Mci_Send(text, reply, sizeof reply);
        return error ? "error " + std::to_string(error) : std::string(reply);
    };
    testing::internal::CaptureStdout();
    Call("sound_loop", {0});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no failure on the debug console";
    EXPECT_TRUE(IsPlaying(0));
    EXPECT_EQ(command("status MediaFile1 mode"), "playing");
    const int length = std::stoi(command("status MediaFile1 length"));
    // The length is in milliseconds. The tolerance covers padding added by the MP3 encoder.
    EXPECT_NEAR(length, 600, 40);
    // 900 ms go past the 600 ms end of the file, so only a repeat can still be playing.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    EXPECT_TRUE(IsPlaying(0)) << "repeat plays on past the end";
    // The commands from here on build on each other: each starts from the state the one before
    // left behind. Paused music counts as not playing.
    EXPECT_EQ(command("pause MediaFile1"), "");
    EXPECT_EQ(command("status MediaFile1 mode"), "paused");
    EXPECT_FALSE(IsPlaying(0));
    EXPECT_EQ(command("resume MediaFile1"), "");
    EXPECT_TRUE(IsPlaying(0));
    EXPECT_EQ(command("stop MediaFile1"), "");
    EXPECT_EQ(command("status MediaFile1 mode"), "stopped");
    // The music is stopped, so the position stays exactly where the seek put it.
    EXPECT_EQ(command("seek MediaFile1 to 400"), "");
    EXPECT_EQ(command("status MediaFile1 position"), "400");
    EXPECT_EQ(command("play MediaFile1 from 300 repeat"), "");
    EXPECT_GE(std::stoi(command("status MediaFile1 position")), 300) << "played from 300 ms, not the start";
    // 5000 ms lies beyond the end of the 600 ms file, so the start position is refused.
    EXPECT_EQ(command("play MediaFile1 from 5000"), "error " + std::to_string(MciErr_BadParameter));
    EXPECT_EQ(command("setaudio MediaFile1 volume to 250"), "");
    // 1000 is the top of the volume range, and one above it is refused rather than clamped.
    EXPECT_EQ(command("setaudio MediaFile1 volume to 1001"), "error " + std::to_string(MciErr_BadParameter));
    Call("sound_stop", {0});
    EXPECT_EQ(command("status MediaFile1 mode"), "error " + std::to_string(MciErr_DeviceNotOpen)) << "closed";
    // No MP3 stream may be left open once the music has been closed.
    EXPECT_EQ(MP3_Counter(), 0);
    SoundSystem_Quit();
    FileAreas_SetGameDirectory("");
    std::filesystem::remove_all(dir);
}

TEST_F(LegacySound, NoAudioSendsNoMediaLine)
{
    // Set before SoundSystem_Init, which then opens no device. The calls below must return without
    // sending a line.
    g_NoAudio = true;
    g_mediaLines.clear();
    Mci_SetSender(&RecordMedia);
    MciMusic_Install();
    SoundImage image("", "theme.mp3", 1, 1.0f);
    image.Load();
    SoundSystem_Init();
    EXPECT_FALSE(AudioDeviceIsOpen());
    Call("sound_play", {0});
    Call("sound_volume", {0, 0.5});
    SoundTick();
    EXPECT_EQ(Call("cd_present", {}).real, 0.0);
    Mci_SetSender(nullptr);
    // GoogleTest evaluates the message only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(g_mediaLines.empty()) << g_mediaLines.front();
}

TEST_F(LegacySound, DamagedWaveEntriesAreRefused)
{
    // A wave entry whose size runs past the image.
    std::vector<uint8_t> bytes(64, 0);
    // Only the first two words are copied: at offset 8 a count of 1, and at 12 the offset 40 of
    // the single entry.
    uint32_t words[] = {1, 40, 0};
    std::memcpy(&bytes[8], words, 8);
    // The entry at 40 claims 1000 bytes starting at 44, but the image ends at 64. Wave_Init has to
    // compare the size with the image and report the chunk as corrupt.
    uint32_t hugeSize = 1000;
    std::memcpy(&bytes[40], &hugeSize, 4);
    // A sound image with intact tables is loaded first, so that the damaged wave chunk is the only
    // thing wrong.
    SoundImage image(SoxTone(0.05), "tone.wav", 0, 1.0f);
    image.Load();
    GameImage damaged(bytes.data(), bytes.size());
    testing::internal::CaptureStdout();
    EXPECT_EQ(Wave_Init(ChunkBody(damaged, 0, 8, 8)), ChunkStatus::Corrupt);
    (void)testing::internal::GetCapturedStdout();
}

} // namespace
