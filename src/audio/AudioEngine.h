// The audio engine's entry points that the sound system calls.
#pragma once

class SoundHardware;

void Audio_Init(SoundHardware* hardware);
void Audio_Prepare();
// Once per frame from SoundTick: the tick time and the audio clock base first.
void Audio_Tick();
void Audio_Quit();
