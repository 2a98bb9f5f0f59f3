// Sync groups: what is refused, the built-ins' answers, and on SDL's disk driver
// the mixed stream itself (sounds of different lengths in step, saturation, the
// gain ramp) and the group's thread's end.
#include "AudioDebug.h"
#include "AudioTestSupport.h"

#include "AudioEngine.h"
#include "AudioHooks.h"
#include "AudioState.h"
#include "OggStream.h"
#include "OggSync.h"
#include "SDLAudioDevice.h"
#include "SoundGroup.h"
#include "SoundServices.h"
#include "SoundSystem.h"

#include "CodeFunction.h"
#include "Console.h"
#include "GameOptions.h"
#include "ScriptValue.h"
#include "Timing.h"

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <thread>

namespace {

std::deque<std::string> g_images; // the groups read them until the audio quits

int32_t AddOggSound(const std::string& image, const char* name)
{
    g_images.push_back(image);
    auto* sound = new CAudioSound;
    sound->name = DuplicateString(name);
    sound->compressed = true;
    sound->oggData = reinterpret_cast<const uint8_t*>(g_images.back().data());
    sound->oggLength = static_cast<uint32_t>(g_images.back().size());
    AudioState.sounds.push_back(sound);
    AudioState.names.push_back(DuplicateString(name));
    return static_cast<int32_t>(AudioState.sounds.size() - 1);
}

// An Ogg file of what sox makes from nothing in the format, with the effects.
std::string SoxOgg(const std::string& name, const std::vector<std::string>& format,
                   const std::vector<std::string>& effects)
{
    const std::string wav = AudioTempPath(name + ".wav");
    const std::string ogg = AudioTempPath(name + ".ogg");
    std::vector<std::string> args = {"sox", "-n"};
    args.insert(args.end(), format.begin(), format.end());
    args.push_back(wav);
    args.insert(args.end(), effects.begin(), effects.end());
    ProgramRun made = RunProgram(args);
    EXPECT_EQ(made.exitCode, 0) << made.out;
    ProgramRun encoded = RunProgram({"oggenc", "-Q", "-o", ogg, wav});
    EXPECT_EQ(encoded.exitCode, 0) << encoded.out;
    std::string image = ReadFileText(ogg);
    unlink(wav.c_str());
    unlink(ogg.c_str());
    return image;
}

const std::vector<std::string> kMono48k = {"-r", "48000", "-c", "1", "-b", "16"};

int CountThreads(const std::string& name)
{
    int count = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return -1;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::string comm = ReadFileText(std::string("/proc/self/task/") + entry->d_name + "/comm");
        if (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        if (comm == name)
            ++count;
    }
    closedir(dir);
    return count;
}

// A new thread names itself once it runs.
bool ThreadsBecome(int count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (CountThreads("Ogg Sync Thread") != count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return CountThreads("Ogg Sync Thread") == count;
}

class SyncGroupMemory : public AudioContextTest {
protected:
    void SetUp() override
    {
        Open(AL_FORMAT_STEREO_FLOAT32, 48000);
        OggAudio_Install();
        GameOptions.flags |= OptionFlag_Bit(OptionFlag::AudioEngine);
        g_NoAudio = false;
        Audio_Init(nullptr);
        ASSERT_TRUE(Audio_IsEnabled());
        RegisterSoundGroup();
    }
    void TearDown() override
    {
        Audio_Quit();
        OggAudio_Remove();
        Code_Function_Free();
        GameOptions.flags &= ~OptionFlag_Bit(OptionFlag::AudioEngine);
        AudioContextTest::TearDown();
    }
    ScriptValue Call(const char* name, const std::vector<double>& given)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        std::vector<ScriptValue> values;
        for (double v : given) {
            ScriptValue value{};
            SetReal(&value, v);
            values.push_back(value);
        }
        ScriptValue result{};
        SetUnset(&result);
        Code_Function_Entry(id).function(&result, nullptr, nullptr, static_cast<int32_t>(values.size()), values.data());
        return result;
    }
    double Real(const char* name, const std::vector<double>& given)
    {
        ScriptValue v = Call(name, given);
        EXPECT_EQ(v.kind, VALUE_NUMBER) << name;
        return v.real;
    }
};

TEST_F(SyncGroupMemory, RefusalsAndTheAnswersForGroupsThatDoNotExist)
{
    const int32_t group = static_cast<int32_t>(Real("audio_create_sync_group", {1}));
    EXPECT_EQ(group, 0);
    EXPECT_TRUE(ThreadsBecome(1));

    // A plain (uncompressed) sound and an id without a sound.
    auto* plain = new CAudioSound;
    plain->name = DuplicateString("plain");
    AudioState.sounds.push_back(plain);
    AudioState.names.push_back(DuplicateString("plain"));
    const int32_t plainId = static_cast<int32_t>(AudioState.sounds.size() - 1);
    EXPECT_EQ(Real("audio_play_in_sync_group", {double(group), double(plainId)}), -1);
    EXPECT_EQ(Real("audio_play_in_sync_group", {double(group), 9999}), -1);

    // Start without sounds does nothing.
    Call("audio_start_sync_group", {double(group)});
    EXPECT_EQ(Real("audio_sync_group_is_playing", {double(group)}), 0);

    const int32_t sound = AddOggSound(SoxOgg("short", kMono48k, {"synth", "0.2", "sine", "440"}), "short");
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(Real("audio_play_in_sync_group", {double(group), double(sound)}), k);
    EXPECT_EQ(Real("audio_play_in_sync_group", {double(group), double(sound)}), 32) << "the 33rd does not fit";

    // Groups that do not exist.
    EXPECT_EQ(Real("audio_sync_group_get_track_pos", {7}), -1);
    EXPECT_EQ(Real("audio_sync_group_is_playing", {-1}), 0);
    EXPECT_EQ(Real("audio_play_in_sync_group", {7, double(sound)}), 0);
    Call("audio_start_sync_group", {7});
    Call("audio_destroy_sync_group", {7});

    // A second group takes the next slot; a destroyed one's slot is reused.
    EXPECT_EQ(Real("audio_create_sync_group", {0}), 1);
    Call("audio_destroy_sync_group", {double(group)});
    EXPECT_EQ(Real("audio_create_sync_group", {0}), 0);
    EXPECT_TRUE(ThreadsBecome(2));
}

TEST_F(SyncGroupMemory, AnUnderrunRestartsTheSourceAndIsCounted)
{
    const int32_t group = Audio_CreateSyncGroup(true);
    const int32_t sound = AddOggSound(SoxOgg("dry", kMono48k, {"synth", "1", "sine", "440"}), "dry");
    ASSERT_EQ(Audio_PlayInSyncGroup(group, sound), 0);
    Audio_StartSyncGroup(group);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Audio_SyncGroupGetTrackPos(group) == 0.0 && std::chrono::steady_clock::now() < deadline) {
        device->Mix(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(Audio_SyncGroupFails(group), 0);
    // Both queued steps (8192 mono frames each) at once: the source runs dry.
    device->Mix(2 * 8192 + 100);
    while (Audio_SyncGroupFails(group) < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(Audio_SyncGroupFails(group), 1);
    // Played again, from refilled buffers.
    std::vector<float> after = device->MixFloat(2000);
    EXPECT_GT(*std::max_element(after.begin(), after.end()), 0.1f);
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(group));
}

uint32_t g_overlayFlags = 0xFFFF;

TEST_F(SyncGroupMemory, TheDebugChoiceReplacesTheWholeOverlayWord)
{
    AudioHooks.setOverlayFlags = [](uint32_t flags) { g_overlayFlags = flags; };
    const int32_t group = Audio_CreateSyncGroup(true);
    g_overlayFlags = 2 | 16;
    Call("audio_sync_group_debug", {double(group)});
    EXPECT_EQ(g_overlayFlags, 32u);
    EXPECT_EQ(Audio_SyncGroupDebugIndex(), group);
    Call("audio_sync_group_debug", {-1});
    EXPECT_EQ(g_overlayFlags, 0u) << "no panel and no frame-rate text either";
    EXPECT_EQ(Audio_SyncGroupDebugIndex(), -1);
    AudioHooks.setOverlayFlags = nullptr;
}

TEST_F(SyncGroupMemory, TheTrackPositionFollowsWhatWasMixedNotWhatWasQueued)
{
    const int32_t group = Audio_CreateSyncGroup(true);
    const int32_t sound = AddOggSound(SoxOgg("pos", kMono48k, {"synth", "1", "sine", "440"}), "pos");
    ASSERT_EQ(Audio_PlayInSyncGroup(group, sound), 0);
    Audio_StartSyncGroup(group);
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(group));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Audio_SyncGroupGetTrackPos(group) == 0.0 && std::chrono::steady_clock::now() < deadline) {
        device->Mix(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One frame mixed after the source began: far from the two queued steps.
    EXPECT_LT(Audio_SyncGroupGetTrackPos(group), 0.01);
    device->Mix(4800);
    EXPECT_NEAR(Audio_SyncGroupGetTrackPos(group), 4801 / 48000.0, 1 / 48000.0);
    Audio_StopSyncGroup(group);
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(group));
}

// Plays a scenario on SDL's disk driver; the left channel of what was written.
template <class Scenario>
std::vector<float> PlayOnDisk(const char* name, Scenario scenario)
{
    const std::string raw = AudioTempPath(std::string(name) + ".raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    EXPECT_TRUE(SDLAudio_Start());
    AudioDevice_SetPlaybackFactory(&SDLAudioDevice_Create);
    OggAudio_Install();
    GameOptions.flags |= OptionFlag_Bit(OptionFlag::AudioEngine);
    SoundSystem_Init();
    EXPECT_TRUE(Audio_IsEnabled());
    scenario();
    SoundSystem_Quit();
    OggAudio_Remove();
    SDLAudio_Stop();
    AudioDevice_SetPlaybackFactory(nullptr);
    GameOptions.flags &= ~OptionFlag_Bit(OptionFlag::AudioEngine);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    std::string bytes = ReadFileText(raw);
    unlink(raw.c_str());
    std::vector<float> left(bytes.size() / 8);
    for (size_t i = 0; i < left.size(); ++i)
        std::memcpy(&left[i], bytes.data() + 8 * i, 4);
    return left;
}

// Ticks until the group has played `seconds` of its track. SDL's disk driver writes
// at its own pace, which a busy machine slows below the clock's: waiting for the
// track position (what the mixer took) rather than for time leaves that much in the
// file on any machine. The bound is far beyond any run's.
void TickUntilPlayed(int32_t group, double seconds)
{
    const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (Audio_SyncGroupGetTrackPos(group) < seconds && std::chrono::steady_clock::now() < bound)
        TickFor(16);
}

size_t FirstSound(const std::vector<float>& out)
{
    size_t first = 0;
    while (first < out.size() && out[first] == 0.0f)
        ++first;
    return first;
}

// The stream from `from` on without the silences of refills that came late: on a
// busy machine the group's thread may wake after its source ran dry, and the device
// plays exact zeros until the source starts again. A sound's own zeros are single
// samples.
std::vector<float> WithoutGaps(const std::vector<float>& out, size_t from)
{
    std::vector<float> kept(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min(from, out.size())));
    for (size_t i = from; i < out.size();) {
        if (out[i] == 0.0f) {
            size_t end = i;
            while (end < out.size() && out[end] == 0.0f)
                ++end;
            if (end - i >= 2) {
                i = end;
                continue;
            }
        }
        kept.push_back(out[i++]);
    }
    return kept;
}

// sox's RMS of out[from, from + count).
double PieceRms(const std::vector<float>& out, size_t from, size_t count)
{
    const std::string path = AudioTempPath("piece.raw");
    {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size() * 4));
    }
    ProgramRun stat = RunProgram({"sox", "-t", "raw", "-r", "48000", "-e", "floating-point", "-b", "32", "-c", "1", path,
                                  "-n", "trim", std::to_string(from) + "s", std::to_string(count) + "s", "stat"});
    unlink(path.c_str());
    return SoxStat(stat.out, "RMS     amplitude");
}

TEST(SyncGroupDisk, AShortSoundRepeatsInStepWithALongOneAndTheThreadEndsWithTheGroup)
{
    int threadsWhilePlaying = -1, threadsAfter = -1;
    double trackPos = -1;
    std::vector<float> out = PlayOnDisk("in_step", [&] {
        // 1 s of a low tone, and 0.25 s that is a high tone for its first half only.
        const int32_t longer = AddOggSound(SoxOgg("long", kMono48k, {"synth", "1", "sine", "300", "vol", "0.25"}), "long");
        const int32_t shorter = AddOggSound(
            SoxOgg("short", kMono48k, {"synth", "0.125", "sine", "1000", "vol", "0.5", "pad", "0", "0.125"}), "short");
        const int32_t group = Audio_CreateSyncGroup(true);
        ASSERT_EQ(Audio_PlayInSyncGroup(group, longer), 0);
        ASSERT_EQ(Audio_PlayInSyncGroup(group, shorter), 1);
        Audio_StartSyncGroup(group);
        TickUntilPlayed(group, 9.5);
        trackPos = Audio_SyncGroupGetTrackPos(group);
        threadsWhilePlaying = CountThreads("Ogg Sync Thread");
        Audio_DestroySyncGroup(group);
        threadsAfter = CountThreads("Ogg Sync Thread");
    });
    EXPECT_EQ(threadsWhilePlaying, 1);
    EXPECT_EQ(threadsAfter, 0);
    EXPECT_GT(trackPos, 9.0);
    out = WithoutGaps(out, FirstSound(out) + 1);
    const size_t first = FirstSound(out);
    // The first sample of both sines is 0: the group began one frame earlier.
    const size_t start = first - 1;
    const size_t period = 12000, half = 6000, inset = 960;
    ASSERT_GT(out.size(), start + 33 * period) << "eight seconds were not played";
    for (size_t k = 0; k < 32; ++k) {
        const size_t at = start + k * period;
        const double loud = PieceRms(out, at + inset, half - 2 * inset);
        const double quiet = PieceRms(out, at + half + inset, half - 2 * inset);
        EXPECT_GT(loud, 0.3) << "piece " << k;
        EXPECT_GT(quiet, 0.12) << "piece " << k << ": the long sound goes on";
        EXPECT_LT(quiet, 0.23) << "piece " << k << ": the short one is out of step";
    }
}

TEST(SyncGroupDisk, TwoFullScaleSoundsSaturateAtPlusMinus32767)
{
    std::vector<float> out = PlayOnDisk("saturate", [&] {
        const int32_t a = AddOggSound(SoxOgg("sq1", kMono48k, {"synth", "0.5", "square", "200", "vol", "0.9"}), "sq1");
        const int32_t b = AddOggSound(SoxOgg("sq2", kMono48k, {"synth", "0.5", "square", "200", "vol", "0.9"}), "sq2");
        const int32_t group = Audio_CreateSyncGroup(true);
        Audio_PlayInSyncGroup(group, a);
        Audio_PlayInSyncGroup(group, b);
        Audio_StartSyncGroup(group);
        TickUntilPlayed(group, 1.0);
        Audio_DestroySyncGroup(group);
    });
    ASSERT_FALSE(out.empty());
    const float top = *std::max_element(out.begin(), out.end());
    const float bottom = *std::min_element(out.begin(), out.end());
    const size_t atTop = static_cast<size_t>(std::count(out.begin(), out.end(), top));
    const size_t atBottom = static_cast<size_t>(std::count(out.begin(), out.end(), bottom));
    EXPECT_FLOAT_EQ(top, 32767.0f / 32768.0f);
    EXPECT_FLOAT_EQ(bottom, -32767.0f / 32768.0f) << "-32768 is not reached";
    EXPECT_GT(atTop, 10000u);
    EXPECT_GT(atBottom, 10000u);
}

TEST(SyncGroupDisk, AGainRaisedFromZeroRampsOverExactlyOneStep)
{
    std::vector<float> out = PlayOnDisk("ramp", [&] {
        const int32_t tone =
            AddOggSound(SoxOgg("tone", kMono48k, {"synth", "0.5", "sine", "3000", "vol", "0.5"}), "tone");
        Audio_GetSound(tone)->gain = 0.0f;
        const int32_t group = Audio_CreateSyncGroup(true);
        Audio_PlayInSyncGroup(group, tone);
        Audio_StartSyncGroup(group);
        TickUntilPlayed(group, 0.4);
        Audio_SoundGain(tone, 1.0f, 0);
        // The ramp's step is mixed behind the two queued ones and then lasts one step
        // (0.53 s at most); the level is read from the last quarter second after it.
        TickUntilPlayed(group, Audio_SyncGroupGetTrackPos(group) + 1.2);
        Audio_DestroySyncGroup(group);
    });
    // The peak of each period (16 frames at 3000 Hz).
    std::vector<float> peaks;
    for (size_t at = 0; at + 16 <= out.size(); at += 16) {
        float peak = 0;
        for (size_t i = at; i < at + 16; ++i)
            peak = std::max(peak, std::fabs(out[i]));
        peaks.push_back(peak);
    }
    ASSERT_FALSE(peaks.empty());
    // The level reached: the median period peak over the last quarter second, without
    // the silence of a refill that came late (a busy machine).
    std::vector<float> tail;
    for (auto at = peaks.end() - std::min<size_t>(peaks.size(), 750); at != peaks.end(); ++at)
        if (*at > 0.0f)
            tail.push_back(*at);
    ASSERT_FALSE(tail.empty());
    std::nth_element(tail.begin(), tail.begin() + tail.size() / 2, tail.end());
    const float full = tail[tail.size() / 2];
    ASSERT_GT(full, 0.3f);
    size_t low = 0;
    while (low < peaks.size() && peaks[low] < 0.1f * full)
        ++low;
    size_t high = low;
    while (high < peaks.size() && peaks[high] < 0.9f * full)
        ++high;
    ASSERT_LT(high, peaks.size());
    std::string envelope;
    for (size_t i = low - std::min<size_t>(low, 4); i < std::min(peaks.size(), high + 8); i += 16)
        envelope += std::to_string(peaks[i] / full).substr(0, 4) + " ";
    // 10 % to 90 % of one 16384-byte step of 8192 mono frames (half a step and two
    // steps are far outside).
    const double rise = static_cast<double>(high - low) * 16;
    EXPECT_NEAR(rise, 0.8 * 8192, 200) << envelope;
    // Linear: halfway up in the middle.
    EXPECT_NEAR(peaks[low + (high - low) / 2] / full, 0.5, 0.05);
}

} // namespace

TEST_F(SyncGroupMemory, ThePanelShowsTheChosenGroupItsQueueAndItsChannels)
{
    SyncGroupPanelData panel;
    AudioDebug_SyncGroupPanel(&panel);
    EXPECT_EQ(panel.chosen, -1);
    const int32_t group = Audio_CreateSyncGroup(true);
    const int32_t sound = AddOggSound(SoxOgg("panel", kMono48k, {"synth", "1", "sine", "440"}), "panel");
    ASSERT_EQ(Audio_PlayInSyncGroup(group, sound), 0);
    // A number that names no group: only the count of groups.
    Audio_SyncGroupDebug(group + 5);
    AudioDebug_SyncGroupPanel(&panel);
    EXPECT_EQ(panel.chosen, group + 5);
    EXPECT_FALSE(panel.exists);
    EXPECT_EQ(panel.usedCount, 1);

    Audio_SyncGroupDebug(group);
    Audio_StartSyncGroup(group);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Audio_SyncGroupGetTrackPos(group) == 0.0 && std::chrono::steady_clock::now() < deadline) {
        device->Mix(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    AudioDebug_SyncGroupPanel(&panel);
    EXPECT_TRUE(panel.exists);
    EXPECT_EQ(panel.added, 1);
    EXPECT_EQ(panel.fails, 0);
    EXPECT_EQ(panel.queue.size(), 2u);
    ASSERT_EQ(panel.rows.size(), 1u);
    EXPECT_EQ(panel.rows[0].name, "panel");
    EXPECT_EQ(panel.rows[0].channels, 1);
    EXPECT_EQ(panel.rows[0].rate, 48000);
    EXPECT_EQ(panel.rows[0].total, 48000);
    EXPECT_EQ(panel.rows[0].streamTotal, 48000);
    EXPECT_LT(panel.rows[0].position, 48000);
    // Playing at full gain: green.
    EXPECT_EQ(panel.rows[0].colour, 0xFF00FF00u);
    // The group's thread pauses its source: blue once it has.
    Audio_PauseSyncGroup(group);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        AudioDebug_SyncGroupPanel(&panel);
    } while (panel.rows[0].colour == 0xFF00FF00u && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(panel.rows[0].colour, 0xFFFF0000u);
    Audio_SyncGroupDebug(-1);
}
