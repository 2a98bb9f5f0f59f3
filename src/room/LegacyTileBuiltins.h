// The 35 legacy tile built-ins (tile_* and tile_layer_*). They sit in the graphics
// group among the drawing built-ins, whose registration calls
// RegisterLegacyTileBuiltins at their place.
#pragma once

#include "BuiltinFunction.h"

#include <cstdint>

struct LegacyTileBuiltinRow {
    const char* name;
    int32_t argumentCount;
    BuiltinFunction function;
};

const LegacyTileBuiltinRow* LegacyTileBuiltins_Rows(int32_t* count);
void RegisterLegacyTileBuiltins();
