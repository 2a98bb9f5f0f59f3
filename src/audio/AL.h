// The in-house audio library's calling interface: the enumerations, the source,
// buffer, listener and context calls, the device opener and the WAV image loader.
// Every call runs under the current context's "ALC" lock (see ALCdevice.h).
#pragma once

#include <cstddef>
#include <cstdint>

using ALboolean = bool;
using ALint = int32_t;
using ALuint = uint32_t;
using ALenum = int32_t;
using ALsizei = int32_t;
using ALfloat = float;

// Callers hold it only by pointer. ALInternal.h defines it as the owner of the listener, the
// source and buffer lists, the id counters and the "ALC" lock.
struct ALCcontext;
class ALCdevice_struct;

// Error codes.
constexpr ALenum AL_NO_ERROR = 0;
// AL_SetError stores these codes in the current context and in a process-wide word.
constexpr ALenum AL_INVALID_NAME = 0xA001;
constexpr ALenum AL_INVALID_ENUM = 0xA002;
constexpr ALenum AL_INVALID_VALUE = 0xA003;
constexpr ALenum AL_INVALID_OPERATION = 0xA004;

// Source, listener and buffer parameters.
constexpr ALenum AL_SOURCE_RELATIVE = 0x202;
constexpr ALenum AL_CONE_INNER_ANGLE = 0x1001;
constexpr ALenum AL_CONE_OUTER_ANGLE = 0x1002;
constexpr ALenum AL_PITCH = 0x1003;
constexpr ALenum AL_POSITION = 0x1004;
// The value 0x1005 is also that of ALC_DEVICE_SPECIFIER, so a parameter code has a meaning only
// together with the call it is passed to.
constexpr ALenum AL_DIRECTION = 0x1005;
constexpr ALenum AL_VELOCITY = 0x1006;
constexpr ALenum AL_LOOPING = 0x1007;
constexpr ALenum AL_BUFFER = 0x1009;
constexpr ALenum AL_GAIN = 0x100A;
constexpr ALenum AL_MIN_GAIN = 0x100D;
constexpr ALenum AL_MAX_GAIN = 0x100E;
constexpr ALenum AL_ORIENTATION = 0x100F;
constexpr ALenum AL_SOURCE_STATE = 0x1010;
// A source record starts in this state. AudioDebug_SourceRows lists only the three states that
// follow.
constexpr ALenum AL_INITIAL = 0x1011;
constexpr ALenum AL_PLAYING = 0x1012;
constexpr ALenum AL_PAUSED = 0x1013;
constexpr ALenum AL_STOPPED = 0x1014;
constexpr ALenum AL_BUFFERS_QUEUED = 0x1015;
constexpr ALenum AL_BUFFERS_PROCESSED = 0x1016;
constexpr ALenum AL_REFERENCE_DISTANCE = 0x1020;
constexpr ALenum AL_ROLLOFF_FACTOR = 0x1021;
constexpr ALenum AL_CONE_OUTER_GAIN = 0x1022;
constexpr ALenum AL_MAX_DISTANCE = 0x1023;
// One play position in three units. In AL_FORMAT_STEREO16 at 48000 Hz, 1 second is 48000 sample
// frames or 192000 bytes.
constexpr ALenum AL_SEC_OFFSET = 0x1024;
constexpr ALenum AL_SAMPLE_OFFSET = 0x1025;
constexpr ALenum AL_BYTE_OFFSET = 0x1026;
constexpr ALenum AL_SOURCE_TYPE = 0x1027;
constexpr ALenum AL_UNDETERMINED = 0x1030;
constexpr ALenum AL_DOPPLER_FACTOR = 0xC000;
constexpr ALenum AL_DISTANCE_MODEL = 0xD000;
constexpr ALenum AL_SOURCE_UNPANNED = 0xE000;
constexpr ALenum AL_FREQUENCY = 0x2001;
constexpr ALenum AL_BITS = 0x2002;
constexpr ALenum AL_CHANNELS = 0x2003;
constexpr ALenum AL_SIZE = 0x2004;

// Distance models.
constexpr ALenum AL_NONE = 0;
constexpr ALenum AL_INVERSE_DISTANCE = 0xD001;
// New contexts and new source records both start with this model; a source carries its own copy of
// the setting.
constexpr ALenum AL_INVERSE_DISTANCE_CLAMPED = 0xD002;
constexpr ALenum AL_LINEAR_DISTANCE = 0xD003;
constexpr ALenum AL_LINEAR_DISTANCE_CLAMPED = 0xD004;
constexpr ALenum AL_EXPONENT_DISTANCE = 0xD005;
constexpr ALenum AL_EXPONENT_DISTANCE_CLAMPED = 0xD006;

// Sample formats.
constexpr ALenum AL_FORMAT_MONO8 = 0x1100;
constexpr ALenum AL_FORMAT_MONO16 = 0x1101;
constexpr ALenum AL_FORMAT_STEREO8 = 0x1102;
constexpr ALenum AL_FORMAT_STEREO16 = 0x1103;
constexpr ALenum AL_FORMAT_QUAD8 = 0x1204;
constexpr ALenum AL_FORMAT_QUAD16 = 0x1205;
constexpr ALenum AL_FORMAT_QUAD32 = 0x1206;
constexpr ALenum AL_FORMAT_51CHN8 = 0x120A;
constexpr ALenum AL_FORMAT_51CHN16 = 0x120B;
constexpr ALenum AL_FORMAT_51CHN32 = 0x120C;
constexpr ALenum AL_FORMAT_61CHN8 = 0x120D;
constexpr ALenum AL_FORMAT_61CHN16 = 0x120E;
constexpr ALenum AL_FORMAT_61CHN32 = 0x120F;
constexpr ALenum AL_FORMAT_71CHN8 = 0x1210;
constexpr ALenum AL_FORMAT_71CHN16 = 0x1211;
constexpr ALenum AL_FORMAT_71CHN32 = 0x1212;
// These differ in value from AL_FORMAT_QUAD8 and AL_FORMAT_QUAD16, so a comparison with one code
// does not match the other.
constexpr ALenum AL_FORMAT_QUAD8_LOKI = 0x10004;
constexpr ALenum AL_FORMAT_QUAD16_LOKI = 0x10005;
constexpr ALenum AL_FORMAT_MONO_FLOAT32 = 0x10010;
constexpr ALenum AL_FORMAT_STEREO_FLOAT32 = 0x10011;
constexpr ALenum AL_FORMAT_MONO_DOUBLE_EXT = 0x10012;
constexpr ALenum AL_FORMAT_STEREO_DOUBLE_EXT = 0x10013;

// Context and device parameters.
constexpr ALenum ALC_DEVICE_SPECIFIER = 0x1005;
constexpr ALenum ALC_CAPTURE_DEVICE_SPECIFIER = 0x310;
constexpr ALenum ALC_CAPTURE_SAMPLES = 0x312;

// Channels and bytes per sample of a format; 0 and 0 for a value the tables lack.
int FormatChannels(ALenum format);
// This is per sample, not per frame. A frame takes channels times bytes: AL_FORMAT_STEREO16 gives
// 2 x 2 = 4. Test for 0 before dividing by the product.
int FormatBytes(ALenum format);

ALenum alGetError();
void alDistanceModel(ALenum model);

// The array must have room for n ids. Source and buffer ids come from separate counters that both
// start at 1, so the same number can name a source and a buffer.
void alGenSources(ALsizei n, ALuint* ids);
void alDeleteSources(ALsizei n, const ALuint* ids);
void alSourcef(ALuint id, ALenum param, ALfloat value);
void alSource3f(ALuint id, ALenum param, ALfloat x, ALfloat y, ALfloat z);
void alSourcei(ALuint id, ALenum param, ALint value);
void alGetSourcef(ALuint id, ALenum param, ALfloat* value);
void alGetSourcei(ALuint id, ALenum param, ALint* value);
void alSourcePlay(ALuint id);
void alSourcePause(ALuint id);
void alSourceStop(ALuint id);
// A buffer record has one pair of queue links and one queuedOn source, so it can sit in only one
// queue at a time.
void alSourceQueueBuffers(ALuint id, ALsizei n, const ALuint* buffers);
void alSourceUnqueueBuffers(ALuint id, ALsizei n, ALuint* buffers);
// A source's mask and the context's play mask both start at 1.
void alSourceSetMask(ALuint id, uint32_t mask);
void alSetPlayMask(uint32_t mask);

void alListenerf(ALenum param, ALfloat value);
void alListener3f(ALenum param, ALfloat x, ALfloat y, ALfloat z);
// The number of floats read depends on the parameter. In OpenAL, AL_ORIENTATION takes six, the
// "at" vector and then "up", while AL_POSITION takes three.
void alListenerfv(ALenum param, const ALfloat* values);

void alGenBuffers(ALsizei n, ALuint* ids);
void alDeleteBuffers(ALsizei n, const ALuint* ids);
// The size is in bytes, not frames: 192000 bytes of AL_FORMAT_STEREO16 at 48000 Hz are 48000
// frames, or one second.
void alBufferData(ALuint id, ALenum format, const void* data, ALsizei size, ALsizei frequency);
void alGetBufferi(ALuint id, ALenum param, ALint* value);
ALboolean alIsBuffer(ALuint id);
void alBufferSetName(ALuint id, const char* name);
void alBufferTakeData(ALuint id);

ALCdevice_struct* alcOpenDevice(const char* name);
bool alcCloseDevice(ALCdevice_struct* device);
ALCcontext* alcCreateContext(ALCdevice_struct* device, const ALint* attributes);
void alcDestroyContext(ALCcontext* context);
// The source, listener and buffer calls take no context argument and act on the current one, so
// this must come before them. The main thread sets it, while other threads read it.
bool alcMakeContextCurrent(ALCcontext* context);
ALCcontext* alcGetCurrentContext();
ALCdevice_struct* alcGetContextsDevice(ALCcontext* context);
void alcGetIntegerv(ALCdevice_struct* device, ALenum param, ALsizei count, ALint* values);
const char* alcGetString(ALCdevice_struct* device, ALenum param);
ALCdevice_struct* alcCaptureOpenDevice(const char* name);
void alcCaptureStart(ALCdevice_struct* device);
void alcCaptureStop(ALCdevice_struct* device);
// As in OpenAL, the count is in sample frames, so the buffer needs that many times the frame size.
// Ask for ALC_CAPTURE_SAMPLES first to learn how many are waiting.
void alcCaptureSamples(ALCdevice_struct* device, void* buffer, ALsizei samples);
bool alcCaptureCloseDevice(ALCdevice_struct* device);

// The engine's only way to open and close the output: one device, one context.
bool OpenAudioDevice(const void* a, const void* b);
bool CloseAudioDevice();
bool AudioDeviceIsOpen();

// A buffer holding the samples of a RIFF WAVE image (integer PCM, 8 or 16 bits,
// 1 or 2 channels), or 0. The buffer points into data, which must outlive it.
ALuint LoadWAVFromMemory(const void* data, size_t size);
// The size is in bytes. The rate comes in as a float, but a buffer record stores whole hertz.
ALuint BufferFromPCM(const void* samples, ALsizei size, int channels, int bits, float frequency);
