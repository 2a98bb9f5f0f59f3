// SDL2 capture: SDL's callback stands in for a recording thread, so an open device
// costs nothing while it waits; each packet goes through the conversion step in
// pieces that fit the packet and conversion buffers, into a 64000-byte ring.
#include "SDLCaptureDevice.h"

#include "ALCdevice.h"
#include "RingBuffer.h"

#include "Console.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace {

constexpr int kListBytes = 1024;
constexpr int kPacketBytes = 8192;
constexpr int kConversionSamples = 2048;

char g_list[kListBytes];

class SDLCaptureDevice final : public ALCdevice_struct {
public:
    ~SDLCaptureDevice() override { CloseCapture(); }

    bool Open(const char* name, int frequency, int bufferSamples)
    {
        SDL_AudioSpec want{};
        want.freq = frequency;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 512;
        want.callback = &SDLCaptureDevice::Callback;
        want.userdata = this;
        m_ring = std::make_unique<RingBuffer>(bufferSamples * 2);
        // No changes allowed: SDL converts the device's own format to this one.
        m_device = SDL_OpenAudioDevice(name, 1, &want, nullptr, 0);
        if (m_device == 0) {
            DebugConsole->Output("SDL_OpenAudioDevice failed for capture device %s: %s\n", name, SDL_GetError());
            return false;
        }
        m_rate = frequency;
        SDL_PauseAudioDevice(m_device, 0);
        return true;
    }

    void CloseCapture() override
    {
        // Closing waits for the callback to return.
        if (m_device != 0)
            SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }

    void StartCapture() override { m_recording.store(true); }
    void StopCapture() override { m_recording.store(false); }

    void CaptureSamples(void* buffer, int samples) override
    {
        if (m_ring && buffer && samples > 0)
            m_ring->read(buffer, samples * 2);
    }

    int AvailableSamples() override { return m_ring ? m_ring->available() / 2 : 0; }

private:
    // Captured 16-bit mono at the asked rate: the (1 channel, 16 bits) conversion
    // copies samples unchanged. Silence while not recording.
    static void Callback(void* userdata, Uint8* stream, int length)
    {
        auto* self = static_cast<SDLCaptureDevice*>(userdata);
        const bool recording = self->m_recording.load();
        for (int at = 0; at < length;) {
            const int piece = std::min({length - at, kPacketBytes, kConversionSamples * 2});
            if (recording)
                std::memcpy(self->m_packet, stream + at, static_cast<size_t>(piece));
            else
                std::memset(self->m_packet, 0, static_cast<size_t>(piece));
            const int count = piece / 2;
            std::memcpy(self->m_converted, self->m_packet, static_cast<size_t>(count) * 2);
            self->m_ring->write(self->m_converted, count * 2);
            at += piece;
        }
    }

    SDL_AudioDeviceID m_device = 0;
    std::unique_ptr<RingBuffer> m_ring;
    int m_rate = 16000;
    std::atomic<bool> m_recording{false};
    uint8_t m_packet[kPacketBytes] = {};
    int16_t m_converted[kConversionSamples] = {};
};

} // namespace

const char* SDLCapture_DeviceList()
{
    std::memset(g_list, 0, sizeof g_list);
    int used = 0;
    const int count = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 1);
        if (!name)
            continue;
        const int length = static_cast<int>(std::strlen(name));
        // The name, its terminator and the list's final empty name must fit.
        if (used + length + 2 > kListBytes) {
            DebugConsole->Output("out of space for device string %d\n", i);
            break;
        }
        std::memcpy(g_list + used, name, static_cast<size_t>(length));
        used += length + 1;
    }
    return g_list;
}

ALCdevice_struct* SDLCapture_Open(const char* name)
{
    const char* list = SDLCapture_DeviceList();
    bool found = false;
    for (const char* at = list; *at && name; at += std::strlen(at) + 1)
        if (std::strcmp(at, name) == 0) {
            found = true;
            break;
        }
    if (!found) {
        DebugConsole->Output("could not find device %s\n", name ? name : "");
        return nullptr;
    }
    auto* device = new SDLCaptureDevice;
    if (!device->Open(name, 16000, 32000)) {
        delete device;
        return nullptr;
    }
    return device;
}
