// Texture values as scripts hold them: a texture page index, -1, or a checked
// entry handle; handed out as pointer-kind values that carry the number, never
// an address. The UV arrays read an entry only through the handle registry.
#pragma once

#include <cstdint>

struct ScriptValue;

// A pointer-kind value holding the number.
void TextureValue_Return(ScriptValue* result, int64_t value);
// The value of a texture argument (a real or a pointer-kind value).
int64_t TextureValue_Arg(const ScriptValue* args, int32_t i);
// The 8-value UV array of an entry handle, [0, 0, 1, 1, 0, 0, 1, 1] for anything
// else; the 4-value form is its first four.
void TextureValue_ReturnUVs(ScriptValue* result, int64_t value, int32_t count);
// A new script array of n reals.
void ReturnNumberArray(ScriptValue* result, int32_t n, const double* values);

// The graphic group's texture family (texture_exists ... texture_global_scale).
void Graphic_RegisterTextures();
