// Buffer sounds, play queues and recording: tones written by Python into byte
// buffers, played through SDL's disk driver and measured by sox; recording from
// the disk driver's input file; the ring buffer; the capture device's idle cost.
#include "AudioTestSupport.h"

#include "AudioEngine.h"
#include "AudioHooks.h"
#include "AudioState.h"
#include "BufferSounds.h"
#include "OggStream.h"
#include "RingBuffer.h"
#include "SDLAudioDevice.h"
#include "SDLCaptureDevice.h"
#include "SoundGroup.h"
#include "SoundServices.h"
#include "SoundSystem.h"

#include "BufferTable.h"
#include "CodeFunction.h"
#include "Console.h"
#include "DsEventMaps.h"
#include "GameOptions.h"
#include "RunnerHooks.h"
#include "ScriptValue.h"
#include "Timing.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace {

// Signed 16-bit mono tones written by Python's struct: "frequency:seconds" parts.
std::string PythonTone(int rate, const std::vector<std::string>& parts)
{
    // The script fills a temporary file, which is read back as raw bytes and then deleted. At
    // 16000 Hz, half a second gives 8000 samples, or 16000 bytes.
    const std::string path = AudioTempPath("tone.pcm");
    std::vector<std::string> args = {"python3", std::string(AUDIO_SCRIPTS_DIR) + "/pcm_tone.py", path,
                                     std::to_string(rate)};
    args.insert(args.end(), parts.begin(), parts.end());
    ProgramRun run = RunProgram(args);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    std::string bytes = ReadFileText(path);
    unlink(path.c_str());
    return bytes;
}

// The buffer is created at exactly the size of the bytes and filled from its start, so its used
// size equals the tone's size. Tests can then state offsets and lengths in bytes of the tone
// itself.
int32_t ByteBuffer(const std::string& bytes)
{
    const int32_t index = Buffer_Create(static_cast<int32_t>(bytes.size()), 1, 1);
    Buffer_GetByIndex(index)->WriteBytes(bytes.data(), 1, static_cast<int32_t>(bytes.size()));
    return index;
}

// One event as the engine posted it. The keys and numbers are copied out of the callback's arrays,
// so a test can look at them after the call has returned.
struct Posted {
    int subtype;
    std::vector<std::pair<std::string, double>> values;
    double Get(const char* key) const
    {
        for (const auto& [k, v] : values)
            if (k == key)
                return v;
        // A missing key gives -99, a value no test here expects, so a key that was never posted
        // fails its comparison instead of passing as 0.
        return -99;
    }
};
// Filled by the two callbacks below and shared by both fixtures. Each SetUp clears it, so events
// from an earlier test don't count.
std::vector<Posted> g_posted;
std::vector<std::string> g_recorded; // the bytes of each recording event's buffer

// Stands in for the runner's event hook and keeps only the numeric values. The third argument is
// left unnamed because no test looks at it.
void RecordEvent(int subtype, const char* const* keys, const char* const*, const double* numbers, int count)
{
    Posted p{subtype, {}};
    for (int i = 0; i < count; ++i)
        p.values.push_back({keys[i], numbers[i]});
    g_posted.push_back(p);
}

// Adds one entry to each list, so when only recording events arrive, g_recorded[i] holds the bytes
// of g_posted[i]. The bytes must be copied before the buffer is destroyed at the end. The handler
// does the destroying, so a test must not look the buffer up by its id later.
void RecordBufferEvent(int subtype, const char* const* keys, const double* numbers, int count, int32_t buffer)
{
    RecordEvent(subtype, keys, nullptr, numbers, count);
    Buffer_Standard* b = Buffer_GetByIndex(buffer);
    g_recorded.emplace_back(reinterpret_cast<const char*>(b->data), static_cast<size_t>(b->usedSize));
    Buffer_Destroy(buffer);
}

// Runs the engine on a device that plays only when a test asks it to mix. Time therefore advances
// by the number of frames mixed, not by the clock, and the tests can say exactly which buffers
// have finished.
class BufferSounds : public AudioContextTest {
protected:
    void SetUp() override
    {
        Open(AL_FORMAT_STEREO_FLOAT32, 48000);
        OggAudio_Install();
        BufferSounds_Install();
        // The flag selects the new audio engine and has to be set before Audio_Init, as does
        // g_NoAudio. The assertion below stops the test if the engine didn't come up.
        GameOptions.flags |= OptionFlag_Bit(OptionFlag::AudioEngine);
        g_NoAudio = false;
        Audio_Init(nullptr);
        ASSERT_TRUE(Audio_IsEnabled());
        g_posted.clear();
        g_recorded.clear();
        AudioServices.postAsyncEvent = RecordEvent;
        AudioServices.postAsyncBufferEvent = RecordBufferEvent;
        console = AudioTempPath("buffer_console.log");
        Console_SetFile(1, console);
    }
    void TearDown() override
    {
        // The engine quits first, while its hooks and the byte buffers its sounds refer to still
        // exist. Only then are the hooks removed and the buffers deleted. The option flag and the
        // service callbacks are global, so they are put back for the tests that follow.
        Audio_Quit();
        BufferSounds_Remove();
        OggAudio_Remove();
        Buffer_DeleteAll();
        Code_Function_Free();
        AudioServices.postAsyncEvent = nullptr;
        AudioServices.postAsyncBufferEvent = nullptr;
        GameOptions.flags &= ~OptionFlag_Bit(OptionFlag::AudioEngine);
        Console_SetFile(1, "");
        unlink(console.c_str());
        AudioContextTest::TearDown();
    }
    std::string Lines()
    {
        // The console is pointed away from the log while the file is read, then back to it so that
        // later lines are logged again.
        Console_SetFile(1, "");
        std::string text = ReadFileText(console);
        Console_SetFile(1, console);
        return text;
    }
    // Goes from the sound id to the sound's OpenAL buffer name and from there to the library's own
    // record, which shows the size and samples the library really holds.
    ALbuffer* LibraryBuffer(int32_t soundId) { return AL_FindBuffer(context, Audio_GetSound(soundId)->buffer); }
    std::string console;
};

TEST_F(BufferSounds, LengthsOffsetsRatesAndTheirRefusals)
{
    const std::string tone = PythonTone(16000, {"1000:0.5", "2000:0.5"});
    // One second at 16000 samples of two bytes each is 32000 bytes. The lengths below are worked
    // out from this size.
    ASSERT_EQ(tone.size(), 32000u);
    const int32_t buffer = ByteBuffer(tone);

    // The arguments are buffer, format, rate, byte offset, byte length and channels. Format 4 is
    // signed 16-bit and format 1 is unsigned 8-bit. A length of 0 means everything from the offset
    // on.
    const int32_t mono = Audio_CreateBufferSound(buffer, 4, 16000, 0, 0, 0);
    EXPECT_EQ(mono, 100000);
    EXPECT_FLOAT_EQ(Audio_SoundLength(mono), 1.0f);
    const int32_t stereo = Audio_CreateBufferSound(buffer, 4, 16000, 0, 0, 1);
    EXPECT_FLOAT_EQ(Audio_SoundLength(stereo), 0.5f) << "32000 bytes of stereo 16-bit at 16 kHz";
    const int32_t u8 = Audio_CreateBufferSound(buffer, 1, 16000, 0, 0, 2);
    // The same 32000 bytes read as one-byte samples on one channel last 32000 / 16000 = 2 seconds.
    EXPECT_FLOAT_EQ(Audio_SoundLength(u8), 2.0f);
    // Each sound made from the buffer adds one to its use count, and three exist at this point.
    EXPECT_EQ(Buffer_GetByIndex(buffer)->inUseCount, 3);

    // The second half (the 2 kHz part) from offset and length; then from an offset to the end.
    const int32_t part = Audio_CreateBufferSound(buffer, 4, 16000, 16000, 8000, 0);
    // 8000 bytes are 4000 samples, which last 0.25 s at 16 kHz.
    EXPECT_FLOAT_EQ(Audio_SoundLength(part), 0.25f);
    ALbuffer* b = LibraryBuffer(part);
    ASSERT_EQ(b->size, 8000);
    EXPECT_EQ(std::memcmp(b->data, tone.data() + 16000, 8000), 0);
    EXPECT_NE(b->data, Buffer_GetByIndex(buffer)->data + 16000) << "the library keeps its own copy";
    const int32_t rest = Audio_CreateBufferSound(buffer, 4, 16000, 100, 0, 0);
    // The length of 0 takes the rest after the offset: 32000 - 100 = 31900 bytes.
    EXPECT_EQ(LibraryBuffer(rest)->size, 31900);

    // Rates are clamped to 1000 .. 48000.
    const int32_t slow = Audio_CreateBufferSound(buffer, 4, 500, 0, 0, 0);
    ALint frequency = 0;
    alGetBufferi(Audio_GetSound(slow)->buffer, AL_FREQUENCY, &frequency);
    EXPECT_EQ(frequency, 1000);
    // The clamped rate also sets the length: 16000 samples at 1000 Hz last 16 seconds.
    EXPECT_FLOAT_EQ(Audio_SoundLength(slow), 16.0f);
    const int32_t fast = Audio_CreateBufferSound(buffer, 4, 96000, 0, 0, 0);
    alGetBufferi(Audio_GetSound(fast)->buffer, AL_FREQUENCY, &frequency);
    EXPECT_EQ(frequency, 48000);

    // Format and channel errors are the non-fatal error report (standard error when headless).
    RunnerHeadless = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Audio_CreateBufferSound(buffer, 2, 16000, 0, 0, 0), -1);
    EXPECT_EQ(Audio_CreateBufferSound(buffer, 4, 16000, 0, 0, 3), -1);
    EXPECT_EQ(Audio_CreatePlayQueue(4, 16000, -1), -1);
    EXPECT_EQ(Audio_CreatePlayQueue(5, 16000, 0), -1);
    // The whole captured text is compared, so the four refusals must report in call order, with
    // nothing else written to standard error between them.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)\n"
              "audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d\n"
              "audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d\n"
              "audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)\n");
    RunnerHeadless = false;

    // The buffer has room for 16 bytes but nothing has been written to it. It counts as empty
    // because its used size matters, not its capacity.
    const int32_t empty = Buffer_Create(16, 1, 1);
    EXPECT_EQ(Audio_CreateBufferSound(77, 4, 16000, 0, 0, 0), -1);
    EXPECT_EQ(Audio_CreateBufferSound(empty, 4, 16000, 0, 0, 0), -1);
    // The range would end at 30000 + 4000 = 34000, past the 32000 bytes in use. It is refused, not
    // shortened.
    EXPECT_EQ(Audio_CreateBufferSound(buffer, 4, 16000, 30000, 4000, 0), -1);
    EXPECT_EQ(Audio_CreateBufferSound(buffer, 4, 16000, 0, 3, 0), -1) << "half a sample";

    // Freeing stops a playing voice at once and gives the byte buffer back.
    const int32_t voice = Audio_PlaySound(mono, 1.0f, true);
    ASSERT_GT(voice, kVoiceBase);
    EXPECT_TRUE(Audio_IsPlaying(voice));
    // Its gain fades with the tick like any sound's.
    Audio_SoundGain(mono, 0.0f, 1);
    // The sleep outlasts the short fade, so a single tick is enough to reach the final gain.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    Audio_Tick();
    EXPECT_EQ(Audio_SoundGetGain(mono), 0.0f);
    EXPECT_EQ(Audio_FreeBufferSound(mono), 1);
    EXPECT_FALSE(Audio_IsPlaying(voice));
    // Freeing the same id twice is harmless: the second call returns 0 and the id no longer
    // resolves to a sound.
    EXPECT_EQ(Audio_FreeBufferSound(mono), 0);
    EXPECT_EQ(Audio_GetSound(mono), nullptr);
    EXPECT_EQ(Audio_CreateBufferSound(buffer, 4, 16000, 0, 0, 0), 100000) << "the slot is reused";
    // Seven sounds were created up to the refusals (mono, stereo, u8, part, rest, slow and fast),
    // one was freed and one made again: 7 - 1 + 1 = 7. The refused calls left no count behind.
    EXPECT_EQ(Buffer_GetByIndex(buffer)->inUseCount, 7);

    // Bad buffer ids, empty buffers and bad ranges are reported on the console log, not through
    // the error report captured above.
    const std::string lines = Lines();
    EXPECT_NE(lines.find("audio_create_buffer_sound: Invalid buffer id: 77\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("audio_create_buffer_sound: not queueing data, buffer " + std::to_string(empty) + " is empty\n"),
              std::string::npos);
    EXPECT_NE(lines.find("audio_create_buffer_sound: not enough data in buffer to create sound with offset 30000 length 4000"),
              std::string::npos);
    EXPECT_NE(lines.find("audio_create_buffer_sound: can't create buffer from this data - please check the parameters"),
              std::string::npos);
}

// Creating a sound copies the samples, so the script may overwrite its buffer afterwards. The test
// clears the bytes in the middle of playback and checks that the tone goes on.
TEST_F(BufferSounds, TheByteBufferCanChangeWhileItsSoundPlays)
{
    const std::string tone = PythonTone(16000, {"1000:0.5"});
    const int32_t buffer = ByteBuffer(tone);
    const int32_t sound = Audio_CreateBufferSound(buffer, 4, 16000, 0, 0, 0);
    const int32_t voice = Audio_PlaySound(sound, 1.0f, true);
    ASSERT_GT(voice, kVoiceBase);
    // Each mix takes 4800 frames, 0.1 s at 48 kHz, so both mixes together stay well inside the 0.5
    // s tone.
    std::vector<float> before = device->MixFloat(4800);
    Buffer_Standard* bytes = Buffer_GetByIndex(buffer);
    std::memset(bytes->data, 0, static_cast<size_t>(bytes->size));
    bytes->Resize(64); // refused while in use, or moved: either way the sound is untouched
    std::vector<float> after = device->MixFloat(4800);
    // The sum of squares would be close to zero if the mixer read the cleared bytes.
    double energy = 0;
    for (float v : after)
        energy += v * v;
    EXPECT_GT(energy, 100.0) << "the sound still plays its own samples";
}

TEST_F(BufferSounds, PlayQueuesReportEachFinishedBufferAndTheRestAtShutdown)
{
    // Each piece lasts 0.1 s, which is 4800 frames of output at 48 kHz. One mix of 4800 frames
    // therefore plays about one queued buffer.
    const std::string piece = PythonTone(16000, {"500:0.1"});
    std::vector<int32_t> buffers;
    for (int i = 0; i < 5; ++i)
        buffers.push_back(ByteBuffer(piece));
    const int32_t queue = Audio_CreatePlayQueue(4, 16000, 0);
    EXPECT_EQ(queue, 200000);
    int32_t voice = -1;
    // Queueing returns the voice that serves the queue. An offset and length of 0 take the whole
    // buffer, as they do for buffer sounds.
    for (int32_t b : buffers)
        voice = Audio_QueueSound(queue, b, 0, 0);
    ASSERT_GT(voice, kVoiceBase);
    // A queued buffer stays in use until its finished event has been posted.
    for (int32_t b : buffers)
        EXPECT_EQ(Buffer_GetByIndex(b)->inUseCount, 1);
    CAudioVoice* queueVoice = Audio_FindSoundVoice(queue);
    ASSERT_NE(queueVoice, nullptr);
    EXPECT_GT(Audio_PlaySound(queue, 1.0f, false), voice) << "a play takes the next voice id";
    EXPECT_EQ(Audio_FindSoundVoice(queue), queueVoice) << "on the queue's own voice";
    // Twelve rounds mix 1.2 s for 0.5 s of queued sound, which leaves ample room for all five
    // buffers to finish. Each mix is followed by a tick so the engine can notice and report what
    // has ended.
    for (int i = 0; i < 12; ++i) {
        device->Mix(4800);
        Audio_Tick();
    }
    ASSERT_EQ(g_posted.size(), 5u);
    // Events arrive in the order of queueing, one for each buffer. A shutdown value of 0 says the
    // buffer was played to its end while the queue lived on.
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(g_posted[i].subtype, 74);
        EXPECT_EQ(g_posted[i].Get("queue_id"), queue);
        EXPECT_EQ(g_posted[i].Get("buffer_id"), buffers[i]) << i;
        EXPECT_EQ(g_posted[i].Get("queue_shutdown"), 0.0);
    }
    for (int32_t b : buffers)
        EXPECT_EQ(Buffer_GetByIndex(b)->inUseCount, 0);

    // Two of four still queued when the queue is freed.
    g_posted.clear();
    const int32_t second = Audio_CreatePlayQueue(4, 16000, 0);
    // The first queue still exists, so the second gets the next id.
    EXPECT_EQ(second, 200001);
    for (int i = 0; i < 4; ++i)
        Audio_QueueSound(second, buffers[i], 0, 0);
    Audio_PlaySound(second, 1.0f, false);
    // 9840 frames are 205 ms: two pieces of 100 ms have ended and the third has just begun. The
    // extra 240 frames carry playback clearly past the second boundary.
    device->Mix(4800 * 2 + 240);
    Audio_Tick();
    ASSERT_EQ(g_posted.size(), 2u);
    // Freeing the queue posts the events for the two unfinished buffers before it returns, with no
    // tick needed. Their shutdown value of 1 lets a script tell them from buffers that were played
    // out.
    EXPECT_EQ(Audio_FreePlayQueue(second), 1);
    ASSERT_EQ(g_posted.size(), 4u);
    EXPECT_EQ(g_posted[2].Get("buffer_id"), buffers[2]);
    EXPECT_EQ(g_posted[3].Get("buffer_id"), buffers[3]);
    EXPECT_EQ(g_posted[2].Get("queue_shutdown"), 1.0);
    EXPECT_EQ(g_posted[3].Get("queue_shutdown"), 1.0);
    EXPECT_EQ(g_posted[3].Get("queue_id"), second);
    EXPECT_EQ(Audio_FreePlayQueue(second), 0);
    for (int32_t b : buffers)
        EXPECT_EQ(Buffer_GetByIndex(b)->inUseCount, 0);

    EXPECT_EQ(Audio_QueueSound(200009, buffers[0], 0, 0), -1);
    EXPECT_NE(Lines().find("audio_queue_buffer_sound : Invalid queue id: 200009\n"), std::string::npos);
}

// One byte of the ring stays free, the usual way to tell a full ring from an empty one when the
// two positions are equal. A full write of 64000 bytes is therefore cut to 63999.
TEST(RingBufferTest, HoldsOneByteLessThanItsSizeAndWraps)
{
    RingBuffer ring(64000);
    std::vector<uint8_t> in(64000);
    // Neighbouring bytes always differ in this pattern, so data shifted by one place would fail
    // the comparisons.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(ring.write(in.data(), 64000), 63999);
    EXPECT_EQ(ring.available(), 63999);
    std::vector<uint8_t> out(70000);
    EXPECT_EQ(ring.read(out.data(), 70000), 63999) << "only what is there";
    EXPECT_EQ(std::memcmp(out.data(), in.data(), 63999), 0);
    EXPECT_EQ(ring.available(), 0);
    EXPECT_EQ(ring.read(out.data(), 10), 0);
    // Across the end.
    EXPECT_EQ(ring.write(in.data(), 100), 100);
    // After 63999 bytes in and out, both positions stand one byte before the end. The 100-byte
    // block is thus split, one byte at the end and 99 at the start, and must come back in one
    // piece.
    EXPECT_EQ(ring.read(out.data(), 100), 100);
    EXPECT_EQ(std::memcmp(out.data(), in.data(), 100), 0);
    EXPECT_EQ(ring.write(in.data(), 5), 5);
    EXPECT_EQ(ring.available(), 5);
    EXPECT_EQ(ring.read(out.data(), 3), 3);
    EXPECT_EQ(std::memcmp(out.data(), in.data(), 3), 0);
    // Two of the five bytes are left, so a request for three returns 2 and doesn't wait for more.
    EXPECT_EQ(ring.read(out.data(), 3), 2);
    EXPECT_EQ(std::memcmp(out.data(), in.data() + 3, 2), 0);
}

// SDL's disk driver: capture reads SDL_DISKAUDIOFILEIN, playback writes SDL_DISKAUDIOFILE.
class DiskDriver : public testing::Test {
protected:
    void SetUp() override
    {
        raw = AudioTempPath("buffer_out.raw");
        // SDL chooses its driver from the environment when audio starts, so these variables have
        // to be set before SDLAudio_Start.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
        ASSERT_TRUE(SDLAudio_Start());
        // The sound system gets its devices from these factories, so they are in place before
        // SoundSystem_Init.
        AudioDevice_SetPlaybackFactory(&SDLAudioDevice_Create);
        AudioDevice_SetCaptureFactory(&SDLCapture_Open, &SDLCapture_DeviceList);
        OggAudio_Install();
        BufferSounds_Install();
        GameOptions.flags |= OptionFlag_Bit(OptionFlag::AudioEngine);
        g_posted.clear();
        g_recorded.clear();
        AudioServices.postAsyncEvent = RecordEvent;
        AudioServices.postAsyncBufferEvent = RecordBufferEvent;
        SoundSystem_Init();
        ASSERT_TRUE(Audio_IsEnabled());
    }
    void TearDown() override
    {
        // A test may already have quit the sound system to finish its output file, so this can be
        // the second call. SDL is stopped only after the devices that use it are gone.
        SoundSystem_Quit();
        BufferSounds_Remove();
        OggAudio_Remove();
        Buffer_DeleteAll();
        SDLAudio_Stop();
        AudioDevice_SetPlaybackFactory(nullptr);
        AudioDevice_SetCaptureFactory(nullptr, nullptr);
        AudioServices.postAsyncEvent = nullptr;
        AudioServices.postAsyncBufferEvent = nullptr;
        GameOptions.flags &= ~OptionFlag_Bit(OptionFlag::AudioEngine);
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        // Only the capture tests set this variable, but clearing it here covers them even when an
        // assertion ends one early.
        unsetenv("SDL_DISKAUDIOFILEIN");
        unlink(raw.c_str());
    }
    std::string raw;
};

TEST_F(DiskDriver, AToneFromPythonPlaysAsABufferSoundForItsLength)
{
    const int32_t buffer = ByteBuffer(PythonTone(16000, {"1000:1.0"}));
    const int32_t sound = Audio_CreateBufferSound(buffer, 4, 16000, 0, 0, 0);
    ASSERT_EQ(sound, 100000);
    // This puts a short silence in front of the tone. The 1300 ms after the play leave room for
    // the whole second and for some silence behind it.
    TickFor(50);
    ASSERT_GT(Audio_PlaySound(sound, 1.0f, false), kVoiceBase);
    TickFor(1300);
    // The device must be closed before the file is read, or its last blocks might not be there
    // yet.
    SoundSystem_Quit();

    const std::string bytes = ReadFileText(raw);
    // A frame is two 32-bit floats, so 8 bytes. The loop copies the first float of each frame, the
    // left channel.
    std::vector<float> left(bytes.size() / 8);
    for (size_t i = 0; i < left.size(); ++i)
        std::memcpy(&left[i], bytes.data() + 8 * i, 4);
    // If no sample passes the threshold, first stays at the size of the list, and the assertion
    // after the loop catches it.
    size_t first = left.size(), last = 0;
    for (size_t i = 0; i < left.size(); ++i)
        if (std::fabs(left[i]) > 1e-4f) {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_LT(first, left.size()) << "nothing was played";
    // One second is 48000 frames, and the tolerance allows 480 either way.
    EXPECT_NEAR(static_cast<double>(last - first + 1) / 48000.0, 1.0, 0.01);
    // Sox measures 0.9 s from the first audible frame, so the silence before and after the tone
    // doesn't distort the frequency.
    ProgramRun stat = RunProgram({"sox", "-t", "raw", "-r", "48000", "-e", "floating-point", "-b", "32", "-c", "2", raw,
                                  "-n", "trim", std::to_string(first) + "s", "0.9", "remix", "1", "stat"});
    EXPECT_NEAR(SoxStat(stat.out, "Rough   frequency"), 1000.0, 10.0) << stat.out;
}

TEST_F(DiskDriver, RecordingDeliversTheInputFileInByteBuffers)
{
    const std::string input = AudioTempPath("mic.raw");
    {
        // Three seconds of input outlast the 1.2 s recording, so the file doesn't run out while
        // the test listens.
        const std::string tone = PythonTone(16000, {"440:3.0"});
        std::ofstream(input, std::ios::binary) << tone;
    }
    setenv("SDL_DISKAUDIOFILEIN", input.c_str(), 1);
    const std::string console = AudioTempPath("record_console.log");
    Console_SetFile(1, console);

    const int32_t count = Audio_EnumRecorders();
    ASSERT_GE(count, 1);
    const int32_t map = Audio_GetRecorderInfo(0);
    ASSERT_GE(map, 0);
    // The first valid index is 0 and the last is count - 1. The index equal to count and the one
    // after it are tried separately because they produce different console messages, which are
    // checked at the end.
    EXPECT_EQ(Audio_GetRecorderInfo(count), -1);
    EXPECT_EQ(Audio_GetRecorderInfo(count + 1), -1);
    EXPECT_EQ(Audio_GetRecorderInfo(-1), -1);
    EXPECT_EQ(Audio_StartRecording(count), -1);
    EXPECT_EQ(Audio_StartRecording(count + 1), -1);

    const int32_t recorder = Audio_StartRecording(0);
    ASSERT_EQ(recorder, 0);
    EXPECT_EQ(Audio_StartRecording(0), -1) << "already recording";
    TickFor(1200);
    EXPECT_EQ(Audio_StopRecording(recorder), 0);
    // Once stopped, the recorder is free, so a second stop is refused with -1 and a console line.
    EXPECT_EQ(Audio_StopRecording(recorder), -1);
    ASSERT_FALSE(g_posted.empty());
    std::string joined;
    for (size_t i = 0; i < g_posted.size(); ++i) {
        EXPECT_EQ(g_posted[i].subtype, 73);
        EXPECT_EQ(g_posted[i].Get("channel_index"), 0.0);
        // At 16 kHz with two bytes a sample, 100 ms is 3200 bytes.
        EXPECT_GT(g_posted[i].Get("data_len"), 3200.0) << "only once more than 100 ms wait";
        EXPECT_EQ(g_posted[i].Get("data_len"), static_cast<double>(g_recorded[i].size()));
        joined += g_recorded[i];
    }
    // 16000 bytes are 8000 samples, or 0.5 s. A full 1.2 s would be 38400 bytes, so a slow machine
    // has plenty of room.
    EXPECT_GT(joined.size(), 16000u) << "at least half a second arrived";
    const std::string wav = AudioTempPath("recorded.wav");
    std::vector<int16_t> samples(joined.size() / 2);
    std::memcpy(samples.data(), joined.data(), samples.size() * 2);
    // The joined bytes have no header, so they are wrapped as a mono 16 kHz WAV that sox can read.
    // Gaps between the buffers would shift the measured frequency.
    WriteWav16(wav, samples, 1, 16000);
    ProgramRun stat = RunProgram({"sox", wav, "-n", "stat"});
    EXPECT_NEAR(SoxStat(stat.out, "Rough   frequency"), 440.0, 6.0) << stat.out;
    unlink(wav.c_str());
    unlink(input.c_str());

    Console_SetFile(1, "");
    const std::string lines = ReadFileText(console);
    unlink(console.c_str());
    const std::string n = std::to_string(count);
    EXPECT_NE(lines.find("audio_get_recorder_info: device " + n + " no longer attached\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("audio_get_recorder_info: device " + std::to_string(count + 1) + " not available\n"),
              std::string::npos);
    EXPECT_NE(lines.find("audio_start_recording: device " + n + " not available\n"), std::string::npos);
    EXPECT_NE(lines.find("audio_start_recording: device " + std::to_string(count + 1) + " out of range\n"),
              std::string::npos);
    EXPECT_NE(lines.find("audio_start_recording: device 0 already recording\n"), std::string::npos);
    EXPECT_NE(lines.find("audio_stop_recording : recorder 0 is not currently recording\n"), std::string::npos);
}

TEST_F(DiskDriver, AnIdleCaptureDeviceCostsAlmostNothing)
{
    const std::string input = AudioTempPath("silence.raw");
    std::ofstream(input, std::ios::binary) << std::string(32000, '\0');
    setenv("SDL_DISKAUDIOFILEIN", input.c_str(), 1);
    EXPECT_EQ(SDLCapture_Open("no such microphone"), nullptr);
    // OpenAL device lists hold names that each end in a zero byte, so using the list itself as a
    // name opens the first device.
    const char* list = SDLCapture_DeviceList();
    ASSERT_NE(list[0], '\0');
    ALCdevice_struct* device = SDLCapture_Open(list);
    ASSERT_NE(device, nullptr);
    // Returns the CPU time of the whole process, threads included, in seconds. The program name in
    // /proc/self/stat may contain spaces, so counting starts after its closing bracket, at field
    // 3. Fields 14 and 15 are user and system time in clock ticks.
    auto cpu = [] {
        std::ifstream stat("/proc/self/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long long ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i == 14 || i == 15)
                ticks += std::stoll(field);
        return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    };
    const double start = cpu();
    const auto wallStart = std::chrono::steady_clock::now();
    // CPU time is counted in coarse ticks, so a long wait is needed for a meaningful share. Over
    // 10 s the limit of 0.05 allows about half a second of CPU.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double used = cpu() - start;
    EXPECT_LT(used / seconds, 0.05) << used << " s of CPU in " << seconds << " s";
    EXPECT_GT(device->AvailableSamples(), 0) << "silence still flows while not recording";
    alcCaptureCloseDevice(device);
    unlink(input.c_str());
}

} // namespace
