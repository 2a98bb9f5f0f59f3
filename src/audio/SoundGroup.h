// The sound group of the built-in table: the legacy sound_* built-ins, the CD
// group with MCI_command, then the audio_* built-ins.
#pragma once

// (RegisterSoundBuiltins is taken: it registers the resource family's sound_* names in src/data.)
void RegisterSoundGroup();
