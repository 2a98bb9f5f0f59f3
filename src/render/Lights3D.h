// The eight legacy 3D lights and the ambient colour, kept twice: the renderer's copy
// that the state manager packs into the lighting constants, and the copy the query
// built-ins report (as scripts gave it). Main thread only.
#pragma once

#include <cstdint>

// Renderer copy. An index of 8 or more is ignored; colours are engine colour values
// (red in bits 0-7).
void GR_Light_DefineDirection(uint32_t index, float x, float y, float z, uint32_t colour);
void GR_Light_DefinePoint(uint32_t index, float x, float y, float z, float range, uint32_t colour);
void GR_Light_Enable(uint32_t index, bool on);
void GR_Light_SetAmbient(uint32_t colour);

// The built-ins' back ends: both copies. False, after the index message, for an index
// outside 0 to 7.
bool Lights_DefineDirection(int32_t index, float dx, float dy, float dz, uint32_t colour);
bool Lights_DefinePoint(int32_t index, float x, float y, float z, float range, uint32_t colour);
bool Lights_Enable(int32_t index, bool on);
void Lights_DefineAmbient(uint32_t colour);

// Query copy: [enabled, kind, x, y, z, w, colour]; false for an index outside 0 to 7.
bool Lights_Get(int32_t index, double out[7]);
uint32_t Lights_GetAmbient();

// Both copies back to their start-up state (tests).
void Lights_Reset();
