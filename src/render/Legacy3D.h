// The legacy 3D mode's projection set-ups, as far as they are built: the orthographic
// one (also the texture-region copy's) and the sprite no-cull flag it sets.
#pragma once

// View and projection of the rectangle (x, y, w, h) turned by angle degrees, y down;
// sprites are then not culled against the view rectangle.
void GR_3D_SetProjectionOrtho(float x, float y, float w, float h, float angle);

// While set, sprite drawing does not cull sprites against the view rectangle: the
// one no-cull flag, GR_CullingOff, which the surface stack saves with a target.
bool GR_3D_SpriteNoCull();
void GR_3D_SetSpriteNoCull(bool on);
