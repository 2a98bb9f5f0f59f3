// What every layer, element and tile built-in shares: the room they act on (the
// target room when one is set, else the current room), layer and element
// arguments, the argument-count check and the two kinds of report, and results.
#pragma once

#include "BuiltinFunction.h"
#include "Layers.h"
#include "ScriptValue.h"

#include <cstdint>

class CRoom;

namespace LayerBuiltin {

// The family's program-wide state.
extern int32_t TargetRoomIndex;   // -1: none
extern bool ForcedDepthOn;
extern float ForcedDepth;

CRoom* TargetRoom();
// By name for a string, else by id.
CLayer* LayerArg(CRoom* room, const ScriptValue* args, int32_t i);
// By id through the last-hit element; outLayer may be null.
CLayerElement* ElementArg(CRoom* room, const ScriptValue* args, int32_t i, CLayer** outLayer);
// A text ending in "\n" goes to the debug console, any other is a non-fatal error.
void Report(const char* text);
// A non-fatal error report whatever the text ends with.
void ReportError(const char* text);
// False (and the report) when argc is not expected: name + "() - wrong number of
// arguments", or the text given.
bool CountIs(int32_t argc, int32_t expected, const char* name, const char* text = nullptr);

void ReturnNumber(ScriptValue* result, double value);
void ReturnText(ScriptValue* result, const char* text);
void ReturnArray(ScriptValue* result, const int32_t* values, int32_t count);

} // namespace LayerBuiltin

struct LayerBuiltinRow {
    const char* name;
    int32_t argumentCount;
    BuiltinFunction function;
};

// The family's tables, each in registration order.
struct LayerBuiltinTable {
    const LayerBuiltinRow* rows;
    int32_t count;
};
LayerBuiltinTable LayerBuiltins_Layers();
LayerBuiltinTable LayerBuiltins_Elements();
// Tile maps, tile words, tile elements and the shared tile-set names.
LayerBuiltinTable LayerBuiltins_Tiles();
// The layer group: the three tables in order (156 names).
void RegisterLayerBuiltins();
// Any row of the family by name (null when none).
const LayerBuiltinRow* LayerBuiltins_Find(const char* name);
