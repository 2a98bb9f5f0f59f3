// Ogg files made by sox and oggenc, decoded whole and measured against soxi.
#include "AudioTestSupport.h"

#include "CAudioSound.h"
#include "OggDecode.h"

namespace {

// Adds helpers to the audio context fixture: one makes an Ogg file with a chosen format, the other
// asks soxi about that file, so the decoder is judged by an independent tool.
class OggDecode : public AudioContextTest {
protected:
    // Returns the file's bytes and leaves the file on disk, with its name in path, so that soxi
    // can still read it. The caller must unlink it.
    std::string MakeOgg(int rate, int channels, double seconds, std::string* path)
    {
        *path = AudioTempPath("tone_" + std::to_string(rate) + "_" + std::to_string(channels) + ".ogg");
        return MakeOggFile(rate, channels, seconds, *path);
    }
    // The option picks the answer: -D gives the length in seconds and -s the samples per channel.
    // std::stod ignores the newline after the number.
    double Soxi(const char* what, const std::string& path)
    {
        ProgramRun run = RunProgram({"soxi", what, path});
        EXPECT_EQ(run.exitCode, 0) << run.out;
        return std::stod(run.out);
    }
};

TEST_F(OggDecode, LengthsAndSampleCountsMatchSoxi)
{
    for (int rate : {22050, 44100, 48000}) {
        for (int channels : {1, 2}) {
            std::string path;
            const std::string image = MakeOgg(rate, channels, 0.73, &path);
            CAudioSound sound;
            sound.compressed = true;
            // The sound points into image rather than owning a copy, so image has to stay alive
            // and unchanged while the sound is used.
            sound.oggData = reinterpret_cast<const uint8_t*>(image.data());
            sound.oggLength = static_cast<uint32_t>(image.size());
            ASSERT_TRUE(Audio_ReadOggInfo(&sound)) << rate << "/" << channels;
            EXPECT_NEAR(sound.length, Soxi("-D", path), 0.001) << rate << "/" << channels;
            EXPECT_EQ(sound.sampleRate, rate);
            EXPECT_EQ(sound.channels, channels);

            // The decoder reports on standard output; capturing it keeps the test log quiet.
            testing::internal::CaptureStdout();
            ALuint buffer = DecompressOgg(&sound);
            (void)testing::internal::GetCapturedStdout();
            ASSERT_NE(buffer, 0u);
            alBufferTakeData(buffer);
            ALint size = 0, bufferChannels = 0, frequency = 0;
            alGetBufferi(buffer, AL_SIZE, &size);
            alGetBufferi(buffer, AL_CHANNELS, &bufferChannels);
            alGetBufferi(buffer, AL_FREQUENCY, &frequency);
            // A frame is 2 bytes per channel, and soxi also counts per channel. For 0.73 s of
            // 48000 Hz stereo, 35040 frames take 140160 bytes, and dividing by 4 gives 35040
            // again.
            EXPECT_EQ(size / (2 * channels), static_cast<int>(Soxi("-s", path))) << rate << "/" << channels;
            EXPECT_EQ(bufferChannels, channels);
            EXPECT_EQ(frequency, rate);
            alDeleteBuffers(1, &buffer);
            unlink(path.c_str());
        }
    }
}

TEST_F(OggDecode, SixChannelStreamsAreRefusedWhole)
{
    std::string path;
    const std::string image = MakeOgg(22050, 6, 0.2, &path);
    unlink(path.c_str());
    CAudioSound sound;
    sound.compressed = true;
    sound.decompressOnLoad = true;
    // The name is needed here because the expected messages print it.
    sound.name = DuplicateString("six.ogg");
    sound.oggData = reinterpret_cast<const uint8_t*>(image.data());
    sound.oggLength = static_cast<uint32_t>(image.size());
    testing::internal::CaptureStdout();
    EXPECT_EQ(DecompressOgg(&sound), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Decoding ogg six.ogg ...\nOgg stream of 6 channels not supported for sound six.ogg\n");
    // An empty buffer list shows that the refusal left no buffer behind in the context. Reading
    // the header still works afterwards: only decoding refuses six channels.
    EXPECT_EQ(context->bufferHead, nullptr);
    ASSERT_TRUE(Audio_ReadOggInfo(&sound));
    EXPECT_EQ(sound.channels, 6);

    // Damaged data: refused, never read outside the image.
    std::vector<uint8_t> cut(image.begin(), image.begin() + 200);
    // The vector holds exactly the first 200 bytes, so a read past the cut would leave its
    // allocation instead of quietly landing in the rest of the image.
    sound.oggData = cut.data();
    sound.oggLength = static_cast<uint32_t>(cut.size());
    testing::internal::CaptureStdout();
    EXPECT_EQ(DecompressOgg(&sound), 0u);
    (void)testing::internal::GetCapturedStdout();
    EXPECT_FALSE(Audio_ReadOggInfo(&sound));
}

} // namespace
