// A legacy sound resource: kind, file name and type, volume, the WAV image it
// plays (from the data file's wave chunk or a file it was added from) and its
// entry in the hardware sound table once loaded.
#pragma once

#include <cstdint>

class CStream;
class ImageView;

class CSound {
public:
    CSound();
    ~CSound();
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;

    // From a sound-chunk record at offset in the image; false when it leaves the image.
    bool LoadFromRecord(const ImageView& image, uint32_t offset);
    bool LoadFromFile(const char* fileName, int32_t kind, bool preload);
    int32_t GetSoundID();
    void Prepare();
    // Releases the hardware sound (its index becomes -1); Restore makes it again
    // from the sound's data.
    void Discard();
    void Restore();

    int32_t kind = -1;
    char* type = nullptr;
    char* fileName = nullptr;
    CStream* data = nullptr;
    bool preload = true;
    int32_t effects = 0;
    double volume = 1.0;
    double pan = 0.0;
    int32_t hardwareIndex = -1;
    const uint8_t* waveData = nullptr; // a 32-bit size, then the WAV image
    int32_t waveIndex = 0;

private:
    void Reset();
    void LoadIntoHardware();
};
