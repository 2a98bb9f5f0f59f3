// The sound group of the built-in table: the legacy sound_* built-ins (the CD,
// MCI and audio_* members join as their families are built).
#pragma once

void RegisterSoundBuiltins();
