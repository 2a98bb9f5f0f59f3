// Short readers for the drawing built-ins' arguments.
#pragma once

#include "ArgGetters.h"

#include <cstdint>

namespace DrawArgs {

constexpr uint32_t kWhite = 0xFFFFFF;

inline float F(const ScriptValue* args, int32_t i)
{
    return ArgAsFloat(args, i);
}

// A colour keeps the integer's bits.
inline uint32_t C(const ScriptValue* args, int32_t i)
{
    return static_cast<uint32_t>(ArgAsInt32(args, i));
}

} // namespace DrawArgs
