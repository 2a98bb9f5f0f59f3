// The sound group of the built-in table: the legacy sound_* built-ins (the CD,
// MCI and audio_* members join as their families are built).
#pragma once

// (RegisterSoundBuiltins is taken: it registers the resource family's sound_* names in src/data.)
void RegisterSoundGroup();
