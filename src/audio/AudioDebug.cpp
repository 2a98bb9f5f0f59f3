// The audio panel's rows, copied under the context's lock.
#include "AudioDebug.h"

#include "AL.h"
#include "ALInternal.h"
#include "AudioState.h"
#include "CAudioSound.h"

#include "Mutex.h"

namespace {

// The engine's voice on this source (source ids are voice source indices + 1).
bool InUse(uint32_t id)
{
    // Inactive voices are passed over because a finished voice can keep its old sourceIndex, which
    // another voice may be using by now.
    for (const CAudioVoice* v : AudioState.voices)
        if (v && v->active && v->sourceIndex == static_cast<int32_t>(id) - 1)
            return true;
    return false;
}

} // namespace

uint32_t AudioDebug_RowColour(int32_t state)
{
    if (state == AL_PAUSED)
        return 0xFF00FFFFu;
    if (state == AL_STOPPED)
        return 0xFF0000FFu;
    // Every other state, playing included, gets opaque white.
    return 0xFFFFFFFFu;
}

bool AudioDebug_SourceRows(std::vector<AudioSourceRow>* rows)
{
    rows->clear();
    ALCcontext* context = AL_CurrentContext();
    if (!context)
        return false;
    // Held for the whole walk, so the source list and the buffer queues cannot change under it.
    // Names and ids are copied into the rows, which stay usable after the lock is released.
    MutexHold hold(context->lock);
    for (const ALsource* s = context->sourceHead; s; s = s->next) {
        if (s->state != AL_PLAYING && s->state != AL_PAUSED && s->state != AL_STOPPED)
            continue;
        AudioSourceRow row;
        row.id = s->id;
        row.state = s->state;
        const bool used = InUse(s->id);
        // Otherwise the row keeps its defaults: buffer -1, name "none" and 0 frames.
        if (used && s->current) {
            row.currentBuffer = static_cast<int32_t>(s->current->id);
            row.bufferName = s->current->name ? s->current->name : "";
            row.currentFrames = s->current->frameCount;
        }
        row.processed = s->processed;
        row.queued = s->queued;
        // Fixed point with 16 fraction bits: a gain of 0.5 becomes 32768.
        row.gain65536 = static_cast<int32_t>(s->appliedGain * 65536.0f);
        row.samplePosition = s->samplePos;
        for (const ALbuffer* b = s->queueHead; b; b = b->queueNext) {
            // The size before the push is this buffer's place, so the third in the queue gives 2.
            if (b == s->current)
                row.currentInQueue = static_cast<int32_t>(row.queue.size());
            row.queue.push_back(b->id);
        }
        rows->push_back(std::move(row));
    }
    return true;
}
