// The compiled functions written so far; the code table binds each to its entry.
#pragma once

#include <cstdint>

class CInstance;
struct ScriptValue;

// Scripts: (self, other, result, argument count, arguments) -> result.
ScriptValue* kzl_Script_seconds(CInstance* self, CInstance* other, ScriptValue* result, int32_t count,
                                ScriptValue** arguments);
ScriptValue* kzl_Script_fill_list(CInstance* self, CInstance* other, ScriptValue* result, int32_t count,
                                  ScriptValue** arguments);

#define SPRINDLE_DECLARE_PRECREATE(object) void kzl_Object_##object##_PreCreate_0(CInstance* self, CInstance* other);
SPRINDLE_DECLARE_PRECREATE(oVariableControl)
SPRINDLE_DECLARE_PRECREATE(oTransitions)
SPRINDLE_DECLARE_PRECREATE(oCamera)
SPRINDLE_DECLARE_PRECREATE(oMenuMain)
SPRINDLE_DECLARE_PRECREATE(oScore)
SPRINDLE_DECLARE_PRECREATE(pEnemy)
SPRINDLE_DECLARE_PRECREATE(oMenuwin)
SPRINDLE_DECLARE_PRECREATE(oPlayer)
SPRINDLE_DECLARE_PRECREATE(oWall)
SPRINDLE_DECLARE_PRECREATE(oSeed)
SPRINDLE_DECLARE_PRECREATE(oRandGrass)
SPRINDLE_DECLARE_PRECREATE(oPlaceSeed)
SPRINDLE_DECLARE_PRECREATE(oSprout)
SPRINDLE_DECLARE_PRECREATE(oVine)
SPRINDLE_DECLARE_PRECREATE(oVineRot)
SPRINDLE_DECLARE_PRECREATE(oDoor)
SPRINDLE_DECLARE_PRECREATE(oAnt)
SPRINDLE_DECLARE_PRECREATE(oPepper)
SPRINDLE_DECLARE_PRECREATE(oLocus)
SPRINDLE_DECLARE_PRECREATE(oProjectile)
SPRINDLE_DECLARE_PRECREATE(oBush)
SPRINDLE_DECLARE_PRECREATE(oUltraseed)
SPRINDLE_DECLARE_PRECREATE(oWin)
#undef SPRINDLE_DECLARE_PRECREATE

void kzl_RoomCC_rLevel_3_0_Create(CInstance* self, CInstance* other);
