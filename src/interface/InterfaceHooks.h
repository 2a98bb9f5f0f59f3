// Services of higher layers that the script interface calls: the script and
// extension registries, the game data block, the interpreter, the script object
// runtime's accessor calls and the profiler.
// Each owner sets its fields at start-up; a null field gives the answer beside it.
#pragma once

#include <cstdint>

class CCode;
class CInstance;
class QZObjectBase;
struct ScriptValue;

struct InterfaceHookTable {
    // `Script_Find`: the script of that name, searched from the last: -1.
    int32_t (*findScript)(const char* name) = nullptr;
    // The extension packages' function of that name, first package first: -1.
    int32_t (*findExtensionFunction)(const char* name) = nullptr;
    // The name of the script whose top-level code the named code belongs to
    // (`Script_FindDefining`): null.
    const char* (*definingScriptName)(const char* codeName) = nullptr;
    // Whether a pointer lies inside the loaded game data: false.
    bool (*isInGameData)(const void* pointer) = nullptr;
    // Whether the game data file has a code chunk: false.
    bool (*gameHasCodeChunk)() = nullptr;
    // The interpreter runs a unit's bytecode: nothing runs.
    void (*runBytecode)(CCode* unit, CInstance* self, CInstance* other, ScriptValue* result,
                        ScriptValue* arguments) = nullptr;
    // A walk of instances each running one unit's bytecode for an event: what every
    // such run checks and sets up alike is done once. Begin answers the walk's state
    // (null: each instance runs as runBytecode runs it); run runs the unit for one
    // instance as runBytecode would with no result and no arguments; end frees it.
    void* (*beginBytecodeWalk)(CCode* unit) = nullptr;
    void (*runBytecodeInWalk)(void* walk, CInstance* self, CInstance* other) = nullptr;
    void (*endBytecodeWalk)(void* walk) = nullptr;
    // The name of the code unit the interpreter is running: null.
    const char* (*runningCodeName)() = nullptr;
    // The profiler's sample around an interpreted unit: none.
    bool (*profilerActive)() = nullptr;
    void (*profileBegin)(int32_t codeIndex) = nullptr;
    void (*profileEnd)(int32_t codeIndex) = nullptr;
    // The innermost scope object of the running interpreter state: none, so no
    // scope holds a variable.
    QZObjectBase* (*currentScope)() = nullptr;
    // `JS_CallGetter` / `JS_CallSetter`: runs an accessor holder's getter (its
    // result into result) or setter with thisObject as this. None: a getter
    // gives undefined, a setter does nothing.
    void (*callGetter)(QZObjectBase* accessor, QZObjectBase* thisObject, ScriptValue* result) = nullptr;
    void (*callSetter)(QZObjectBase* accessor, QZObjectBase* thisObject, const ScriptValue* value) = nullptr;
    // Calls a callable object (a method) with self as this (a method with a bound
    // this uses that one) and count arguments; its result into result. None:
    // nothing runs.
    void (*callMethod)(QZObjectBase* method, CInstance* self, ScriptValue* result, int32_t count,
                       ScriptValue* arguments) = nullptr;

    // The layers of the current room (the layer manager). Whether the room has a
    // layer of that id, and whether it was made at run time: none.
    bool (*roomLayer)(int32_t layerId, bool* dynamicLayer) = nullptr;
    // Takes the instance off the layer that holds it (a layer that is gone also
    // clears the instance's layer id and on-layer flag): nothing.
    void (*layerRemoveInstance)(CInstance* instance) = nullptr;
    // Puts the instance on the current room's layer of that id, which gives it the
    // on-layer flag and the layer's depth: nothing.
    void (*layerAddInstance)(int32_t layerId, CInstance* instance) = nullptr;
};

extern InterfaceHookTable InterfaceHooks;
