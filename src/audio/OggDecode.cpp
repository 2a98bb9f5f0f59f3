// Ogg Vorbis in memory through the integer decoder's callbacks.
#include "OggDecode.h"
#include "OggInternal.h"

#include "CAudioSound.h"

#include "Console.h"
#include "FileAreas.h"
#include "FileSupport.h"
#include "MemoryManager.h"
#include "RefString.h"

#include <tremor/ivorbisfile.h>

#include <cstdio>
#include <cstring>

namespace {

// Decodes Ogg Vorbis from a sound's bytes in memory or from a file on disk. Four callbacks let the
// decoder read, seek and tell over an OggMemoryStream, whose position is the one thing they
// change. DecompressOgg opens the memory form, checks channels and size, decodes the whole stream
// into one block and gives that to a new OpenAL buffer. Audio_ReadOggInfo opens either form,
// resolving a streamed sound's path first, and reads only the stream's figures. Both end a
// successful open with ov_clear.
size_t ReadMemory(void* out, size_t size, size_t count, void* source)
{
    auto* s = static_cast<OggMemoryStream*>(source);
    if (size == 0)
        return 0;
    int64_t left = s->size - s->position;
    // Only whole items are copied: with 10 bytes left and a size of 4, 10 / 4 gives 2 items, so 8
    // bytes move and the next such call returns 0.
    int64_t items = left > 0 ? static_cast<int64_t>(left / static_cast<int64_t>(size)) : 0;
    if (items > static_cast<int64_t>(count))
        items = static_cast<int64_t>(count);
    std::memcpy(out, s->data + s->position, static_cast<size_t>(items) * size);
    s->position += items * static_cast<int64_t>(size);
    return static_cast<size_t>(items);
}

// The whole 64-bit offset is kept.
int SeekMemory(void* source, ogg_int64_t offset, int whence)
{
    auto* s = static_cast<OggMemoryStream*>(source);
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
        return -1;
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->position : s->size;
    int64_t target = base + offset;
    // Landing exactly on size is allowed, because the decoder seeks to the end to measure a
    // stream. A refused seek leaves the position as it was.
    if (target < 0 || target > s->size)
        return -1;
    s->position = target;
    return 0;
}

int CloseMemory(void*)
{
    // The bytes belong to the sound, so ov_clear has nothing to release here.
    return 0;
}

long TellMemory(void* source)
{
    return static_cast<long>(static_cast<OggMemoryStream*>(source)->position);
}

const ov_callbacks kMemoryCallbacks = {ReadMemory, SeekMemory, CloseMemory, TellMemory};

} // namespace

int Ogg_OpenMemory(const CAudioSound* sound, OggMemoryStream& stream, OggVorbis_File& file)
{
    // The decoder keeps the address of stream as its data source, so stream must stay in place
    // until ov_clear has run on file.
    stream = {sound->oggData, static_cast<int64_t>(sound->oggLength), 0};
    return ov_open_callbacks(&stream, &file, nullptr, 0, kMemoryCallbacks);
}

int Ogg_OpenPath(const char* path, OggVorbis_File& file, bool* opened)
{
    *opened = false;
    FILE* handle = path ? std::fopen(path, "rb") : nullptr;
    if (!handle)
        return 0;
    *opened = true;
    // On success the decoder owns handle, and ov_clear closes it.
    int error = ov_open(handle, &file, nullptr, 0);
    if (error != 0)
        std::fclose(handle); // the integer decoder leaves the file open when it fails
    return error;
}

bool Audio_ResolveStreamPath(CAudioSound* sound, bool report)
{
    // A sound that is not streamed needs no path and counts as resolved.
    if (!sound->streamed || sound->resolvedPath)
        return true;
    char mapped[1024];
    LoadSave_BundlePath(mapped, sizeof mapped, sound->name ? sound->name : "");
    if (!FileExists(mapped)) {
        if (report)
            DebugConsole->Output("can't find file for %s at %s\n", sound->name ? sound->name : "", mapped);
        return false;
    }
    sound->resolvedPath = DuplicateString(mapped);
    return true;
}

ALuint DecompressOgg(CAudioSound* sound)
{
    if (!sound || !sound->oggData || sound->oggLength == 0)
        return 0;
    const char* name = sound->name ? sound->name : "";
    DebugConsole->Output("Decoding ogg %s ...\n", name);
    OggMemoryStream stream;
    OggVorbis_File file;
    if (int error = Ogg_OpenMemory(sound, stream, file); error != 0) {
        DebugConsole->Output("Error %d opening ogg stream for %s\n", error, name);
        return 0;
    }
    vorbis_info* info = ov_info(&file, -1);
    const int channels = info ? info->channels : 0;
    // A null info has become 0 channels and is refused here, which is why info can be used
    // unchecked further down.
    if (channels < 1 || channels > 2) {
        DebugConsole->Output("Ogg stream of %d channels not supported for sound %s\n", channels, name);
        ov_clear(&file);
        return 0;
    }
    const int64_t total = ov_pcm_total(&file, -1);
    // Samples are 16-bit: 44100 stereo frames need 44100 * 2 * 2 = 176400 bytes. A negative total,
    // the decoder's error value, becomes 0 and is refused below, as is a size too large for the
    // int that ov_read takes.
    const int64_t expected = total > 0 ? total * channels * 2 : 0;
    if (expected <= 0 || expected > 0x7FFFFFFF) {
        DebugConsole->Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n", static_cast<int>(expected), name);
        ov_clear(&file);
        return 0;
    }
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<size_t>(expected), __FILE__, __LINE__, false));
    int64_t decoded = 0;
    // One ov_read call returns only part of the data, so the loop goes on until the block is full.
    // The end of the data and an error both stop it, and what was decoded so far is still used.
    while (decoded < expected) {
        int bitstream = 0;
        long got = ov_read(&file, reinterpret_cast<char*>(block + decoded), static_cast<int>(expected - decoded), &bitstream);
        if (got < 0)
            DebugConsole->Output("ov_read error: %d\n", static_cast<int>(got));
        if (got < 1)
            break;
        decoded += got;
    }
    if (decoded != expected)
        DebugConsole->Output("Ogg unexpected decompressed size: %d (expected: %d)\n", static_cast<int>(decoded),
                             static_cast<int>(expected));
    // info points into the decoder's own data, so the rate is copied before ov_clear frees it.
    const int rate = info->rate;
    ov_clear(&file);
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    (void)alGetError();
    alBufferData(buffer, channels > 1 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, block, static_cast<ALsizei>(decoded), rate);
    if (ALenum error = alGetError(); error != AL_NO_ERROR || buffer == 0) {
        DebugConsole->Output("OpenAL error: %d (%s)\n", error, "DecompressOgg: alBufferData");
        alDeleteBuffers(1, &buffer);
        MemoryManager::Free(block);
        return 0;
    }
    sound->sampleRate = rate;
    sound->channels = channels;
    // Counted per channel: 176400 stereo bytes give 176400 / 4 = 44100.
    sound->sampleCount = decoded / (channels * 2);
    return buffer;
}

bool Audio_ReadOggInfo(CAudioSound* sound)
{
    if (!sound)
        return false;
    OggVorbis_File file;
    OggMemoryStream stream;
    int error;
    if (sound->streamed) {
        if (!Audio_ResolveStreamPath(sound, true))
            return false;
        bool opened = false;
        error = Ogg_OpenPath(sound->resolvedPath, file, &opened);
        if (!opened)
            return false;
    } else {
        if (!sound->oggData)
            return false;
        error = Ogg_OpenMemory(sound, stream, file);
    }
    if (error != 0)
        return false;
    const int64_t total = ov_pcm_total(&file, -1);
    vorbis_info* info = ov_info(&file, -1);
    sound->sampleRate = info ? info->rate : 0;
    sound->channels = info ? info->channels : 1;
    sound->sampleCount = total;
    // 88200 samples at 44100 Hz give 2.0 seconds; without a usable total or rate the length is 0.
    sound->length = total == OV_EINVAL || sound->sampleRate <= 0 ? 0.0f
                                                                 : static_cast<float>(static_cast<double>(total) / sound->sampleRate);
    ov_clear(&file); // closes the file it was opened on
    return true;
}

float Audio_OggLength(CAudioSound* sound)
{
    return Audio_ReadOggInfo(sound) ? sound->length : -1.0f;
}
