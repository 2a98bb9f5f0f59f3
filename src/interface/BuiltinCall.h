// The door through which compiled game code calls a built-in: by its table index,
// with pointers to the argument values.
#pragma once

#include <cstdint>

class CInstance;
struct ScriptValue;

// Sets result to undefined (releasing what it held), runs built-in index with a
// contiguous copy of the arguments and answers result. The built-in is the
// current one for the call; the one current before is restored afterwards. The
// index is not checked: the load bound it.
ScriptValue* CallBuiltinByIndex(CInstance* self, CInstance* other, ScriptValue* result, int32_t argumentCount,
                                int32_t index, ScriptValue** arguments);
