// The audio engine's start, per-frame tick and stop.
#include "AudioEngine.h"

#include "AudioClock.h"
#include "SoundServices.h"

#include "GameOptions.h"
#include "Timing.h"

namespace {

SoundHardware* g_hardware = nullptr;

} // namespace

bool Audio_EngineOn()
{
    return GameOptions_Flag(OptionFlag::AudioEngine);
}

void Audio_Init(SoundHardware* hardware)
{
    g_hardware = hardware;
}

void Audio_Prepare()
{
}

void Audio_Tick()
{
    if (g_NoAudio)
        return;
    int64_t now = Timing_Time();
    int64_t zero = 0;
    g_LastMixTime.compare_exchange_strong(zero, now);
    g_AudioTickTime.store(now);
}

void Audio_Quit()
{
    g_hardware = nullptr;
}
