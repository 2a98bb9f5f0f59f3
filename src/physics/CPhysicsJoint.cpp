// The joint registry.
#include "CPhysicsJoint.h"

#include "CPhysicsWorld.h"

#include "HashTable.h"
#include "RuntimeError.h"

namespace {

// Made on first use and freed with the last record, so nothing of it outlives the
// program's shutdown (the heap must be empty when the runner returns).
HashTable<CPhysicsJoint>* g_registry = nullptr;

// Every access but DeleteAll's comes through here, so a lookup before the first joint also
// allocates the table and then finds nothing in it.
HashTable<CPhysicsJoint>& Registry()
{
    if (!g_registry)
        g_registry = new HashTable<CPhysicsJoint>(512);
    return *g_registry;
}

// Raised before use, so the first id is 1. DeleteAll leaves it as it is, and an id kept from
// before then can't match a later joint.
int32_t LastJointId = 0;

// The library's rule and ours for a gear over these joints; the report, or null.
const char* RefusedGear(const b2GearJointDef& def)
{
    const b2Joint* joints[] = {def.joint1, def.joint2};
    for (const b2Joint* joint : joints) {
        // The null test comes first because the type is read through the pointer. The casts below
        // are there because the library's body getters are not const.
        if (!joint || (joint->GetType() != e_revoluteJoint && joint->GetType() != e_prismaticJoint))
            return "physics_joint_gear_create: a gear joins two revolute or prismatic joints";
        if (const_cast<b2Joint*>(joint)->GetBodyB()->GetType() != b2_dynamicBody)
            return "physics_joint_gear_create: the second body of each joint must be dynamic";
        if (!const_cast<b2Joint*>(joint)->GetBodyA()->IsEnabled() ||
            !const_cast<b2Joint*>(joint)->GetBodyB()->IsEnabled())
            return "physics_joint_gear_create: every body of both joints must be switched on (phy_active)";
    }
    return nullptr;
}

} // namespace

CPhysicsJoint* CPhysicsJoint::Create(CPhysicsWorld* world, const b2JointDef& definition, int32_t kind)
{
    if (!world)
        return nullptr;
    b2World* library = world->LibraryWorld();
    // The null tests stand ahead of the GetWorld calls, which would otherwise go through a missing
    // body.
    const bool usable = definition.bodyA && definition.bodyB && definition.bodyA != definition.bodyB &&
                        definition.bodyA->GetWorld() == library && definition.bodyB->GetWorld() == library;
    Physics_AssertHandler(usable, "CreateJoint: two distinct bodies of this world");
    if (!usable || library->IsLocked()) {
        Physics_AssertHandler(!library->IsLocked(), "CreateJoint: the world is stepping");
        return nullptr;
    }
    // Checked before CreateJoint, so a refused gear uses up no id and the library's own assertion
    // is not reached.
    if (definition.type == e_gearJoint) {
        if (const char* refused = RefusedGear(static_cast<const b2GearJointDef&>(definition))) {
            ShowRuntimeError(refused, false);
            return nullptr;
        }
    }
    b2Joint* joint = library->CreateJoint(&definition);
    // A negative kind takes the library's type. A rope arrives as a distance joint, type 3, with
    // kind 10 given, and is stored as 10.
    auto* record = new CPhysicsJoint(world, joint, ++LastJointId, kind >= 0 ? kind : static_cast<int32_t>(definition.type));
    Registry().Insert(record->id, record);
    return record;
}

CPhysicsJoint* CPhysicsJoint::Find(int32_t id)
{
    return Registry().Find(id);
}

// Walks the whole registry, whatever the world: a body belongs to one world, so a match can only
// be a gear there. SetEnabled needs all four bodies, SetType the second ones.
const CPhysicsJoint* CPhysicsJoint::GearOver(const b2Body* body, bool second)
{
    HashTableBase::Cursor cursor;
    while (const CPhysicsJoint* record = Registry().IteratorNext(cursor)) {
        if (record->kind != kJointGear)
            continue;
        auto* gear = static_cast<b2GearJoint*>(record->joint);
        for (b2Joint* joint : {gear->GetJoint1(), gear->GetJoint2()})
            if (joint->GetBodyB() == body || (!second && joint->GetBodyA() == body))
                return record;
    }
    return nullptr;
}

CPhysicsJoint* CPhysicsJoint::FindByLibraryJoint(const b2Joint* joint)
{
    HashTableBase::Cursor cursor;
    while (CPhysicsJoint* record = Registry().IteratorNext(cursor))
        if (record->joint == joint)
            return record;
    return nullptr;
}

bool CPhysicsJoint::Destroy(int32_t id)
{
    CPhysicsJoint* record = Registry().Find(id);
    if (!record)
        return false;
    b2World* library = record->world->LibraryWorld();
    if (library->IsLocked()) {
        Physics_AssertHandler(false, "DestroyJoint: the world is stepping");
        return false;
    }
    // A gear over this joint would be left pointing at freed memory.
    for (;;) {
        // Each deletion changes the table, so the search starts again with a new cursor until no
        // gear over the joint is left. The recursion goes one level deep, since a gear can't
        // itself be geared.
        CPhysicsJoint* gear = nullptr;
        HashTableBase::Cursor cursor;
        while (CPhysicsJoint* other = Registry().IteratorNext(cursor)) {
            if (other->kind != kJointGear)
                continue;
            auto* g = static_cast<b2GearJoint*>(other->joint);
            if (g->GetJoint1() == record->joint || g->GetJoint2() == record->joint) {
                gear = other;
                break;
            }
        }
        if (!gear)
            break;
        Destroy(gear->id);
    }
    // The record is still needed for its joint on the next line, so it is freed last.
    Registry().Delete(id);
    library->DestroyJoint(record->joint);
    delete record;
    return true;
}

void CPhysicsJoint::DeleteAll()
{
    // Tests the pointer itself, as Registry() would allocate a table only to free it. Nulling it
    // afterwards lets a later call build a new one.
    if (!g_registry)
        return;
    g_registry->Clear(1);
    delete g_registry;
    g_registry = nullptr;
}
