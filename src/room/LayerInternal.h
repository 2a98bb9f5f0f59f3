// Helpers shared by the layer manager's files.
#pragma once

#include "Layers.h"

namespace LayerDetail {

// The fuzz build's rooms hold a few layers and elements: its maps start small
// enough to grow there.
#ifdef ENGINE_FUZZ_CHECKS
constexpr int32_t kMapCapacity = 8;
#else
constexpr int32_t kMapCapacity = 128;
#endif

// Inserts, first making the map again when a clear freed it.
void MapInsert(OpenHashMap<IntKey, CLayer>& map, int32_t key, CLayer* value);
void MapInsert(OpenHashMap<IntKey, CLayerElement>& map, int32_t key, CLayerElement* value);
// A memory-manager copy (null for null).
char* CopyText(const char* text);
bool EqualsIgnoringAsciiCase(const char* a, const char* b);
// An instance element whose instance is bound and active.
bool BoundActive(const CLayerElement* element);
// An instance element whose instance is bound and deactivated.
bool BoundDeactivated(const CLayerElement* element);
// The element list's changes that keep what the layer knows of its shape; an
// element bound or unbound where it stands forgets it.
void UnlinkElement(CLayer* layer, CLayerElement* element);
void PushElementFront(CLayer* layer, CLayerElement* element);
void AppendElement(CLayer* layer, CLayerElement* element);
void ForgetShape(CLayer* layer);
// The instance is on no layer.
void Unbind(CInstance* instance);
void UndoSetUp(CLayerElement* element);
// The depth index's entries of a linked layer (before its depth, order or dynamic
// mark change, and before it leaves the list).
void IndexLayer(RoomLayerSet* set, CLayer* layer);
void UnindexLayer(RoomLayerSet* set, CLayer* layer);
// The name index's entry alone (a named layer whose depth or name changes).
void IndexName(RoomLayerSet* set, CLayer* layer);
void UnindexName(RoomLayerSet* set, CLayer* layer);
// The first layer of the index from a depth on (null: none), and the first past it.
CLayer* FirstLayerFrom(const std::map<LayerPlace, CLayer*>& index, int32_t depth);
CLayer* FirstLayerAbove(const std::map<LayerPlace, CLayer*>& index, int32_t depth);
// The fuzz build's check that the index names exactly the list, in its order.
void CheckLayerIndex(const RoomLayerSet* set);

} // namespace LayerDetail
