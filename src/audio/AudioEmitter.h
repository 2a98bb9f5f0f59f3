// Emitters, the listener and the falloff models of the audio engine.
#pragma once

#include "CAudioSound.h"

#include <cstdint>
#include <vector>

// Describes sounds placed in space and the one listener that hears them. An emitter gives its
// position, velocity, pitch and falloff to the voices attached to it, and callers refer to it by
// an integer id. Setters given an unknown id do nothing and getters return a fallback. Position
// and velocity changes reach OpenAL at the tick steps, not when they are set.
struct CAudioEmitter {
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    bool active = false;
    float falloffRef = 100.0f, falloffMax = 100000.0f, falloffFactor = 1.0f;
    float gain = 1.0f, pitch = 1.0f;
    uint32_t listenerMask = 1;
    // Not owned: deleting an emitter leaves its voices alone. Entries may be null or inactive, so
    // loops must test each one.
    std::vector<CAudioVoice*> voices;
};

// The at and up vectors are sent together at the tick; gain is sent by Audio_SetMasterGain when it
// changes.
struct CAudioListener {
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    float atX = 0, atY = 0, atZ = -1;
    float upX = 0, upY = 0, upZ = 1;
    float gain = 1.0f;
};

int32_t Audio_CreateEmitter();
void Audio_FreeEmitter(int32_t e);
bool Audio_EmitterExists(int32_t e);
// May return an emitter that was freed; Audio_EmitterExists also checks that it is active.
CAudioEmitter* Audio_Emitter(int32_t e);
int32_t Audio_EmitterTableSize();
void Audio_EmitterSetPosition(int32_t e, float x, float y, float z);
void Audio_EmitterSetVelocity(int32_t e, float vx, float vy, float vz);
void Audio_EmitterGetPosition(int32_t e, float out[3]);
void Audio_EmitterGetVelocity(int32_t e, float out[3]);
void Audio_EmitterSetGain(int32_t e, float gain);
float Audio_EmitterGetGain(int32_t e);
void Audio_EmitterSetPitch(int32_t e, float pitch);
float Audio_EmitterGetPitch(int32_t e);
void Audio_EmitterSetFalloff(int32_t e, float reference, float maximum, float factor);
void Audio_EmitterSetListenerMask(int32_t e, uint32_t mask);
uint32_t Audio_EmitterGetListenerMask(int32_t e);
int32_t Audio_GetEmitterCount();
// New async-style maps (-1 for another listener index): listener 0's name, mask and
// index; its position, velocity, look-at and up vectors.
int32_t Audio_GetListenerInfo(int32_t index);
int32_t Audio_ListenerGetData(int32_t index);
void Audio_EmitterAddVoice(CAudioEmitter* emitter, CAudioVoice* voice);
void Audio_EmitterRemoveVoice(CAudioVoice* voice);
// Tick step 8: voices follow their emitters; finished ones are dropped.
void Audio_EmittersTick();
void Audio_EmittersClearVoices();
void Audio_EmittersFree();

void Audio_CreateListener();
void Audio_FreeListener();
CAudioListener* Audio_Listener();
void Audio_ListenerSetPosition(int32_t index, float x, float y, float z);
void Audio_ListenerSetVelocity(int32_t index, float vx, float vy, float vz);
void Audio_ListenerSetOrientation(int32_t index, float ax, float ay, float az, float ux, float uy, float uz);
void Audio_SetMasterGain(int32_t index, float gain);
float Audio_GetMasterGain(int32_t index);
int32_t Audio_GetListenerCount();
void Audio_SetListenerMask(uint32_t mask);
uint32_t Audio_GetListenerMask();
// Tick step 3.
void Audio_ListenerApply();

void Audio_SetFalloffModel(int32_t model);
int32_t Audio_GetFalloffModel();
// Gives -1 when the stored model is outside 0 to 6.
ALenum Audio_GetFalloffModelAL();
