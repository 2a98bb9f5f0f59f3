// The sound system's life: start-up, the per-frame tick, shutdown, the status event.
#include "SoundSystem.h"

#include "AudioEngine.h"
#include "HWSound.h"
#include "SoundServices.h"
#include "SoundTable.h"

#include "GameDataLog.h"
#include "GameImage.h"

bool SoundSystem_Init()
{
    delete g_SoundHardware;
    g_SoundHardware = new SoundHardware();
    g_SoundHardware->Init();
    HWSound_Clear();
    Audio_Init(g_SoundHardware);
    return false;
}

bool SoundSystem_Quit()
{
    if (g_SoundHardware) {
        g_SoundHardware->Quit();
        delete g_SoundHardware;
        g_SoundHardware = nullptr;
    }
    // With -noaudio (or no start) the hardware never reached the engine's quit:
    // the sounds the load read are freed here.
    Audio_Quit();
    HWSound_Clear();
    return true;
}

void SoundTick()
{
    if (g_NoAudio || !g_SoundHardware)
        return;
    if (AudioServices.profileBegin)
        AudioServices.profileBegin("SoundTick");
    g_SoundHardware->Tick();
    Audio_Tick();
    if (AudioServices.profileEnd)
        AudioServices.profileEnd();
}

void Audio_PostSystemStatus()
{
    static const char* const keys[] = {"event_type", "status"};
    static const char* const values[] = {"audio_system_status", "available"};
    if (AudioServices.postSystemEvent)
        AudioServices.postSystemEvent(keys, values, 2);
}

bool SoundSystem_PrepareSounds()
{
    SoundSystem_Init();
    Sound_Prepare();
    return true;
}

ChunkStatus AudioChunk_LoadSounds(const ChunkBody& body)
{
    return Audio_EngineOn() ? Audio_Load(body) : Sound_Init(body);
}

ChunkStatus AudioChunk_LoadWaves(const ChunkBody& body)
{
    const GameImage& image = body.Image();
    return Audio_EngineOn() ? Audio_WAVs(body, image.Base(), image.Size(), 0) : Wave_Init(body);
}
