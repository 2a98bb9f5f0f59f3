// The Ogg decoder's openers shared by the whole-sound decoder and the streaming
// channels.
#pragma once

#include <tremor/ivorbisfile.h>

#include <cstdint>

struct CAudioSound;

// Read position over a sound's Ogg data in memory.
struct OggMemoryStream {
    const uint8_t* data;
    int64_t size;
    int64_t position;
};

// ov_open_callbacks over the sound's Ogg data; the decoder's result.
int Ogg_OpenMemory(const CAudioSound* sound, OggMemoryStream& stream, OggVorbis_File& file);
// ov_open on a file; *opened is false when the file could not be opened (the
// result is then 0 and the decoder untouched). On a decoder failure the file is closed.
int Ogg_OpenPath(const char* path, OggVorbis_File& file, bool* opened);
// A streamed sound without a resolved path gets its name mapped into the program
// folder when that file exists; false when it still has none.
bool Audio_ResolveStreamPath(CAudioSound* sound, bool report);

// Decodes whole frames into out until capacity is full or the data ends (a looping
// stream starts again from its beginning); the byte count, 0 on an error, which
// goes to poster.Post.
template <class Poster>
int Ogg_DecodeFrames(OggVorbis_File& file, char* out, int capacity, int frame, bool loop, Poster& poster)
{
    int got = 0;
    bool emptySinceRestart = false;
    while (capacity - got >= frame) {
        int bitstream = 0;
        const long read = ov_read(&file, out + got, capacity - got, &bitstream);
        if (read < 0) {
            poster.Post("ov_read error: %d\n", static_cast<int>(read));
            return 0;
        }
        if (read == 0) {
            // A stream that gives nothing right after a restart would spin here.
            if (!loop || emptySinceRestart)
                break;
            if (int error = ov_raw_seek(&file, 0); error != 0) {
                poster.Post("ov_raw_seek error %d\n", error);
                break;
            }
            emptySinceRestart = true;
            continue;
        }
        emptySinceRestart = false;
        got += static_cast<int>(read);
    }
    return got - got % frame;
}
