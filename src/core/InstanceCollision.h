// The bounding box of an instance and the oriented-box forms of its collision
// tests (CInstance holds the tests themselves).
#pragma once

#include "InstanceServices.h"

class CInstance;

// Recomputes the box from the collision sprite's mask box, origin, the scales and
// the angle; with updateTree (and a sprite) the collision index moves the entry.
void Compute_BoundingBox(CInstance* instance, bool updateTree);
// The box Compute_BoundingBox would give the instance at (x, y) and whether its mask
// is precise, bit for bit; the instance itself is left as it is.
InstanceBBox Compute_BoundingBoxAt(const CInstance* instance, float x, float y, bool* precise);

// The instance's oriented box against another shape; false without a collision sprite.
bool OrientedBox_CollideInstance(CInstance* a, CInstance* b);
bool OrientedBox_CollideRectangle(CInstance* instance, float x1, float y1, float x2, float y2);
bool OrientedBox_CollideEllipse(CInstance* instance, float x1, float y1, float x2, float y2);
bool OrientedBox_CollideLine(CInstance* instance, float x1, float y1, float x2, float y2);
bool OrientedBox_CollidePoint(CInstance* instance, float x, float y);
