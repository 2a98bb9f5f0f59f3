// Ogg streaming through the engine: refills, track positions, pause, seek and
// stop on a memory device; gapless loops on SDL's disk driver; refused streams;
// script-created streams.
#include "AudioTestSupport.h"

#include "AudioEngine.h"
#include "AudioHooks.h"
#include "AudioState.h"
#include "OggDecode.h"
#include "OggStream.h"
#include "SDLAudioDevice.h"
#include "SoundGroup.h"
#include "SoundServices.h"
#include "SoundSystem.h"

#include "CodeFunction.h"
#include "Console.h"
#include "FileAreas.h"
#include "GameOptions.h"
#include "ScriptValue.h"
#include "Timing.h"

#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <thread>

namespace {

// Waits (up to a second) for a condition the streaming threads make true.
// The decoder runs on its own thread: on a busy machine it can take seconds.
bool WaitFor(const std::function<bool()>& done)
{
    // The limit is twenty seconds. It costs time only on failure, as the loop returns as soon as
    // the condition holds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // The condition runs on the calling thread once per pass, so callers may put work in it,
        // such as Audio_Tick or a mix. It must tolerate being run many times.
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last check, because the condition may have come true during the final sleep.
    return done();
}

// A compressed (flag 102) sound over Ogg data the caller keeps alive.
int32_t AddCompressedSound(const std::string& image, const char* name)
{
    // The sound and its name are pushed together so that both lists keep the same index, and that
    // index is the returned id. The Ogg bytes are not copied: oggData points into the caller's
    // string.
    auto* sound = new CAudioSound;
    sound->name = DuplicateString(name);
    sound->compressed = true;
    sound->oggData = reinterpret_cast<const uint8_t*>(image.data());
    sound->oggLength = static_cast<uint32_t>(image.size());
    AudioState.sounds.push_back(sound);
    AudioState.names.push_back(DuplicateString(name));
    return static_cast<int32_t>(AudioState.sounds.size() - 1);
}

// Runs the sound engine on a memory device, where time passes only when a test calls device->Mix.
// Streaming threads still run in real time, so the tests mix exact frame counts and then use
// WaitFor until the threads have caught up. Voices are released in Audio_Tick, which the tests
// must call themselves.
class OggStream : public AudioContextTest {
protected:
    void SetUp() override
    {
        // The context is opened and the Ogg hooks are installed before Audio_Init. The device runs
        // at 44100 Hz, so for files of that rate one mixed frame is one frame of the track.
        Open(AL_FORMAT_STEREO_FLOAT32, 44100);
        OggAudio_Install();
        GameOptions.flags |= OptionFlag_Bit(OptionFlag::AudioEngine);
        g_NoAudio = false;
        Audio_Init(nullptr);
        ASSERT_TRUE(Audio_IsEnabled());
        RegisterSoundGroup();
    }
    void TearDown() override
    {
        // Audio_Quit comes first, while the Ogg hooks and the context still exist. The images are
        // fixture members and so are destroyed only after this method has returned.
        Audio_Quit();
        OggAudio_Remove();
        Code_Function_Free();
        GameOptions.flags &= ~OptionFlag_Bit(OptionFlag::AudioEngine);
        AudioContextTest::TearDown();
    }
    // Calls a script built-in by name, the way a script would. The arguments are copied into a
    // local vector because the function takes a writable array; the copy is shallow, so a caller
    // that made a string value still frees its payload. The result starts as unset.
    ScriptValue Call(const char* name, const std::vector<ScriptValue>& given)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        std::vector<ScriptValue> values = given;
        ScriptValue result{};
        SetUnset(&result);
        Code_Function_Entry(id).function(&result, nullptr, nullptr, static_cast<int32_t>(values.size()), values.data());
        return result;
    }
    static ScriptValue Real(double v)
    {
        ScriptValue value{};
        SetReal(&value, v);
        return value;
    }
    // The images outlive the sounds: the streaming threads read them until Audio_Quit.
    int32_t AddSound(const std::string& image, const char* name)
    {
        images.push_back(image);
        return AddCompressedSound(images.back(), name);
    }
    CAudioVoice* VoiceOf(int32_t voiceId) { return Audio_FindVoice(voiceId); }
    // Asks the audio library for the state of the voice's source, not the engine's own flags, so a
    // test can see when the streaming thread has really started it.
    ALint State(const CAudioVoice* v)
    {
        ALint state = 0;
        alGetSourcei(Audio_Source(v->sourceIndex), AL_SOURCE_STATE, &state);
        return state;
    }
    // Only the bytes are needed, so the file is removed at once and the fixed name can be used
    // again by the next call.
    std::string Tone(int rate, int channels, double seconds, const std::vector<std::string>& synth = {"sine", "440"})
    {
        const std::string path = AudioTempPath("stream.ogg");
        std::string image = MakeOggFile(rate, channels, seconds, path, synth);
        unlink(path.c_str());
        return image;
    }
    // A deque, because adding at its end never moves the strings already there. In a vector,
    // growth could move them and leave the sounds' oggData pointers dangling.
    std::deque<std::string> images;
};

TEST_F(OggStream, AStereoStreamRefillsOncePer4096FramesAndKnowsItsPosition)
{
    const std::string image = Tone(44100, 2, 2.0);
    const int32_t sound = AddSound(image, "music.ogg");
    const int32_t voiceId = Audio_PlaySound(sound, 1.0f, false);
    ASSERT_GT(voiceId, kVoiceBase);
    CAudioVoice* v = VoiceOf(voiceId);
    ASSERT_TRUE(v && v->ogg && v->active);
    // Audio_PlaySound returns before any sound is ready; the streaming side fills the queue and
    // starts the source later. The queue is therefore inspected only after this wait.
    ASSERT_TRUE(WaitFor([&] { return State(v) == AL_PLAYING; }));

    ALsource* record = AL_FindSource(context, Audio_Source(v->sourceIndex));
    ASSERT_EQ(record->queued, 2);
    ALint size = 0, channels = 0;
    alGetBufferi(record->queueHead->id, AL_SIZE, &size);
    alGetBufferi(record->queueHead->id, AL_CHANNELS, &channels);
    // 4096 frames of 2 channels at 2 bytes each make 16384 bytes.
    EXPECT_EQ(size, 16384);
    EXPECT_EQ(channels, 2);

    int64_t played = 0;
    for (int k = 1; k <= 6; ++k) {
        // Stops one frame short of the buffer's end, so the count must still be k - 1; the single
        // frame mixed below completes the buffer. In the first pass, 4095 frames give 0 and the
        // 4096th gives 1.
        device->Mix(4095);
        played += 4095;
        // Gives the streaming thread time for some passes, in which a buffer counted too early
        // would show up.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        EXPECT_EQ(COggAudio::ProcessedBuffers(v->sourceIndex), k - 1) << k;
        device->Mix(1);
        played += 1;
        // The refilled buffer is queued again.
        EXPECT_TRUE(WaitFor([&] {
            ALint queued = 0;
            alGetSourcei(Audio_Source(v->sourceIndex), AL_BUFFERS_QUEUED, &queued);
            // Both parts are needed: the count shows that the finished buffer was taken, and two
            // queued buffers show that it was filled and returned. The count keeps growing across
            // refills.
            return COggAudio::ProcessedBuffers(v->sourceIndex) == k && queued == 2;
        })) << k;
    }
    device->Mix(1000);
    played += 1000;
    // Six buffers and 1000 frames make 25576 frames, or about 0.57995 s. The tolerance of 0.0001 s
    // is about four frames, so a position that moved in whole buffers would fail.
    EXPECT_NEAR(Audio_GetTrackPos(voiceId), static_cast<double>(played) / 44100.0, 1e-4);
}

TEST_F(OggStream, PauseSeekStopAndTheVoiceIsReleasedAtATick)
{
    const std::string image = Tone(44100, 1, 3.0);
    const int32_t sound = AddSound(image, "long.ogg");
    EXPECT_NEAR(Audio_SoundLength(sound), 3.0, 0.001);
    const int32_t voiceId = Audio_PlaySound(sound, 1.0f, false);
    CAudioVoice* v = VoiceOf(voiceId);
    ASSERT_TRUE(v);
    ASSERT_TRUE(WaitFor([&] { return State(v) == AL_PLAYING; }));

    // Pause and resume act on the source within the call, so their effect is checked without
    // waiting. A seek is different: the streaming thread carries it out later.
    Audio_PauseSound(voiceId);
    EXPECT_EQ(State(v), AL_PAUSED);
    EXPECT_TRUE(Audio_IsPaused(voiceId));
    Audio_ResumeSound(voiceId);
    EXPECT_EQ(State(v), AL_PLAYING);

    Audio_SetTrackPos(voiceId, 1.5f);
    ASSERT_TRUE(WaitFor([&] { return std::fabs(Audio_GetTrackPos(voiceId) - 1.5f) < 1e-3f; }))
        << Audio_GetTrackPos(voiceId);
    // The stream thread takes the seek on its next pass and starts the source again at
    // 1.5 s; a pass that falls after a mix undoes that mix, so mix until none does.
    EXPECT_TRUE(WaitFor([&] {
        // Both readings must be right in the same pass: 4410 frames at 44100 Hz are 0.1 s, which
        // leads from 1.5 to 1.6. If the thread restarts the source in between, the second reading
        // fails and the next pass tries again.
        const double before = Audio_GetTrackPos(voiceId);
        device->Mix(4410);
        return std::fabs(before - 1.5) < 1e-3 && std::fabs(Audio_GetTrackPos(voiceId) - 1.6) < 1e-3;
    })) << Audio_GetTrackPos(voiceId);

    Audio_StopSound(voiceId);
    EXPECT_TRUE(v->active) << "an Ogg voice waits for its channel to close";
    // The release needs both sides: the streaming thread closes the channel, and a later tick
    // notices this and frees the voice. Waiting without ticking would never end in success.
    ASSERT_TRUE(WaitFor([&] {
        Audio_Tick();
        return !v->active;
    }));
    EXPECT_EQ(State(v), AL_STOPPED);
    // An empty queue shows that the channel gave back its buffers, so the source can be used by
    // another voice.
    EXPECT_EQ(AL_FindSource(context, Audio_Source(v->sourceIndex))->queued, 0);
    EXPECT_FALSE(Audio_IsPlaying(voiceId));
}

TEST_F(OggStream, AShortSoundEndsAndItsVoiceIsReleased)
{
    const std::string image = Tone(22050, 1, 0.1);
    const int32_t sound = AddSound(image, "blip.ogg");
    const int32_t voiceId = Audio_PlaySound(sound, 1.0f, false);
    CAudioVoice* v = VoiceOf(voiceId);
    ASSERT_TRUE(v);
    ASSERT_TRUE(WaitFor([&] { return State(v) == AL_PLAYING; }));
    // Mixes 8820 frames, or 0.2 s, twice the length of the sound. Nothing calls stop here, so the
    // voice has to end because its data ran out.
    device->Mix(44100 / 5);
    ASSERT_TRUE(WaitFor([&] {
        Audio_Tick();
        return !v->active;
    }));
    EXPECT_FALSE(Audio_IsPlaying(voiceId));
}

TEST_F(OggStream, RefusedStreamsAndSourcesWithoutAChannel)
{
    const std::string console = AudioTempPath("ogg_console.log");
    Console_SetFile(1, console);
    // Six channels: refused by the channel (and the whole-sound decoder), ASan-clean.
    const std::string six = Tone(22050, 6, 0.3);
    const int32_t sixId = AddSound(six, "six.ogg");
    const int32_t voiceId = Audio_PlaySound(sixId, 1.0f, false);
    // The play itself succeeds and returns a voice. The stream is refused only when its channel
    // opens it, and the test sees that as a voice released at a tick.
    ASSERT_GT(voiceId, kVoiceBase);
    CAudioVoice* v = VoiceOf(voiceId);
    ASSERT_TRUE(WaitFor([&] {
        Audio_Tick();
        return !v->active;
    }));
    // Mixing goes on after the refusal to show that the source left behind does no harm to the
    // mixer.
    device->Mix(4096);

    // A damaged image: the thread's message reaches the console at a tick.
    std::string cut = Tone(22050, 1, 0.3).substr(0, 100);
    // The first 100 bytes are too few for the Vorbis headers, so opening the stream fails. The log
    // check below looks for the start of that message and its minus sign, not for one error code.
    const int32_t cutId = AddSound(cut, "cut.ogg");
    const int32_t cutVoice = Audio_PlaySound(cutId, 1.0f, false);
    CAudioVoice* cv = VoiceOf(cutVoice);
    ASSERT_TRUE(cv);
    ASSERT_TRUE(WaitFor([&] {
        Audio_Tick();
        return !cv->active;
    }));

    // A streamed sound whose file is missing.
    auto* missing = new CAudioSound;
    missing->name = DuplicateString("nowhere.ogg");
    // A streamed sound is found by its name, so it has no Ogg data in memory. With no such file
    // the play fails at once, and the check accepts either no voice or an inactive one.
    missing->streamed = missing->compressed = true;
    AudioState.sounds.push_back(missing);
    AudioState.names.push_back(DuplicateString("nowhere.ogg"));
    const int32_t missingVoice = Audio_PlaySound(static_cast<int32_t>(AudioState.sounds.size() - 1), 1.0f, false);
    EXPECT_FALSE(VoiceOf(missingVoice) && VoiceOf(missingVoice)->active) << "the play failed";

    // Six sources: the last two have no streaming channel.
    Audio_SetChannelCount(5);
    // Asking for 5 gives six sources, while the streaming channels stay at four. Indexes 0 to 3
    // can therefore stream, and 4 and 5 cannot.
    ASSERT_EQ(Audio_SourceCount(), 6);
    EXPECT_EQ(COggAudio::ChannelTotal(), 4);
    const std::string tone = Tone(22050, 1, 1.0);
    const int32_t toneId = AddSound(tone, "tone.ogg");
    // Calls the channel layer directly: -1 means refused and 0 accepted. Source 3 is the last with
    // a channel, and it is stopped again so that the plays below find it free.
    EXPECT_EQ(COggAudio::PlaySound(5, Audio_GetSound(toneId), false, 0.0f, 1, -1), -1);
    EXPECT_EQ(COggAudio::PlaySound(4, Audio_GetSound(toneId), false, 0.0f, 1, -1), -1);
    EXPECT_EQ(COggAudio::PlaySound(3, Audio_GetSound(toneId), false, 0.0f, 1, -1), 0);
    COggAudio::Stop(3);
    int played = 0;
    for (int i = 0; i < 6; ++i) {
        // The plays loop so that none ends by itself and frees its source before all six have been
        // tried.
        CAudioVoice* voice = VoiceOf(Audio_PlaySound(toneId, 1.0f, true));
        played += voice && voice->active ? 1 : 0;
    }
    EXPECT_EQ(played, 4) << "sources 4 and 5 refuse Ogg plays";
    Audio_StopAll(true);
    Console_SetFile(1, "");
    const std::string lines = ReadFileText(console);
    unlink(console.c_str());
    EXPECT_NE(lines.find("Ogg stream of 6 channels not supported for sound six.ogg\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("ov_open_callbacks error -"), std::string::npos) << lines;
    EXPECT_NE(lines.find("COggAudio::PlaySound- could not find audio file for sound nowhere.ogg\n"), std::string::npos);
    EXPECT_NE(lines.find("Audio setting channel count to 6\n"), std::string::npos);
}

TEST_F(OggStream, StreamsPreferTheSaveAreaAndAreFreedOnceStopped)
{
    // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
    // array and not a string literal.
    char pattern[] = "/tmp/oggstreams_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = std::string(pattern) + "/";
    const std::string game = root + "game/", save = root + "save/";
    ASSERT_EQ(mkdir(game.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(save.c_str(), 0700), 0);
    FileAreas_SetGameDirectory(game.c_str());
    FileAreas_SetWorkingDirectory(game.c_str());
    FileAreas_SetSavePrePend(save.c_str());
    // The two files of the same name differ in channels and length, so the checks below can tell
    // which was opened: mono and 1 s from the game area, stereo and 0.5 s from the save area. The
    // third file exists only in the game area.
    MakeOggFile(44100, 1, 1.0, game + "both.ogg");
    MakeOggFile(44100, 2, 0.5, save + "both.ogg");
    MakeOggFile(22050, 1, 0.75, game + "bundle.ogg");
    const std::string console = root + "console.log";
    Console_SetFile(1, console);

    ScriptValue name{};
    MakeStringValue(&name, "both.ogg");
    const double both = Call("audio_create_stream", {name}).real;
    FreeValuePayload(&name);
    // Stream ids are 300000 plus the slot number, which keeps them apart from ordinary sound ids;
    // the second stream gets slot 1 and so 300001. A file that is not found gives -1.
    EXPECT_EQ(both, 300000.0);
    MakeStringValue(&name, "bundle.ogg");
    const double bundle = Call("audio_create_stream", {name}).real;
    FreeValuePayload(&name);
    EXPECT_EQ(bundle, 300001.0);
    MakeStringValue(&name, "absent.ogg");
    EXPECT_EQ(Call("audio_create_stream", {name}).real, -1.0);
    FreeValuePayload(&name);

    EXPECT_NEAR(Audio_SoundLength(300000), 0.5, 0.001) << "the save-area copy";
    EXPECT_EQ(Audio_GetSound(300000)->channels, 2);
    EXPECT_NEAR(Audio_SoundLength(300001), 0.75, 0.001);

    // Looped, so that the half-second stream is still playing after the full second mixed below.
    // The destroy then meets a stream in use.
    const int32_t voiceId = Audio_PlaySound(300000, 1.0f, true);
    CAudioVoice* v = VoiceOf(voiceId);
    ASSERT_TRUE(v);
    ASSERT_TRUE(WaitFor([&] { return State(v) == AL_PLAYING; }));
    ALint channels = 0;
    alGetBufferi(AL_FindSource(context, Audio_Source(v->sourceIndex))->queueHead->id, AL_CHANNELS, &channels);
    EXPECT_EQ(channels, 2);
    device->Mix(44100);

    // Destroying has two stages. The id stops resolving at once, so a second destroy gets -1, but
    // the stream object stays in its slot until its voice has ended and a tick frees it.
    EXPECT_EQ(Call("audio_destroy_stream", {Real(300000)}).real, 1.0);
    EXPECT_EQ(Audio_GetSound(300000), nullptr) << "no longer resolves";
    EXPECT_EQ(Call("audio_destroy_stream", {Real(300000)}).real, -1.0);
    EXPECT_EQ(Call("audio_destroy_stream", {Real(12)}).real, -1.0);
    EXPECT_TRUE(v->stopped);
    ASSERT_TRUE(WaitFor([&] {
        Audio_Tick();
        return Audio_StreamAt(0) == nullptr;
    }));
    EXPECT_FALSE(v->active);
    MakeStringValue(&name, "bundle.ogg");
    // Slot 0 is free again while slot 1 still holds the other stream, so the lowest free slot
    // gives 300000.
    EXPECT_EQ(Call("audio_create_stream", {name}).real, 300000.0) << "the freed slot is reused";
    FreeValuePayload(&name);

    Console_SetFile(1, "");
    const std::string lines = ReadFileText(console);
    EXPECT_NE(lines.find("create stream 300000\ncreate stream 300001\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("audio_create_stream : could not file file 'absent.ogg'\n"), std::string::npos);
    EXPECT_NE(lines.find("audio_destroy_stream : Invalid stream id: 12\n"), std::string::npos);
    // These directories are global state, so they are reset for the tests that run after this one.
    FileAreas_SetGameDirectory(nullptr);
    FileAreas_SetWorkingDirectory(nullptr);
    FileAreas_SetSavePrePend(nullptr);
    std::system(("rm -rf " + root).c_str());
}

TEST(OggStreamDisk, ALoopPlaysThreeTimesWithoutAGapOrClick)
{
    const std::string raw = AudioTempPath("ogg_loop.raw");
    const std::string ogg = AudioTempPath("loop.ogg");
    const std::string decoded = AudioTempPath("loop_decoded.raw");
    // 0.3 s, starting at its peak so that the first sample is not silent.
    const std::string image = MakeOggFile(48000, 1, 0.3, ogg, {"sine", "441", "0", "25"});
    // Decodes the same Ogg file with sox to raw 32-bit floats. This is the reference for the
    // engine's output, so losses of the encoder do not count as differences.
    ProgramRun dec = RunProgram({"sox", ogg, "-t", "raw", "-e", "floating-point", "-b", "32", decoded});
    ASSERT_EQ(dec.exitCode, 0) << dec.out;
    std::string decodedBytes = ReadFileText(decoded);
    std::vector<float> reference(decodedBytes.size() / 4);
    std::memcpy(reference.data(), decodedBytes.data(), reference.size() * 4);
    unlink(decoded.c_str());
    unlink(ogg.c_str());
    // 0.3 s at 48000 Hz is 14400 frames; a much shorter reference would make the comparison below
    // meaningless.
    ASSERT_GT(reference.size(), 14000u);

    // SDL reads these variables when its audio starts, so they must be set before SDLAudio_Start.
    // The disk driver then writes the mixed stream to the raw file instead of playing it.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    ASSERT_TRUE(SDLAudio_Start());
    AudioDevice_SetPlaybackFactory(&SDLAudioDevice_Create);
    OggAudio_Install();
    GameOptions.flags |= OptionFlag_Bit(OptionFlag::AudioEngine);
    SoundSystem_Init();
    ASSERT_TRUE(Audio_IsEnabled());
    const int32_t sound = AddCompressedSound(image, "loop.ogg");
    TickFor(50);
    const int32_t voice = Audio_PlaySound(sound, 1.0f, true);
    ASSERT_GT(voice, kVoiceBase);
    // Three loops last 0.9 s; the remaining 0.4 s allows for the start of the stream and a slow
    // driver.
    TickFor(1300);
    Audio_StopSound(voice);
    TickFor(100);
    // Shut down in the reverse order of the start: the engine stops before its hooks and SDL go.
    // The raw file is read only after all this, when nothing writes to it any more.
    SoundSystem_Quit();
    OggAudio_Remove();
    SDLAudio_Stop();
    AudioDevice_SetPlaybackFactory(nullptr);
    GameOptions.flags &= ~OptionFlag_Bit(OptionFlag::AudioEngine);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");

    std::string bytes = ReadFileText(raw);
    unlink(raw.c_str());
    // A frame is two 4-byte floats, so 8 bytes each, of which the left one is kept.
    std::vector<float> out(bytes.size() / 8);
    for (size_t i = 0; i < out.size(); ++i)
        std::memcpy(&out[i], bytes.data() + 8 * i, 4); // left channel
    size_t first = 0;
    // Skips the silence written before the sound began. This finds the true first frame only
    // because the tone starts at its peak.
    while (first < out.size() && out[first] == 0.0f)
        ++first;
    const size_t n = reference.size();
    ASSERT_GT(out.size(), first + 3 * n) << "three loops were not played";
    // The centre pan scales every sample alike: measure it past the start ramp.
    double num = 0, den = 0;
    // A least-squares fit of the gain: if the output were 0.7 times the reference throughout, num
    // / den would be 0.7. Only the first loop is used, so the later ones are judged by a scale
    // they did not influence.
    for (size_t i = 4096; i < n; ++i) {
        num += out[first + i] * reference[i];
        den += reference[i] * reference[i];
    }
    const double scale = num / den;
    // Without this bound, silent output would get a scale near 0 and match the reference
    // perfectly.
    ASSERT_GT(scale, 0.3);
    double worst = 0;
    size_t worstAt = 0;
    // Runs across the seams at n and 2n. The index wraps, so with n = 14400 frame 14400 is
    // compared with reference[0]. A single missing or extra frame would shift all that follows and
    // show up as a large difference.
    for (size_t i = 4096; i < 3 * n; ++i) {
        const double d = std::fabs(out[first + i] - scale * reference[i % n]);
        if (d > worst) {
            worst = d;
            worstAt = i;
        }
    }
    // The integer decoder and sox's differ by a few steps of 16 bits; a gap or a
    // repeated piece at a seam would differ by the tone's whole amplitude.
    EXPECT_LT(worst, 0.01) << "at frame " << worstAt << " (loop length " << n << ")";
}

} // namespace
