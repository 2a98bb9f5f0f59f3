// Callable objects (function and method objects): the object base with the
// routine fields that the script runtime's calls read.
#pragma once

#include "QZObjectBase.h"

class CCode;
class CInstance;
class CScript;
class CScriptRef;

// A built-in's implementation: (result, self, other, argument count, arguments).
// The caller sets the result to undefined first.
using BuiltinFunction = void (*)(ScriptValue* result, CInstance* self, CInstance* other, int32_t argumentCount,
                                 ScriptValue* arguments);
// 0 false, 1 true, 2 the function has no object prototype.
using HasInstanceRoutine = int (*)(CScriptRef* function, ScriptValue* value);

class CScriptRef : public QZObjectBase {
public:
    // Kind callable, both values unset, every routine null; entered in the object table.
    CScriptRef(int32_t slotCount, uint32_t defaultKind);
    ~CScriptRef() override;

    CScript* script = nullptr;
    BuiltinFunction native = nullptr;
    ScriptValue capturedScope;
    ScriptValue boundThis;
    CCode* code = nullptr;
    HasInstanceRoutine hasInstance = nullptr;
    BuiltinFunction construct = nullptr;
};
