// The audio_* built-ins of the engine core, the listener and emitters (the sound
// group's last part; groups, buffers, streams and sync groups join later).
#pragma once

void RegisterAudioBuiltins();
