#pragma once

class CLayer;
struct CLayerTilemapElement;

// rect is the visible rectangle {left, top, right, bottom}; x, y and depth count only without a layer.
void Tilemap_Draw(const float rect[4], CLayer* layer, CLayerTilemapElement* element, float x, float y, float depth);
