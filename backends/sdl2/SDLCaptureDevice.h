// Sound capture on SDL2 for the audio library: the device list and the capture
// device, opened at 16000 Hz signed 16-bit mono so that SDL converts whatever the
// microphone gives. SDL's callback thread fills the device's ring buffer.
#pragma once

class ALCdevice_struct;

// The capture device names, each ended by a zero byte, the list by an empty name
// (at most 1024 bytes; rebuilt by every call).
const char* SDLCapture_DeviceList();
// A capture device for a name of the list, or null ("could not find device %s\n").
ALCdevice_struct* SDLCapture_Open(const char* name);
