// Storage of the running built-in.
#include "BuiltinFunction.h"

const BuiltinFunctionEntry* CurrentBuiltin = nullptr;
