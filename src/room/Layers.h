// Room layers and their elements: the records, the per-kind pools, a room's layer
// list with its three id maps, and the operations on them (CLayerManager). A layer
// is a depth-ordered container of elements of seven kinds; a room keeps its layers
// from lowest to highest depth, and every element list keeps its active instances
// first (newest first) and its deactivated instances last, so that walks wanting
// only active instances stop at the first deactivated one.
#pragma once

#include "GameImage.h"
#include "OpenHashMap.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

// Under the sanitizers (the test build) every layer a walk of a room's layer list
// visits is counted, so tests can tell a lookup that grows with the list.
#ifdef ENGINE_ASAN
inline int64_t LayerListSteps = 0;
#define LAYER_LIST_STEP() (++LayerListSteps)
#else
#define LAYER_LIST_STEP() ((void)0)
#endif

// Likewise every element a walk of an element list visits to place or reorder
// elements.
#ifdef ENGINE_ASAN
inline int64_t LayerElementSteps = 0;
#define LAYER_ELEMENT_STEP() (++LayerElementSteps)
#else
#define LAYER_ELEMENT_STEP() ((void)0)
#endif

// A layer's shape record while nothing is known.
inline constexpr uint64_t kLayerShapeUnknown = ~uint64_t{0};

class CInstance;
class CRoom;
class IBuffer;

enum LayerElementKind : int32_t {
    kLayerElementBackground = 1,
    kLayerElementInstance = 2,
    kLayerElementLegacyTiles = 3,
    kLayerElementSprite = 4,
    kLayerElementTilemap = 5,
    kLayerElementParticleSystem = 6,
    kLayerElementTile = 7,
};

// Raised by every insertion into any list below: what a walk found out about a
// list's members still holds while this has not moved.
inline uint64_t DLinkedListInsertions = 0;

// An intrusive doubly linked list; the nodes carry next and prev.
template <class T>
struct DLinkedList {
    T* first = nullptr;
    T* last = nullptr;
    int32_t count = 0;
    int32_t deleteMode = 1;

    void PushFront(T* node)
    {
        node->prev = nullptr;
        node->next = first;
        if (first)
            first->prev = node;
        else
            last = node;
        first = node;
        ++count;
        ++DLinkedListInsertions;
    }
    void Append(T* node)
    {
        node->next = nullptr;
        node->prev = last;
        if (last)
            last->next = node;
        else
            first = node;
        last = node;
        ++count;
        ++DLinkedListInsertions;
    }
    // After `after` (null: at the front).
    void InsertAfter(T* after, T* node)
    {
        if (!after) {
            PushFront(node);
            return;
        }
        node->prev = after;
        node->next = after->next;
        if (after->next)
            after->next->prev = node;
        else
            last = node;
        after->next = node;
        ++count;
        ++DLinkedListInsertions;
    }
    void Unlink(T* node)
    {
        if (node->prev)
            node->prev->next = node->next;
        else
            first = node->next;
        if (node->next)
            node->next->prev = node->prev;
        else
            last = node->prev;
        node->next = node->prev = nullptr;
        --count;
    }
};

class CLayer;

struct CLayerElement {
    LayerElementKind kind;
    int32_t id = -1;
    bool runtimeReady = false;
    const char* name = nullptr;
    bool ownsName = false;     // a copy made for this element (saved tile maps)
    CLayer* layer = nullptr;
    CLayerElement* next = nullptr;
    CLayerElement* prev = nullptr;

    explicit CLayerElement(LayerElementKind k) : kind(k) {}
};

struct LayerBackgroundRecord {
    bool visible;
    bool foreground;
    int32_t sprite;
    bool htiled;
    bool vtiled;
    float xscale;
    float yscale;
    bool stretch;
    int32_t blend;       // 0xBBGGRR
    float alpha;
    float imageIndex;
    float imageSpeed;
    int32_t speedType;   // 1 images per step, 0 images per second
};

struct CLayerBackgroundElement : CLayerElement {
    CLayerBackgroundElement() : CLayerElement(kLayerElementBackground) {}
    LayerBackgroundRecord* background = nullptr; // owned
};

struct CLayerInstanceElement : CLayerElement {
    CLayerInstanceElement() : CLayerElement(kLayerElementInstance) {}
    int32_t instanceId = -1;
    CInstance* instance = nullptr;
};

// A legacy tile of twelve words, as a copied tile list holds it.
struct LegacyTileWords {
    int32_t x;
    int32_t y;
    int32_t background;
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t id;
    float xscale;
    float yscale;
    uint32_t blend;      // alpha in the top byte
};

struct LegacyTileRuntime {
    float x;
    float y;
    int32_t background;
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    float depth;
    int32_t id;
    float xscale;
    float yscale;
    int32_t blend;
    float alpha;
    bool visible;
};

struct LegacyTileBlock {
    static constexpr int32_t kSize = 32;
    LegacyTileRuntime tiles[kSize];
    int32_t used = 0;
    LegacyTileBlock* next = nullptr;
    LegacyTileBlock* prev = nullptr;
};

struct CLayerLegacyTilesElement : CLayerElement {
    CLayerLegacyTilesElement() : CLayerElement(kLayerElementLegacyTiles) {}
    int32_t listCount = 0;              // the owned tile list
    LegacyTileWords* list = nullptr;
    int32_t tileCount = 0;
    DLinkedList<LegacyTileBlock> blocks;
};

struct CLayerSpriteElement : CLayerElement {
    CLayerSpriteElement() : CLayerElement(kLayerElementSprite) {}
    int32_t sprite = -1;
    float imageIndex = 0.0f;
    float imageSpeed = 1.0f;
    int32_t speedType = 0;
    float xscale = 1.0f;
    float yscale = 1.0f;
    float angle = 0.0f;
    uint32_t blend = 0xFFFFFFFF;
    float alpha = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
};

struct CLayerTilemapElement : CLayerElement {
    CLayerTilemapElement() : CLayerElement(kLayerElementTilemap) {}
    int32_t tileSet = -1;
    float x = 0.0f;
    float y = 0.0f;
    int32_t width = 0;
    int32_t height = 0;
    float frame = 0.0f;
    uint32_t* cells = nullptr;          // owned, width x height words in rows
    uint32_t mask = 0x7FFFFFFF;
};

struct CLayerParticleSystemElement : CLayerElement {
    CLayerParticleSystemElement() : CLayerElement(kLayerElementParticleSystem) {}
    int32_t system = -1;
};

struct CLayerTileElement : CLayerElement {
    CLayerTileElement() : CLayerElement(kLayerElementTile) {}
    bool visible = true;
    int32_t sprite = -1;
    float x = 0.0f;
    float y = 0.0f;
    int32_t width = 0;
    int32_t height = 0;
    float xscale = 1.0f;
    float yscale = 1.0f;
    float reserved = 0.0f;
    uint32_t blend = 0xFFFFFFFF;
    float alpha = 1.0f;
    int32_t left = 0;
    int32_t top = 0;
};

class CLayer {
public:
    int32_t id = -1;
    int32_t depth = 0;
    float x = 0.0f;
    float y = 0.0f;
    float hspeed = 0.0f;
    float vspeed = 0.0f;
    bool visible = true;
    bool beingDestroyed = false;
    // The layer animation's finding that no element animates, and when it was made.
    bool nothingAnimates = false;
    uint64_t animationCheckedAt = 0;
    // Walks that are inside this layer now; a destroy asked for meanwhile waits
    // for the last of them (destroyDeferred).
    int32_t walkPins = 0;
    bool destroyDeferred = false;
    bool dynamic = false;
    // Its place among the layers of its depth: the list runs in (depth, order).
    int64_t order = 0;
    const char* name = nullptr;
    bool ownsName = false;
    int32_t beginScript = -1;
    int32_t endScript = -1;
    int32_t shader = -1;
    DLinkedList<CLayerElement> elements;
    // What walks found of the element list, kept by every change of it while no
    // instance's deactivated mark has changed (DeactivationStamp = shapeStamp):
    // the elements from the first to runEnd are active instances (null: none known;
    // with runWhole the element after it is not one), and with tailParted every
    // deactivated instance stands in one block at the tail. A new element other than
    // an instance and a merge then cost no walk of the list.
    uint64_t shapeStamp = kLayerShapeUnknown;
    CLayerElement* runEnd = nullptr;
    bool runWhole = false;
    bool tailParted = false;
    CLayer* next = nullptr;
    CLayer* prev = nullptr;
};

// A layer's key in the depth index: the list's order.
using LayerPlace = std::pair<int32_t, int64_t>;

// A room's part of the layer system.
struct RoomLayerSet {
    DLinkedList<CLayer> layers;
    // The list by (depth, order), and its dynamic layers alone: the layer found at
    // a depth and a new layer's place cost a lookup, not a walk, with a layer per
    // depth (instances whose depth follows y). Every writer of the list keeps them.
    std::map<LayerPlace, CLayer*> byDepth;
    std::map<LayerPlace, CLayer*> dynamicByDepth;
    // The named layers by name in ASCII lower case, each name's in list order: a
    // creation on a layer by name does not walk the dynamic layers.
    std::unordered_map<std::string, std::map<LayerPlace, CLayer*>> byName;
    // The smallest and largest order given: a layer joins its depth's front or end.
    int64_t frontOrder = 0;
    int64_t backOrder = 0;
    OpenHashMap<IntKey, CLayer> layerIds;
    OpenHashMap<IntKey, CLayerElement> elementIds;
    CLayerElement* lastHit = nullptr;
    OpenHashMap<IntKey, CLayerElement> instanceElements;
};

// The program-wide element id counter and the two layer id counters.
extern int32_t LayerElementIdCounter;
extern int32_t LayerDataMaxId;
extern int32_t LayerRunTimeId;
// The tile mask every tile-map write is also masked with.
extern uint32_t LayerGlobalTileMask;
// The instance that runs layer begin and end scripts (null until a layer has one).
extern CInstance* LayerScriptInstance;
void LayerScriptInstance_Ensure();
void LayerScriptInstance_Delete();

// The pools: elements and layers come from them and go back to them.
namespace LayerPools {
bool Ready();
CLayer* TakeLayer();
void GiveBack(CLayer* layer);
CLayerElement* TakeElement(LayerElementKind kind);
void GiveBack(CLayerElement* element);
LegacyTileBlock* TakeBlock();
void GiveBack(LegacyTileBlock* block);
// Objects handed out and free, per kind (tests).
int32_t FreeCount(LayerElementKind kind);
int32_t FreeLayerCount();
// Program end: every pooled object freed.
void FreeAll();
} // namespace LayerPools

// The room's layer set, made on first use.
RoomLayerSet* Room_Layers(CRoom* room);

namespace CLayerManager {

void InitPools();

CLayer* AddLayer(CRoom* room, int32_t depth, const char* name);
CLayer* AddDynamicLayer(CRoom* room, int32_t depth);
void LinkLayer(CRoom* room, CLayer* layer);
CLayer* GetLayerFromID(CRoom* room, int32_t id);
CLayer* GetLayerFromName(CRoom* room, const char* name);
CLayer* GetLayerAtDepth(CRoom* room, int32_t depth, bool dynamicOnly);
void SetLayerName(CRoom* room, CLayer* layer, const char* name);
void ChangeLayerDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge);
void DestroyLayer(CRoom* room, int32_t layerId);

int32_t AddNewElement(CRoom* room, CLayer* layer, CLayerElement* element, bool runSetUp);
int32_t AddNewElementAtDepth(CRoom* room, int32_t depth, CLayerElement* element, bool runSetUp, bool dynamicOnly);
void AddElementToLayer(CRoom* room, CLayer* layer, CLayerElement* element, bool atTail);
// A particle-system element from its pool, for AddNewElementAtDepth.
CLayerParticleSystemElement* NewParticleSystemElement();
CLayerElement* GetElementFromID(CRoom* room, int32_t id, CLayer** outLayer);
CLayerElement* GetElementInLayer(CLayer* layer, int32_t id);
CLayerElement* GetElementInLayerByName(CLayer* layer, const char* name);
int32_t GetLayerIdOfInstance(CRoom* room, int32_t instanceId);
void RemoveElement(CRoom* room, int32_t elementId, bool destroyEmptyDynamicLayer, bool destroyInstance);
void RemoveElementFromLayer(CRoom* room, CLayer* layer, CLayerElement* element, bool destroyInstance);
void MoveElement(CRoom* room, CLayerElement* element, CLayer* target);
// At least 1 x 1; the top-left cells are kept, new cells are 0.
void ResizeTilemap(CLayerTilemapElement* map, int32_t width, int32_t height);

void UpdateInstanceActivation(CRoom* room, CInstance* instance);
void MoveDeactivatedToTail(CLayer* layer);
void RemoveInstance(CRoom* room, CInstance* instance);
void RemoveInstanceElement(CRoom* room, CLayer* layer, CInstance* instance);
void RemoveInstanceIdFromLayer(CRoom* room, CLayer* layer, int32_t instanceId);

// Room start, run time and room end.
void BuildLayersFromData(CRoom* room, const GameImage& image);
void CopyRoomLayers(CRoom* destination, const CRoom* source);
void InitRoomRuntime(CRoom* room);
void InitElementRuntime(CRoom* room, CLayer* layer, CLayerElement* element);
void AddInstance(CRoom* room, CInstance* instance);
void AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* instance);
void UpdateInstanceDepth(CRoom* room, CInstance* instance);
void CleanRoomRuntime(CRoom* room);
void ClearRoomLayers(CRoom* room);

// The saved layer record of the game-state save. Reading is all or nothing: a
// short or damaged record leaves the room as it was and answers false.
bool SerialiseLayer(CRoom* room, CLayer* layer, IBuffer* buffer);
bool DeserialiseLayer(CRoom* room, IBuffer* buffer);

} // namespace CLayerManager

// A room's layer set released (room destruction).
void LayerList_Free(CRoom* room);

// The per-step layer animation of the current room (second-format games).
void Room_AnimateLayers(CRoom* room);

// Destroys an instance with its Destroy and Clean Up events (once).
void Layer_DestroyInstance(CInstance* instance);
