// The targets that compiled code and the interpreter name instances by: the
// special ids, object indices and instance ids, and what makes an instance count.
#pragma once

#include "CInstance.h"

#include <cstdint>

constexpr int32_t kTargetSelf = -1;
constexpr int32_t kTargetOther = -2;
constexpr int32_t kTargetAll = -3;
constexpr int32_t kTargetNoone = -4;
constexpr int32_t kTargetGlobal = -5;
constexpr int32_t kTargetBuiltinSelf = -6;
constexpr int32_t kTargetLocal = -7;
// From here on a target is an instance id; from 0 up to it, an object index.
constexpr int32_t kFirstInstanceId = 100000;

// Neither marked for destruction nor deactivated.
inline bool Target_IsLive(const CInstance* instance)
{
    return !instance->IsMarked() && !instance->IsDeactivated();
}

// The instance's object is the index, or one of its ancestors is.
bool Target_MatchesObject(const CInstance* instance, int32_t objectIndex);
// The object's name for messages: "<undefined>" when there is no such object.
const char* Target_ObjectName(int32_t objectIndex);
