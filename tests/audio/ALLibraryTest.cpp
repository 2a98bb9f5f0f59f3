// The library calls: argument checks, error codes, sources, buffers, queues and the context strings.
#include "AudioTestSupport.h"

namespace {

// Adds nothing to the base fixture and just names the suite; context, device and the Source,
// Buffer and Record helpers come from AudioContextTest.
class ALLibrary : public AudioContextTest {};

// 64 samples of 16 bits, 128 bytes in total. No size passed along with it below goes beyond that,
// so alBufferData has enough bytes to read.
const int16_t kSilence[64] = {};

TEST_F(ALLibrary, ErrorIsGivenOnceAndRecordedInTheContext)
{
    ALuint s = Source();
    alSourcef(s, AL_PITCH, -1.0f);
    // The context's field is looked at before alGetError, because that call hands the error out
    // and clears it, as the second call shows.
    EXPECT_EQ(context->error.load(), AL_INVALID_VALUE);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(ALLibrary, SourceParameterChecks)
{
    // Each row is one float setter call and the error it must leave. Reading the error also clears
    // it, so a refused row does not spill into the next. The last two rows are parameters the
    // float setter does not take at all, whatever the value.
    struct Case {
        ALenum param;
        float value;
        ALenum error;
    } cases[] = {
        {AL_PITCH, 0.5f, AL_NO_ERROR},          {AL_PITCH, -1.0f, AL_INVALID_VALUE},
        {AL_GAIN, 2.0f, AL_NO_ERROR},           {AL_GAIN, -0.1f, AL_INVALID_VALUE},
        {AL_MAX_GAIN, 2.0f, AL_INVALID_VALUE},  {AL_MIN_GAIN, 1.0f, AL_NO_ERROR},
        {AL_CONE_OUTER_GAIN, 1.5f, AL_INVALID_VALUE}, {AL_CONE_INNER_ANGLE, 360.0f, AL_NO_ERROR},
        {AL_CONE_OUTER_ANGLE, 361.0f, AL_INVALID_VALUE}, {AL_REFERENCE_DISTANCE, -1.0f, AL_INVALID_VALUE},
        {AL_ROLLOFF_FACTOR, 0.0f, AL_NO_ERROR}, {AL_MAX_DISTANCE, 1e30f, AL_NO_ERROR},
        {AL_DOPPLER_FACTOR, 1.1f, AL_INVALID_VALUE}, {AL_SEC_OFFSET, -1.0f, AL_INVALID_VALUE},
        {AL_LOOPING, 1.0f, AL_INVALID_ENUM},    {AL_POSITION, 1.0f, AL_INVALID_ENUM},
    };
    // One source serves both tables, so accepted values stay on it and can be read back at the
    // end.
    ALuint s = Source();
    for (const Case& c : cases) {
        alSourcef(s, c.param, c.value);
        EXPECT_EQ(alGetError(), c.error) << std::hex << c.param << " " << c.value;
    }
    // The integer setter takes a different set of names: looping works here but not through
    // alSourcef, and pitch the other way round. Looping must be 0 or 1, so 2 is a bad value and
    // not a bad name.
    struct IntCase {
        ALenum param;
        int value;
        ALenum error;
    } intCases[] = {
        {AL_LOOPING, 1, AL_NO_ERROR},      {AL_LOOPING, 2, AL_INVALID_VALUE},
        {AL_SOURCE_RELATIVE, -1, AL_INVALID_VALUE}, {AL_DISTANCE_MODEL, 12345, AL_NO_ERROR},
        {AL_SOURCE_UNPANNED, 7, AL_NO_ERROR}, {AL_PITCH, 1, AL_INVALID_ENUM},
    };
    for (const IntCase& c : intCases) {
        alSourcei(s, c.param, c.value);
        EXPECT_EQ(alGetError(), c.error) << std::hex << c.param << " " << c.value;
    }
    // Gain is a single number, so the three-value setter refuses the name itself.
    alSource3f(s, AL_GAIN, 1, 2, 3);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    ALint model = 0;
    alGetSourcei(s, AL_DISTANCE_MODEL, &model);
    // A source's own distance model is stored without a check, so the made-up 12345 comes back as
    // given.
    EXPECT_EQ(model, 12345);
    // The 7 set through AL_SOURCE_UNPANNED is kept as a plain flag, 1.
    EXPECT_EQ(Record(s)->unpanned, 1);
}

TEST_F(ALLibrary, PitchZeroStoresTheFloorAndANegativeOneKeepsTheOld)
{
    ALuint s = Source();
    ALfloat pitch = 0;
    // Zero is accepted and raised to the smallest pitch, 0.001, whereas a negative pitch is an
    // error.
    alSourcef(s, AL_PITCH, 0.0f);
    alGetSourcef(s, AL_PITCH, &pitch);
    EXPECT_FLOAT_EQ(pitch, 0.001f);
    // A pitch well away from the floor is set first, so that a refused -1 (still 1.5) can be told
    // from one clamped to 0.001.
    alSourcef(s, AL_PITCH, 1.5f);
    alSourcef(s, AL_PITCH, -1.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alGetSourcef(s, AL_PITCH, &pitch);
    EXPECT_FLOAT_EQ(pitch, 1.5f);
}

TEST_F(ALLibrary, MissingIdsAreSilentForSettersAndErrorsForGetters)
{
    // No source has been made yet, so 99 names nothing.
    alSourcef(99, AL_GAIN, 0.5f);
    alSourcei(99, AL_LOOPING, 1);
    alSource3f(99, AL_POSITION, 1, 2, 3);
    alSourcePlay(99);
    alSourceStop(99);
    alSourcePause(99);
    alSourceSetMask(99, 3);
    // One check covers the seven calls above, since an error would stay recorded until it is read.
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    ALfloat f = 0;
    ALint i = 0;
    alGetSourcef(99, AL_GAIN, &f);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    alGetSourcei(99, AL_LOOPING, &i);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    ALuint s = Source();
    // The source exists this time, so the error comes from the missing output pointer.
    alGetSourcef(s, AL_GAIN, nullptr);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alGetSourcei(s, 0x4242, &i);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    alGetBufferi(99, AL_SIZE, &i);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
}

TEST_F(ALLibrary, DeletedSourcesComeBackWithTheirIdAndSettings)
{
    ALuint ids[3];
    alGenSources(3, ids);
    // Ids in a fresh context count up from 1.
    EXPECT_EQ(ids[0], 1u);
    EXPECT_EQ(ids[2], 3u);
    alSourcef(ids[1], AL_PITCH, 2.0f);
    alSourcei(ids[1], AL_LOOPING, 1);
    // Pausing a source that never played still puts it in the paused state, which the reused
    // source reports below.
    alSourcePause(ids[1]);
    alDeleteSources(1, &ids[1]);
    ALint state = 0;
    // Between deletion and reuse the id is unknown to the getters, even though its settings are
    // kept.
    alGetSourcei(ids[1], AL_SOURCE_STATE, &state);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    ALuint again = 0;
    alGenSources(1, &again);
    EXPECT_EQ(again, ids[1]);
    ALfloat pitch = 0;
    ALint looping = 0;
    alGetSourcef(again, AL_PITCH, &pitch);
    alGetSourcei(again, AL_LOOPING, &looping);
    alGetSourcei(again, AL_SOURCE_STATE, &state);
    EXPECT_FLOAT_EQ(pitch, 2.0f);
    EXPECT_EQ(looping, 1);
    EXPECT_EQ(state, AL_PAUSED);
    ALuint fresh = 0;
    alGenSources(1, &fresh);
    // With no deleted source left to hand back, numbering goes on after the highest id so far, 3.
    EXPECT_EQ(fresh, 4u);
    // A count of zero writes nothing, so the variable keeps its 4.
    alGenSources(0, &fresh);
    EXPECT_EQ(fresh, 4u);
}

TEST_F(ALLibrary, GainIsReportedOnceMixed)
{
    ALuint s = Source();
    ALuint b = Buffer(AL_FORMAT_MONO16, kSilence, sizeof kSilence, 48000);
    alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
    alSourcei(s, AL_LOOPING, 1);
    alSourcef(s, AL_GAIN, 0.5f);
    ALfloat gain = 0;
    // The getter gives the gain the mixer last used, not the one last set: the 0.5 shows up after
    // a mix in which the source plays, and until then it reads the starting 1.0.
    alGetSourcef(s, AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 1.0f);
    device->Mix(16);
    alGetSourcef(s, AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 1.0f) << "not playing: not mixed";
    alSourcePlay(s);
    device->Mix(16);
    alGetSourcef(s, AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.5f);
}

TEST_F(ALLibrary, StaticBufferRulesAndOffsets)
{
    ALuint s = Source();
    ALint has = -1;
    alGetSourcei(s, AL_BUFFER, &has);
    EXPECT_EQ(has, 0);
    // At 32 samples a second the 64 samples last two seconds, so half a second is exactly sample
    // 16.
    ALuint b = Buffer(AL_FORMAT_MONO16, kSilence, sizeof kSilence, 32);
    alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
    alGetSourcei(s, AL_BUFFER, &has);
    EXPECT_EQ(has, 1);
    alSourcePlay(s);
    // A playing source does not let go of its buffer: the call is refused and the old buffer stays
    // attached.
    alSourcei(s, AL_BUFFER, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alGetSourcei(s, AL_BUFFER, &has);
    EXPECT_EQ(has, 1);
    alSourcef(s, AL_SEC_OFFSET, 0.5f);
    ALint sample = 0;
    ALfloat seconds = 0;
    alGetSourcei(s, AL_SAMPLE_OFFSET, &sample);
    alGetSourcef(s, AL_SEC_OFFSET, &seconds);
    EXPECT_EQ(sample, 16);
    EXPECT_FLOAT_EQ(seconds, 0.5f);
    // Three bytes would be sample 1 in 16-bit mono, but the position set in seconds is left as it
    // was.
    alSourcef(s, AL_BYTE_OFFSET, 3.0f);
    alGetSourcei(s, AL_SAMPLE_OFFSET, &sample);
    EXPECT_EQ(sample, 16);
    // Paused counts as busy too: the buffer can be detached only after the stop further down.
    alSourcePause(s);
    alSourcei(s, AL_BUFFER, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alSourcePlay(s);
    alGetSourcei(s, AL_SAMPLE_OFFSET, &sample);
    EXPECT_EQ(sample, 16) << "a paused source resumes where it was";
    alSourceStop(s);
    alGetSourcei(s, AL_SAMPLE_OFFSET, &sample);
    EXPECT_EQ(sample, 0) << "stopped: offsets read 0";
    alSourcei(s, AL_BUFFER, 0);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    alGetSourcei(s, AL_BUFFER, &has);
    EXPECT_EQ(has, 0);
}

TEST_F(ALLibrary, QueuesAndProcessedCounts)
{
    ALuint s = Source();
    ALuint b[3];
    alGenBuffers(3, b);
    for (ALuint id : b)
        alBufferData(id, AL_FORMAT_MONO16, kSilence, 20, 48000);
    // 0 and 77 name no buffer. They are passed over without spoiling the rest of the call, so
    // three of the five entries are queued, in order.
    ALuint queue[] = {b[0], 0, 77, b[1], b[2]};
    alSourceQueueBuffers(s, 5, queue);
    ALint queued = 0, processed = -1;
    alGetSourcei(s, AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 3);
    EXPECT_EQ(Record(s)->current->id, b[0]);
    ALuint out[3] = {};
    // Taking back more buffers than have been played is refused and leaves the queue whole.
    alSourceUnqueueBuffers(s, 1, out);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE) << "nothing processed yet";
    alGetSourcei(s, AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 3);

    alSourcePlay(s);
    device->Mix(15); // 10 frames per buffer: the first is done
    alGetSourcei(s, AL_BUFFERS_PROCESSED, &processed);
    EXPECT_EQ(processed, 1);
    // Of the 15 frames mixed, 10 used up the first buffer and 5 came from the second, which is now
    // the current one.
    EXPECT_EQ(Record(s)->current->id, b[1]);
    alSourceUnqueueBuffers(s, 1, out);
    EXPECT_EQ(out[0], b[0]);
    alSourceStop(s);
    alGetSourcei(s, AL_BUFFERS_PROCESSED, &processed);
    // Two and not three, because the first buffer has already been taken off the queue.
    EXPECT_EQ(processed, 2) << "after a stop every queued buffer counts as processed";
    alSourceUnqueueBuffers(s, 2, out);
    EXPECT_EQ(out[0], b[1]);
    EXPECT_EQ(out[1], b[2]);
    alGetSourcei(s, AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 0);
    EXPECT_EQ(Record(s)->current, nullptr);
}

TEST_F(ALLibrary, BufferDataFormatsAndSizes)
{
    // Each row uploads one format and size. Accepted rows give the sample width and channel count
    // the buffer must report; refused rows expect 0 for both. The size has to be a whole number of
    // frames: a 16-bit stereo frame is 4 bytes, so 8 bytes pass and 7 do not, and an empty upload
    // is refused as well.
    struct Case {
        ALenum format;
        int size;
        ALenum error;
        int bits, channels;
    } cases[] = {
        {AL_FORMAT_MONO8, 5, AL_NO_ERROR, 8, 1},
        {AL_FORMAT_MONO16, 6, AL_NO_ERROR, 16, 1},
        {AL_FORMAT_STEREO8, 6, AL_NO_ERROR, 8, 2},
        {AL_FORMAT_STEREO16, 8, AL_NO_ERROR, 16, 2},
        {AL_FORMAT_STEREO16, 7, AL_INVALID_VALUE, 0, 0},
        {AL_FORMAT_MONO_FLOAT32, 8, AL_NO_ERROR, 32, 1},
        {AL_FORMAT_STEREO_DOUBLE_EXT, 32, AL_NO_ERROR, 64, 2},
        {AL_FORMAT_QUAD16, 16, AL_INVALID_ENUM, 0, 0},
        {AL_FORMAT_51CHN16, 24, AL_INVALID_ENUM, 0, 0},
        {0x1234, 16, AL_INVALID_ENUM, 0, 0},
        {AL_FORMAT_MONO16, 0, AL_INVALID_VALUE, 0, 0},
    };
    for (const Case& c : cases) {
        ALuint id = 0;
        // A new buffer for every row, so that a refused upload is seen as the zeros of an
        // untouched buffer and not as values from the row before.
        alGenBuffers(1, &id);
        alBufferData(id, c.format, kSilence, c.size, 22050);
        EXPECT_EQ(alGetError(), c.error) << std::hex << c.format << " " << std::dec << c.size;
        ALint bits = 0, channels = 0, size = 0, rate = 0;
        alGetBufferi(id, AL_BITS, &bits);
        alGetBufferi(id, AL_CHANNELS, &channels);
        alGetBufferi(id, AL_SIZE, &size);
        alGetBufferi(id, AL_FREQUENCY, &rate);
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(channels, c.channels);
        EXPECT_EQ(size, c.error ? 0 : c.size) << "a refused call leaves the buffer unchanged";
        EXPECT_EQ(rate, c.error ? 0 : 22050);
    }
    alBufferData(12345, AL_FORMAT_MONO16, kSilence, 2, 1);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    ALint value = 0;
    // Buffer 1 is the one from the first row. It exists, so the errors here are about the
    // parameter and the output pointer, not about the name.
    alGetBufferi(1, AL_POSITION, &value);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    alGetBufferi(1, AL_SIZE, nullptr);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    // The format helpers know the four-channel layout, 2 bytes a sample, even though alBufferData
    // refuses it. For an unknown format the channel count is 0.
    EXPECT_EQ(FormatChannels(AL_FORMAT_QUAD16), 4);
    EXPECT_EQ(FormatBytes(AL_FORMAT_QUAD16), 2);
    EXPECT_EQ(FormatChannels(0x1234), 0);
}

TEST_F(ALLibrary, BufferNamesOwnershipAndIsBuffer)
{
    ALuint id = 0;
    alGenBuffers(1, &id);
    EXPECT_TRUE(alIsBuffer(id));
    // 0 stands for "no buffer" and is never a valid id.
    EXPECT_FALSE(alIsBuffer(0));
    EXPECT_FALSE(alIsBuffer(id + 1));
    EXPECT_STREQ(AL_FindBuffer(context, id)->name, "test");
    alBufferSetName(id, "footstep");
    // Naming buffer 0 is passed over: no error is pending at the end of the test.
    alBufferSetName(0, "ignored");
    EXPECT_STREQ(AL_FindBuffer(context, id)->name, "footstep");
    // A taken block is freed with the buffer (LeakSanitizer checks it).
    void* block = MemoryManager::Alloc(64, __FILE__, __LINE__, true);
    alBufferData(id, AL_FORMAT_STEREO16, block, 64, 8000);
    // From here on the block belongs to the buffer, and the test must not free it.
    alBufferTakeData(id);
    alDeleteBuffers(1, &id);
    EXPECT_FALSE(alIsBuffer(id));
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(ALLibrary, BuffersInUseAreNotDeleted)
{
    ALuint s = Source();
    ALuint b[2];
    alGenBuffers(2, b);
    for (ALuint id : b)
        alBufferData(id, AL_FORMAT_MONO16, kSilence, 16, 8000);
    alSourcei(s, AL_BUFFER, static_cast<ALint>(b[0]));
    // Only b[0] is attached to a source, but since one of the two is in use the call deletes
    // neither.
    alDeleteBuffers(2, b);
    EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);
    EXPECT_TRUE(alIsBuffer(b[0]));
    EXPECT_TRUE(alIsBuffer(b[1])) << "all or nothing";
    // This source was never played, so detaching is allowed and frees b[0] for the deletion below.
    alSourcei(s, AL_BUFFER, 0);

    ALuint q = Source();
    // Sitting in a queue counts as use just like being attached.
    alSourceQueueBuffers(q, 1, &b[1]);
    alDeleteBuffers(1, &b[1]);
    EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);
    // The stop makes the queued buffer count as processed although it was never played, and
    // without that it could not be unqueued.
    alSourceStop(q);
    ALuint out = 0;
    alSourceUnqueueBuffers(q, 1, &out);
    alDeleteBuffers(2, b);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_FALSE(alIsBuffer(b[0]));
    EXPECT_FALSE(alIsBuffer(b[1]));

    // A deleted source keeps its buffer for the next alGenSources: still in use.
    ALuint c = Buffer(AL_FORMAT_MONO16, kSilence, 16, 8000);
    alSourcei(s, AL_BUFFER, static_cast<ALint>(c));
    alDeleteSources(1, &s);
    alDeleteBuffers(1, &c);
    EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);
}

TEST_F(ALLibrary, MasksListenerAndDistanceModel)
{
    ALuint s = Source();
    alSetPlayMask(6);
    alSourcePlay(s);
    // Playing copies the context's play mask to the source.
    EXPECT_EQ(Record(s)->mask, 6u);
    alSourceSetMask(s, 8);
    EXPECT_EQ(Record(s)->mask, 8u);
    // Changing the mask of one source leaves the context's mask for later plays alone.
    EXPECT_EQ(context->playMask, 6u);

    alListenerf(AL_GAIN, -1.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    // Pitch is a source parameter and the listener has none; the same goes for the direction
    // below.
    alListenerf(AL_PITCH, 1.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    alListener3f(AL_DIRECTION, 0, 0, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    // The first three numbers are the direction the listener looks in, the last three its up
    // vector, hence at[0] and up[2] are the ones that read 1.
    const float orientation[6] = {1, 0, 0, 0, 0, 1};
    alListenerfv(AL_ORIENTATION, orientation);
    const float position[3] = {4, 5, 6};
    alListenerfv(AL_POSITION, position);
    const float gain = 0.25f;
    alListenerfv(AL_GAIN, &gain);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_FLOAT_EQ(context->listener.at[0], 1);
    EXPECT_FLOAT_EQ(context->listener.up[2], 1);
    EXPECT_FLOAT_EQ(context->listener.position[1], 5);
    EXPECT_FLOAT_EQ(context->listener.gain, 0.25f);

    alDistanceModel(AL_EXPONENT_DISTANCE_CLAMPED);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    // Unlike the source parameter, the context's model is checked: an unknown value is refused and
    // the earlier choice stays.
    alDistanceModel(0xD007);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(context->distanceModel, AL_EXPONENT_DISTANCE_CLAMPED);
}

TEST_F(ALLibrary, ContextStringsAndUnsupportedParameters)
{
    EXPECT_STREQ(alcGetString(device, ALC_DEVICE_SPECIFIER), "QZOpenAL Device");
    EXPECT_EQ(alcGetString(nullptr, ALC_DEVICE_SPECIFIER), nullptr);
    EXPECT_EQ(alcGetCurrentContext(), context);
    EXPECT_EQ(alcGetContextsDevice(context), device);
    // Unsupported parameters are reported on the standard output, so it is captured around these
    // calls and compared in full. The parameter is printed in decimal: 0x1234 appears as 4660.
    testing::internal::CaptureStdout();
    ALint value = 0;
    alcGetIntegerv(device, ALC_DEVICE_SPECIFIER, 1, &value);
    EXPECT_EQ(alcGetString(device, ALC_CAPTURE_DEVICE_SPECIFIER), nullptr);
    EXPECT_EQ(alcGetString(device, 0x1234), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "QZOpenAl alcGetIntegerv currently does not support parameter 4101\n"
              "QZOpenAl alcGetString currently does not support getting the name of a device\n"
              "QZOpenAl alcGetIntegerv currently does not support parameter 4660\n");
    alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &value);
    EXPECT_EQ(value, 0);
}

// No fixture, so no context is current. Each call has to return quietly instead of reaching
// through a null context.
TEST(ALNoContext, CallsWithoutAContextDoNothing)
{
    ASSERT_EQ(alcGetCurrentContext(), nullptr);
    ALuint id = 0;
    alGenSources(1, &id);
    alGenBuffers(1, &id);
    // Neither generator wrote to the variable, so it still holds its starting 0.
    EXPECT_EQ(id, 0u);
    alSetPlayMask(3);
    alSourcePlay(1);
    MixSources(nullptr, nullptr, 10);
    EXPECT_FALSE(alIsBuffer(1));
    // 0 is the id that names no buffer, so callers can tell that nothing was made.
    EXPECT_EQ(BufferFromPCM("ab", 2, 1, 16, 8000.0f), 0u);
}

} // namespace
