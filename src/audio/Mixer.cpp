// The mixer: every playing source of the current context resampled (14-bit
// fixed point, linear interpolation), gain-ramped into a float mix and converted
// to the device's sample format; then every playing source advanced.
#include "ALInternal.h"
#include "AudioClock.h"

#include "Console.h"
#include "MemoryManager.h"
#include "Timing.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Produces one block of device output from the playing sources and then moves those sources on in
// time. MixSources collects the audible sources under the context lock, has MixOne resample each
// into a shared scratch buffer and add it with ramped gains to the float mix, then converts the
// mix for the device. Mixing leaves play positions alone; AdvanceSources moves them afterwards,
// using the pitch and frame count that MixOne stored in each source. The two therefore belong
// together, mix first, with the same number of frames.
constexpr int kFractionBits = 14;
constexpr int32_t kFractionOne = 1 << kFractionBits;
constexpr int32_t kFractionMask = kFractionOne - 1;

// Process-wide work buffers, used only under the context lock.
float* g_mix = nullptr;
// Counted in floats, not bytes, like g_scratchCapacity.
size_t g_mixCapacity = 0;
float* g_scratch = nullptr;
size_t g_scratchCapacity = 0;
// The sources one mix takes, reused. At file scope, not in the function: made before
// main, it is destroyed only after the exit's stop has ended the device's thread
// (a function's static made at the first mix would go before that stop runs).
std::vector<ALsource*> g_mixed;

// Grows the buffer when it is too small and never shrinks it. The old contents are not carried
// over, so callers must fill it anew.
float* Ensure(float*& buffer, size_t& capacity, size_t floats)
{
    if (floats > capacity) {
        if (buffer)
            MemoryManager::Free(buffer);
        buffer = static_cast<float*>(MemoryManager::Alloc(floats * sizeof(float), __FILE__, __LINE__, true));
        capacity = floats;
    }
    return buffer;
}

// Source frames per output frame, in 1/16384ths.
int64_t Step(const ALsource* s, const ALCdevice_struct* device)
{
    const ALbuffer* b = s->current;
    if (!b || device->frequency <= 0)
        return 0;
    // A 22050 Hz buffer on a 44100 Hz device at pitch 1 gives a ratio of 0.5 and a step of 8192,
    // half a source frame per output frame. passPitch must already be set for this block.
    float ratio = s->passPitch * s->pitch * static_cast<float>(b->frequency) / static_cast<float>(device->frequency);
    double step = static_cast<double>(ratio) * 16384.0;
    // Bad pitch factors (NaN, infinities) give a stalled source, never undefined conversions.
    if (!(step >= 0.0))
        return 0;
    return step < 1e15 ? static_cast<int64_t>(step) : static_cast<int64_t>(1e15);
}

float Sample8(const uint8_t* p)
{
    // Eight-bit samples are unsigned with silence at 128: 0 becomes -1.0 and 255 becomes about
    // 0.992.
    return static_cast<float>(static_cast<int>(*p) - 128) * 0.0078125f;
}
float Sample16(const uint8_t* p)
{
    int16_t v;
    // Copied bytewise because sample data need not be aligned for a 16-bit read.
    std::memcpy(&v, p, 2);
    return static_cast<float>(v) * 3.0517578e-5f;
}
float SampleFloat(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

using Decoder = float (*)(const uint8_t*);

// Null means the layout cannot be mixed: only mono or stereo with 1, 2 or 4 bytes per sample is
// taken.
Decoder DecoderFor(int channels, int bytes)
{
    if (channels != 1 && channels != 2)
        return nullptr;
    switch (bytes) {
    case 1: return Sample8;
    case 2: return Sample16;
    case 4: return SampleFloat;
    default: return nullptr;
    }
}

// Moves (buffer, p) past the end of buffers: loops, or follows the source's queue.
// False when the data has run out.
bool Wrap(const ALsource* s, const ALbuffer*& buffer, int64_t& p)
{
    while (p >= buffer->frameCount) {
        if (s->looping) {
            if (buffer->frameCount <= buffer->loopStart)
                return false;
            // The overshoot is kept, and the remainder handles steps longer than the loop. With
            // 1000 frames, a loop start of 200 and p at 1005, the result is 200 + 5 % 800 = 205.
            // Frames before the loop start are heard only on the first run.
            p = buffer->loopStart + (p - buffer->frameCount) % (buffer->frameCount - buffer->loopStart);
            return true;
        }
        const ALbuffer* next = AL_NextQueued(s, buffer);
        if (!next)
            return false;
        // The overshoot carries into the next buffer, and the loop runs again in case that one is
        // shorter than what is left.
        p -= buffer->frameCount;
        buffer = next;
    }
    return true;
}

// Resamples up to n frames of the source into out; gives the frames produced.
int Resample(float* out, int n, const ALsource* s, const ALCdevice_struct* device, Decoder decode, int channels,
             int bytes)
{
    // Works on copies of the position, fraction and buffer, since AdvanceSources is what moves the
    // source. The step, decoder and channel count stay those of this first buffer even after Wrap
    // has gone on to a queued one.
    const ALbuffer* buffer = s->current;
    int64_t step = Step(s, device);
    int64_t p = s->samplePos;
    int64_t f = s->fraction & kFractionMask;
    if (p < 0 || !Wrap(s, buffer, p))
        return 0;
    for (int i = 0; i < n; ++i) {
        int64_t q = p + 1;
        // The last frame has no neighbour to blend with: a looping source takes the frame at the
        // loop start, any other repeats the last frame, so nothing is read past the data.
        if (q >= buffer->frameCount)
            q = s->looping ? buffer->loopStart + (q - buffer->frameCount) : p;
        const uint8_t* sp = buffer->data + p * buffer->frameSize;
        const uint8_t* sq = buffer->data + q * buffer->frameSize;
        float weight = static_cast<float>(f) / 16384.0f;
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] = decode(sp + c * bytes) * (1.0f - weight) + decode(sq + c * bytes) * weight;
        // Whole frames move from the fraction into the position. With f at 8192 and a step of
        // 24576 the sum is 32768, so p moves by 2 and f returns to 0.
        f += step;
        p += f >> kFractionBits;
        f &= kFractionMask;
        if (p >= buffer->frameCount && !Wrap(s, buffer, p))
            return i;
    }
    return n;
}

void ApplyGains(int sc, const float* src, int oc, float* out, float* previous, const float* gains, int ramp,
                int first, int count)
{
    // The part of the gain change made per frame, so a gain does not jump and click at a block
    // edge. A ramp of 0 makes it 0, and the previous gain then holds for the whole block.
    float rstep = ramp > 0 ? 1.0f / static_cast<float>(ramp) : 0.0f;
    for (int c = 0; c < sc; ++c) {
        for (int o = 0; o < oc; ++o) {
            float u = sc == 1 ? 1.0f : sc == 2 ? StereoUpmixGain(oc, c, o) : 0.0f;
            float g = previous[o] * u;
            float delta = (gains[o] * u - g) * rstep;
            int k = 0;
            if (std::fabs(delta) > 1.1920929e-7f) {
                k = ramp < count ? ramp : count;
                for (int j = 0; j < k; ++j) {
                    out[(first + j) * oc + o] += g * src[j * sc + c];
                    g += delta;
                }
                if (k == ramp)
                    g = gains[o];
                previous[o] = g;
            }
            // Covers the frames not handled by the ramp at a steady gain; a gain of 0.001 or less
            // is treated as silence and skipped.
            if (std::fabs(g) > 0.001f && k < count)
                for (int j = k; j < count; ++j)
                    out[(first + j) * oc + o] += src[j * sc + c] * g;
        }
    }
}

void MixOne(ALCcontext* context, ALCdevice_struct* device, ALsource* s, float* mix, int frames, int64_t lastMix)
{
    const ALbuffer* b = s->current;
    int start = 0;
    int n = frames;
    s->passFrames = 0;
    if (s->samplePos == 0 && lastMix > 0) {
        // A source started since the last mix begins partway into the block instead of at its top.
        // Times are in microseconds: a request 5000 after the last mix at 44100 Hz gives 220
        // frames, so a block of 1024 holds 804 frames of it. A delay outside the block is ignored.
        int64_t delay = (s->playRequestTime - lastMix) * b->frequency / 1000000;
        if (delay > 0 && delay < frames) {
            s->passFrames = frames - static_cast<int>(delay);
            start = static_cast<int>(delay);
            n = s->passFrames;
        }
    }
    bool started = false;
    // A source flagged for update has no valid earlier gains to ramp from, so the present ones
    // become the previous ones and the ramp below is 0.
    if (s->update) {
        s->appliedGain = s->targetGain;
        SourceParams first;
        UpdateSourceParams(s, context, device, s->targetGain, &first);
        std::memcpy(s->prevGains, first.gains, sizeof s->prevGains);
        s->prevPitch = first.pitch;
        s->update = 0;
        started = true;
    }
    SourceParams params;
    UpdateSourceParams(s, context, device, s->targetGain, &params);
    int channels = FormatChannels(b->format);
    int bytes = FormatBytes(b->format);
    Decoder decode = DecoderFor(channels, bytes);
    if (!decode) {
        DebugConsole->Output("no mixing function for %d source channels %d source bytes\n", channels, bytes);
        return;
    }
    // Must be set before Resample, whose Step reads it. It also stays in the source so that
    // AdvanceSources moves it by the same step that was heard.
    s->passPitch = params.pitch;
    int produced = b->frameCount > 0 && b->data ? Resample(g_scratch, n, s, device, decode, channels, bytes) : 0;
    int count = produced < n ? produced : n;
    ApplyGains(channels, g_scratch, device->outChannels, mix + static_cast<size_t>(start) * device->outChannels,
               s->prevGains, params.gains, started ? 0 : n, 0, count);
    // The gains reached here are the start of the next block's ramp.
    std::memcpy(s->prevGains, params.gains, sizeof s->prevGains);
    s->prevPitch = params.pitch;
    s->appliedGain = s->targetGain;
}

void Convert(const ALCdevice_struct* device, const float* mix, void* out, size_t values)
{
    int bytes = FormatBytes(device->format);
    if (bytes == 4) {
        std::memcpy(out, mix, values * sizeof(float));
    } else if (bytes == 2) {
        auto* o = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < values; ++i) {
            // Full scale of 1.0 would be 32768, one more than a 16-bit sample holds, so loud mixes
            // are held to the range before the cast.
            float v = std::fmax(std::fmin(mix[i] * 32768.0f, 32767.0f), -32768.0f);
            int16_t s = v == v ? static_cast<int16_t>(v) : 0;
            std::memcpy(o + i * 2, &s, 2);
        }
    }
}

bool Audible(const ALsource* s, uint32_t deviceMask)
{
    return s->state == AL_PLAYING && s->current && (s->mask & deviceMask) != 0;
}

} // namespace

void MixSources(ALCdevice_struct* device, void* out, int frames)
{
    ALCcontext* context = AL_CurrentContext();
    if (!context || !device || frames <= 0)
        return;
    // Held to the end: it guards the source list, the sources and the shared work buffers alike.
    MutexHold hold(context->lock);
    uint32_t deviceMask = device->mask.load(std::memory_order_relaxed);
    std::vector<ALsource*>& mixed = g_mixed;
    mixed.clear();
    int widest = 1;
    for (ALsource* s = context->sourceHead; s; s = s->next) {
        if (!Audible(s, deviceMask))
            continue;
        mixed.push_back(s);
        int channels = FormatChannels(s->current->format);
        // All sources resample into the same scratch buffer in turn, so it is sized for the one
        // with the most channels.
        widest = channels > widest ? channels : widest;
    }
    size_t values = static_cast<size_t>(device->outChannels) * frames;
    float* mix = Ensure(g_mix, g_mixCapacity, values);
    Ensure(g_scratch, g_scratchCapacity, static_cast<size_t>(widest) * frames);
    // Each source adds to the mix, so it has to start from silence.
    std::memset(mix, 0, values * sizeof(float));
    // Read once before the loop so that the start delays of all sources are measured from the same
    // moment.
    int64_t lastMix = g_LastMixTime.load(std::memory_order_relaxed);
    for (ALsource* s : mixed)
        MixOne(context, device, s, mix, frames, lastMix);
    if (out)
        Convert(device, mix, out, values);
    // Stored even when out is null, because the next mix measures start delays from it.
    g_LastMixTime.store(Timing_Time(), std::memory_order_relaxed);
}

void AdvanceSources(ALCdevice_struct* device, int frames)
{
    ALCcontext* context = AL_CurrentContext();
    if (!context || !device)
        return;
    MutexHold hold(context->lock);
    for (ALsource* s = context->sourceHead; s; s = s->next) {
        // The device mask is not tested here, so a source kept out of the mix still moves on in
        // time.
        if (s->state != AL_PLAYING || !s->current)
            continue;
        // A source that began partway into the block moves only by the frames it was given;
        // passFrames of 0 stands for the full block.
        int64_t count = s->passFrames > 0 ? s->passFrames : frames;
        int64_t fraction = s->fraction + Step(s, device) * count;
        int64_t position = s->samplePos + (fraction >> kFractionBits);
        s->fraction = static_cast<int32_t>(fraction & kFractionMask);
        const ALbuffer* b = s->current;
        while (position >= b->frameCount) {
            if (s->looping && b->frameCount > b->loopStart) {
                position = b->loopStart + (position - b->frameCount) % (b->frameCount - b->loopStart);
                break;
            }
            ALbuffer* next = s->queueHead ? AL_NextQueued(s, b) : nullptr;
            // A finished buffer of the source's own queue is counted as processed and the source
            // moves to the next one. After the last buffer current becomes null, and the source
            // stops just below.
            if (s->queueHead && b->queuedOn == s) {
                position -= b->frameCount;
                s->current = next;
                ++s->processed;
            }
            if (!next) {
                // Rewound so that a later play starts at the beginning.
                position = 0;
                s->state = AL_STOPPED;
                break;
            }
            b = next;
        }
        s->samplePos = static_cast<int32_t>(position);
    }
}

// Takes no lock, so no mix may be running. The capacities go back to 0 with the pointers;
// otherwise Ensure would hand out a null buffer as large enough.
void Mixer_FreeBuffers()
{
    if (g_mix)
        MemoryManager::Free(g_mix);
    if (g_scratch)
        MemoryManager::Free(g_scratch);
    g_mix = g_scratch = nullptr;
    g_mixCapacity = g_scratchCapacity = 0;
}
