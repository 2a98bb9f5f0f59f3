// The silent output device: mixes on a timer in real time and discards the samples.
#include "ALCdevice.h"

#include "MemoryManager.h"
#include "Timing.h"

// A thread turns elapsed clock time into periods that are due, and the destructor stops and joins
// it before freeing the mix buffer, because StopPlayback merely asks for the stop and Run may
// still be mixing into that buffer.
ALCdevice_null::~ALCdevice_null()
{
    thread.RequestStop();
    thread.Join();
    if (mixBuffer)
        MemoryManager::Free(mixBuffer);
    mixBuffer = nullptr;
}

void ALCdevice_null::StartPlayback()
{
    thread.Start(&ALCdevice_null::Run, this, "ALCdevice_null thread", 1);
}

void ALCdevice_null::StopPlayback()
{
    thread.RequestStop();
}

uint32_t ALCdevice_null::Run(Thread* self)
{
    auto* device = static_cast<ALCdevice_null*>(self->Argument());
    size_t bytes = static_cast<size_t>(device->updateSize) * FormatChannels(device->format) * FormatBytes(device->format);
    device->mixBuffer = MemoryManager::Alloc(bytes > 0 ? bytes : 1, __FILE__, __LINE__, true);
    int64_t base = Timing_Time();
    const int64_t frequency = device->frequency > 0 ? device->frequency : 48000;
    const int64_t period = device->updateSize;
    while (!self->StopRequested()) {
        int64_t elapsed = (Timing_Time() - base) * frequency / 1000000;
        if (elapsed < period) {
            Thread_SleepMs(1);
            continue;
        }
        // Catches up after a stall: at 48000 Hz, 100000 microseconds are 4800 frames, so three
        // periods of 1600 run in a row and base moves on by 3 times 33333 microseconds.
        while (elapsed >= period && !self->StopRequested()) {
            MixSources(device, device->mixBuffer, device->updateSize);
            AdvanceSources(device, device->updateSize);
            elapsed -= period;
            base += period * 1000000 / frequency;
        }
    }
    return 0;
}
