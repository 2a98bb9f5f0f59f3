// Shared pieces of the audio suites: a device that mixes into memory on request,
// a fixture owning a current context on it, WAV files in and out, and sox runs.
#pragma once

#include "AL.h"
#include "ALInternal.h"
#include "AudioClock.h"
#include "MemoryManager.h"
#include "RefString.h"
#include "SoundSystem.h"
#include "Timing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// Ticks the sound system at 60 frames a second for the given time.
inline void TickFor(int milliseconds)
{
    const int64_t end = Timing_Time() + int64_t{milliseconds} * 1000;
    while (Timing_Time() < end) {
        SoundTick();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
}

// Mixes exactly the frames a test asks for, on the calling thread.
class MemoryDevice final : public ALCdevice_struct {
public:
    MemoryDevice(ALenum deviceFormat, int rate)
    {
        format = deviceFormat;
        frequency = rate;
        InitPanning(this);
    }

    std::vector<uint8_t> Mix(int frames)
    {
        std::vector<uint8_t> out(static_cast<size_t>(frames) * FormatChannels(format) * FormatBytes(format));
        MixSources(this, out.data(), frames);
        AdvanceSources(this, frames);
        return out;
    }

    std::vector<float> MixFloat(int frames)
    {
        std::vector<uint8_t> bytes = Mix(frames);
        std::vector<float> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), bytes.size());
        return values;
    }
};

class AudioContextTest : public testing::Test {
protected:
    void Open(ALenum format = AL_FORMAT_STEREO_FLOAT32, int rate = 48000)
    {
        Close();
        device = new MemoryDevice(format, rate);
        context = alcCreateContext(device, nullptr);
        alcMakeContextCurrent(context);
        g_LastMixTime = 0;
        g_AudioTickTime = 0;
        (void)alGetError();
    }
    void SetUp() override { Open(); }
    void TearDown() override { Close(); }
    void Close()
    {
        if (!context)
            return;
        alcMakeContextCurrent(nullptr);
        AL_FreeContextRecords(context);
        alcDestroyContext(context);
        delete device;
        Mixer_FreeBuffers();
        context = nullptr;
        device = nullptr;
    }

    ALuint Source()
    {
        ALuint id = 0;
        alGenSources(1, &id);
        return id;
    }
    // A buffer over samples the test keeps alive.
    ALuint Buffer(ALenum format, const void* data, int size, int rate)
    {
        ALuint id = 0;
        alGenBuffers(1, &id);
        alBufferData(id, format, data, size, rate);
        return id;
    }
    ALsource* Record(ALuint id) { return AL_FindSource(context, id); }

    MemoryDevice* device = nullptr;
    ALCcontext* context = nullptr;
};

struct ProgramRun {
    int exitCode = -1;
    std::string out;
};

inline std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a program from PATH with an argument vector; standard output and error together.
inline ProgramRun RunProgram(const std::vector<std::string>& args)
{
    std::string log = testing::TempDir() + "audio_run_" + std::to_string(getpid());
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ProgramRun run;
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = ReadFileText(log);
    unlink(log.c_str());
    return run;
}

inline std::string AudioTempPath(const std::string& name)
{
    return testing::TempDir() + "audio_" + std::to_string(getpid()) + "_" + name;
}

// Writes 16-bit PCM as a canonical WAV file.
inline void WriteWav16(const std::string& path, const std::vector<int16_t>& samples, int channels, int rate)
{
    auto u32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>(v >> (8 * i) & 0xFF);
    };
    auto u16 = [](std::string& s, uint16_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>(v >> 8);
    };
    uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    std::string h = "RIFF";
    u32(h, 36 + bytes);
    h += "WAVEfmt ";
    u32(h, 16);
    u16(h, 1);
    u16(h, static_cast<uint16_t>(channels));
    u32(h, static_cast<uint32_t>(rate));
    u32(h, static_cast<uint32_t>(rate * channels * 2));
    u16(h, static_cast<uint16_t>(channels * 2));
    u16(h, 16);
    h += "data";
    u32(h, bytes);
    std::ofstream out(path, std::ios::binary);
    out.write(h.data(), static_cast<std::streamsize>(h.size()));
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(bytes));
}

// The value of one "Name:   value" line of sox's stat report.
inline double SoxStat(const std::string& report, const std::string& name)
{
    size_t at = report.find(name + ":");
    if (at == std::string::npos)
        return -1e300;
    return std::stod(report.substr(report.find(':', at) + 1));
}

// An Ogg Vorbis file of a tone: sox makes the WAV, oggenc encodes it. The extra
// words go to sox's synth after the length (by default a 440 Hz sine).
inline std::string MakeOggFile(int rate, int channels, double seconds, const std::string& path,
                               const std::vector<std::string>& synth = {"sine", "440"})
{
    const std::string wav = AudioTempPath("ogg_source.wav");
    std::vector<std::string> args = {"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b", "16",
                                     wav, "synth", std::to_string(seconds)};
    args.insert(args.end(), synth.begin(), synth.end());
    args.insert(args.end(), {"vol", "0.5"});
    ProgramRun made = RunProgram(args);
    EXPECT_EQ(made.exitCode, 0) << made.out;
    ProgramRun encoded = RunProgram({"oggenc", "-Q", "-o", path, wav});
    EXPECT_EQ(encoded.exitCode, 0) << encoded.out;
    unlink(wav.c_str());
    return ReadFileText(path);
}
