/*
 * Keeps eight lights and an ambient colour in two places: the state manager's slots, which take
 * the values for rendering, and a local record that answers script queries. The Lights_* setters
 * check the index, update the record and then pass the values to the matching GR_Light_* function,
 * which changes the slot. Queries read only the record, so calling a GR_Light_* function directly
 * changes the slot without the query showing it.
 */
#include "Lights3D.h"

#include "RuntimeError.h"
#include "StateManager.h"

#include <cmath>

namespace {

constexpr const char* kIndexMessage = "Light index out of range - must be between 0 and 7 (inclusive)";

// The defaults describe a disabled directional light with no direction and a zero colour word. A
// define call fills the vector of its kind and, for a point light, clears the other.
struct QueryLight {
    float enabled = 0.0f;
    int32_t kind = 0;
    float direction[4] = {0, 0, 0, 0};
    float position[4] = {0, 0, 0, 0};
    float colour[4] = {0, 0, 0, 0};
};

QueryLight g_query[8];
uint32_t g_queryAmbient = 0xFFFFFFFFu;

// Red is the lowest byte. The top byte is ignored and alpha is always 1.
void ToRgba(uint32_t colour, float out[4])
{
    out[0] = static_cast<float>(colour & 0xFF) / 255.0f;
    out[1] = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    out[3] = 1.0f;
}

bool CheckIndex(int32_t index)
{
    if (index >= 0 && index < 8)
        return true;
    ShowRuntimeError(kIndexMessage, false);
    return false;
}

// Written as a negated comparison so that NaN gives 0 along with zero and negative values.
// Example: 0.5 gives 127.5, cut to 127.
uint32_t ChannelByte(float value)
{
    // Truncated; a value outside the byte is clamped rather than wrapped.
    if (!(value > 0.0f))
        return 0;
    return value >= 1.0f ? 255u : static_cast<uint32_t>(value * 255.0f);
}

} // namespace

// Copies the slot, changes some fields and stores it back, so the enabled flag and the range
// survive a redefinition.
void GR_Light_DefineDirection(uint32_t index, float x, float y, float z, uint32_t colour)
{
    if (index >= 8)
        return;
    LightSlot light = StateManager::Light(static_cast<int32_t>(index));
    ToRgba(colour, light.colour);
    light.posdir[0] = x;
    light.posdir[1] = y;
    light.posdir[2] = z;
    light.kind = 0;
    StateManager::SetLight(static_cast<int32_t>(index), light);
}

void GR_Light_DefinePoint(uint32_t index, float x, float y, float z, float range, uint32_t colour)
{
    if (index >= 8)
        return;
    LightSlot light = StateManager::Light(static_cast<int32_t>(index));
    ToRgba(colour, light.colour);
    light.posdir[0] = x;
    light.posdir[1] = y;
    light.posdir[2] = z;
    light.range = range;
    light.kind = 1;
    StateManager::SetLight(static_cast<int32_t>(index), light);
}

void GR_Light_Enable(uint32_t index, bool on)
{
    if (index >= 8)
        return;
    LightSlot light = StateManager::Light(static_cast<int32_t>(index));
    light.enabled = on;
    StateManager::SetLight(static_cast<int32_t>(index), light);
}

void GR_Light_SetAmbient(uint32_t colour)
{
    float rgba[4];
    ToRgba(colour, rgba);
    StateManager::SetAmbientColour(rgba);
}

bool Lights_DefineDirection(int32_t index, float dx, float dy, float dz, uint32_t colour)
{
    if (!CheckIndex(index))
        return false;
    // A zero vector is not refused: its components come out non-finite.
    const float scale = 1.0f / std::sqrt(dx * dx + dy * dy + dz * dz);
    // The record keeps the negated unit vector while the slot gets the plain one: (0, 0, 2)
    // reaches the slot as (0, 0, 1) and is queried as (0, 0, -1).
    const float nx = dx * scale, ny = dy * scale, nz = dz * scale;
    colour |= 0xFF000000u;
    QueryLight& q = g_query[index];
    q.kind = 0;
    q.direction[0] = -nx;
    q.direction[1] = -ny;
    q.direction[2] = -nz;
    q.direction[3] = 1.0f;
    q.position[0] = q.position[1] = q.position[2] = q.position[3] = 0.0f;
    ToRgba(colour, q.colour);
    GR_Light_DefineDirection(static_cast<uint32_t>(index), nx, ny, nz, colour);
    return true;
}

bool Lights_DefinePoint(int32_t index, float x, float y, float z, float range, uint32_t colour)
{
    if (!CheckIndex(index))
        return false;
    colour |= 0xFF000000u;
    QueryLight& q = g_query[index];
    q.kind = 1;
    q.direction[0] = q.direction[1] = q.direction[2] = q.direction[3] = 0.0f;
    q.position[0] = x;
    q.position[1] = y;
    q.position[2] = z;
    // The fourth component carries the range, so a query returns it right after the position.
    q.position[3] = range;
    ToRgba(colour, q.colour);
    GR_Light_DefinePoint(static_cast<uint32_t>(index), x, y, z, range, colour);
    return true;
}

bool Lights_Enable(int32_t index, bool on)
{
    if (!CheckIndex(index))
        return false;
    g_query[index].enabled = on ? 1.0f : 0.0f;
    GR_Light_Enable(static_cast<uint32_t>(index), on);
    return true;
}

void Lights_DefineAmbient(uint32_t colour)
{
    g_queryAmbient = colour;
    GR_Light_SetAmbient(colour);
}

bool Lights_Get(int32_t index, double out[7])
{
    if (index < 0 || index >= 8)
        return false;
    const QueryLight& q = g_query[index];
    // The kind decides which vector fills out[2] to out[5].
    const float* v = q.kind == 1 ? q.position : q.direction;
    out[0] = q.enabled;
    out[1] = q.kind;
    for (int32_t i = 0; i < 4; ++i)
        out[2 + i] = v[i];
    // Rebuilt from the stored channels: a light defined with colour 255 is reported as 0xFF0000FF,
    // or 4278190335, because its alpha is 1.
    const uint32_t colour = (ChannelByte(q.colour[3]) << 24) | (ChannelByte(q.colour[2]) << 16) |
                            (ChannelByte(q.colour[1]) << 8) | ChannelByte(q.colour[0]);
    out[6] = static_cast<double>(colour);
    return true;
}

uint32_t Lights_GetAmbient()
{
    return g_queryAmbient;
}

void Lights_Reset()
{
    for (int32_t i = 0; i < 8; ++i) {
        g_query[i] = QueryLight{};
        StateManager::SetLight(i, LightSlot{});
    }
    // Matches the initialiser, so an ambient query answers 4294967295 again, as at start-up.
    g_queryAmbient = 0xFFFFFFFFu;
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    StateManager::SetAmbientColour(black);
}
