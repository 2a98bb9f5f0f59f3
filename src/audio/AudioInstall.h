// What the audio folder installs into the running program and frees at its end:
// the chunk readers and prepare steps of the game load, and the sound group.
#pragma once

void Audio_Install();
void Audio_Remove();
