// Helpers shared by the layer manager's files.
#pragma once

#include "Layers.h"

namespace LayerDetail {

constexpr int32_t kMapCapacity = 128;

// Inserts, first making the map again when a clear freed it.
void MapInsert(OpenHashMap<IntKey, CLayer>& map, int32_t key, CLayer* value);
void MapInsert(OpenHashMap<IntKey, CLayerElement>& map, int32_t key, CLayerElement* value);
// A memory-manager copy (null for null).
char* CopyText(const char* text);
bool EqualsIgnoringAsciiCase(const char* a, const char* b);
// An instance element whose instance is bound and active.
bool BoundActive(const CLayerElement* element);
// The instance is on no layer.
void Unbind(CInstance* instance);
void UndoSetUp(CLayerElement* element);

} // namespace LayerDetail
