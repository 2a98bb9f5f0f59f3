// The per-event lists: for each (event type 0..14, subtype 0..255), the object
// indices, ascending, whose type has that event (own or inherited), so that an
// event stage walks only those types' instances. Also the collision pairs that
// the collision pass walks when the collision index is not used.
#pragma once

#include <cstdint>

class CObjectType;

constexpr int32_t kEventListTypes = 15;
constexpr int32_t kEventListSubtypes = 256;

struct CollisionPair {
    int32_t first;   // the object whose collision event made the pair
    int32_t second;
    CObjectType* firstType;
    CObjectType* secondType;
    bool active;
};

// Rebuilds every list, then the collision pairs (game start, and after an object's
// events or parent change).
void ObjectLists_Build();
// Empties the 256 lists of the type, then builds subtypes 0 to lastSubtype.
void ObjectLists_BuildType(int32_t type, int32_t lastSubtype);
void CollisionPairs_Build();
void ObjectLists_Free();

// 0 outside the tables.
int32_t ObjectLists_Count(int32_t type, int32_t subtype);
// The i-th object index of a list, or -1.
int32_t ObjectLists_Entry(int32_t type, int32_t subtype, int32_t i);
int32_t CollisionPairs_Count();
const CollisionPair* CollisionPairs_At(int32_t i);
