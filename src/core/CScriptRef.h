// Callable objects (function and method objects): the object base with the
// routine fields that the script runtime's calls read.
#pragma once

#include "BuiltinFunction.h"
#include "QZObjectBase.h"

class CCode;
class CInstance;
class CScript;
class CScriptRef;

// 0 false, 1 true, 2 the function has no object prototype.
using HasInstanceRoutine = int (*)(CScriptRef* function, ScriptValue* value);

class CScriptRef : public QZObjectBase {
public:
    // Kind callable, both values unset, every routine null; entered in the object table.
    CScriptRef(int32_t slotCount, uint32_t defaultKind);
    ~CScriptRef() override;

    CScript* script = nullptr;
    BuiltinFunction native = nullptr;
    // A built-in read as a function value: its id, whose argument count a call checks (-1: none).
    int32_t builtinId = -1;
    ScriptValue capturedScope;
    ScriptValue boundThis;
    CCode* code = nullptr;
    HasInstanceRoutine hasInstance = nullptr;
    BuiltinFunction construct = nullptr;
};
