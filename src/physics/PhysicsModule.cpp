/*
 * Fills the tables of function pointers through which instances, rooms, the frame step and
 * start-up reach the physics code, and empties them again on removal. The entries are small
 * adapters that turn a plain call into work on a world, fixture or body. Installing also registers
 * the built-ins and the instance variables; removing undoes the steps in reverse order, then
 * deletes the fixtures and joints still registered. A body is made from an object type's
 * definition by way of a short-lived fixture, and is destroyed through the world it points to.
 */
#include "PhysicsModule.h"

#include "CPhysicsFixture.h"
#include "CPhysicsJoint.h"
#include "CPhysicsObject.h"
#include "CPhysicsWorld.h"
#include "PhysicsBuiltins.h"
#include "PhysicsVariables.h"

#include "BuiltinVariables.h"
#include "CInstance.h"
#include "CObjectType.h"
#include "CRoom.h"
#include "GameDataHooks.h"
#include "InstanceServices.h"
#include "ResourceServices.h"
#include "WorldHooks.h"

namespace {

// A room's own scale passes the built-in's rule: the room goes without a world.
CPhysicsWorld* CreateWorld(float pixelsToMetres, int32_t updateRate, float gravityX, float gravityY)
{
    if (!Physics_ScaleSound(pixelsToMetres)) {
        Physics_ReportRefused("The room's physics world", kPhysicsScaleRule);
        return nullptr;
    }
    auto* world = new CPhysicsWorld(pixelsToMetres, updateRate);
    world->SetGravity(gravityX, gravityY);
    return world;
}

CPhysicsWorld* CopyWorld(CPhysicsWorld* world)
{
    // A room without a world copies to a room without a world.
    return world ? new CPhysicsWorld(*world) : nullptr;
}

void FreeWorld(CPhysicsWorld* world)
{
    delete world;
}

void Step(CPhysicsWorld* world, int32_t rate, bool anyPath)
{
    world->Update(rate, anyPath);
}

// The object type's shape as a temporary definition, bound and deleted.
CPhysicsObject* CreateBody(CPhysicsWorld* world, const PhysicsFixtureDef& def, CInstance* instance, float offsetX,
                           float offsetY)
{
    CPhysicsFixture* fixture = CPhysicsFixture::Create();
    if (def.shapeKind == kPhysicsShapeCircle) {
        fixture->SetCircleShape(def.radius);
    } else {
        fixture->SetPolygonShape();
        // The points lie as x, y pairs in one flat array, so point 2 is read from elements 4 and
        // 5.
        for (int32_t i = 0; i < def.pointCount; ++i)
            fixture->AddPoint(def.points[2 * i], def.points[2 * i + 1]);
    }
    fixture->SetDensity(def.density);
    fixture->SetRestitution(def.restitution);
    fixture->SetFriction(def.friction);
    fixture->SetSensor(def.sensor);
    fixture->SetCollisionGroup(def.collisionGroup);
    fixture->SetLinearDamping(def.linearDamping);
    fixture->SetAngularDamping(def.angularDamping);
    fixture->awake = def.awake;
    if (def.kinematic)
        fixture->SetKinematic();
    world->BindFixture(fixture, instance, offsetX, offsetY);
    // Deleted by its id, and only after the bind that reads it. Without this, one definition would
    // stay registered for each body created.
    CPhysicsFixture::Delete(fixture->Id());
    // The bind leaves the new body in the instance, so the result is read back from there.
    return instance->physicsObject;
}

// The body goes through the world that made it, whichever room is current.
void DestroyBody(CPhysicsWorld*, CPhysicsObject* object)
{
    // The null test comes first because the world is reached through the body itself.
    if (object)
        object->world->DestroyBody(object);
}

void DeletePhysicsObject(CPhysicsObject* object)
{
    if (object)
        object->world->DestroyBody(object);
}

} // namespace

void Physics_Install()
{
    InstanceServices.roomPhysicsWorld = [](CRoom* room) { return room ? room->physicsWorld : nullptr; };
    // Reads the scale without a null test, so a caller needs a world in hand, where the hook above
    // accepts a null room.
    InstanceServices.physicsWorldScale = [](CPhysicsWorld* world) { return world->scale; };
    InstanceServices.createBody = &CreateBody;
    InstanceServices.destroyBody = &DestroyBody;
    InstanceServices.deletePhysicsObject = &DeletePhysicsObject;
    ResourceServices.createPhysicsWorld = &CreateWorld;
    ResourceServices.copyPhysicsWorld = &CopyWorld;
    ResourceServices.freePhysicsWorld = &FreeWorld;
    WorldHooks.physicsStep = &Step;
    GameLoadHooks.installPhysicsAssertHook = &Physics_InstallAssertHook;
    PhysicsBuiltins_Install();
    BuiltinVariableGroup_Install(BuiltinVariableGroup::InstancePhysics, &PhysicsVariables_Register);
}

void Physics_Remove()
{
    PhysicsBuiltins_Remove();
    BuiltinVariableGroup_Install(BuiltinVariableGroup::InstancePhysics, nullptr);
    GameLoadHooks.installPhysicsAssertHook = nullptr;
    WorldHooks.physicsStep = nullptr;
    ResourceServices.freePhysicsWorld = nullptr;
    ResourceServices.copyPhysicsWorld = nullptr;
    ResourceServices.createPhysicsWorld = nullptr;
    InstanceServices.deletePhysicsObject = nullptr;
    InstanceServices.destroyBody = nullptr;
    InstanceServices.createBody = nullptr;
    InstanceServices.physicsWorldScale = nullptr;
    InstanceServices.roomPhysicsWorld = nullptr;
    // Done after the hooks are cleared, so that no caller can reach CreateBody through the table
    // while the definitions are being deleted.
    CPhysicsFixture::DeleteAll();
    CPhysicsJoint::DeleteAll();
    Physics_RemoveAssertHook();
}
