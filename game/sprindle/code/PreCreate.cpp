// The pre-create events: each object's whole body is event_inherited() at line 1.
#include "GameEvents.h"
#include "Kzl.h"
#include "MiscBuiltins.h"

namespace {

// Does the work shared by all the handlers generated below: it opens a Frame under the handler's
// own name, so that each object keeps its own entry, and then runs the inherited event for the
// instance it was given.
void InheritPreCreate(const char* name, CInstance* self, CInstance* other)
{
    kzl::Frame frame(name);
    frame.Line(1);
    EventInheritedForCompiledCode(self, other);
}

} // namespace

// Builds the function's name and the string given to Frame from the same argument, so the two
// cannot drift apart. A further object needs one more line in the list.
#define SPRINDLE_PRECREATE(object)                                               \
    void kzl_Object_##object##_PreCreate_0(CInstance* self, CInstance* other)    \
    {                                                                            \
        InheritPreCreate("kzl_Object_" #object "_PreCreate_0", self, other);     \
    }
SPRINDLE_PRECREATE(oVariableControl)
SPRINDLE_PRECREATE(oTransitions)
SPRINDLE_PRECREATE(oCamera)
SPRINDLE_PRECREATE(oMenuMain)
SPRINDLE_PRECREATE(oScore)
SPRINDLE_PRECREATE(pEnemy)
SPRINDLE_PRECREATE(oMenuwin)
SPRINDLE_PRECREATE(oPlayer)
SPRINDLE_PRECREATE(oWall)
SPRINDLE_PRECREATE(oSeed)
SPRINDLE_PRECREATE(oRandGrass)
SPRINDLE_PRECREATE(oPlaceSeed)
SPRINDLE_PRECREATE(oSprout)
SPRINDLE_PRECREATE(oVine)
SPRINDLE_PRECREATE(oVineRot)
SPRINDLE_PRECREATE(oDoor)
SPRINDLE_PRECREATE(oAnt)
SPRINDLE_PRECREATE(oPepper)
SPRINDLE_PRECREATE(oLocus)
SPRINDLE_PRECREATE(oProjectile)
SPRINDLE_PRECREATE(oBush)
SPRINDLE_PRECREATE(oUltraseed)
SPRINDLE_PRECREATE(oWin)
#undef SPRINDLE_PRECREATE
