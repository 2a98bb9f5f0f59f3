// Shapes behind the instance collision tests: oriented boxes (a sprite's mask box
// turned with its instance) against each other, an ellipse, a segment and a point
// by separating axes, and the integer point-in-ellipse test.
#pragma once

#include "InstanceServices.h"

struct BoxPoint {
    double x;
    double y;
};

// Four corners going round the box: c0, c1, c2, c3.
struct OrientedBox {
    BoxPoint c[4];
};

// Touching counts as apart in every test below. Projections are single precision.
bool OrientedBox_Overlap(const OrientedBox& a, const OrientedBox& b);
// The same test on every edge's normal, whatever the boxes (what Overlap answers
// for boxes along the axes without projecting).
bool OrientedBox_OverlapOnEdges(const OrientedBox& a, const OrientedBox& b);
// Scales the box's x coordinates (and the centre's) by |ry / rx| to make the
// ellipse a circle of radius |ry|: the box is changed.
bool OrientedBox_OverlapEllipse(OrientedBox* box, BoxPoint centre, double rx, double ry);
bool OrientedBox_OverlapLine(const OrientedBox& box, BoxPoint p1, BoxPoint p2);
// Strictly inside on both of the box's axes.
bool OrientedBox_ContainsPoint(const OrientedBox& box, BoxPoint point);

// Inside or on the ellipse inscribed in the rectangle (centre and half-axes by
// integer division by 2). A half-axis of 0 holds no point.
bool PointInEllipse(const InstanceBBox& rect, int32_t x, int32_t y);
