// Joint records: the process-wide registry from joint ids to library joints. A
// record leaves the registry with its joint, whether the joint is deleted by id,
// goes with one of its bodies or with its world.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

class CPhysicsWorld;

class CPhysicsJoint {
public:
    // The joint made in the world from the definition and entered under the next id
    // (from 1, never reused); null, with nothing made, when the library would refuse
    // it (no body, one body twice, a body of another world, the world stepping).
    static CPhysicsJoint* Create(CPhysicsWorld* world, const b2JointDef& definition);
    static CPhysicsJoint* Find(int32_t id);
    static CPhysicsJoint* FindByLibraryJoint(const b2Joint* joint);
    // The record leaves the registry and its joint is destroyed in the record's own
    // world; false for an id not in the registry.
    static bool Destroy(int32_t id);
    // Frees the records left at process exit; their joints go with their worlds.
    static void DeleteAll();

    CPhysicsJoint(const CPhysicsJoint&) = delete;
    CPhysicsJoint& operator=(const CPhysicsJoint&) = delete;

    CPhysicsWorld* world;
    b2Joint* joint;
    int32_t id;

private:
    CPhysicsJoint(CPhysicsWorld* owner, b2Joint* libraryJoint, int32_t jointId)
        : world(owner), joint(libraryJoint), id(jointId)
    {
    }
};
