// The camera group: the 47 camera_* and view_* built-ins, registered first.
#pragma once

#include "BuiltinFunction.h"

void RegisterCameraBuiltins();
// A row's function by name (null for none).
BuiltinFunction CameraBuiltins_Find(const char* name);
