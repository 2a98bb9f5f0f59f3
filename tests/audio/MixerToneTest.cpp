// A sox-made tone resampled by the mixer, measured by sox; and the mixer against a
// second thread that plays, stops and deletes sources and buffers.
#include "AudioTestSupport.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace {

// Adds nothing to AudioContextTest; it only gives these tests their own suite name. The pitch test
// opens a context itself for each pitch, while the thread test mixes on the device the base
// fixture provides.
class MixerTone : public AudioContextTest {};

struct ChannelStats {
    double frequency;
    double rms;
};

// The remix effect keeps one channel, counted from 1, so 1 is left and 2 is right. A failed run is
// recorded but the report is still parsed.
ChannelStats Measure(const std::string& wav, int channel)
{
    ProgramRun run = RunProgram({"sox", wav, "-n", "remix", std::to_string(channel), "stat"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    // The labels keep the column padding of sox's stat report, because SoxStat looks them up by
    // that text.
    return {SoxStat(run.out, "Rough   frequency"), SoxStat(run.out, "RMS     amplitude")};
}

TEST_F(MixerTone, PitchChangesTheToneSoxHears)
{
    const std::string tone = AudioTempPath("tone1k.wav");
    ProgramRun made = RunProgram({"sox", "-n", "-b", "16", "-c", "1", "-r", "44100", tone, "synth", "2", "sine", "1000",
                                  "vol", "0.5"});
    ASSERT_EQ(made.exitCode, 0) << made.out;
    const std::string image = ReadFileText(tone);
    unlink(tone.c_str());

    for (float pitch : {2.0f, 0.5f}) {
        // Opening again for each pitch starts the second run on a fresh context. The device rate
        // equals the tone's, so pitch is the only cause of resampling.
        Open(AL_FORMAT_STEREO16, 44100);
        ALuint b = LoadWAVFromMemory(image.data(), image.size());
        ASSERT_NE(b, 0u);
        ALuint s = Source();
        alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
        alSourcef(s, AL_PITCH, pitch);
        alSourcePlay(s);
        std::vector<int16_t> mixed;
        for (int period = 0; period < 20; ++period) { // 20 x 1024 frames: inside the tone at either pitch
            std::vector<uint8_t> bytes = device->Mix(1024);
            size_t at = mixed.size();
            // One period of 1024 stereo frames is 4096 bytes, so the vector grows by 2048 samples.
            mixed.resize(at + bytes.size() / 2);
            std::memcpy(&mixed[at], bytes.data(), bytes.size());
        }
        const std::string out = AudioTempPath("mixed.wav");
        WriteWav16(out, mixed, 2, 44100);
        ChannelStats left = Measure(out, 1), right = Measure(out, 2);
        unlink(out.c_str());
        // Pitch 2 should give 2000 Hz and pitch 0.5 should give 500 Hz. The level must not change
        // with pitch: a sine of peak 0.5 has an RMS of about 0.354, and the pan brings each side
        // to 0.25.
        const double expected = 1000.0 * pitch;
        EXPECT_NEAR(left.frequency, expected, expected * 0.02) << pitch;
        EXPECT_NEAR(right.frequency, expected, expected * 0.02) << pitch;
        // At the listener's position each side gets the tone / sqrt 2.
        EXPECT_NEAR(left.rms, 0.5 / std::sqrt(2.0) / std::sqrt(2.0), 0.005) << pitch;
        EXPECT_NEAR(left.rms, right.rms, 1e-4) << pitch;
    }
}

TEST_F(MixerTone, AnotherThreadPlaysStopsAndDeletesWhileMixing)
{
    std::vector<int16_t> samples(512);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>((i * 37) % 2000);
    std::atomic<bool> done{false};
    std::thread mixer([&] {
        while (!done.load())
            device->Mix(256);
    });
    for (int round = 0; round < 300; ++round) {
        ALuint sources[4];
        ALuint buffers[4];
        alGenSources(4, sources);
        alGenBuffers(4, buffers);
        for (int i = 0; i < 4; ++i) {
            // Uploads 64 to 256 bytes, that is 32 to 128 mono frames, well inside the 1024 bytes
            // of samples. Such short sounds may end by themselves while the main thread still
            // works on them.
            alBufferData(buffers[i], AL_FORMAT_MONO16, samples.data(), 64 * (i + 1), 48000);
            // The first two sources hold their buffer directly and loop in odd rounds; the other
            // two use a queue, so both ways of attaching meet the mixer thread.
            if (i < 2) {
                alSourcei(sources[i], AL_BUFFER, static_cast<ALint>(buffers[i]));
                alSourcei(sources[i], AL_LOOPING, round & 1);
            } else {
                alSourceQueueBuffers(sources[i], 1, &buffers[i]);
            }
            alSource3f(sources[i], AL_POSITION, static_cast<float>(i), 0, -1);
            alSourcePlay(sources[i]);
        }
        ALint state = 0;
        // The state is read only to race with the mixer. Its value is not checked, since a short
        // sound may already have ended.
        alGetSourcei(sources[round % 4], AL_SOURCE_STATE, &state);
        for (int i = 0; i < 4; ++i) {
            // Stopping comes first because it marks queued buffers as processed, and only
            // processed buffers can be unqueued. The buffers must then be detached before
            // alDeleteBuffers, which refuses a buffer still in use; the error check below would
            // report that.
            alSourceStop(sources[i]);
            if (i < 2) {
                alSourcei(sources[i], AL_BUFFER, 0);
            } else {
                ALuint out = 0;
                alSourceUnqueueBuffers(sources[i], 1, &out);
            }
        }
        alDeleteBuffers(4, buffers);
        ASSERT_EQ(alGetError(), AL_NO_ERROR) << round;
        alDeleteSources(4, sources);
    }
    done = true;
    mixer.join();
}

} // namespace
