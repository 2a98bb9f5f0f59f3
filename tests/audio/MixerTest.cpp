// The mixer: attenuation, panning, resampling, starts, ends, loops, ramps and output conversion.
#include "AudioTestSupport.h"

#include <cmath>

namespace {

// Adds playing and state helpers to the shared context fixture. The tests drive the mixer by hand:
// each MixFloat call is one pass and returns interleaved samples, so with two channels frame i is
// at 2 * i and 2 * i + 1.
class Mixer : public AudioContextTest {
protected:
    // A playing source over a mono 16-bit buffer (samples kept by the test).
    ALuint Play(const std::vector<int16_t>& samples, int rate, bool unpanned = false)
    {
        // The buffer size is given in bytes, two for each sample. Unpanned sources reach both
        // sides at full level, which lets tests compare output with the samples directly; a panned
        // mono source at the listener is scaled by about 0.707.
        ALuint s = Source();
        ALuint b = Buffer(AL_FORMAT_MONO16, samples.data(), static_cast<int>(samples.size() * 2), rate);
        alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
        alSourcei(s, AL_SOURCE_UNPANNED, unpanned ? 1 : 0);
        alSourcePlay(s);
        return s;
    }
    ALint State(ALuint s)
    {
        ALint v = 0;
        alGetSourcei(s, AL_SOURCE_STATE, &v);
        return v;
    }
};

// Gives every frame its own value, so an output sample tells which source frame was read. The
// largest value, (frames - 1) * scale, must fit in 16 bits; 100 frames at 50 reach 4950.
std::vector<int16_t> Ramp(int frames, int scale)
{
    std::vector<int16_t> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        v[static_cast<size_t>(i)] = static_cast<int16_t>(i * scale);
    return v;
}

// The factor is 1 / 32768, so 16384 becomes 0.5.
float Decoded(int16_t v)
{
    return static_cast<float>(v) * 3.0517578e-5f;
}

TEST(DistanceModels, TheListedPoints)
{
    // The columns are distance, reference distance, maximum distance and rolloff. Clamped inverse
    // at 1000 uses the maximum of 100 and gives 1 / 100 = 0.01, whereas unclamped inverse at 0.5
    // rises to 2. Linear at 8 gives 1 - 2 * 7 / 9, about -0.56, so the result is not held at 0.
    // Clamped exponent at 16 uses 8: (8 / 2) to the power -2 is 0.0625. A zero reference, equal
    // linear limits or an unknown model give 1.
    struct Case {
        ALenum model;
        float d, r, m, f, expected;
    } cases[] = {
        {AL_INVERSE_DISTANCE_CLAMPED, 0.5f, 1, 100, 1, 1.0f},
        {AL_INVERSE_DISTANCE_CLAMPED, 4, 1, 100, 1, 0.25f},
        {AL_INVERSE_DISTANCE_CLAMPED, 1000, 1, 100, 1, 0.01f},
        {AL_INVERSE_DISTANCE_CLAMPED, 4, 10, 5, 1, 1.0f}, // r > M: no attenuation
        {AL_INVERSE_DISTANCE, 4, 1, 100, 1, 0.25f},
        {AL_INVERSE_DISTANCE, 0.5f, 1, 100, 1, 2.0f},
        {AL_INVERSE_DISTANCE, 4, 0, 100, 1, 1.0f},
        {AL_LINEAR_DISTANCE, 8, 1, 10, 2, 1.0f - 2.0f * 7.0f / 9.0f},
        {AL_LINEAR_DISTANCE, 50, 1, 10, 1, 0.0f},
        {AL_LINEAR_DISTANCE, 50, 10, 10, 1, 1.0f},
        {AL_LINEAR_DISTANCE_CLAMPED, 0.5f, 1, 10, 1, 1.0f},
        {AL_LINEAR_DISTANCE_CLAMPED, 5.5f, 1, 10, 1, 0.5f},
        {AL_LINEAR_DISTANCE_CLAMPED, 20, 1, 10, 1, 0.0f},
        {AL_EXPONENT_DISTANCE, 4, 1, 10, 1, 0.25f},
        {AL_EXPONENT_DISTANCE, 0, 1, 10, 1, 1.0f},
        {AL_EXPONENT_DISTANCE_CLAMPED, 16, 2, 8, 2, 0.0625f},
        {AL_EXPONENT_DISTANCE_CLAMPED, 1, 2, 8, 2, 1.0f},
        {AL_NONE, 1000, 1, 10, 1, 1.0f},
        {0x1234, 1000, 1, 10, 1, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(DistanceAttenuation(c.model, c.d, c.r, c.m, c.f), c.expected, 1e-6f)
            << std::hex << c.model << std::dec << " d=" << c.d;
}

TEST(Panning, StereoTableEntriesAndLayouts)
{
    MemoryDevice stereo(AL_FORMAT_STEREO16, 48000);
    // Equal power on two speakers means cos(45 degrees), about 0.707, on each. The table runs
    // clockwise from straight ahead, 128 entries to a quarter turn: 128 is right, 256 behind and
    // 384 left.
    const float half = std::cos(3.1415927f / 4);
    struct Case {
        int entry;
        float left, right;
    } cases[] = {{0, half, half}, {128, 0, 1}, {256, half, half}, {384, 1, 0}};
    for (const Case& c : cases) {
        EXPECT_NEAR(stereo.panning[c.entry][FrontLeft], c.left, 1e-6f) << c.entry;
        EXPECT_NEAR(stereo.panning[c.entry][FrontRight], c.right, 1e-6f) << c.entry;
    }
    EXPECT_EQ(stereo.outChannels, 2);
    EXPECT_EQ(stereo.speakerMap[0], FrontLeft);
    EXPECT_EQ(stereo.speakerMap[1], FrontRight);

    MemoryDevice surround(AL_FORMAT_51CHN16, 48000);
    EXPECT_EQ(surround.outChannels, 6);
    // This is the interleaving order of the output channels, which the speaker map must follow.
    const int order[] = {FrontLeft, FrontRight, FrontCenter, LFE, BackLeft, BackRight};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(surround.speakerMap[i], order[i]);
    EXPECT_NEAR(surround.panning[0][FrontCenter], 1.0f, 1e-6f); // straight ahead is the centre speaker
    MemoryDevice seven(AL_FORMAT_61CHN32, 48000);
    EXPECT_EQ(seven.outChannels, 7);
    EXPECT_NEAR(seven.panning[256][BackCenter], 1.0f, 1e-6f);
    MemoryDevice mono(AL_FORMAT_MONO16, 48000);
    EXPECT_EQ(mono.outChannels, 1);
    // With one speaker the direction has no effect; entry 300 stands for an arbitrary angle.
    EXPECT_EQ(mono.panning[300][FrontCenter], 1.0f);

    // Every entry of a two-speaker pair keeps constant power.
    for (int k = 0; k < kPanningEntries; ++k) {
        // Power is the sum of the squares, so a source moving round the listener keeps its
        // loudness although the two gains change.
        float l = stereo.panning[k][FrontLeft], r = stereo.panning[k][FrontRight];
        EXPECT_NEAR(l * l + r * r, 1.0f, 1e-5f) << k;
    }
    // Positions in the second half map to negative angles: 128 is a quarter turn to the right, but
    // 256 already reads as minus pi.
    EXPECT_NEAR(LutPosToAngle(0), 0.0f, 1e-7f);
    EXPECT_NEAR(LutPosToAngle(128), 1.5707964f, 1e-6f);
    EXPECT_NEAR(LutPosToAngle(256), -3.1415927f, 1e-6f);
    EXPECT_NEAR(LutPosToAngle(64), 3.1415927f / 4, 1e-6f);
}

TEST(Panning, LayoutTextOverridesAnglesAndSorts)
{
    float angles[2] = {-1.5707964f, 1.5707964f};
    int channels[2] = {FrontLeft, FrontRight};
    testing::internal::CaptureStdout();
    // Spaces around names and values are accepted, as is the long name front-right. An unknown
    // speaker and an angle of -200 are each reported and skipped, and an entry without "=" is
    // passed over silently. The accepted angles are stored in radians and sorted with their
    // channels, so -60 degrees puts the right speaker first.
    ApplyLayoutConfig("layout", " fl = 120 , bogus=3, fr=-200, front-right=-60, skipped", angles, channels, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Unknown speaker for layout: \"bogus\"\nInvalid angle for speaker \"fr\": -200\n");
    EXPECT_EQ(channels[0], FrontRight);
    EXPECT_EQ(channels[1], FrontLeft);
    EXPECT_NEAR(angles[0], -60 * 3.1415927f / 180, 1e-6f);
    EXPECT_NEAR(angles[1], 120 * 3.1415927f / 180, 1e-6f);
}

TEST(Panning, StereoUpmixTable)
{
    // The columns are output channel count, source channel, output channel and gain. Mono output
    // takes half of each side. With four channels the back pair copies the front; with six, the
    // centre and low-frequency channels take half of each side. The rows for three, five and seven
    // channels expect 0.
    struct Case {
        int oc, c, o;
        float gain;
    } cases[] = {
        {1, 0, 0, 0.5f}, {1, 1, 0, 0.5f}, {2, 0, 0, 1}, {2, 0, 1, 0}, {2, 1, 1, 1}, {4, 0, 2, 1}, {4, 1, 3, 1},
        {4, 1, 2, 0}, {6, 0, 4, 1}, {6, 1, 5, 1}, {6, 0, 3, 0.5f}, {6, 1, 2, 0.5f}, {8, 0, 6, 1}, {8, 1, 7, 1},
        {8, 0, 7, 0}, {3, 0, 0, 0}, {5, 0, 0, 0}, {7, 1, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StereoUpmixGain(c.oc, c.c, c.o), c.gain) << c.oc << " " << c.c << " " << c.o;
}

TEST_F(Mixer, MonoSourceAtTheListenerIsEqualOnBothSides)
{
    // 16384 decodes to 0.5, and a constant signal makes every output frame comparable with the
    // same number.
    std::vector<int16_t> half(256, 16384);
    Play(half, 48000);
    std::vector<float> out = device->MixFloat(128);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], 0.5f / std::sqrt(2.0f), 1e-6f) << i;
}

TEST_F(Mixer, PositionsDistanceAndGainShapeTheTwoSides)
{
    std::vector<int16_t> half(256, 16384);
    struct Case {
        float x, z, gain, left, right;
    } cases[] = {
        {0, -10, 1, 0.1f * 0.70710677f, 0.1f * 0.70710677f}, // ahead: entry 0
        {10, 0, 1, 0, 0.1f},                                 // right: entry 128
        {-10, 0, 1, 0.1f, 0},                                // left: entry 384
        {0, -1, 0.5f, 0.5f * 0.70710677f, 0.5f * 0.70710677f},
    };
    for (const Case& c : cases) {
        // Each row begins with a fresh device, so neither the source nor the gain of the previous
        // row reaches this output.
        Open();
        ALuint s = Play(half, 48000);
        alSource3f(s, AL_POSITION, c.x, 0, c.z);
        alSourcef(s, AL_GAIN, c.gain);
        // Eight stereo frames are 16 values, so indices 14 and 15 are the two sides of the last
        // frame. At distance 10 the attenuation is 1 / 10; at distance 1 it is 1, leaving just the
        // gain of 0.5.
        std::vector<float> out = device->MixFloat(8);
        EXPECT_NEAR(out[14], 0.5f * c.left, 1e-6f) << c.x << "," << c.z;
        EXPECT_NEAR(out[15], 0.5f * c.right, 1e-6f) << c.x << "," << c.z;
    }
}

TEST_F(Mixer, PitchTwoOnAHalfRateBufferStepsOneFramePerFrame)
{
    Open(AL_FORMAT_STEREO_FLOAT32, 44100);
    std::vector<int16_t> ramp = Ramp(64, 100);
    ALuint s = Play(ramp, 22050, true);
    // The step is pitch times buffer rate over device rate: 2 * 22050 / 44100 = 1, so no
    // interpolation takes place and the ramp must come out unchanged.
    alSourcef(s, AL_PITCH, 2.0f);
    std::vector<float> out = device->MixFloat(40);
    for (int i = 0; i < 40; ++i)
        ASSERT_FLOAT_EQ(out[static_cast<size_t>(i) * 2], Decoded(ramp[static_cast<size_t>(i)])) << i;
    EXPECT_EQ(Record(s)->samplePos, 40);
    EXPECT_EQ(Record(s)->fraction, 0);

    // Half speed: every other output frame lies halfway between two source frames.
    Open(AL_FORMAT_STEREO_FLOAT32, 48000);
    s = Play(ramp, 48000, true);
    // Output frame 3 reads position 1.5, the mean of source frames 1 and 2, and frame 4 lands
    // exactly on 2. Twenty output frames consume ten source frames.
    alSourcef(s, AL_PITCH, 0.5f);
    out = device->MixFloat(20);
    EXPECT_FLOAT_EQ(out[2 * 3], (Decoded(ramp[1]) + Decoded(ramp[2])) / 2);
    EXPECT_FLOAT_EQ(out[2 * 4], Decoded(ramp[2]));
    EXPECT_EQ(Record(s)->samplePos, 10);
}

TEST_F(Mixer, DelayedStartBeginsInsideThePass)
{
    std::vector<int16_t> half(4800, 16384);
    g_LastMixTime = 1000000;
    // The times are in microseconds: 5000 * 48000 / 1000000 = 240 frames of silence before the
    // first sample.
    g_AudioTickTime = 1005000; // 5 ms after the last mix: 240 frames at 48 kHz
    ALuint s = Play(half, 48000, true);
    std::vector<float> out = device->MixFloat(1024);
    EXPECT_EQ(out[239 * 2], 0.0f);
    EXPECT_FLOAT_EQ(out[240 * 2], 0.5f);
    EXPECT_FLOAT_EQ(out[1023 * 2 + 1], 0.5f);
    // The silent lead-in does not consume the buffer, so the position is 784 and not 1024.
    EXPECT_EQ(Record(s)->samplePos, 1024 - 240);

    // A request older than the last mix starts at once.
    Open();
    g_LastMixTime = 2000000;
    // The request lies 10 ms before the last mix. The source starts at frame 0 of the pass and
    // does not skip ahead to make up for the lateness, so its position after 64 frames is 64.
    g_AudioTickTime = 1990000;
    s = Play(half, 48000, true);
    out = device->MixFloat(64);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_EQ(Record(s)->samplePos, 64);
}

TEST_F(Mixer, NonLoopingEndInsideAPassStopsTheSource)
{
    std::vector<int16_t> ramp = Ramp(100, 50);
    ALuint s = Play(ramp, 48000, true);
    std::vector<float> out = device->MixFloat(160);
    EXPECT_FLOAT_EQ(out[98 * 2], Decoded(ramp[98]));
    // The step that runs off the end is not counted: the last frame is not heard.
    for (int i = 99; i < 160; ++i)
        ASSERT_EQ(out[static_cast<size_t>(i) * 2], 0.0f) << i;
    // Running off the end stops the source and rewinds it, so the position reads 0 and not 100.
    EXPECT_EQ(State(s), AL_STOPPED);
    EXPECT_EQ(Record(s)->samplePos, 0);
}

TEST_F(Mixer, LoopingBufferWrapsInsideAPass)
{
    std::vector<int16_t> ramp = Ramp(100, 50);
    ALuint s = Play(ramp, 48000, true);
    alSourcei(s, AL_LOOPING, 1);
    // 250 frames over a 100-frame buffer wrap twice inside one pass and end at position 50; the
    // modulo below also proves that no frame is lost or repeated at the joins.
    std::vector<float> out = device->MixFloat(250);
    for (int i = 0; i < 250; ++i)
        ASSERT_FLOAT_EQ(out[static_cast<size_t>(i) * 2], Decoded(ramp[static_cast<size_t>(i % 100)])) << i;
    EXPECT_EQ(State(s), AL_PLAYING);
    EXPECT_EQ(Record(s)->samplePos, 50);
}

TEST_F(Mixer, QueuedBuffersPlayBackToBack)
{
    std::vector<int16_t> a = Ramp(30, 10), b = Ramp(30, -10);
    ALuint s = Source();
    // 60 bytes are 30 mono 16-bit frames, so the second buffer must begin at output frame 30.
    ALuint ids[2] = {Buffer(AL_FORMAT_MONO16, a.data(), 60, 48000), Buffer(AL_FORMAT_MONO16, b.data(), 60, 48000)};
    alSourceQueueBuffers(s, 2, ids);
    alSourcei(s, AL_SOURCE_UNPANNED, 1);
    alSourcePlay(s);
    std::vector<float> out = device->MixFloat(70);
    // The first buffer's last frame is heard because another buffer follows it. The queue's own
    // last frame, output 59, is silent, as with a single buffer.
    EXPECT_FLOAT_EQ(out[29 * 2], Decoded(a[29]));
    EXPECT_FLOAT_EQ(out[30 * 2], Decoded(b[0]));
    EXPECT_FLOAT_EQ(out[58 * 2], Decoded(b[28]));
    EXPECT_EQ(out[59 * 2], 0.0f);
    EXPECT_EQ(State(s), AL_STOPPED);
    ALint processed = 0;
    alGetSourcei(s, AL_BUFFERS_PROCESSED, &processed);
    EXPECT_EQ(processed, 2);
    // Once the queue has been played out, the record no longer points at a buffer, and both
    // buffers count as processed.
    EXPECT_EQ(Record(s)->current, nullptr);
}

TEST_F(Mixer, GainChangesRampOverOnePass)
{
    std::vector<int16_t> half(4096, 16384);
    ALuint s = Play(half, 48000, true);
    // The first pass settles the gain at 1, so the next one has a known level to ramp from.
    device->MixFloat(100);
    alSourcef(s, AL_GAIN, 0.0f);
    // The gain falls linearly across the pass: frame i has 0.5 * (1 - i / 100), which is 0.25 at
    // frame 50 and 0.005 at frame 99. The target of 0 is reached by the following pass.
    std::vector<float> out = device->MixFloat(100);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_NEAR(out[50 * 2], 0.25f, 1e-5f);
    EXPECT_NEAR(out[99 * 2], 0.005f, 1e-5f);
    out = device->MixFloat(100);
    EXPECT_EQ(out[0], 0.0f) << "a gain at or below 0.001 is skipped";
}

TEST_F(Mixer, OutputConversion)
{
    Open(AL_FORMAT_STEREO16, 48000);
    // Values scale by 32768 and saturate: 1.0 would be 32768 and becomes 32767, as does 2.0. The
    // seventh value is padding, since the final frame of a source that does not loop is not heard.
    const float values[] = {1.0f, -1.0f, 0.5f, 2.0f, -0.25f, 0.99999f, 0.0f};
    const int16_t expected[] = {32767, -32768, 16384, 32767, -8192, 32767};
    ALuint s = Source();
    ALuint b = Buffer(AL_FORMAT_MONO_FLOAT32, values, sizeof values, 48000);
    alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
    alSourcei(s, AL_SOURCE_UNPANNED, 1);
    alSourcePlay(s);
    std::vector<uint8_t> bytes = device->Mix(6);
    for (int i = 0; i < 6; ++i) {
        int16_t left, right;
        // Each stereo frame takes four bytes, left then right. memcpy reads the samples without
        // assuming that the byte buffer is aligned.
        std::memcpy(&left, &bytes[static_cast<size_t>(i) * 4], 2);
        std::memcpy(&right, &bytes[static_cast<size_t>(i) * 4 + 2], 2);
        EXPECT_EQ(left, expected[i]) << values[i];
        EXPECT_EQ(right, expected[i]) << values[i];
    }
}

TEST_F(Mixer, StereoSourceOnAMonoDeviceAndMasks)
{
    Open(AL_FORMAT_MONO_FLOAT32, 48000);
    const float frames[] = {0.2f, 0.6f, 0.2f, 0.6f, 0.2f, 0.6f, 0.2f, 0.6f};
    ALuint s = Source();
    ALuint b = Buffer(AL_FORMAT_STEREO_FLOAT32, frames, sizeof frames, 48000);
    alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
    alSourcePlay(s);
    std::vector<float> out = device->MixFloat(3);
    // Each side contributes half: 0.5 * 0.2 + 0.5 * 0.6 = 0.4.
    EXPECT_FLOAT_EQ(out[0], 0.4f);
    EXPECT_FLOAT_EQ(out[2], 0.4f);

    // The first source is stopped so that silence in the next pass can be put down to the second
    // source's mask.
    alSourceStop(s);
    alSourceSetMask(s, 2);
    ALuint t = Source();
    alSourcei(t, AL_BUFFER, static_cast<ALint>(b));
    alSourcePlay(t);
    alSourceSetMask(t, 2); // the device's mask is 1: not mixed, but still advanced
    out = device->MixFloat(3);
    EXPECT_EQ(out[0], 0.0f);
    // A masked source keeps its place in time, so it would resume in step and not where it was
    // muted.
    EXPECT_EQ(Record(t)->samplePos, 3);
}

TEST_F(Mixer, FormatsWithoutAMixingFunctionAreSkippedAndAdvanced)
{
    const double samples[8] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
    ALuint s = Source();
    // The double format is accepted as buffer data, although the mixer cannot mix its 8-byte
    // samples. Its message goes out once for this pass, not once for each frame.
    ALuint b = Buffer(AL_FORMAT_MONO_DOUBLE_EXT, samples, sizeof samples, 48000);
    alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
    alSourcePlay(s);
    testing::internal::CaptureStdout();
    std::vector<float> out = device->MixFloat(4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "no mixing function for 1 source channels 8 source bytes\n");
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(State(s), AL_PLAYING);
    EXPECT_EQ(Record(s)->samplePos, 4);
}

TEST_F(Mixer, EightBitSamplesAndDopplerPitch)
{
    // Eight-bit samples are unsigned with silence at 128, so the value is (v - 128) / 128: 192
    // gives 0.5 and 64 gives -0.5. The highest, 255, stays just below 1. The fifth sample keeps
    // the fourth from being the unheard last frame.
    const uint8_t samples[5] = {128, 192, 64, 255, 128};
    ALuint s = Source();
    ALuint b = Buffer(AL_FORMAT_MONO8, samples, 5, 48000);
    alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
    alSourcei(s, AL_SOURCE_UNPANNED, 1);
    alSourcePlay(s);
    std::vector<float> out = device->MixFloat(4);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[2], 0.5f);
    EXPECT_EQ(out[4], -0.5f);
    EXPECT_EQ(out[6], 127 * 0.0078125f);

    // A source coming straight at the listener at a tenth of the speed of sound.
    Open();
    std::vector<int16_t> half(256, 16384);
    s = Play(half, 48000);
    alSource3f(s, AL_POSITION, 0, 0, -10);
    alSource3f(s, AL_VELOCITY, 0, 0, 34.33f);
    // The pitch is worked out during a pass, so one frame has to be mixed before it can be read.
    // Moving towards the listener gives 343.3 / (343.3 - 34.33), about 1.11.
    device->MixFloat(1);
    EXPECT_NEAR(Record(s)->passPitch, 343.3f / (343.3f - 34.33f), 1e-5f);
}

} // namespace
