// The world's debug walk drawn with the engine's 2D primitives, in room pixels and
// the current draw alpha. Box2D 2.4 has no particle draw: DrawPoint stands in for
// it, and colour alpha is ignored.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

class CPhysicsWorld;

// Script debug flags to the library's draw flags (obb and core shapes have none).
uint32_t Physics_DebugDrawFlags(int32_t scriptFlags);
// r, g, b times 256, low byte each (1.0 becomes 0).
uint32_t Physics_DebugColour(const b2Color& colour);

class CPhysicsDebugRender final : public b2Draw {
public:
    explicit CPhysicsDebugRender(CPhysicsWorld* owner) : world(owner) {}

    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
    void DrawTransform(const b2Transform& transform) override;
    void DrawPoint(const b2Vec2& p, float size, const b2Color& colour) override;

private:
    CPhysicsWorld* world;
};
