// Legacy sound resources.
#include "CSound.h"

#include "HWSound.h"

#include "CStream.h"
#include "ImageView.h"
#include "MemoryManager.h"
#include "RefString.h"

#include <cstring>

// Keeps one legacy sound's description and data and ties it to an index in the hardware sound
// table. Both loaders reset the object before filling it; LoadIntoHardware then obtains the index,
// at once for preloaded sounds or on the first GetSoundID for the rest. A hardwareIndex of -1
// means not loaded, and Discard and Restore switch between the two states.
CSound::CSound()
{
    Reset();
}

CSound::~CSound()
{
    Reset();
}

// The two strings and the stream are owned and freed here; waveData is only borrowed, so it is
// left alone.
void CSound::Reset()
{
    MEM_FREE(type);
    MEM_FREE(fileName);
    type = fileName = nullptr;
    delete data;
    data = nullptr;
    hardwareIndex = -1;
    kind = -1;
    volume = 1.0;
    pan = 0.0;
    effects = 0;
    preload = true;
}

// Every word and text is read before a field is filled, so a failed load leaves the object reset.
bool CSound::LoadFromRecord(const ImageView& image, uint32_t offset)
{
    Reset();
    uint32_t words[9];
    // The 64-bit sum cannot wrap: offset 0xFFFFFFF0 plus 32 gives 0x100000010, not a small offset.
    for (uint32_t i = 0; i < 9; ++i)
        if (!image.Read(uint64_t{offset} + i * 4, words[i]))
            return false;
    const char* typeText = nullptr;
    const char* fileText = nullptr;
    if (!image.Text(words[2], typeText) || !image.Text(words[3], fileText))
        return false;
    float volumeWord, panWord;
    std::memcpy(&volumeWord, &words[5], 4);
    std::memcpy(&panWord, &words[6], 4);
    kind = static_cast<int32_t>(words[1]);
    type = DuplicateString(typeText);
    fileName = DuplicateString(fileText);
    effects = static_cast<int32_t>(words[4]);
    volume = volumeWord;
    pan = panWord;
    preload = words[7] != 0;
    waveIndex = static_cast<int32_t>(words[8]);
    return true;
}

namespace {

const char* NamePart(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

} // namespace

bool CSound::LoadFromFile(const char* path, int32_t newKind, bool newPreload)
{
    Reset();
    if (!path)
        return false;
    auto* stream = new CStream();
    stream->LoadFromFile(path, 0);
    if (stream->GetSize() <= 0) {
        delete stream;
        return false;
    }
    const char* name = NamePart(path);
    // Searching the bare name keeps a dot in a folder from counting: "a.b/c" has no type.
    const char* dot = std::strrchr(name, '.');
    type = DuplicateString(dot ? dot : "");
    fileName = DuplicateString(name);
    // The sound owns the stream from here; Reset deletes it.
    data = stream;
    kind = newKind;
    preload = newPreload;
    if (preload)
        LoadIntoHardware();
    return true;
}

int32_t CSound::GetSoundID()
{
    if (hardwareIndex < 0)
        LoadIntoHardware();
    return hardwareIndex;
}

void CSound::Prepare()
{
    if (preload)
        LoadIntoHardware();
}

void CSound::Discard()
{
    HWSound_Free(hardwareIndex);
    hardwareIndex = -1;
}

void CSound::Restore()
{
    if (hardwareIndex < 0)
        LoadIntoHardware();
}

void CSound::LoadIntoHardware()
{
    const char* bufferName = fileName ? fileName : "";
    // An .mp3 sound only reserves an entry, because HWSound_Play starts music by file name.
    if (kind != 0 && type && std::strncmp(type, ".mp3", 4) == 0) {
        hardwareIndex = HWSound_Alloc(kind);
    } else if (kind >= 0 && kind <= 2) {
        if (!waveData && !data)
            return;
        hardwareIndex = waveData ? HWSound_LoadMemory(waveData, kind, bufferName)
                                 : HWSound_LoadStream(data, kind, bufferName);
    } else if (kind == 3) {
        hardwareIndex = HWSound_Alloc(1);
    }
    if (hardwareIndex >= 0)
        HWSound_SetVolume(hardwareIndex, static_cast<float>(volume), 0);
}
