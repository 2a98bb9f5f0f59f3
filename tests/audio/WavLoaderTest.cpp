// WAV images made by sox, and damaged or unusual ones made by hand.
#include "AudioTestSupport.h"

namespace {

// The tests pass a WAV image in memory to LoadWAVFromMemory and read the resulting buffer back
// through AL queries or AL_FindBuffer. A refused image shows up as id 0.
class WavLoader : public AudioContextTest {
protected:
    // A sox-made WAV image of a short tone.
    std::string SoxWav(const std::string& name, const std::vector<std::string>& format)
    {
        std::string path = AudioTempPath(name);
        // With -n sox reads no input file, so the synth effect has to produce the sound.
        std::vector<std::string> args = {"sox", "-n"};
        args.insert(args.end(), format.begin(), format.end());
        // The order matters to sox: format options apply to the file named after them, and the
        // effect with its arguments follows the output path.
        args.insert(args.end(), {path, "synth", "0.1", "sine", "440"});
        ProgramRun run = RunProgram(args);
        // A gtest ASSERT needs a function returning void, so a failed sox run is recorded here and
        // the helper still returns whatever it read.
        EXPECT_EQ(run.exitCode, 0) << run.out;
        std::string image = ReadFileText(path);
        unlink(path.c_str());
        return image;
    }

    ALint Param(ALuint id, ALenum param)
    {
        // If the query writes nothing, the -1 stays and matches none of the expected values.
        ALint v = -1;
        alGetBufferi(id, param, &v);
        return v;
    }
};

TEST_F(WavLoader, SoxImagesLoadWithTheirSizes)
{
    struct Case {
        const char* bits;
        const char* channels;
        const char* rate;
    } cases[] = {{"8", "1", "8000"}, {"16", "1", "22050"}, {"8", "2", "44100"}, {"16", "2", "48000"}};
    for (const Case& c : cases) {
        // WAV stores 8-bit samples unsigned and wider integer samples signed, so the encoding
        // follows the sample size.
        std::string image = SoxWav("tone.wav", {"-b", c.bits, "-c", c.channels, "-r", c.rate, "-e",
                                                std::string(c.bits) == "8" ? "unsigned-integer" : "signed-integer"});
        ALuint id = LoadWAVFromMemory(image.data(), image.size());
        ASSERT_NE(id, 0u) << c.bits << " bits " << c.channels << " channels";
        // The tone lasts 0.1 s, a tenth of the rate in frames: 48000 Hz gives 4800 frames, and at
        // 2 * 2 = 4 bytes per frame the 16-bit stereo case expects 19200 bytes.
        int frames = std::stoi(c.rate) / 10;
        int frameBytes = std::stoi(c.bits) / 8 * std::stoi(c.channels);
        EXPECT_EQ(Param(id, AL_SIZE), frames * frameBytes);
        EXPECT_EQ(Param(id, AL_BITS), std::stoi(c.bits));
        EXPECT_EQ(Param(id, AL_CHANNELS), std::stoi(c.channels));
        EXPECT_EQ(Param(id, AL_FREQUENCY), std::stoi(c.rate));
        // The buffer points into the image: its samples are the image's last bytes.
        EXPECT_EQ(AL_FindBuffer(context, id)->data + frames * frameBytes,
                  reinterpret_cast<const uint8_t*>(image.data()) + image.size());
        // The buffer has to go before the image it points into is destroyed at the end of this
        // iteration.
        alDeleteBuffers(1, &id);
    }
}

TEST_F(WavLoader, FloatImagesGiveZero)
{
    std::string image = SoxWav("float.wav", {"-b", "32", "-e", "floating-point", "-c", "1", "-r", "8000"});
    // A failed sox run could leave an empty image, which would be refused as well and let the test
    // pass without trying the float format.
    ASSERT_GT(image.size(), 44u);
    EXPECT_EQ(LoadWAVFromMemory(image.data(), image.size()), 0u);
}

// Little-endian bytes, as RIFF needs: 8000 is 0x1F40 and becomes 40 1F 00 00. The braces build the
// string from single characters, so zero bytes are kept.
std::string U32(uint32_t v)
{
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v >> 16 & 0xFF),
                       static_cast<char>(v >> 24)};
}

// The size is both written in the chunk header and used as the body's real length. An odd size
// gets no pad byte here; the caller adds it. Channels and bits are written as one byte plus a
// zero, so both must stay below 256.
std::string FmtChunk(uint32_t size, uint16_t tag, uint16_t channels, uint16_t bits)
{
    std::string body;
    body += static_cast<char>(tag & 0xFF);
    body += static_cast<char>(tag >> 8);
    body += static_cast<char>(channels);
    body += '\0';
    body += U32(8000) + U32(16000);
    body += static_cast<char>(channels * bits / 8);
    body += '\0';
    body += static_cast<char>(bits);
    body += '\0';
    // The fields above fill 16 bytes. A size of 14 cuts off the bits field, while 17 or 18 appends
    // filler that the loader has to skip.
    body.resize(size, '\x55');
    return "fmt " + U32(size) + body;
}

std::string Image(const std::string& chunks)
{
    // The RIFF size counts what follows it, including the 4 bytes of "WAVE": a 24-byte fmt chunk
    // and a 14-byte data chunk give 4 + 38 = 42 in a 50-byte image.
    return "RIFF" + U32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

TEST_F(WavLoader, HandMadeImages)
{
    const std::string data6 = "data" + U32(6) + std::string("\1\2\3\4\5\6");
    // Each refused row departs from an acceptable image in one respect. A pad byte is not counted
    // in its chunk's size, so a reader that skips just 17 or 3 bytes would look for the next chunk
    // one byte too early.
    struct Case {
        const char* what;
        std::string image;
        int size; // 0: refused
    } cases[] = {
        {"plain", Image(FmtChunk(16, 1, 1, 16) + data6), 6},
        {"18-byte fmt", Image(FmtChunk(18, 1, 1, 16) + data6), 6},
        {"odd fmt with pad", Image(FmtChunk(17, 1, 1, 16) + std::string(1, '\0') + data6), 6},
        {"odd unknown chunk with pad before fmt", Image("LIST" + U32(3) + std::string("abc\0", 4) + FmtChunk(16, 1, 2, 8) + data6), 6},
        {"even unknown chunk", Image("fact" + U32(4) + "abcd" + FmtChunk(16, 1, 1, 8) + data6), 6},
        {"format tag 3", Image(FmtChunk(16, 3, 1, 32) + "data" + U32(8) + std::string(8, '\0')), 0},
        {"fmt too short", Image(FmtChunk(14, 1, 1, 16) + data6), 0},
        {"no fmt before data", Image(data6 + FmtChunk(16, 1, 1, 16)), 0},
        {"data longer than the image", Image(FmtChunk(16, 1, 1, 16) + "data" + U32(7) + "\1\2\3\4\5\6"), 0},
        {"24 bits", Image(FmtChunk(16, 1, 1, 24) + data6), 0},
        {"3 channels", Image(FmtChunk(16, 1, 3, 16) + data6), 0},
        {"odd data size for 16-bit", Image(FmtChunk(16, 1, 1, 16) + "data" + U32(5) + "\1\2\3\4\5"), 0},
        {"not RIFF", "RIFX" + Image(FmtChunk(16, 1, 1, 16) + data6).substr(4), 0},
        {"not WAVE", Image(FmtChunk(16, 1, 1, 16) + data6).replace(8, 4, "AVI "), 0},
        {"no data chunk", Image(FmtChunk(16, 1, 1, 16)), 0},
        {"unknown chunk past the end", Image(FmtChunk(16, 1, 1, 16) + "junk" + U32(100) + "xx"), 0},
    };
    for (const Case& c : cases) {
        ALuint id = LoadWAVFromMemory(c.image.data(), c.image.size());
        if (c.size == 0) {
            EXPECT_EQ(id, 0u) << c.what;
            continue;
        }
        ASSERT_NE(id, 0u) << c.what;
        ALint size = 0;
        alGetBufferi(id, AL_SIZE, &size);
        EXPECT_EQ(size, c.size) << c.what;
        alDeleteBuffers(1, &id);
    }
}

TEST_F(WavLoader, EveryTruncationGivesZero)
{
    const std::string image = SoxWav("short.wav", {"-b", "16", "-c", "2", "-r", "8000"});
    // Each prefix lives in a block of exactly its size, so AddressSanitizer sees any overread.
    for (size_t n = 0; n < 44; ++n) {
        // At n = 0 the vector is empty and its data() may be null, so the loader must not read
        // even the first tag.
        std::vector<uint8_t> copy(image.begin(), image.begin() + static_cast<long>(n));
        EXPECT_EQ(LoadWAVFromMemory(copy.data(), copy.size()), 0u) << n;
    }
    // The 3200 bytes of samples are cut at every 97th length, about 33 prefixes. Their headers are
    // whole, but the data chunk claims more bytes than are present.
    for (size_t n = 44; n < image.size(); n += 97) {
        std::vector<uint8_t> copy(image.begin(), image.begin() + static_cast<long>(n));
        EXPECT_EQ(LoadWAVFromMemory(copy.data(), copy.size()), 0u) << n;
    }
    // The length alone looks plausible here, so the null pointer itself has to be the reason for
    // refusing.
    EXPECT_EQ(LoadWAVFromMemory(nullptr, 100), 0u);
}

TEST_F(WavLoader, BufferFromPCMFormatsAndFailures)
{
    const uint8_t samples[8] = {};
    // The refused rows are a size that is no whole number of frames (6 bytes at 4 per frame),
    // three channels, 24 bits and an empty buffer.
    struct Case {
        int channels, bits, size;
        ALenum format; // 0: refused
    } cases[] = {
        {1, 8, 8, AL_FORMAT_MONO8},   {1, 16, 8, AL_FORMAT_MONO16}, {2, 8, 8, AL_FORMAT_STEREO8},
        {2, 16, 8, AL_FORMAT_STEREO16}, {2, 16, 6, 0},              {3, 16, 8, 0},
        {1, 24, 6, 0},               {1, 16, 0, 0},
    };
    for (const Case& c : cases) {
        // The fraction shows that the rate is truncated: rounding would give 8001 instead of the
        // 8000 expected below.
        ALuint id = BufferFromPCM(samples, c.size, c.channels, c.bits, 8000.9f);
        if (!c.format) {
            EXPECT_EQ(id, 0u);
            // The list can be empty here because the accepted cases before this one deleted their
            // own buffers.
            EXPECT_EQ(context->bufferHead, nullptr) << "a refused buffer is deleted";
            continue;
        }
        ASSERT_NE(id, 0u);
        EXPECT_EQ(AL_FindBuffer(context, id)->format, c.format);
        EXPECT_EQ(AL_FindBuffer(context, id)->frequency, 8000);
        alDeleteBuffers(1, &id);
    }
}

} // namespace
