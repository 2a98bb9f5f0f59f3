// Sources: creation and recycling, their settings, play state, queues and masks.
#include "ALInternal.h"
#include "AudioClock.h"

#include <cmath>

namespace {

// Runs body(context, source) under "ALC" for an existing source; silent otherwise.
template <class Body>
void WithSource(ALuint id, Body body)
{
    // The lock is taken before the lookup and held through body, so another thread cannot delete
    // or recycle the source while body uses it.
    ALCcontext* context = AL_CurrentContext();
    if (!context)
        return;
    MutexHold hold(context->lock);
    if (ALsource* source = AL_FindSource(context, id))
        body(context, source);
}

// As WithSource, for the getters: a null out-pointer or a missing id is an error.
template <class T, class Body>
void GetFromSource(ALuint id, T* value, Body body)
{
    ALCcontext* context = AL_CurrentContext();
    if (!context)
        return;
    MutexHold hold(context->lock);
    // The pointer is tested before the id, so a null pointer with an unknown id reports
    // AL_INVALID_VALUE. On either error, or without a context, the caller's value is not written.
    if (!value) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    ALsource* source = AL_FindSource(context, id);
    if (!source) {
        AL_SetError(AL_INVALID_NAME);
        return;
    }
    body(source);
}

void Append(ALCcontext* context, ALsource* source)
{
    // Overwrites the link that a recycled source still has into the free list, so the caller must
    // have moved freeSources on before this.
    source->next = nullptr;
    source->prev = context->sourceTail;
    if (context->sourceTail)
        context->sourceTail->next = source;
    else
        context->sourceHead = source;
    context->sourceTail = source;
}

// Each conditional picks the place to patch: the neighbour's link, or the list's head or tail when
// there is no neighbour. Removing the only source leaves both head and tail null.
void Unlink(ALCcontext* context, ALsource* source)
{
    (source->prev ? source->prev->next : context->sourceHead) = source->next;
    (source->next ? source->next->prev : context->sourceTail) = source->prev;
    source->next = source->prev = nullptr;
}

bool InRange(float v, float lo, float hi)
{
    // Both ends are included, and NaN gives false.
    return v >= lo && v <= hi;
}

bool Playing(const ALsource* s)
{
    // Paused counts too, so the offset getters still report a position during a pause and 0 in the
    // initial and stopped states.
    return s->state == AL_PLAYING || s->state == AL_PAUSED;
}

float SecondsOffset(const ALsource* s)
{
    if (!Playing(s) || !s->current || s->current->frequency <= 0)
        return 0.0f;
    // Divides in double before narrowing: position 72000 at 48000 Hz gives 1.5 seconds.
    return static_cast<float>(static_cast<double>(s->samplePos) / s->current->frequency);
}

int32_t Truncate(float v)
{
    // Converting an out-of-range float to an integer is undefined in C++, so values are clamped
    // first. The negated test catches NaN, which becomes 0, as well as the low end; 3e9 becomes
    // INT32_MAX and -3.7 becomes -3.
    if (!(v > -2147483648.0f))
        return v != v ? 0 : INT32_MIN;
    if (v >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<int32_t>(v);
}

} // namespace

ALsource* AL_FindSource(ALCcontext* context, ALuint id)
{
    // A linear search of the live list; deleted sources sit in the free list and are not found.
    // The caller must hold the context lock.
    for (ALsource* s = context->sourceHead; s; s = s->next)
        if (s->id == id)
            return s;
    return nullptr;
}

ALbuffer* AL_NextQueued(const ALsource* source, const ALbuffer* buffer)
{
    // A buffer attached through AL_BUFFER without being queued has no queuedOn, so it has no
    // successor. The test also keeps a source from following the links of another source's queue.
    return buffer && buffer->queuedOn == source ? buffer->queueNext : nullptr;
}

void alGenSources(ALsizei n, ALuint* ids)
{
    ALCcontext* context = AL_CurrentContext();
    if (!context || n < 1 || !ids)
        return;
    MutexHold hold(context->lock);
    for (ALsizei i = 0; i < n; ++i) {
        // Deleted records are reused last in, first out, and keep their ids: after deleting 3 and
        // then 5, the next two sources are 5 and 3.
        ALsource* source = context->freeSources;
        if (source) {
            context->freeSources = source->next;
        } else {
            source = new ALsource;
            source->id = context->nextSourceId++;
        }
        Append(context, source);
        ids[i] = source->id;
    }
}

void alDeleteSources(ALsizei n, const ALuint* ids)
{
    ALCcontext* context = AL_CurrentContext();
    if (!context || n < 1 || !ids)
        return;
    MutexHold hold(context->lock);
    for (ALsizei i = 0; i < n; ++i) {
        ALsource* source = AL_FindSource(context, ids[i]);
        // Unknown ids are skipped without an error. An id listed twice is skipped the second time,
        // because the first pass took it off the live list.
        if (!source)
            continue;
        Unlink(context, source);
        // The record is kept for reuse and not freed, linked through next alone.
        source->next = context->freeSources;
        context->freeSources = source;
    }
}

void alSourcef(ALuint id, ALenum param, ALfloat value)
{
    WithSource(id, [&](ALCcontext*, ALsource* s) {
        // The switch only chooses a field and tests the value; the single write after it happens
        // if the test passed, so a rejected value leaves the source unchanged.
        float* field = nullptr;
        bool ok = true;
        switch (param) {
        case AL_CONE_INNER_ANGLE: field = &s->coneInner; ok = InRange(value, 0, 360); break;
        case AL_CONE_OUTER_ANGLE: field = &s->coneOuter; ok = InRange(value, 0, 360); break;
        // Sets the target gain, while alGetSourcef reads appliedGain, so a read straight after a
        // write can still give the old gain.
        case AL_GAIN: field = &s->targetGain; ok = value >= 0; break;
        case AL_MIN_GAIN: field = &s->minGain; ok = InRange(value, 0, 1); break;
        case AL_MAX_GAIN: field = &s->maxGain; ok = InRange(value, 0, 1); break;
        case AL_CONE_OUTER_GAIN: field = &s->coneOuterGain; ok = InRange(value, 0, 1); break;
        case AL_REFERENCE_DISTANCE: field = &s->referenceDistance; ok = value >= 0; break;
        case AL_ROLLOFF_FACTOR: field = &s->rolloff; ok = value >= 0; break;
        case AL_MAX_DISTANCE: field = &s->maxDistance; ok = value >= 0; break;
        case AL_DOPPLER_FACTOR: field = &s->dopplerFactor; ok = InRange(value, 0, 1); break;
        // Zero is accepted but raised to 0.001, so the stored pitch stays above zero; negative
        // values and NaN are errors.
        case AL_PITCH:
            if (!(value >= 0))
                AL_SetError(AL_INVALID_VALUE);
            else
                s->pitch = std::fmax(value, 0.001f);
            return;
        // Seconds are scaled by the current buffer's rate, so 0.5 at 44100 Hz gives position
        // 22050, and are ignored without a buffer. A byte offset is checked but changes nothing.
        // alSourcePlay rewinds unless the source is paused, so an offset set on a stopped source
        // does not survive the next play.
        case AL_SEC_OFFSET:
        case AL_SAMPLE_OFFSET:
        case AL_BYTE_OFFSET:
            if (!(value >= 0)) {
                AL_SetError(AL_INVALID_VALUE);
            } else if (param == AL_SAMPLE_OFFSET) {
                s->samplePos = Truncate(value);
            } else if (param == AL_SEC_OFFSET && s->current) {
                s->samplePos = Truncate(static_cast<float>(s->current->frequency) * value);
            }
            return;
        default:
            AL_SetError(AL_INVALID_ENUM);
            return;
        }
        if (ok)
            *field = value;
        else
            AL_SetError(AL_INVALID_VALUE);
    });
}

void alSource3f(ALuint id, ALenum param, ALfloat x, ALfloat y, ALfloat z)
{
    WithSource(id, [&](ALCcontext*, ALsource* s) {
        float* v = param == AL_POSITION    ? s->position
                   : param == AL_DIRECTION ? s->direction
                   : param == AL_VELOCITY  ? s->velocity
                                           : nullptr;
        if (!v) {
            AL_SetError(AL_INVALID_ENUM);
            return;
        }
        v[0] = x;
        v[1] = y;
        v[2] = z;
    });
}

void alSourcei(ALuint id, ALenum param, ALint value)
{
    WithSource(id, [&](ALCcontext* context, ALsource* s) {
        switch (param) {
        case AL_SOURCE_RELATIVE:
        case AL_LOOPING:
            if (value != 0 && value != 1)
                AL_SetError(AL_INVALID_VALUE);
            else
                (param == AL_LOOPING ? s->looping : s->relative) = static_cast<uint8_t>(value);
            break;
        case AL_DISTANCE_MODEL:
            s->distanceModel = value;
            break;
        case AL_SOURCE_UNPANNED:
            s->unpanned = value != 0;
            break;
        case AL_BUFFER: {
            // The buffer can be changed only in the stopped or initial state; a paused source
            // refuses it as well.
            if (s->state != AL_STOPPED && s->state != AL_INITIAL) {
                AL_SetError(AL_INVALID_VALUE);
                break;
            }
            // Zero and an unknown id both end as null, which detaches the buffer and clears the
            // processed count and the position.
            ALbuffer* buffer = value ? AL_FindBuffer(context, static_cast<ALuint>(value)) : nullptr;
            s->current = buffer;
            if (buffer) {
                s->samplePos = buffer->loopStart;
            } else {
                s->processed = 0;
                s->samplePos = 0;
            }
            break;
        }
        default:
            AL_SetError(AL_INVALID_ENUM);
        }
    });
}

void alGetSourcef(ALuint id, ALenum param, ALfloat* value)
{
    GetFromSource(id, value, [&](ALsource* s) {
        switch (param) {
        case AL_PITCH: *value = s->pitch; break;
        case AL_GAIN: *value = s->appliedGain; break;
        case AL_MIN_GAIN: *value = s->minGain; break;
        case AL_MAX_GAIN: *value = s->maxGain; break;
        case AL_CONE_INNER_ANGLE: *value = s->coneInner; break;
        case AL_CONE_OUTER_ANGLE: *value = s->coneOuter; break;
        case AL_CONE_OUTER_GAIN: *value = s->coneOuterGain; break;
        case AL_REFERENCE_DISTANCE: *value = s->referenceDistance; break;
        case AL_MAX_DISTANCE: *value = s->maxDistance; break;
        case AL_ROLLOFF_FACTOR: *value = s->rolloff; break;
        case AL_DOPPLER_FACTOR: *value = s->dopplerFactor; break;
        case AL_SEC_OFFSET: *value = SecondsOffset(s); break;
        // A float holds whole numbers exactly only up to 16777216, so larger positions are rounded
        // here; alGetSourcei returns them exactly.
        case AL_SAMPLE_OFFSET: *value = Playing(s) ? static_cast<float>(s->samplePos) : 0.0f; break;
        case AL_BYTE_OFFSET: *value = 0.0f; break;
        default: AL_SetError(AL_INVALID_ENUM);
        }
    });
}

void alGetSourcei(ALuint id, ALenum param, ALint* value)
{
    GetFromSource(id, value, [&](ALsource* s) {
        switch (param) {
        case AL_SOURCE_RELATIVE: *value = s->relative; break;
        case AL_LOOPING: *value = s->looping; break;
        case AL_SOURCE_STATE: *value = s->state; break;
        case AL_BUFFERS_QUEUED: *value = s->queued; break;
        case AL_BUFFERS_PROCESSED: *value = s->processed; break;
        case AL_SOURCE_TYPE: *value = s->sourceType; break;
        case AL_DISTANCE_MODEL: *value = s->distanceModel; break;
        // Float settings lose their fraction here, and values too large for an integer are
        // clamped: the default maxDistance reads back as INT32_MAX.
        case AL_CONE_INNER_ANGLE: *value = Truncate(s->coneInner); break;
        case AL_CONE_OUTER_ANGLE: *value = Truncate(s->coneOuter); break;
        case AL_REFERENCE_DISTANCE: *value = Truncate(s->referenceDistance); break;
        case AL_ROLLOFF_FACTOR: *value = Truncate(s->rolloff); break;
        case AL_MAX_DISTANCE: *value = Truncate(s->maxDistance); break;
        case AL_DOPPLER_FACTOR: *value = Truncate(s->dopplerFactor); break;
        case AL_SEC_OFFSET: *value = Truncate(SecondsOffset(s)); break;
        case AL_SAMPLE_OFFSET: *value = Playing(s) ? s->samplePos : 0; break;
        case AL_BYTE_OFFSET: *value = 0; break;
        // Tells whether a buffer is attached, as 1 or 0, and does not return its id.
        case AL_BUFFER: *value = s->current ? 1 : 0; break;
        default: AL_SetError(AL_INVALID_ENUM);
        }
    });
}

void alSourcePlay(ALuint id)
{
    WithSource(id, [&](ALCcontext* context, ALsource* s) {
        // Only a paused source resumes where it was. Playing a source that is already playing
        // starts it again from the beginning.
        if (s->state != AL_PAUSED) {
            s->samplePos = 0;
            s->fraction = 0;
        }
        s->state = AL_PLAYING;
        // The mask is stamped at play time, so it replaces one set earlier with alSourceSetMask.
        s->mask = context->playMask;
        s->playRequestTime = g_AudioTickTime.load(std::memory_order_relaxed);
        s->update = 1;
        s->passFrames = 0;
    });
}

void alSourcePause(ALuint id)
{
    WithSource(id, [](ALCcontext*, ALsource* s) { s->state = AL_PAUSED; });
}

void alSourceStop(ALuint id)
{
    WithSource(id, [](ALCcontext*, ALsource* s) {
        s->state = AL_STOPPED;
        // Marks the whole queue as processed, so after a stop alSourceUnqueueBuffers can take back
        // every buffer, even those not yet heard.
        s->processed = s->queued;
    });
}

void alSourceQueueBuffers(ALuint id, ALsizei n, const ALuint* buffers)
{
    if (!buffers)
        return;
    WithSource(id, [&](ALCcontext* context, ALsource* s) {
        // Ids that are zero, unknown or already queued are skipped without an error, so fewer than
        // n buffers may be added.
        for (ALsizei i = 0; i < n; ++i) {
            ALbuffer* b = buffers[i] ? AL_FindBuffer(context, buffers[i]) : nullptr;
            // The queue links live in the buffer: a buffer sits in one queue at a time.
            if (!b || b->queuedOn)
                continue;
            b->queuedOn = s;
            b->queueNext = nullptr;
            b->queuePrev = s->queueTail;
            (s->queueTail ? s->queueTail->queueNext : s->queueHead) = b;
            s->queueTail = b;
            ++s->queued;
        }
        // With nothing current, the source takes the oldest buffer in its queue, which need not be
        // one added by this call.
        if (!s->current)
            s->current = s->queueHead;
    });
}

void alSourceUnqueueBuffers(ALuint id, ALsizei n, ALuint* buffers)
{
    WithSource(id, [&](ALCcontext*, ALsource* s) {
        // The count is checked before anything is removed. With 3 queued and 2 processed, asking
        // for 3 changes nothing, while asking for 2 leaves 1 queued and 0 processed. A null array
        // is accepted when n is 0.
        if (n > s->processed || n < 0 || (n > 0 && !buffers)) {
            AL_SetError(AL_INVALID_VALUE);
            return;
        }
        for (ALsizei i = 0; i < n && s->queueHead; ++i) {
            ALbuffer* b = s->queueHead;
            // Buffers leave from the oldest end. The new head loses its back link, or the tail is
            // cleared when the queue has run empty.
            s->queueHead = b->queueNext;
            (s->queueHead ? s->queueHead->queuePrev : s->queueTail) = nullptr;
            b->queueNext = b->queuePrev = nullptr;
            // Until this is cleared, alSourceQueueBuffers refuses the buffer on any source.
            b->queuedOn = nullptr;
            buffers[i] = b->id;
            // A removed buffer must not stay current; the next alSourceQueueBuffers call then
            // picks the new head.
            if (s->current == b)
                s->current = nullptr;
            --s->queued;
            --s->processed;
        }
    });
}

void alSourceSetMask(ALuint id, uint32_t mask)
{
    // Holds until the next alSourcePlay, which overwrites it with the context's play mask.
    WithSource(id, [&](ALCcontext*, ALsource* s) { s->mask = mask; });
}

void alSetPlayMask(uint32_t mask)
{
    ALCcontext* context = AL_CurrentContext();
    if (!context)
        return;
    MutexHold hold(context->lock);
    // Affects sources played from now on; those already playing keep the mask they were started
    // with.
    context->playMask = mask;
}
