// The legacy sound back end over the library: four sources per sound, volume
// fades counted in frames, music handed to the media interface.
#include "SoundHardware.h"

#include "AudioEngine.h"
#include "HWSound.h"
#include "SoundServices.h"

#include "Console.h"
#include "RefString.h"

#include <algorithm>
#include <cstring>
#include <string>

SoundServices AudioServices;
std::atomic<bool> g_NoAudio{false};
SoundHardware* g_SoundHardware = nullptr;

namespace {

// Set by Init and cleared by Quit, so a second Quit, or one without an Init, returns before it
// touches the device.
bool g_initialised = false;
// Non-empty from a play request until StopMusic or Init clears it. A track that ends by itself
// leaves the name set, so the next play request still calls StopMusic first.
std::string g_musicName;
float g_musicVolume = 1.0f;
float g_musicFadeStep = 0.0f;
int32_t g_musicFadeFrames = 0;

// alGetError also resets the error it returns, so each call reports only what went wrong since the
// previous check.
void ReportError(const char* format)
{
    ALenum error = alGetError();
    if (error != AL_NO_ERROR)
        DebugConsole->Output(format, static_cast<unsigned>(error), error);
}

} // namespace

float SoundHardware_MusicVolume()
{
    return g_musicVolume;
}

// Integer division sets the length: at 30 frames a second a frame counts as 33 ms, so 500 ms gives
// 15 frames. The result is at least 1, even for 0 ms, which lets SetVolume divide by it.
int32_t SoundHardware_FadeFrames(int32_t milliseconds)
{
    int32_t rate = AudioServices.frameRate ? AudioServices.frameRate() : 30;
    int32_t perFrame = rate > 0 ? std::max(1000 / rate, 1) : 1;
    return std::max(milliseconds / perFrame, 1);
}

void SoundHardware::Init()
{
    if (g_NoAudio)
        return;
    g_initialised = true;
    g_musicName.clear();
    OpenAudioDevice(nullptr, nullptr);
    ReportError("AL Error : %08x(%d)\n");
}

void SoundHardware::Quit()
{
    if (g_NoAudio || !g_initialised)
        return;
    // The device closes last, because AL sources and buffers can only be released while their
    // context exists.
    Audio_Quit();
    HWSound_FreeRecords();
    // The music's source belongs to the device: let it go first.
    if (AudioServices.musicCloseAll)
        AudioServices.musicCloseAll();
    CloseAudioDevice();
    g_initialised = false;
    // The next run's music starts at full volume, with no fade under way.
    g_musicVolume = 1.0f;
    g_musicFadeStep = 0.0f;
    g_musicFadeFrames = 0;
}

HWSoundRecord* SoundHardware::Load(const void* wav, size_t size, const char* bufferName)
{
    if (g_NoAudio)
        return nullptr;
    (void)alGetError();
    // The error flag is drained just before this, so the check after the load does not blame it
    // for an earlier failure.
    ALuint buffer = LoadWAVFromMemory(wav, size);
    if (buffer == 0) {
        DebugConsole->Output("error on loading sfx\n");
        return nullptr;
    }
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        DebugConsole->Output("AL error on load %08x(%d)\n", static_cast<unsigned>(error), error);
        return nullptr;
    }
    auto* record = new HWSoundRecord;
    record->buffer = buffer;
    // Four sources share the one buffer, so up to four plays of the same sound can overlap without
    // copying its samples.
    alGenSources(4, record->sources);
    ReportError("AL Error : %08x(%d)\n");
    for (ALuint source : record->sources) {
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        ReportError("AL Error : %08x(%d)\n");
    }
    alBufferSetName(buffer, bufferName ? bufferName : "");
    return record;
}

void SoundHardware::Play(HWSoundRecord* record, bool loop)
{
    if (g_NoAudio || !record || record == kMusicRecord)
        return;
    ALuint source = record->sources[record->nextSource];
    // Sources are taken in the order 0, 1, 2, 3, 0. A fifth play in a row takes source 0 again and
    // restarts it if it is still sounding.
    record->nextSource = (record->nextSource + 1) % 4;
    // The gain is set on every play because Tick updates only sources that are playing; an idle
    // source may still hold an old level.
    alSourcef(source, AL_GAIN, record->volume * m_masterVolume);
    alSourcei(source, AL_LOOPING, loop ? 1 : 0);
    alSourcePlay(source);
}

void SoundHardware::Stop(HWSoundRecord* record)
{
    if (g_NoAudio || !record || record == kMusicRecord)
        return;
    for (ALuint source : record->sources)
        alSourceStop(source);
}

void SoundHardware::Unload(HWSoundRecord* record)
{
    // kMusicRecord is the address 1 and not a real object, so it must be turned away before any
    // field is read or the record is deleted.
    if (!record || record == kMusicRecord)
        return;
    if (!g_NoAudio) {
        for (ALuint source : record->sources)
            alSourceStop(source);
        // Sources go before the buffer: AL refuses to delete a buffer that is still attached to a
        // source.
        alDeleteSources(4, record->sources);
        alDeleteBuffers(1, &record->buffer);
    }
    delete record;
}

bool SoundHardware::Playing(const HWSoundRecord* record)
{
    if (g_NoAudio || !record || record == kMusicRecord)
        return false;
    for (ALuint source : record->sources) {
        ALint state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING)
            return true;
    }
    return false;
}

// Only records the fade; the level moves in later Ticks. At 30 frames a second, going from 1.0 to
// 0.25 over 100 ms takes 3 frames with a step of -0.25. A new call replaces a fade under way and
// starts from the level reached so far.
void SoundHardware::SetVolume(HWSoundRecord* record, float volume, int32_t milliseconds)
{
    if (g_NoAudio || !record)
        return;
    int32_t frames = SoundHardware_FadeFrames(milliseconds);
    // The music has no record of its own, so its fade lives in the file's globals.
    if (record == kMusicRecord) {
        g_musicFadeFrames = frames;
        g_musicFadeStep = (volume - g_musicVolume) / static_cast<float>(frames);
        return;
    }
    record->fadeFrames = frames;
    record->fadeStep = (volume - record->volume) / static_cast<float>(frames);
}

void SoundHardware::PlayMP3(const char* fileName, bool loop)
{
    if (g_NoAudio || !fileName)
        return;
    // Must come before the new name is stored, since StopMusic clears g_musicName.
    if (!g_musicName.empty())
        StopMusic();
    g_musicName = fileName;
    if (AudioServices.musicPlay)
        AudioServices.musicPlay(g_musicName.c_str(), loop);
}

void SoundHardware::PlayMIDI(const char* fileName, bool loop)
{
    if (g_NoAudio || !fileName)
        return;
    if (!g_musicName.empty())
        StopMusic();
    g_musicName = fileName;
    // Music is played from the MP3 twin: theme.mid plays theme.mp3.
    if (g_musicName.size() >= 3)
        g_musicName.replace(g_musicName.size() - 3, 3, "mp3");
    if (AudioServices.musicPlay)
        AudioServices.musicPlay(g_musicName.c_str(), loop);
}

bool SoundHardware::PlayingMP3()
{
    return !g_NoAudio && AudioServices.musicIsPlaying && AudioServices.musicIsPlaying();
}

void SoundHardware::StopMusic()
{
    if (g_NoAudio)
        return;
    g_musicName.clear();
    if (AudioServices.musicStop)
        AudioServices.musicStop();
}

// Advances every fade by one frame, so it must run once per frame for fades to last as long as
// SoundHardware_FadeFrames worked out.
void SoundHardware::Tick()
{
    if (g_NoAudio)
        return;
    ALenum error = alGetError();
    if (error != AL_NO_ERROR)
        DebugConsole->Output("OpenAL error: %d (%s)\n", error, "SoundHardware::Tick");
    HWSound_ForEachRecord([this](HWSoundRecord* record) {
        if (record->fadeFrames <= 0)
            return;
        // The clamp keeps the level between 0 and 1 even when the requested volume lies outside
        // that range.
        record->volume = std::clamp(record->volume + record->fadeStep, 0.0f, 1.0f);
        --record->fadeFrames;
        for (ALuint source : record->sources) {
            ALint state = 0;
            alGetSourcei(source, AL_SOURCE_STATE, &state);
            if (state == AL_PLAYING) {
                alSourcef(source, AL_GAIN, m_masterVolume * record->volume);
                ReportError("AL Error : %08x(%d)\n");
            }
        }
    });
    if (g_musicFadeFrames > 0) {
        // The level advances even when no musicSetVolume service is set, so
        // SoundHardware_MusicVolume still follows the fade.
        g_musicVolume += g_musicFadeStep;
        --g_musicFadeFrames;
        if (AudioServices.musicSetVolume)
            AudioServices.musicSetVolume(g_musicVolume);
    }
}
