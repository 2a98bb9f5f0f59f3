// The byte form of values: the whole kind word as a signed 32-bit item, then the
// payload by kind, arrays nesting row by row. The game save writes every variable
// this way, so the layout is a file format.
#pragma once

#include <cstdint>

class IBuffer;
struct ScriptValue;

// Arrays nested deeper than this are written as undefined, and refused when read,
// so that a damaged file can not exhaust the stack. An array met again inside
// itself is written as undefined too.
constexpr int32_t kMaxValueNesting = 4096;

// Appends value's byte form at the buffer's position; false when a write failed.
bool WriteValueToBuffer(const ScriptValue* value, IBuffer* buffer);
// Appends n as a signed 32-bit item; false when the write failed.
bool WriteInt32ToBuffer(IBuffer* buffer, int32_t n);
// Reads one value at the position into value, storage that holds no value (its
// flags word is kept, less the owned-pointer flag). Arrays read are owned by the
// value they are read into. False when the bytes ran out or a count could not be
// right: value is then undefined and nothing is allocated.
bool ReadValueFromBuffer(ScriptValue* value, IBuffer* buffer);
