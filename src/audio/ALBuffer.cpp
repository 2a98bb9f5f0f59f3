// Buffers: creation, sample data and formats, names, ownership and deletion.
#include "ALInternal.h"

#include "MemoryManager.h"

#include <cstring>

namespace {

// bytes is the size of one sample of one channel, so a whole frame takes channels * bytes.
struct FormatInfo {
    ALenum format;
    int channels;
    int bytes;
};

// The table covers more formats than alBufferData accepts; the quad and larger layouts can be
// looked up here but are refused there.
constexpr FormatInfo kFormats[] = {
    {AL_FORMAT_MONO8, 1, 1},           {AL_FORMAT_MONO16, 1, 2},
    {AL_FORMAT_STEREO8, 2, 1},         {AL_FORMAT_STEREO16, 2, 2},
    {AL_FORMAT_QUAD8, 4, 1},           {AL_FORMAT_QUAD16, 4, 2},
    {AL_FORMAT_QUAD32, 4, 4},          {AL_FORMAT_51CHN8, 6, 1},
    {AL_FORMAT_51CHN16, 6, 2},         {AL_FORMAT_51CHN32, 6, 4},
    {AL_FORMAT_61CHN8, 7, 1},          {AL_FORMAT_61CHN16, 7, 2},
    {AL_FORMAT_61CHN32, 7, 4},         {AL_FORMAT_71CHN8, 8, 1},
    {AL_FORMAT_71CHN16, 8, 2},         {AL_FORMAT_71CHN32, 8, 4},
    {AL_FORMAT_QUAD8_LOKI, 4, 1},      {AL_FORMAT_QUAD16_LOKI, 4, 2},
    {AL_FORMAT_MONO_FLOAT32, 1, 4},    {AL_FORMAT_STEREO_FLOAT32, 2, 4},
    {AL_FORMAT_MONO_DOUBLE_EXT, 1, 8}, {AL_FORMAT_STEREO_DOUBLE_EXT, 2, 8},
};

const FormatInfo* FindFormat(ALenum format)
{
    for (const FormatInfo& f : kFormats)
        if (f.format == format)
            return &f;
    return nullptr;
}

// The caller owns the copy and must release it with delete[]. The extra byte is the terminator,
// which the memcpy copies along with the text.
char* CopyText(const char* text)
{
    size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

void FreeBuffer(ALbuffer* b)
{
    // Bit 0 is set by alBufferTakeData and means that the buffer owns its samples, which must then
    // be memory that MemoryManager can free. Without it the samples belong to the caller and are
    // left alone.
    if ((b->flags & 1) && b->data)
        MemoryManager::Free(const_cast<uint8_t*>(b->data));
    delete[] b->name;
    // The record is not unlinked here; the caller must have taken it out of the context's list or
    // be discarding the whole list.
    delete b;
}

bool SourceUses(const ALsource* s, const ALbuffer* b)
{
    // A source can hold a buffer in two ways, as the one it is on now or through the buffer's own
    // queue link, and either is enough.
    return s->current == b || b->queuedOn == s;
}

// A buffer a source (live or deleted but recyclable) still plays or queues.
bool InUse(const ALCcontext* context, const ALbuffer* b)
{
    // A queue link to any source settles the matter without walking the lists; the walks are
    // needed to find a source whose current buffer this is.
    if (b->queuedOn)
        return true;
    for (const ALsource* s = context->sourceHead; s; s = s->next)
        if (SourceUses(s, b))
            return true;
    for (const ALsource* s = context->freeSources; s; s = s->next)
        if (SourceUses(s, b))
            return true;
    return false;
}

} // namespace

int FormatChannels(ALenum format)
{
    const FormatInfo* f = FindFormat(format);
    // An unknown format gives 0, as it does in FormatBytes, so a caller that divides by the
    // product must rule it out first.
    return f ? f->channels : 0;
}

int FormatBytes(ALenum format)
{
    const FormatInfo* f = FindFormat(format);
    return f ? f->bytes : 0;
}

ALbuffer* AL_FindBuffer(ALCcontext* context, ALuint id)
{
    // A linear walk that takes no lock itself; the callers in this file hold context->lock while
    // they search and while they use the result.
    for (ALbuffer* b = context->bufferHead; b; b = b->next)
        if (b->id == id)
            return b;
    return nullptr;
}

void alGenBuffers(ALsizei n, ALuint* ids)
{
    ALCcontext* context = AL_CurrentContext();
    if (!context || n < 1 || !ids)
        return;
    MutexHold hold(context->lock);
    for (ALsizei i = 0; i < n; ++i) {
        ALbuffer* b = new ALbuffer;
        // The name is a heap copy from the start, because alBufferSetName and FreeBuffer both
        // release it with delete[].
        b->name = CopyText("test");
        // The counter only goes up here and deletion does not turn it back, so a deleted buffer's
        // ID is not handed out again straight away.
        b->id = context->nextBufferId++;
        // Append at the tail: the next line writes the new record into the old tail's next, or
        // into bufferHead when the list is empty.
        b->prev = context->bufferTail;
        (context->bufferTail ? context->bufferTail->next : context->bufferHead) = b;
        context->bufferTail = b;
        ids[i] = b->id;
    }
}

void alDeleteBuffers(ALsizei n, const ALuint* ids)
{
    ALCcontext* context = AL_CurrentContext();
    if (!context || n < 1 || !ids)
        return;
    MutexHold hold(context->lock);
    // All or nothing: a buffer a source still holds would be read after it is freed.
    for (ALsizei i = 0; i < n; ++i) {
        // An unknown ID does not block the call; it passes this check and is skipped in the second
        // loop.
        const ALbuffer* b = AL_FindBuffer(context, ids[i]);
        if (b && InUse(context, b)) {
            AL_SetError(AL_INVALID_OPERATION);
            return;
        }
    }
    for (ALsizei i = 0; i < n; ++i) {
        // Looking the ID up again is what makes duplicates work: for {5, 5} the first round
        // unlinks and frees buffer 5, and the second finds nothing and moves on.
        ALbuffer* b = AL_FindBuffer(context, ids[i]);
        if (!b)
            continue;
        (b->prev ? b->prev->next : context->bufferHead) = b->next;
        (b->next ? b->next->prev : context->bufferTail) = b->prev;
        // Free only after both neighbours, or the head and tail, have been pointed past the
        // record.
        FreeBuffer(b);
    }
}

void alBufferData(ALuint id, ALenum format, const void* data, ALsizei size, ALsizei frequency)
{
    ALCcontext* context = AL_CurrentContext();
    if (!context)
        return;
    MutexHold hold(context->lock);
    ALbuffer* b = AL_FindBuffer(context, id);
    if (!b) {
        AL_SetError(AL_INVALID_NAME);
        return;
    }
    if (size < 1 || !data) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    // The two range tests rely on the format constants being consecutive within each group. They
    // let through mono and stereo only, as 8-bit, 16-bit, float or double.
    bool accepted = (format >= AL_FORMAT_MONO8 && format <= AL_FORMAT_STEREO16) ||
                    (format >= AL_FORMAT_MONO_FLOAT32 && format <= AL_FORMAT_STEREO_DOUBLE_EXT);
    if (!accepted) {
        AL_SetError(AL_INVALID_ENUM);
        return;
    }
    // Every accepted format is in kFormats, so the frame size is not 0 and the remainder below is
    // defined. For AL_FORMAT_STEREO16 it is 2 * 2 = 4, so 4410 bytes are refused (remainder 2)
    // while 4408 give 1102 frames.
    int frameSize = FormatChannels(format) * FormatBytes(format);
    if (size % frameSize != 0) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    // The pointer is stored and the samples are not copied, so the memory must outlive the
    // buffer's use of it. Ownership passes only through alBufferTakeData.
    b->data = static_cast<const uint8_t*>(data);
    b->size = size;
    b->format = format;
    b->frequency = frequency;
    b->frameSize = frameSize;
    b->frameCount = size / frameSize;
    b->loopStart = 0;
}

void alGetBufferi(ALuint id, ALenum param, ALint* value)
{
    ALCcontext* context = AL_CurrentContext();
    if (!context)
        return;
    MutexHold hold(context->lock);
    if (!value) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    const ALbuffer* b = AL_FindBuffer(context, id);
    if (!b) {
        AL_SetError(AL_INVALID_NAME);
        return;
    }
    switch (param) {
    case AL_FREQUENCY: *value = b->frequency; break;
    // Bits of one sample in one channel, not of a frame: AL_FORMAT_STEREO16 gives 2 * 8 = 16.
    case AL_BITS: *value = FormatBytes(b->format) * 8; break;
    case AL_CHANNELS: *value = FormatChannels(b->format); break;
    case AL_SIZE: *value = b->size; break;
    // An unknown parameter sets the error and leaves *value as it was.
    default: AL_SetError(AL_INVALID_ENUM);
    }
}

ALboolean alIsBuffer(ALuint id)
{
    ALCcontext* context = AL_CurrentContext();
    // ID 0 is answered without a search or the lock.
    if (!context || id == 0)
        return false;
    MutexHold hold(context->lock);
    return AL_FindBuffer(context, id) != nullptr;
}

void alBufferSetName(ALuint id, const char* name)
{
    ALCcontext* context = AL_CurrentContext();
    if (!context || id == 0 || !name)
        return;
    MutexHold hold(context->lock);
    if (ALbuffer* b = AL_FindBuffer(context, id)) {
        delete[] b->name;
        // The text is copied, so the caller may release its own string afterwards.
        b->name = CopyText(name);
    }
}

void alBufferTakeData(ALuint id)
{
    ALCcontext* context = AL_CurrentContext();
    if (!context || id == 0)
        return;
    MutexHold hold(context->lock);
    // From here on FreeBuffer releases the samples too, so the caller must not free them. An
    // unknown ID is ignored without an error.
    if (ALbuffer* b = AL_FindBuffer(context, id))
        b->flags |= 1;
}

void AL_FreeContextRecords(ALCcontext* context)
{
    MutexHold hold(context->lock);
    // The in-use check of alDeleteBuffers is not needed, because the sources, live and recyclable,
    // go before the buffers. In each loop next is read before the record is deleted.
    for (ALsource* s = context->sourceHead; s;) {
        ALsource* next = s->next;
        delete s;
        s = next;
    }
    for (ALsource* s = context->freeSources; s;) {
        ALsource* next = s->next;
        delete s;
        s = next;
    }
    for (ALbuffer* b = context->bufferHead; b;) {
        ALbuffer* next = b->next;
        FreeBuffer(b);
        b = next;
    }
    // Clearing the heads and tails keeps a later search or append from following pointers to freed
    // records.
    context->sourceHead = context->sourceTail = context->freeSources = nullptr;
    context->bufferHead = context->bufferTail = nullptr;
}
