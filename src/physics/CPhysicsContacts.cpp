// Contacts gathered during a world's steps, their delivery as collision events,
// the contact queries, the collision categories and the overlap test.
#include "CPhysicsObject.h"
#include "CPhysicsWorld.h"

#include "CInstance.h"
#include "CObjectType.h"
#include "Console.h"
#include "EventDispatch.h"
#include "ObjectLists.h"
#include "RuntimeError.h"

#include <cstdio>
#include <cstring>

namespace {

// Null for a null fixture, which is how a record whose fixture was removed shows itself to the
// callers. The const_cast is there because the body's user data can only be read through a
// non-const body.
CInstance* InstanceOf(const b2Fixture* fixture)
{
    return fixture ? reinterpret_cast<CInstance*>(const_cast<b2Fixture*>(fixture)->GetBody()->GetUserData().pointer) : nullptr;
}

// The object's partners in the collision pair list, in list order.
template <class Visit>
void ForEachPartner(int32_t objectIndex, Visit visit)
{
    // A pair of the object with itself is visited once, since only the first matching side is
    // taken.
    for (int32_t i = 0; i < CollisionPairs_Count(); ++i) {
        const CollisionPair* pair = CollisionPairs_At(i);
        int32_t partner = -1;
        if (pair->first == objectIndex)
            partner = pair->second;
        else if (pair->second == objectIndex)
            partner = pair->first;
        else
            continue;
        if (partner != -1)
            visit(partner);
    }
}

int32_t PartnerCount(int32_t objectIndex)
{
    int32_t n = 0;
    ForEachPartner(objectIndex, [&n](int32_t) { ++n; });
    return n;
}

} // namespace

CPhysicsContactStack::CPhysicsContactStack() : records(new PhysicsContactRecord[10]) {}

CPhysicsContactStack::~CPhysicsContactStack()
{
    delete[] records;
}

// The local manifold gives the number of points and the world one their places, so both are stored
// at the same index. Past the limit the manifold is dropped with a console message and those
// already held stay.
void PhysicsContactRecord::AddManifold(const b2Manifold& manifold, const PhysicsWorldManifold& world)
{
    if (manifoldCount >= kPhysicsMaxManifolds) {
        DebugConsole->Output("WARNING: Too many manifolds in collision\n");
        return;
    }
    manifolds[manifoldCount] = manifold;
    worldManifolds[manifoldCount] = world;
    ++manifoldCount;
}

// Keeps one record for two fixtures, whichever of them comes first. The solver reports a lasting
// contact on every step, so a contact that spans three steps becomes one record with three
// manifolds, and its events run once rather than three times.
void CPhysicsContactStack::Push(b2Contact* contact)
{
    b2WorldManifold wm;
    contact->GetWorldManifold(&wm);
    const PhysicsWorldManifold world{wm.normal.x,    wm.normal.y,    wm.points[0].x,
                                     wm.points[0].y, wm.points[1].x, wm.points[1].y};
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    for (int32_t i = 0; i < count; ++i) {
        PhysicsContactRecord& r = records[i];
        if ((r.fixtureA == a && r.fixtureB == b) || (r.fixtureA == b && r.fixtureB == a)) {
            r.AddManifold(*contact->GetManifold(), world);
            return;
        }
    }
    // Growth moves the records to a new array and frees the old one, so a record pointer from Pop
    // must not be held across a Push.
    if (count == capacity) {
        auto* grown = new PhysicsContactRecord[capacity + 10];
        std::memcpy(static_cast<void*>(grown), records, sizeof(PhysicsContactRecord) * static_cast<size_t>(count));
        delete[] records;
        records = grown;
        capacity += 10;
    }
    PhysicsContactRecord& r = records[count++];
    // The slot may still hold a popped record; without the reset its old manifoldCount would carry
    // over into this contact.
    r = PhysicsContactRecord{};
    r.fixtureA = a;
    r.fixtureB = b;
    r.AddManifold(*contact->GetManifold(), world);
}

// Takes the newest record first, so events run in the reverse of the order in which the fixture
// pairs first touched. Null on an empty stack ends the delivery loop.
PhysicsContactRecord* CPhysicsContactStack::Pop()
{
    return count == 0 ? nullptr : &records[--count];
}

// The record stays on the stack with a null fixture, which DispatchCollisionEvents skips, so the
// other records keep their places.
void CPhysicsContactStack::RemoveFixture(const b2Fixture* fixture)
{
    for (int32_t i = 0; i < count; ++i) {
        if (records[i].fixtureA == fixture)
            records[i].fixtureA = nullptr;
        if (records[i].fixtureB == fixture)
            records[i].fixtureB = nullptr;
    }
}

// The library does not solve sensor contacts, so PostSolve is not called for them and they have to
// be gathered here. Solid contacts are left to PostSolve, which would otherwise add them a second
// time. A sensor's manifold has no points, so its events see a contact count of 0.
void CRunnerContactListener::BeginContact(b2Contact* contact)
{
    if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor())
        world->contacts.Push(contact);
}

void CRunnerContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*)
{
    world->contacts.Push(contact);
}

// The record being delivered has left the stack: it is scrubbed too, so that the
// contact queries of its events never read a destroyed fixture.
void CPhysicsWorld::RemoveFixtureFromContacts(const b2Fixture* fixture)
{
    contacts.RemoveFixture(fixture);
    // Pop has already lowered the count below this record, so the loop over the stack does not
    // reach it.
    if (currentContact && currentContact->fixtureA == fixture)
        currentContact->fixtureA = nullptr;
    if (currentContact && currentContact->fixtureB == fixture)
        currentContact->fixtureB = nullptr;
}

// A popped record stays where it is until the next push, and nothing pushes during
// the events: the queries may read it through currentContact.
void CPhysicsWorld::DispatchCollisionEvents()
{
    while (PhysicsContactRecord* record = contacts.Pop()) {
        CInstance* a = InstanceOf(record->fixtureA);
        CInstance* b = InstanceOf(record->fixtureB);
        if (!a || !b)
            continue;
        currentContact = record;
        // The marks are looked at once, before both events; the event of a comes first, then that
        // of b, each with the other instance as its partner.
        if (!a->IsMarked() && !b->IsMarked()) {
            PerformInstanceEvent(a, b, kEventCollisionType, b->objectIndex);
            PerformInstanceEvent(b, a, kEventCollisionType, a->objectIndex);
        }
        // Outside an event there is no current contact, and the queries then answer 0 or false.
        currentContact = nullptr;
    }
}

// Treats the points of all the record's manifolds as one list. With manifolds of 2 and 1 points, n
// = 2 passes the first manifold, first becomes 2, and the result is the second manifold with point
// 0. A negative n, one past the end, or an instance that is not part of the contact gives null and
// leaves point unset.
const PhysicsWorldManifold* CPhysicsWorld::ManifoldForPoint(const CInstance* instance, int32_t n,
                                                            int32_t* point) const
{
    if (GetContactCount(instance) == 0 || n < 0)
        return nullptr;
    int32_t first = 0;
    for (int32_t i = 0; i < currentContact->manifoldCount; ++i) {
        const int32_t k = currentContact->manifolds[i].pointCount;
        if (n < first + k) {
            *point = n - first;
            return &currentContact->worldManifolds[i];
        }
        first += k;
    }
    return nullptr;
}

// Answers only for the two instances of the contact being delivered, and sums the points over its
// manifolds.
int32_t CPhysicsWorld::GetContactCount(const CInstance* instance) const
{
    if (!currentContact || !instance)
        return 0;
    if (InstanceOf(currentContact->fixtureA) != instance && InstanceOf(currentContact->fixtureB) != instance)
        return 0;
    int32_t total = 0;
    for (int32_t i = 0; i < currentContact->manifoldCount; ++i)
        total += currentContact->manifolds[i].pointCount;
    return total;
}

bool CPhysicsWorld::GetContactPoint(const CInstance* instance, int32_t n, float* x, float* y) const
{
    int32_t point = 0;
    const PhysicsWorldManifold* m = ManifoldForPoint(instance, n, &point);
    // On failure x and y are left as the caller had them. On success the division by scale turns
    // world units into room pixels.
    if (!m)
        return false;
    *x = (point == 0 ? m->point1X : m->point2X) / scale;
    *y = (point == 0 ? m->point1Y : m->point2Y) / scale;
    return true;
}

// The normal belongs to the whole manifold, so each of its points gives the same one. It is a
// direction and is not scaled, and its sign follows the library's order of the fixtures, not the
// instance that asks.
bool CPhysicsWorld::GetContactNormal(const CInstance* instance, int32_t n, float* x, float* y) const
{
    int32_t point = 0;
    const PhysicsWorldManifold* m = ManifoldForPoint(instance, n, &point);
    if (!m)
        return false;
    *x = m->normalX;
    *y = m->normalY;
    return true;
}

// Climbs towards the root while the parent has as many collision pairs as the starting object, so
// that a family of objects can share one category. With counts of 2, 2 and 0 from child to
// grandparent, the parent is the owner. Only the counts are compared. The guard ends the climb if
// the parents form a ring.
int32_t Physics_FindCategoryOwner(int32_t objectIndex, int32_t pairCount)
{
    int32_t current = objectIndex;
    for (int32_t guard = 0; guard < 100000; ++guard) {
        const CObjectType* type = ObjectType_Find(current);
        const int32_t parent = type ? type->parentIndex : -1;
        if (parent < 0 || !ObjectType_Find(parent) || PartnerCount(parent) != pairCount)
            break;
        current = parent;
    }
    return current;
}

// Returns the slot the owner already has, else claims the first free one, marked by owner -1. Slot
// 3 gets the bit 8 and an empty mask, so it collides with nothing until GetCollisionCategory fills
// the mask. With all slots taken it reports an error and returns -1.
int32_t CPhysicsWorld::AssignCollisionCategory(int32_t owner)
{
    for (int32_t i = 0; i < kPhysicsCategoryCount; ++i)
        if (categories[i].owner == owner)
            return i;
    for (int32_t i = 0; i < kPhysicsCategoryCount; ++i) {
        if (categories[i].owner == -1) {
            categories[i] = PhysicsCategorySlot{owner, 1u << i, 0};
            return i;
        }
    }
    const CObjectType* type = ObjectType_Find(owner);
    char text[1024];
    std::snprintf(text, sizeof text,
                  "Unable to assign a collision category for object %s.\nConsider using parenting to reduce "
                  "collision overheads where possible.",
                  type && type->name ? type->name : "<undefined>");
    ShowRuntimeError(text, false);
    return -1;
}

int32_t CPhysicsWorld::GetCollisionCategory(int32_t objectIndex)
{
    const int32_t partners = PartnerCount(objectIndex);
    if (partners == 0)
        return -1;
    const int32_t slot = AssignCollisionCategory(Physics_FindCategoryOwner(objectIndex, partners));
    if (slot < 0)
        return -1;
    ForEachPartner(objectIndex, [&](int32_t partner) {
        for (PhysicsCategorySlot& other : categories) {
            if (other.owner != partner)
                continue;
            // Both masks are changed because a collision needs the consent of both sides: for
            // slots 0 and 2, the first gains bit 4 and the second bit 1. A partner that owns no
            // slot is passed over.
            categories[slot].maskBits |= other.categoryBit;
            other.maskBits |= categories[slot].categoryBit;
        }
    });
    return slot;
}

// Each fixture's data holds its own copy of the category and mask, so a mask that grew after the
// fixture was bound reaches it only through this walk. Refilter then makes the library judge its
// contacts anew.
void CPhysicsWorld::RefreshCollisionFilters()
{
    for (b2Body* body = world->GetBodyList(); body; body = body->GetNext()) {
        const auto* instance = reinterpret_cast<const CInstance*>(body->GetUserData().pointer);
        if (!instance || !instance->physicsObject || instance->physicsObject->category < 0)
            continue;
        const PhysicsCategorySlot& slot = categories[instance->physicsObject->category];
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
            auto* data = reinterpret_cast<PhysicsFixtureData*>(f->GetUserData().pointer);
            if (!data)
                continue;
            data->filter.categoryBits = slot.categoryBit;
            data->filter.maskBits = slot.maskBits;
            f->Refilter();
        }
    }
}

// Tries a at the given place, in world units and radians, against b where it stands, without
// moving either body. One touching pair of fixtures is enough. Child 0 is the whole shape for
// circles, polygons and single edges.
bool CPhysicsWorld::TestOverlap(CInstance* a, CInstance* b, float x, float y, float angle) const
{
    if (!a || !b || !a->physicsObject || !b->physicsObject || !a->physicsObject->body->GetFixtureList())
        return false;
    const b2Transform at(b2Vec2(x, y), b2Rot(angle));
    const b2Body* bodyB = b->physicsObject->body;
    for (const b2Fixture* fa = a->physicsObject->body->GetFixtureList(); fa; fa = fa->GetNext())
        for (const b2Fixture* fb = bodyB->GetFixtureList(); fb; fb = fb->GetNext())
            if (b2TestOverlap(fa->GetShape(), 0, fb->GetShape(), 0, at, bodyB->GetTransform()))
                return true;
    return false;
}
