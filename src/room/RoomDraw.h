// The room draw pass: one frame of the current room, view by view, through the
// layer walk (second-format rooms) or the depth-merged legacy drawers, with the
// draw events, the post-draw event, the application-surface copy, the GUI pass and
// the cursor.
#pragma once

#include <cstdint>

class CInstance;
class CLayer;
struct CLayerElement;

// What the pass reads of the window and the input, filled by the program's wiring
// (the shell sits above this folder). Empty entries: window colour black.
struct RoomDrawHookTable {
    uint32_t (*windowColour)() = nullptr;
    // The particle systems (absent until they exist: a room has none): the highest
    // depth of an automatically drawn system below `depth` (-1e9 for none), the
    // systems at a depth, and one system of a layer element.
    float (*particleDepthBelow)(float depth) = nullptr;
    void (*drawParticlesAt)(float depth) = nullptr;
    void (*drawParticleSystem)(int32_t system) = nullptr;
};
extern RoomDrawHookTable RoomDrawHooks;

// The draw pass's own state.
struct RoomDrawState {
    float portScaleX = 1.0f;
    float portScaleY = 1.0f;
    int32_t viewTargetTexture = -1;   // the view's surface texture page, -1 when none
    int32_t visible[4] = {};          // the visible rectangle {left, top, right, bottom}
    CInstance* currentDrawInstance = nullptr;
    int64_t popMicroseconds = 0;      // time spent popping targets and clearing, per frame
};
extern RoomDrawState RoomDraw;

void DrawRoom();
void DrawTheRoom(const int32_t rect[4]);
void DrawLayers(const int32_t rect[4]);
bool PerformPreDrawEvent(const int32_t rect[4], int32_t type, int32_t subtype, bool clear);
void PerformDrawSubEvent(const int32_t rect[4], int32_t type, int32_t subtype);
void RunLayerScript(int32_t layerId, int32_t script, int32_t type, int32_t subtype);

void DrawBackgroundElement(const int32_t rect[4], CLayer* layer, CLayerElement* element);
void DrawInstanceElement(const int32_t rect[4], CLayer* layer, CLayerElement* element);
void DrawLegacyTileListElement(const int32_t rect[4], CLayer* layer, CLayerElement* element);
void DrawTileElement(const int32_t rect[4], CLayer* layer, CLayerElement* element);

void DrawDepthMerged(const int32_t rect[4]);
void DrawInstancesOnly();
void DrawInstancesAndParticles();

// Camera update scripts or legacy view following, the view-port table and the port
// scale (before the views are drawn).
void UpdateViews();
// The drawing port for the room: the union of its visible view ports, or the room
// (room start).
void UpdateWindowSizeForRoom();

// The second-format rule: rooms keep their content on layers and views use cameras.
bool RoomDraw_LayerRuntime();
