// Debug drawing: the library's walk through our renderer, and a body's own shapes
// and joints drawn by us.
#include "CPhysicsDebugRender.h"

#include "CPhysicsJoint.h"
#include "CPhysicsObject.h"
#include "CPhysicsWorld.h"

#include "DrawState.h"
#include "Primitives.h"

namespace {

// A component of 0.5 gives 128. The step through int32_t keeps 256 and above defined before the
// mask cuts it to a byte.
uint8_t Byte(float component)
{
    return static_cast<uint8_t>(static_cast<int32_t>(component * 256.0f) & 0xFF);
}

} // namespace

// The two sets of bits do not line up, so each is mapped by hand: script bit 4 means centres of
// mass, while the library's own bit 4 means bounding boxes. Bits without a case here are ignored.
uint32_t Physics_DebugDrawFlags(int32_t scriptFlags)
{
    uint32_t flags = 0;
    if (scriptFlags & 1)
        flags |= b2Draw::e_shapeBit;
    if (scriptFlags & 2)
        flags |= b2Draw::e_jointBit;
    if (scriptFlags & 4)
        flags |= b2Draw::e_centerOfMassBit;
    if (scriptFlags & 8)
        flags |= b2Draw::e_aabbBit;
    if (scriptFlags & 64)
        flags |= b2Draw::e_pairBit;
    return flags;
}

uint32_t Physics_DebugColour(const b2Color& colour)
{
    return MakeColourFromBytes(Byte(colour.r), Byte(colour.g), Byte(colour.b));
}

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour)
{
    Draw_SetColour(Physics_DebugColour(colour));
    // The scale is in metres per pixel, so dividing a world position by it gives pixels; the other
    // shapes here do the same.
    const float s = world->scale;
    for (int32 i = 0; i < count; ++i) {
        const b2Vec2& a = vertices[i];
        // The remainder closes the outline by joining the last vertex to the first.
        const b2Vec2& b = vertices[(i + 1) % count];
        Draw_Line(a.x / s, a.y / s, b.x / s, b.y / s);
    }
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour)
{
    Draw_SetColour(Physics_DebugColour(colour));
    const float s = world->scale;
    // Fills the polygon as a fan around vertex 0, which works because the library's polygons are
    // convex. Five vertices give the triangles 0-1-2, 0-2-3 and 0-3-4; fewer than three draw
    // nothing.
    for (int32 i = 1; i + 1 < count; ++i)
        Draw_Triangle(vertices[0].x / s, vertices[0].y / s, vertices[i].x / s, vertices[i].y / s,
                      vertices[i + 1].x / s, vertices[i + 1].y / s, false);
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour)
{
    Draw_SetColour(Physics_DebugColour(colour));
    const float s = world->scale;
    Draw_Ellipse((centre.x - radius) / s, (centre.y - radius) / s, (centre.x + radius) / s, (centre.y + radius) / s,
                 true);
}

// Differs from DrawCircle only in being filled; the axis that would show the circle's rotation is
// not drawn.
void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2&, const b2Color& colour)
{
    Draw_SetColour(Physics_DebugColour(colour));
    const float s = world->scale;
    Draw_Ellipse((centre.x - radius) / s, (centre.y - radius) / s, (centre.x + radius) / s, (centre.y + radius) / s,
                 false);
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour)
{
    Draw_SetColour(Physics_DebugColour(colour));
    const float s = world->scale;
    Draw_Line(p1.x / s, p1.y / s, p2.x / s, p2.y / s);
}

void CPhysicsDebugRender::DrawTransform(const b2Transform& transform)
{
    // A length in world units, so the axes scale with the room: at 0.1 metres per pixel each is 4
    // pixels long.
    constexpr float kAxis = 0.4f;
    const float s = world->scale;
    const b2Vec2 p = transform.p;
    const b2Vec2 x = p + kAxis * transform.q.GetXAxis();
    const b2Vec2 y = p + kAxis * transform.q.GetYAxis();
    Draw_SetColour(255);
    Draw_Line(p.x / s, p.y / s, x.x / s, x.y / s);
    Draw_SetColour(255u << 16);
    Draw_Line(p.x / s, p.y / s, y.x / s, y.y / s);
}

// The library asks for points only for its pairs and particles' stand-in: a small
// outline circle of the given size in pixels.
void CPhysicsDebugRender::DrawPoint(const b2Vec2& p, float size, const b2Color& colour)
{
    Draw_SetColour(Physics_DebugColour(colour));
    const float s = world->scale;
    // The size is already in pixels, so it is applied after the division and the dot looks the
    // same at any scale.
    const float r = size * 0.5f;
    Draw_Ellipse(p.x / s - r, p.y / s - r, p.x / s + r, p.y / s + r, true);
}

void CPhysicsWorld::DrawDebug(int32_t scriptFlags)
{
    // The renderer is made and handed to the library on the first call, then reused by later ones.
    if (!debugRender) {
        debugRender = new CPhysicsDebugRender(this);
        world->SetDebugDraw(debugRender);
    }
    debugRender->SetFlags(Physics_DebugDrawFlags(scriptFlags));
    if (debugRender->GetFlags())
        world->DebugDraw();
    // Cleared so that a walk started from elsewhere draws nothing with this call's flags.
    debugRender->SetFlags(0);
}

void CPhysicsObject::DrawDebug(float inverseScale)
{
    // The two helpers use the body without a test of their own, so this check has to come first.
    if (!body)
        return;
    DrawDebugShapes(inverseScale);
    DrawDebugJoints(inverseScale);
}

// Draws outlines of circles and polygons; other shapes are passed over. Here the scale comes
// inverted, so positions are multiplied by it.
void CPhysicsObject::DrawDebugShapes(float inverseScale)
{
    const b2Vec2 at = body->GetPosition();
    const b2Rot rotation(body->GetAngle());
    for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        const b2Shape* shape = f->GetShape();
        if (shape->GetType() == b2Shape::e_circle) {
            // The circle is centred on the body itself, which fits SetCircleShape, where the local
            // centre is set to zero.
            const float r = shape->m_radius;
            Draw_Ellipse((at.x - r) * inverseScale, (at.y - r) * inverseScale, (at.x + r) * inverseScale,
                         (at.y + r) * inverseScale, true);
        } else if (shape->GetType() == b2Shape::e_polygon) {
            const auto* polygon = static_cast<const b2PolygonShape*>(shape);
            const int32 n = polygon->m_count;
            for (int32 i = 0; i < n; ++i) {
                // Vertices are stored relative to the body, so they are rotated first and then
                // moved to its position.
                const b2Vec2 a = at + b2Mul(rotation, polygon->m_vertices[i]);
                const b2Vec2 b = at + b2Mul(rotation, polygon->m_vertices[(i + 1) % n]);
                Draw_Line(a.x * inverseScale, a.y * inverseScale, b.x * inverseScale, b.y * inverseScale);
            }
        }
    }
}

void CPhysicsObject::DrawDebugJoints(float inverseScale)
{
    for (b2JointEdge* edge = body->GetJointList(); edge; edge = edge->next) {
        b2Joint* joint = edge->joint;
        const CPhysicsJoint* record = CPhysicsJoint::FindByLibraryJoint(joint);
        // The kind in our own record wins; a joint without a record falls back to the library's
        // type number, so the kJoint constants have to agree with that numbering for the kinds
        // drawn here.
        const int32_t kind = record ? record->kind : static_cast<int32_t>(joint->GetType());
        const b2Vec2 a = inverseScale * joint->GetAnchorA();
        const b2Vec2 b = inverseScale * joint->GetAnchorB();
        switch (kind) {
        case kJointRevolute:
            // A cross 4 pixels wide on the anchor, the same size at any scale.
            Draw_Line(a.x - 2, a.y - 2, a.x + 2, a.y + 2);
            Draw_Line(a.x - 2, a.y + 2, a.x + 2, a.y - 2);
            break;
        case kJointPrismatic: {
            const b2Vec2 p = inverseScale * body->GetPosition();
            Draw_Line(a.x, a.y, p.x, p.y);
            break;
        }
        case kJointDistance:
            Draw_Line(a.x, a.y, b.x, b.y);
            break;
        case kJointPulley: {
            const auto* pulley = static_cast<const b2PulleyJoint*>(joint);
            const b2Vec2 ga = inverseScale * pulley->GetGroundAnchorA();
            const b2Vec2 gb = inverseScale * pulley->GetGroundAnchorB();
            // Only this body's rope is drawn, from its anchor to the ground anchor on its side;
            // the other body draws the other rope when its turn comes. The line between the ground
            // anchors is drawn by both.
            if (joint->GetBodyA() == body)
                Draw_Line(a.x, a.y, ga.x, ga.y);
            else
                Draw_Line(b.x, b.y, gb.x, gb.y);
            Draw_Line(ga.x, ga.y, gb.x, gb.y);
            break;
        }
        default:
            break;
        }
    }
}
