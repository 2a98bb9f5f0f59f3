// An object type as instances see it: name, parent, sprite, mask, depth, flags,
// physics settings and the two lists of its live instances. The object registry
// fills ObjectTypeTable with these; event maps are added by the event code.
#pragma once

#include "SLinkedList.h"

#include <cstdint>

class CInstance;

// Object type flag bits.
constexpr uint32_t kObjectTypeSolid = 1;
constexpr uint32_t kObjectTypeVisible = 2;
constexpr uint32_t kObjectTypePersistent = 4;
constexpr uint32_t kObjectTypeHasCollisionEvents = 8;
constexpr uint32_t kObjectTypeCollisionsEnabled = 16;
constexpr uint32_t kObjectTypeFiled = 32; // filed in the collision index
// Either bit means the collision index keeps the type's instances.
constexpr uint32_t kObjectTypeCollisionInterest = kObjectTypeHasCollisionEvents | kObjectTypeFiled;

// Physics shape kinds.
constexpr int32_t kPhysicsShapeCircle = 0;
constexpr int32_t kPhysicsShapeBox = 1;
constexpr int32_t kPhysicsShapePolygon = 2;

class CObjectType {
public:
    explicit CObjectType(int32_t objectIndex);
    // Frees the name, the shape points and both instance lists' nodes.
    ~CObjectType();
    CObjectType(const CObjectType&) = delete;
    CObjectType& operator=(const CObjectType&) = delete;

    // Appends the instance to the own list and to the all-descendants list of this
    // type and of every ancestor.
    void AddInstance(CInstance* instance);
    // Takes the first node holding the instance out of the same lists.
    void RemoveInstance(CInstance* instance);
    void ClearInstanceLists();
    // Replaces the name with a copy (null: no name).
    void SetName(const char* text);
    // Replaces the shape points with a copy of count {x, y} pairs.
    void SetShapePoints(const float* xy, int32_t count);

    bool UsesPhysics() const { return physicsEnabled; }

    char* name = nullptr;                  // owned
    CObjectType* parent = nullptr;
    float* shapePoints = nullptr;          // owned, pointCount {x, y} pairs
    bool physicsEnabled = false;
    bool physicsSensor = false;
    bool physicsAwake = false;
    bool physicsKinematic = false;
    int32_t physicsShapeKind = kPhysicsShapeCircle;
    int32_t physicsGroup = 0;
    float physicsDensity = 0.0f;
    float physicsRestitution = 0.0f;
    float physicsLinearDamping = 0.0f;
    float physicsAngularDamping = 0.0f;
    float physicsFriction = 0.0f;
    int32_t pointCount = 0;
    SLinkedList<CInstance> ownInstances;
    SLinkedList<CInstance> allInstances;   // of this type and of every descendant
    uint32_t flags = kObjectTypeVisible | kObjectTypeCollisionsEnabled;
    int32_t spriteIndex = -1;
    int32_t depth = 0;
    int32_t parentIndex = -1;
    int32_t maskIndex = -1;
    int32_t objectIndex;
};

// The object type of an index in ObjectTypeTable, or null.
CObjectType* ObjectType_Find(int32_t objectIndex);
