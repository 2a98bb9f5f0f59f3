// One value as a data type's bytes, and back.
#pragma once

#include "Buffer.h"

#include <cstdint>

// The text a string item writes: a string's own text (null for a holder without
// one), any other value rendered by the argument reader.
const char* BufferItemText(const ScriptValue* value);
// Encodes the value of a fixed-size type into out (8 bytes); the byte count, or -1
// for a text or unknown type. intSource: u16 and u32 come from a signed 32-bit
// integer (as fills take them).
int32_t EncodeBufferItem(int32_t type, const ScriptValue* value, uint8_t* out, bool intSource = false);
// The value of a fixed-size item; false for a text or unknown type.
bool DecodeBufferItem(int32_t type, const uint8_t* bytes, ScriptValue* out);
