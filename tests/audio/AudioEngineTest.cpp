// The audio engine over a memory device: ids, the voice picker, channel counts,
// stops, pitch, gains and fades, falloff models, emitters and the built-ins.
#include "AudioTestSupport.h"

#include "AudioEmitter.h"
#include "AudioEngine.h"
#include "AudioGroups.h"
#include "AudioHooks.h"
#include "AudioState.h"
#include "SDLAudioDevice.h"
#include "SoundGroup.h"
#include "SoundSystem.h"
#include "SoundServices.h"

#include "CodeFunction.h"
#include "Console.h"
#include "FileAreas.h"
#include "GameDataLog.h"
#include "GameImage.h"
#include "GameOptions.h"
#include "RefString.h"
#include "ScriptValue.h"
#include "Timing.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace {

// A data image of SOND records (flags 101: plain WAV) with their AUDO blobs.
class EngineImage {
public:
    // One sound to build: the file name its record points to, the bytes of a whole WAV file, and
    // the audio group it belongs to.
    struct Sound {
        std::string file;
        std::string wav;
        int32_t group = 0;
    };
    // Lays out, for each sound, its two texts, the length-prefixed wave and then the record, and
    // after the last sound the two lists that the loaders start from. Everything refers to
    // everything else by its offset from the start of the image.
    explicit EngineImage(const std::vector<Sound>& sounds)
    {
        // A filler word at the front, so that no text, wave or record lies at offset 0.
        Put32(0);
        std::vector<uint32_t> records, waves;
        for (size_t i = 0; i < sounds.size(); ++i) {
            uint32_t name = Text(("snd" + std::to_string(i)).c_str()), file = Text(sounds[i].file.c_str());
            // The offset kept for a wave is that of its length word; the WAV bytes follow right
            // after it.
            waves.push_back(Here());
            Put32(static_cast<uint32_t>(sounds[i].wav.size()));
            m_bytes.insert(m_bytes.end(), sounds[i].wav.begin(), sounds[i].wav.end());
            records.push_back(Here());
            float one = 1.0f;
            uint32_t oneBits;
            // The record is written as 32-bit words, so 1.0 goes in by its bit pattern.
            std::memcpy(&oneBits, &one, 4);
            // Nine words, 36 bytes. The file name's offset is the fourth, at byte 12, and the last
            // is the index of the sound's wave in the AUDO list, here the same as the sound's own
            // index.
            for (uint32_t w : {name, 101u, 0u, file, 0u, oneBits, oneBits, static_cast<uint32_t>(sounds[i].group),
                               static_cast<uint32_t>(i)})
                Put32(w);
        }
        // Both lists have the same shape: a count, then one offset per entry. That is why Load
        // gives each chunk body a size of 4 + 4 * count, for example 12 bytes for two sounds.
        m_sond = Here();
        Put32(static_cast<uint32_t>(records.size()));
        for (uint32_t r : records)
            Put32(r);
        m_audo = Here();
        Put32(static_cast<uint32_t>(waves.size()));
        for (uint32_t w : waves)
            Put32(w);
        m_count = static_cast<uint32_t>(sounds.size());
    }
    // Runs the engine's loading steps in order: the sound records, then the waves they refer to by
    // index, then the preparation. A failed assertion here leaves Load only, and the calling test
    // goes on.
    void Load()
    {
        GameImage image(m_bytes.data(), m_bytes.size());
        ASSERT_EQ(Audio_Load(ChunkBody(image, 0, m_sond, 4 + 4 * m_count)), ChunkStatus::Loaded);
        ASSERT_EQ(Audio_WAVs(ChunkBody(image, 0, m_audo, 4 + 4 * m_count), image.Base(), image.Size(), 0),
                  ChunkStatus::Loaded);
        Audio_Prepare();
    }
    // Open for writing, so that a test can damage an image before it is loaded.
    std::vector<uint8_t>& Bytes() { return m_bytes; }
    uint32_t Sond() const { return m_sond; }
    uint32_t Audo() const { return m_audo; }

private:
    uint32_t Here() const { return static_cast<uint32_t>(m_bytes.size()); }
    // Writes the lowest byte first: 0x01020304 becomes 04 03 02 01.
    void Put32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    // Appends the text with its closing zero and returns where it starts.
    uint32_t Text(const char* t)
    {
        uint32_t at = Here();
        m_bytes.insert(m_bytes.end(), t, t + std::strlen(t) + 1);
        return at;
    }
    // The image grows while it is being built, which can move its storage. The builder therefore
    // keeps offsets and no pointers.
    std::vector<uint8_t> m_bytes;
    uint32_t m_sond = 0, m_audo = 0, m_count = 0;
};

// A mono 16-bit 48 kHz WAV image of a constant level, made here (sox makes the tones).
std::string LevelWav(int frames, int16_t level)
{
    std::vector<int16_t> samples(static_cast<size_t>(frames), level);
    // The WAV goes through a temporary file because the writer works on a path; the file is
    // deleted as soon as it has been read back.
    std::string path = AudioTempPath("level.wav");
    WriteWav16(path, samples, 1, 48000);
    std::string image = ReadFileText(path);
    unlink(path.c_str());
    return image;
}

// Runs the whole engine on the base fixture's context and device, and adds ways to call built-ins
// by name and to find the library source behind a voice.
class AudioEngine : public AudioContextTest {
protected:
    void SetUp() override
    {
        AudioContextTest::SetUp();
        // The option and the switch are set before Audio_Init; the assertion after it confirms
        // that the engine really came up.
        GameOptions.flags |= OptionFlag_Bit(OptionFlag::AudioEngine);
        g_NoAudio = false;
        Audio_Init(nullptr);
        ASSERT_TRUE(Audio_IsEnabled());
        RegisterSoundGroup();
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp, with the engine shut down before the base fixture
        // tears down. The option flag is cleared too, since GameOptions outlives the test.
        Audio_Quit();
        Code_Function_Free();
        GameOptions.flags &= ~OptionFlag_Bit(OptionFlag::AudioEngine);
        AudioContextTest::TearDown();
    }
    // Calls a built-in as a script would, with every argument passed as a real. The result starts
    // out unset, so a function that writes no result comes back as VALUE_UNSET, which the test
    // without audio relies on.
    ScriptValue Call(const char* name, std::vector<double> args)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        std::vector<ScriptValue> values(args.size());
        for (size_t i = 0; i < args.size(); ++i)
            SetReal(&values[i], args[i]);
        ScriptValue result{};
        SetUnset(&result);
        Code_Function_Entry(id).function(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), values.data());
        return result;
    }
    // Follows a voice id to the voice, its source index, the library's source id and finally the
    // source record. It gives null when no voice has the id.
    ALsource* SourceOf(int32_t voiceId)
    {
        for (int32_t i = 0; i < Audio_VoiceCount(); ++i)
            if (Audio_Voice(i)->voiceId == voiceId)
                return AL_FindSource(context, Audio_Source(Audio_Voice(i)->sourceIndex));
        return nullptr;
    }
    // One second of a constant level by default. 8192 is a quarter of the 16-bit full scale.
    EngineImage OneSound(int frames = 48000, int32_t group = 0)
    {
        return EngineImage({{"a.wav", LevelWav(frames, 8192), group}});
    }
};

TEST_F(AudioEngine, IdsStartAt400001AndKeepGrowing)
{
    // The starting number is checked on a fresh state, while the running counter is read as it
    // stands, because it need not be at its start here.
    EXPECT_EQ(AudioEngineState{}.nextVoiceId, 400001);
    EngineImage image = OneSound();
    image.Load();
    const int32_t first = AudioState.nextVoiceId;
    int32_t a = Audio_PlaySound(0, 1, false);
    EXPECT_EQ(a, first);
    Audio_StopAll(true);
    // Changing the number of channels is one of the things that must not restart the numbering.
    Audio_SetChannelCount(8);
    int32_t b = Audio_PlaySound(0, 1, false);
    EXPECT_EQ(b, a + 1) << "never reset by stops or channel counts";
    EXPECT_EQ(Audio_GetSoundCount(), 1);
    EXPECT_STREQ(Audio_GetSoundNameAt(0), "snd0");
    EXPECT_STREQ(Audio_GetName(b), "snd0");
    EXPECT_EQ(Audio_Find("snd0"), 0);
    EXPECT_EQ(Audio_Find("nothing"), -1);
}

TEST_F(AudioEngine, BusyVoicesAndThePriorityRules)
{
    EngineImage image = OneSound();
    image.Load();
    ASSERT_EQ(Audio_SourceCount(), 128);
    std::vector<int32_t> ids;
    // Looping sounds fill all 128 sources and stay busy. Two of them, 5 and 9, have the lower
    // priority 0.5.
    for (int i = 0; i < 128; ++i)
        ids.push_back(Audio_PlaySound(0, i == 5 || i == 9 ? 0.5f : 1.0f, true));
    EXPECT_EQ(Audio_VoiceCount(), 128);
    // With no source free, a new sound must be above the lowest priority in use. Equal to it, 0.5
    // against 0.5, is not enough.
    EXPECT_EQ(Audio_PlaySound(0, 0.5f, true), -1) << "not above every current priority";
    EXPECT_EQ(Audio_PlaySound(0, 0.25f, true), -1);
    // 0.75 beats the two voices at 0.5, and the earlier one, number 5, gives way. The new voice
    // takes over that same source.
    int32_t taken = Audio_PlaySound(0, 0.75f, true);
    EXPECT_GT(taken, ids.back());
    EXPECT_EQ(Audio_FindVoice(ids[5]), nullptr) << "the first of the lowest priorities is stopped";
    EXPECT_NE(Audio_FindVoice(ids[9]), nullptr);
    EXPECT_EQ(SourceOf(taken), AL_FindSource(context, Audio_Source(5)));
    int32_t again = Audio_PlaySound(0, 0.75f, true);
    EXPECT_EQ(SourceOf(again), AL_FindSource(context, Audio_Source(9)));
    // Both voices at 0.5 are gone by now, so the lowest priority left is 0.75 and a third sound at
    // 0.75 is turned away.
    EXPECT_EQ(Audio_PlaySound(0, 0.75f, true), -1);
}

TEST_F(AudioEngine, ChannelCounts)
{
    // The number of sources is not simply the number asked for: 1 and 2 both give 4, 3 and 5 give
    // 6, and 7 gives 10, while 4, 8 and 128 are granted as they are.
    struct Case {
        int asked, sources;
    } cases[] = {{1, 4}, {2, 4}, {3, 6}, {4, 4}, {5, 6}, {7, 10}, {8, 8}, {128, 128}};
    // Captured and thrown away, just to keep what the calls print out of the test's output.
    testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        Audio_SetChannelCount(c.asked);
        EXPECT_EQ(Audio_SourceCount(), c.sources) << c.asked;
    }
    (void)testing::internal::GetCapturedStdout();

    // audio_channel_num(2) leaves four sources: a fifth play of equal priority is refused.
    EngineImage image = OneSound();
    image.Load();
    Call("audio_channel_num", {2});
    // Looping, so that all four sources are still taken when the fifth sound asks for one.
    for (int i = 0; i < 4; ++i)
        EXPECT_GT(Call("audio_play_sound", {0, 1, 1}).real, 400000.0);
    EXPECT_EQ(Call("audio_play_sound", {0, 1, 1}).real, -1.0);
}

TEST_F(AudioEngine, SoftStopSilencesAtOnceAndStopsOnTheSecondTick)
{
    EngineImage image = OneSound();
    image.Load();
    int32_t v = Audio_PlaySound(0, 1, true);
    // Fetched before the stop, because the voice can no longer be found by its id afterwards.
    ALsource* source = SourceOf(v);
    ASSERT_NE(source, nullptr);
    Call("audio_stop_sound", {static_cast<double>(v)});
    EXPECT_EQ(source->targetGain, 0.0f);
    EXPECT_EQ(Audio_FindVoice(v), nullptr);
    EXPECT_FALSE(Audio_IsPlaying(v));
    // The source goes on playing through the first tick, which leaves the mixer time to ramp the
    // gain down to 0. Cutting it off at once would be heard as a click.
    Audio_Tick();
    EXPECT_EQ(source->state, AL_PLAYING);
    Audio_Tick();
    EXPECT_EQ(source->state, AL_STOPPED);
}

TEST_F(AudioEngine, PitchGainExistsAndTypes)
{
    EngineImage image = OneSound();
    image.Load();
    int32_t v = Audio_PlaySound(0, 1, false);
    // Pitch is held between 0.0039 and 256, so 1000 comes back as 256 and the 0 below as 0.0039.
    Audio_SoundPitch(v, 1000);
    EXPECT_EQ(Audio_SoundGetPitch(v), 256.0f);
    EXPECT_EQ(SourceOf(v)->pitch, 256.0f);
    // The same calls take a sound index or a voice id: 0 is the sound itself, v is one playing of
    // it.
    Audio_SoundPitch(0, 0);
    EXPECT_EQ(Audio_SoundGetPitch(0), 0.0039f);
    // A negative gain is raised to 0.
    Audio_SoundGain(0, -3, 0);
    EXPECT_EQ(Audio_SoundGetGain(0), 0.0f);
    // The two ids 200000 and 350000 count as existing although the test made nothing under them,
    // while 100000 does not. v + 1 is a voice number that has not been given out yet.
    struct Case {
        int32_t id;
        bool exists;
    } cases[] = {{0, true}, {1, false}, {-1, false}, {100000, false}, {200000, true}, {350000, true}, {v, true},
                 {v + 1, false}};
    for (const Case& c : cases)
        EXPECT_EQ(Audio_Exists(c.id), c.exists) << c.id;
    EXPECT_EQ(Audio_GetType(0), 0);
    EXPECT_EQ(Audio_GetType(5), -1);
    EXPECT_STREQ(Audio_GetName(77), "<undefined>");
    // 48000 frames at 48 kHz make one second.
    EXPECT_NEAR(Audio_SoundLength(0), 1.0f, 1e-6f);
}

TEST_F(AudioEngine, GainFadesFollowTheClockAtAnyFrameRate)
{
    EngineImage image = OneSound();
    image.Load();
    // The same fade is run at two tick rates. A fade that moved by a fixed amount per tick would
    // end at different times.
    for (int rate : {30, 60}) {
        // A time of 0 sets the gain at once, so both rounds start from 1.
        Audio_SoundGain(0, 1.0f, 0);
        const int64_t start = Timing_Time();
        Call("audio_sound_gain", {0, 0.5, 1000});
        int frames = 0;
        // Timing_Time counts in microseconds while the fade is given in milliseconds. The loop
        // covers the full second and 20 ms more.
        while (Timing_Time() - start < 1000000 + 20000) {
            Audio_Tick();
            ++frames;
            std::this_thread::sleep_for(std::chrono::microseconds(1000000 / rate));
            // Guards against a gain that jumps to its target early: a straight fade from 1 to 0.5
            // is still at 0.8 after 0.4 s, so 0.75 leaves some room.
            if (Timing_Time() - start < 400000) {
                EXPECT_GT(Audio_SoundGetGain(0), 0.75f);
            }
        }
        // The loop can end on a sleep, with its last tick just short of the full second. One more
        // tick makes sure the fade has reached its end before the exact comparison.
        Audio_Tick();
        EXPECT_EQ(Audio_SoundGetGain(0), 0.5f) << rate << " frames a second, " << frames << " ticks";
    }
}

TEST_F(AudioEngine, FalloffModelsAndTheUnknownOne)
{
    EngineImage image = OneSound();
    image.Load();
    // A positioned sound takes the falloff model in force when it starts.
    int32_t before = Audio_PlaySoundAt(0, 1, 2, 3, 10, 100, 1, false, 1);
    EXPECT_EQ(SourceOf(before)->distanceModel, AL_NONE) << "model 0 until one is chosen";
    EXPECT_EQ(SourceOf(before)->relative, 0);
    Audio_SetFalloffModel(4);
    int32_t after = Audio_PlaySoundAt(0, 1, 2, 3, 10, 100, 1, false, 1);
    EXPECT_EQ(SourceOf(after)->distanceModel, AL_LINEAR_DISTANCE_CLAMPED);
    // Choosing another model leaves a sound that is already playing as it was.
    EXPECT_EQ(SourceOf(before)->distanceModel, AL_NONE);
    testing::internal::CaptureStdout();
    Audio_SetFalloffModel(7);
    int32_t unknown = Audio_PlaySoundAt(0, 1, 2, 3, 10, 100, 1, false, 1);
    // Two lines, one from choosing the model and one from playing a sound under it. The sound
    // still plays, with -1 as its model.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Attempting to set audio falloff to unknown model\nAudio falloff is an unknown model\n");
    EXPECT_EQ(SourceOf(unknown)->distanceModel, -1);
}

TEST_F(AudioEngine, EmittersGrowByEightAndAreReused)
{
    // The ninth emitter does not fit in the first eight places, so the table grows to 16.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(Audio_CreateEmitter(), i);
    EXPECT_EQ(Audio_EmitterTableSize(), 16);
    // Values unlike the defaults, so that the reused emitter shows whether it was reset.
    Audio_EmitterSetFalloff(3, 1, 2, 3);
    Audio_FreeEmitter(3);
    EXPECT_FALSE(Audio_EmitterExists(3));
    EXPECT_EQ(Audio_CreateEmitter(), 3);
    CAudioEmitter* e = Audio_Emitter(3);
    EXPECT_EQ(e->falloffRef, 100.0f);
    EXPECT_EQ(e->falloffMax, 100000.0f);
    EXPECT_EQ(e->falloffFactor, 1.0f);
    // Asking about an emitter that does not exist is answered with fixed values: gain 0, pitch 1,
    // mask 1.
    EXPECT_EQ(Audio_EmitterGetGain(99), 0.0f);
    EXPECT_EQ(Audio_EmitterGetPitch(99), 1.0f);
    EXPECT_EQ(Audio_EmitterGetListenerMask(99), 1u);
}

TEST_F(AudioEngine, EmitterGainsAndPositionsReachTheSourcesAtTheNextTick)
{
    EngineImage image = OneSound();
    image.Load();
    int32_t e = Audio_CreateEmitter();
    int32_t v = Audio_PlaySoundOn(e, 0, true, 1);
    ALsource* source = SourceOf(v);
    // A negative gain is ignored here and the old one stays, unlike Audio_SoundGain, which raises
    // it to 0.
    Audio_EmitterSetGain(e, -1);
    EXPECT_EQ(Audio_EmitterGetGain(e), 1.0f);
    Audio_EmitterSetGain(e, 0);
    Audio_EmitterSetPosition(e, 50, 0, 0);
    // The setters change the emitter alone. The source still has its old gain and position until
    // Audio_Tick carries them over.
    EXPECT_EQ(source->targetGain, 1.0f);
    EXPECT_EQ(source->position[0], 0.0f);
    Audio_Tick();
    EXPECT_EQ(source->targetGain, 0.0f);
    EXPECT_EQ(source->position[0], 50.0f);
    // No emitter has this id, so nothing is played.
    EXPECT_EQ(Audio_PlaySoundOn(e + 1, 0, false, 1), -1);
}

TEST_F(AudioEngine, EmittersLeftAndRightMirrorEachOther)
{
    EngineImage image = OneSound();
    image.Load();
    Audio_ListenerSetPosition(0, 0, 0, 0);
    // The listener looks along negative z with y up, which puts positive x on its right. The
    // emitters are placed 50 in front and 100 to either side.
    Audio_ListenerSetOrientation(0, 0, 0, -1, 0, 1, 0);
    std::vector<float> left, right;
    for (float x : {100.0f, -100.0f}) {
        // Stops at once, so that the sound of the side before is not mixed into this one.
        Audio_StopAll(true);
        int32_t e = Audio_CreateEmitter();
        Audio_EmitterSetPosition(e, x, 0, -50);
        Audio_PlaySoundOn(e, 0, true, 1);
        Audio_Tick();
        // 64 stereo frames are 128 numbers. The last frame, at 126 and 127, is compared because it
        // lies furthest from the start of the sound.
        std::vector<float> out = device->MixFloat(64);
        (x > 0 ? right : left) = {out[126], out[127]};
        Audio_FreeEmitter(e);
    }
    EXPECT_GT(right[1], right[0]);
    // Crosswise: the left channel with the emitter on the right must equal the right channel with
    // it on the left.
    EXPECT_NEAR(right[0], left[1], 1e-6f);
    EXPECT_NEAR(right[1], left[0], 1e-6f);
}

TEST_F(AudioEngine, GroupsThatAreNotLoadedPlayNothing)
{
    // The second sound belongs to group 3, while the hook below reports a single group.
    EngineImage image({{"a.wav", LevelWav(100, 1), 0}, {"b.wav", LevelWav(100, 1), 3}});
    // Static, so that the lambda can use it without a capture.
    static int groups = 1;
    AudioHooks.groupCount = [] { return groups; };
    image.Load();
    testing::internal::CaptureStdout();
    // The refusals differ: Audio_PlaySound gives -1 for a group that is not loaded, while
    // Audio_PlaySoundAt gives 0. An unknown sound gives 0 as well.
    EXPECT_EQ(Audio_PlaySound(1, 1, false), -1);
    EXPECT_EQ(Audio_PlaySoundAt(1, 0, 0, 0, 1, 2, 1, false, 1), 0);
    EXPECT_EQ(Audio_PlaySound(9, 1, false), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "b.wav: Audio Group 3 is not loaded\nb.wav: Audio Group 3 is not loaded\n"
              "Error: no sound exists for soundid 9\n");
    // The hooks are shared by the whole program, so they are put back to their defaults for the
    // tests that follow.
    AudioHooks = AudioEngineHooks();
}

TEST_F(AudioEngine, DamagedRecordsAndWavesAreRefused)
{
    EngineImage image = OneSound(10);
    std::vector<uint8_t>& bytes = image.Bytes();
    // Made before the damage is done: the view has to show the changes written to the bytes
    // afterwards.
    GameImage view(bytes.data(), bytes.size());
    uint32_t wave = 0;
    // Skips the count and reads the first entry, the offset of the wave's length word. That length
    // is then overwritten with one far beyond the end of the image.
    std::memcpy(&wave, &bytes[image.Audo() + 4], 4);
    uint32_t huge = 0x7FFFFFF0;
    std::memcpy(&bytes[wave], &huge, 4);
    testing::internal::CaptureStdout();
    // The sound records are still sound at this point, so the first load passes and only the waves
    // are refused. The 8 bytes are the count and one entry.
    ASSERT_EQ(Audio_Load(ChunkBody(view, 0, image.Sond(), 8)), ChunkStatus::Loaded);
    EXPECT_EQ(Audio_WAVs(ChunkBody(view, 0, image.Audo(), 8), view.Base(), view.Size(), 0), ChunkStatus::Corrupt);
    uint32_t record = 0;
    std::memcpy(&record, &bytes[image.Sond() + 4], 4);
    // Ten bytes past the end of the image, so the text's very first character is already outside.
    uint32_t outside = static_cast<uint32_t>(bytes.size()) + 10;
    std::memcpy(&bytes[record + 12], &outside, 4); // the file-name text
    EXPECT_EQ(Audio_Load(ChunkBody(view, 0, image.Sond(), 8)), ChunkStatus::Corrupt);
    (void)testing::internal::GetCapturedStdout();
}

TEST_F(AudioEngine, NoAudioLeavesResultsUntouchedButTheSystemIsAvailable)
{
    // With audio off the built-ins return without writing a result, and the caller's value stays
    // unset. Only the question whether the system is available is still answered.
    g_NoAudio = true;
    ScriptValue r = Call("audio_system", {});
    EXPECT_EQ(r.kind, VALUE_UNSET);
    r = Call("audio_play_sound", {0, 1, 0});
    EXPECT_EQ(r.kind, VALUE_UNSET);
    r = Call("audio_system_is_available", {});
    EXPECT_EQ(r.real, 1.0);
    g_NoAudio = false;
    EXPECT_EQ(Call("audio_system", {}).real, 1.0);
    Audio_SetListenerMask(0x80000001u);
    // The mask is turned into a real as an unsigned number. Read as signed, the top bit would make
    // it negative.
    EXPECT_EQ(Call("audio_get_listener_mask", {}).real, 2147483649.0);
}

} // namespace

namespace {

// A sine of 440 Hz at half volume, made by the sox program, which has to be installed. As with the
// level WAV, the file is removed once it has been read.
std::string SoxTone440(double seconds)
{
    std::string path = AudioTempPath("engine_tone.wav");
    ProgramRun run = RunProgram({"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", path, "synth",
                                 std::to_string(seconds), "sine", "440", "vol", "0.5"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    std::string image = ReadFileText(path);
    unlink(path.c_str());
    return image;
}

TEST(AudioEngineDisk, AStoppedToneEndsInTheNextPeriod)
{
    const std::string raw = AudioTempPath("engine_disk.raw");
    // SDL reads these variables when its audio starts, so they are set first. The disk driver
    // writes the output to a file instead of playing it.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    ASSERT_TRUE(SDLAudio_Start());
    // The factory must be in place before SoundSystem_Init opens the device. This test has no
    // fixture, so it does each step of the set-up itself.
    AudioDevice_SetPlaybackFactory(&SDLAudioDevice_Create);
    GameOptions.flags |= OptionFlag_Bit(OptionFlag::AudioEngine);
    SoundSystem_Init();
    ASSERT_TRUE(Audio_IsEnabled());
    EngineImage image({{"tone.wav", SoxTone440(2.0), 0}});
    image.Load();
    RegisterSoundGroup();
    int32_t id = -1;
    ASSERT_TRUE(Code_Function_Find("audio_play_sound", &id));
    std::vector<ScriptValue> args(3);
    SetReal(&args[0], 0);
    SetReal(&args[1], 1);
    SetReal(&args[2], 0);
    ScriptValue voice;
    SetUnset(&voice);
    TickFor(100);
    // Taken right before the sound starts, so the time measured up to the stop also covers the
    // calls themselves.
    const int64_t played = Timing_Time();
    Code_Function_Entry(id).function(&voice, nullptr, nullptr, 3, args.data());
    ASSERT_GT(voice.real, 400000.0);
    TickFor(200);
    ASSERT_TRUE(Code_Function_Find("audio_stop_sound", &id));
    ScriptValue ignored;
    SetUnset(&ignored);
    // The voice id returned by the play call is handed on as the argument of the stop.
    Code_Function_Entry(id).function(&ignored, nullptr, nullptr, 1, &voice);
    const double heard = static_cast<double>(Timing_Time() - played) / 1e6;
    // Keeps the device running after the stop, so that the file has silence at its end for the
    // check on it below.
    TickFor(300);
    // Everything is shut down before the file is read, so that no more output is on its way to it.
    SoundSystem_Quit();
    Code_Function_Free();
    SDLAudio_Stop();
    AudioDevice_SetPlaybackFactory(nullptr);
    GameOptions.flags &= ~OptionFlag_Bit(OptionFlag::AudioEngine);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");

    std::string bytes = ReadFileText(raw);
    // The file holds 32-bit floats in two channels, 8 bytes a frame.
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    // first starts at the number of frames, which no real position can have, so it also tells when
    // nothing but silence was found.
    size_t frames = samples.size() / 2, first = frames, last = 0;
    for (size_t i = 0; i < frames; ++i) {
        if (samples[2 * i] != 0.0f) {
            first = std::min(first, i);
            last = i;
        }
    }
    ASSERT_LT(first, frames) << "nothing was played";
    // About 0.2 s of tone; the stop's gain ramp takes the next period (at most 2048
    // frames here). The disk device writes no faster than real time and falls behind
    // on a busy machine, and the test's own ticks can oversleep: the tone is held to
    // the time that really passed between the two calls.
    const double seconds = static_cast<double>(last - first + 1) / 48000.0;
    EXPECT_GT(seconds, 0.1);
    // The margin of 0.07 s covers the ramp of one period: 2048 frames take about 0.043 s.
    EXPECT_LT(seconds, heard + 0.07);
    EXPECT_GT(frames - last, 4800u) << "silence after the stop";
    // The pitch is read from the tone before the stop's period. When the device thread
    // mixes nothing for two ticks (a busy machine), the voice is stopped before its ramp
    // was mixed and the tone ends in a cut, which reads as a higher pitch.
    const size_t toneFrames = last - first + 1;
    // At most 7200 frames, 0.15 s, with the last 2048 left out. A tone of 9600 frames gives 7200
    // and one of 5000 gives 2952. The test on the length keeps the unsigned subtraction from
    // wrapping round for a very short tone.
    const size_t steady = std::min<size_t>(7200, toneFrames > 2048 ? toneFrames - 2048 : 0);
    // 2400 frames are 0.05 s, or 22 waves at 440 Hz, the least the frequency is estimated from.
    ASSERT_GE(steady, 2400u) << "too little tone before the stop";
    // The numbers with an s are counted in samples, so sox trims to exactly the steady stretch,
    // and remix 1 keeps the left channel, the one searched above.
    ProgramRun stat = RunProgram({"sox", "-t", "raw", "-r", "48000", "-e", "floating-point", "-b", "32", "-c", "2", raw,
                                  "-n", "trim", std::to_string(first) + "s", std::to_string(steady) + "s", "remix", "1",
                                  "stat"});
    unlink(raw.c_str());
    EXPECT_NEAR(SoxStat(stat.out, "Rough   frequency"), 440.0, 6.0) << stat.out;
}


// An AGRP chunk of named groups, in an image of its own.
struct GroupImage {
    // Writes each name followed by its entry, a single word holding the name's offset, and then
    // the list of the entries. The position in the list is the group's number.
    explicit GroupImage(const std::vector<std::string>& names)
    {
        std::vector<uint32_t> entries;
        for (const std::string& name : names) {
            const uint32_t text = static_cast<uint32_t>(bytes.size());
            bytes.insert(bytes.end(), name.begin(), name.end());
            bytes.push_back(0);
            entries.push_back(static_cast<uint32_t>(bytes.size()));
            Put32(text);
        }
        list = static_cast<uint32_t>(bytes.size());
        Put32(static_cast<uint32_t>(entries.size()));
        for (uint32_t e : entries)
            Put32(e);
        count = static_cast<uint32_t>(names.size());
    }
    void Put32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t> bytes;
    uint32_t list = 0, count = 0;
};

// Group files written by Python's struct in one run: each job is the output, an
// optional "--damage" kind, and the wave files ("-" for an empty slot).
void WriteGroupFiles(const std::vector<std::vector<std::string>>& jobs)
{
    // The jobs go to the script in one command line, each closed by a "+", so Python is started
    // just once.
    std::vector<std::string> args = {"python3", std::string(AUDIO_SCRIPTS_DIR) + "/audio_group_file.py"};
    for (const std::vector<std::string>& job : jobs) {
        args.insert(args.end(), job.begin(), job.end());
        args.push_back("+");
    }
    ProgramRun run = RunProgram(args);
    ASSERT_EQ(run.exitCode, 0) << run.out;
}

// What the test keeps of an asynchronous event; an empty type or a group of -1 means the event
// carried no such key.
struct PostedEvent {
    int subtype;
    std::string type;
    double group;
};
// Global because the callback is a plain function with no parameter through which a test could
// pass its own list.
std::vector<PostedEvent> g_posted;

void RecordEvent(int subtype, const char* const* keys, const char* const* texts, const double* numbers, int count)
{
    PostedEvent event{subtype, "", -1};
    for (int i = 0; i < count; ++i) {
        // The keys, texts and numbers run in parallel, and a text may be null, so it is checked
        // before it is copied.
        if (std::strcmp(keys[i], "type") == 0 && texts[i])
            event.type = texts[i];
        if (std::strcmp(keys[i], "group_id") == 0)
            event.group = numbers[i];
    }
    g_posted.push_back(event);
}

TEST_F(AudioEngine, AudioGroupsLoadPlayAndUnload)
{
    char pattern[] = "/tmp/audiogroups_XXXXXX";
    // mkdtemp replaces the X's in the array itself, which is why the pattern is not a constant.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string game = std::string(pattern) + "/";
    FileAreas_SetGameDirectory(game.c_str());
    FileAreas_SetWorkingDirectory(game.c_str());
    const std::string log = game + "debug.log";
    // The console's lines go to a file in the temporary folder, and the messages about each group
    // are looked up in it at the end.
    Console_SetFile(1, log);
    g_posted.clear();
    AudioServices.postAsyncEvent = RecordEvent;
    AudioGroups_Install();

    // The order gives the numbers: "music" is group 1, "broken" 2, "absent" 3, "tagged" 4 and
    // "past" 5. Group 3 gets no file at all.
    GroupImage groups({"audiogroup_default", "music", "broken", "absent", "tagged", "past"});
    GameImage groupImage(groups.bytes.data(), groups.bytes.size());
    ASSERT_EQ(AudioGroup_Load(ChunkBody(groupImage, 0, groups.list, 4 + 4 * groups.count)), ChunkStatus::Loaded);
    const std::string wav = LevelWav(4800, 8192);
    EngineImage image({{"a.wav", wav, 0}, {"b.wav", wav, 1}, {"c.wav", wav, 1}, {"d.wav", wav, 2}, {"e.wav", wav, 3},
                       {"f.wav", wav, 4}, {"g.wav", wav, 5}, {"h.wav", wav, 1}, {"i.wav", wav, 1}});
    image.Load();
    const std::string wavFile = game + "level.wav";
    std::ofstream(wavFile, std::ios::binary) << wav;
    // Group 1's sounds are waves 1, 2, 7 and 8 of its file.
    WriteGroupFiles({{game + "audiogroup1.dat", "-", wavFile, wavFile, "-", "-", "-", "-", wavFile, wavFile},
                     {game + "audiogroup2.dat", "--damage", "zero-length", "-", "-", "-", wavFile},
                     {game + "audiogroup4.dat", "--damage", "wrong-tag", "-", "-", "-", "-", "-", wavFile},
                     {game + "audiogroup5.dat", "--damage", "offset-past-end", "-", "-", "-", "-", "-", "-", wavFile}});

    // Group 0 counts as loaded from the start, so there is nothing to begin and the call answers
    // 0.
    EXPECT_EQ(Call("audio_group_load", {0}).real, 0.0);
    EXPECT_EQ(Call("audio_group_is_loaded", {0}).real, 1.0);
    EXPECT_EQ(Call("audio_group_load_progress", {0}).real, 100.0);
    EXPECT_EQ(Call("audio_group_is_loaded", {1}).real, 0.0);
    ScriptValue name = Call("audio_group_name", {1});
    EXPECT_STREQ(ValueStringOrEmpty(&name), "music");
    FreeValuePayload(&name);
    name = Call("audio_group_name", {9});
    EXPECT_STREQ(ValueStringOrEmpty(&name), "<undefined>");
    FreeValuePayload(&name);
    // The sound's group has not been loaded yet, so no voice is started.
    EXPECT_LE(Call("audio_play_sound", {1, 1, 0}).real, 0.0);

    EXPECT_EQ(Call("audio_group_load", {1}).real, 1.0);
    // A second request for the same group starts nothing.
    EXPECT_EQ(Call("audio_group_load", {1}).real, 0.0);
    // Four ways to fail at once: a wave of length zero, a missing file, a wrong tag and an offset
    // past the end of the file. Each is refused by the call itself.
    EXPECT_EQ(Call("audio_group_load", {2}).real, 0.0);
    EXPECT_EQ(Call("audio_group_load", {3}).real, 0.0);
    EXPECT_EQ(Call("audio_group_load", {4}).real, 0.0);
    EXPECT_EQ(Call("audio_group_load", {5}).real, 0.0);
    double progress = 0;
    // Loading goes on in the background while the test ticks. The limit of 500 rounds keeps a load
    // that never finishes from hanging the test.
    for (int i = 0; i < 500 && Call("audio_group_is_loaded", {1}).real == 0.0; ++i) {
        const double now = Call("audio_group_load_progress", {1}).real;
        EXPECT_GE(now, progress) << "progress only climbs";
        // Group 1 has four sounds, so each finished one adds 25.
        EXPECT_TRUE(now == 0 || now == 25 || now == 50 || now == 75 || now == 100) << now;
        progress = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Audio_Tick();
    }
    EXPECT_EQ(Call("audio_group_is_loaded", {1}).real, 1.0);
    EXPECT_EQ(Call("audio_group_load_progress", {1}).real, 100.0);
    // Exactly one event, for group 1: the four refused loads posted none.
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].subtype, 72);
    EXPECT_EQ(g_posted[0].type, "audiogroup_load");
    EXPECT_EQ(g_posted[0].group, 1.0);
    EXPECT_NE(Audio_GetSound(1)->buffer, 0u);

    // Looping, so that the voice is certain to be still playing when its group is unloaded.
    const double voice = Call("audio_play_sound", {1, 1, 1}).real;
    EXPECT_GT(voice, 400000.0);
    CAudioVoice* playing = Audio_FindVoice(static_cast<int32_t>(voice));
    ASSERT_NE(playing, nullptr);
    EXPECT_EQ(Call("audio_group_unload", {1}).real, 1.0);
    // The group is already on its way out, so a second request is turned down.
    EXPECT_EQ(Call("audio_group_unload", {1}).real, 0.0);
    EXPECT_EQ(playing->stopCountdown, 1) << "stopped softly";
    EXPECT_EQ(playing->gain, 0.0f);
    int ticks = 0;
    while (playing->active && ticks < 10) {
        // The voice still plays from this buffer until its soft stop is over, so freeing it
        // earlier would pull the data away from under the mixer.
        EXPECT_NE(Audio_GetSound(1)->buffer, 0u) << "freed only once the voice is gone";
        Audio_Tick();
        ++ticks;
    }
    EXPECT_FALSE(playing->active);
    // The buffer outlasts the voice by one tick: it is still there when the voice has just gone
    // inactive.
    EXPECT_NE(Audio_GetSound(1)->buffer, 0u);
    Audio_Tick();
    EXPECT_EQ(Audio_GetSound(1)->buffer, 0u) << "one tick after the voice stopped";
    EXPECT_EQ(Call("audio_group_is_loaded", {1}).real, 0.0);
    // Once unloaded, a group can be loaded afresh.
    EXPECT_EQ(Call("audio_group_load", {1}).real, 1.0);

    Console_SetFile(1, "");
    const std::string lines = ReadFileText(log);
    // A damaged file is reported differently from a missing one: groups 2, 4 and 5 have a file
    // that was refused, group 3 has none.
    EXPECT_NE(lines.find("Format error loading audiogroup2.dat\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Format error loading audiogroup4.dat\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Format error loading audiogroup5.dat\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Failed to load audiogroup3.dat\n"), std::string::npos);
    EXPECT_NE(lines.find("Audio group 1 -> Loading...\n"), std::string::npos);
    EXPECT_NE(lines.find("Audio group 1 -> Unloading...\n"), std::string::npos);
    EXPECT_NE(lines.find("Audio group 1 -> Unloaded\n"), std::string::npos);
    AudioGroups_Remove();
    // The callback and the two folders are shared state, so they are cleared before the temporary
    // folder is deleted.
    AudioServices.postAsyncEvent = nullptr;
    FileAreas_SetGameDirectory(nullptr);
    FileAreas_SetWorkingDirectory(nullptr);
    std::system(("rm -rf " + std::string(pattern)).c_str());
}

} // namespace
