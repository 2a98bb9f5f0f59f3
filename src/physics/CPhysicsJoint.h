// Joint records: the process-wide registry from joint ids to library joints. A
// record leaves the registry with its joint, whether the joint is deleted by id,
// goes with one of its bodies or with its world.
//
// Where Box2D 2.4 differs from the library this design was made for:
// - No rope joint: a rope is a distance joint with minimum 0, maximum = its length
//   and no stiffness, kept under our kind tag 10 so the value ids see a rope.
// - Springs take stiffness and damping: the frequency and damping ratio a script
//   gives (distance, wheel, weld) are kept on the record and turned into them with
//   b2LinearStiffness / b2AngularStiffness at creation and at every write. A
//   distance joint at frequency 0 is rigid (minimum = maximum = length), above 0 a
//   spring without limits.
// - A wheel's speed is GetJointLinearSpeed; its limits stay off.
// - A gear keeps pointers to its two joints: deleting either deletes the gear
//   first, and a gear joins only revolute or prismatic joints.
// - A gear moves four bodies but only two of them bring it into the solver's
//   island: the second body of each of its joints must be dynamic (the library
//   asserts so when the gear is made, and a static one would keep the other bodies
//   out of the island), and none of the four may be switched off while the gear
//   lasts (the gear would use a body the island left out). Both rules are kept
//   here, for the gear's creation, and by CPhysicsObject::SetEnabled and SetType
//   for every later change of a body.
// - Limits, forces and torques the library would assert on are refused with a
//   report (once the assertion reports are installed) and change nothing.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

// Our joint kinds: the library's numbering, and a rope it no longer has.
constexpr int32_t kJointRevolute = 1;
constexpr int32_t kJointPrismatic = 2;
constexpr int32_t kJointDistance = 3;
constexpr int32_t kJointPulley = 4;
constexpr int32_t kJointGear = 6;
constexpr int32_t kJointWheel = 7;
constexpr int32_t kJointWeld = 8;
constexpr int32_t kJointFriction = 9;
constexpr int32_t kJointRope = 10;

class CPhysicsWorld;

// Whether a spring of this frequency and damping ratio on a joint of that kind
// between the bodies gets a finite stiffness and damping of 0 or more: the library
// steps anything else into bodies of no number.
bool Physics_SpringSound(int32_t kind, float frequency, float dampingRatio, const b2Body* a, const b2Body* b);

class CPhysicsJoint {
public:
    // The joint made in the world from the definition and entered under the next id
    // (from 1, never reused); null, with nothing made, when the library would refuse
    // it (no body, one body twice, a body of another world, the world stepping).
    // kind is our tag (the library's joint type unless given: a rope is 10).
    static CPhysicsJoint* Create(CPhysicsWorld* world, const b2JointDef& definition, int32_t kind = -1);
    static CPhysicsJoint* Find(int32_t id);
    // A gear of the world that moves the body (any of its four bodies, or with
    // second only, the second body of one of its joints); null when none does.
    static const CPhysicsJoint* GearOver(const b2Body* body, bool second);
    static CPhysicsJoint* FindByLibraryJoint(const b2Joint* joint);
    // The record leaves the registry and its joint is destroyed in the record's own
    // world, the gears over it first; false for an id not in the registry.
    static bool Destroy(int32_t id);
    // Frees the records left at process exit; their joints go with their worlds.
    static void DeleteAll();

    // Revolute, prismatic and wheel joints only; both bodies woken.
    void EnableMotor(bool flag);
    // Value ids 0 to 24; 0 for a kind the id does not apply to.
    double GetValue(int32_t valueId) const;
    // Value ids 7 to 24; read-only ids and other kinds are left alone.
    void SetValue(int32_t valueId, double value);
    // Stiffness and damping from frequency and dampingRatio; a distance joint's
    // limits follow (rigid at 0 Hz).
    void ApplySpring();

    CPhysicsJoint(const CPhysicsJoint&) = delete;
    CPhysicsJoint& operator=(const CPhysicsJoint&) = delete;

    CPhysicsWorld* world;
    b2Joint* joint;
    int32_t id;
    int32_t kind;
    float frequency = 0.0f;
    float dampingRatio = 0.0f;

private:
    CPhysicsJoint(CPhysicsWorld* owner, b2Joint* libraryJoint, int32_t jointId, int32_t jointKind)
        : world(owner), joint(libraryJoint), id(jointId), kind(jointKind)
    {
    }
};
