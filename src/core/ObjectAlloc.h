// Making and freeing objects: reuse through the object free list, the "dispose"
// call, the object values that the script values make, and the global object.
#pragma once

#include "QZObjectBase.h"

// The slot count of objects made as values (their properties live in the slot
// map, so the count only tells that the object has properties at all; arrays
// walk their element store only from a count of 2).
constexpr int32_t kDefaultObjectSlotCount = 8;

// The global object: the game's global variables and the outermost scope. Made
// by the game load; the collector's shutdown forgets it.
extern QZObjectBase* g_GlobalObject;

// A plain object, reused from the free list when one waits there (as a new
// object would be: extensible, no links, no hooks), entered in the object table.
// withArray gives it a slot array of slotCount values (number 0, or defaultKind
// when that is not undefined).
QZObjectBase* AllocObjectBase(int32_t slotCount, uint32_t defaultKind, bool withArray);
// Callable objects are destroyed; other objects leave the table, get their
// "dispose" call (when calls are enabled), lose their values and wait for reuse.
void FreeObject(QZObjectBase* object, bool keepSmallMap);
// The callable "dispose" of a plain object without slot array that has not had
// its call; unset otherwise.
ScriptValue GetDisposeMethod(QZObjectBase* object);
// The prototype-chain read of a property through the objects' get-own hooks
// (getters are not called): unset when no object on the chain has it.
void Object_ReadAlongChain(QZObjectBase* object, const char* name, ScriptValue* out);

// Neither releases the value's old payload.
void MakeObjectValue(ScriptValue* value);
void MakeScriptRefValue(ScriptValue* value);
// A plain object for a call's local variables, class name "Locals".
QZObjectBase* CreateLocalsObject(int32_t slotCount);
// A locals object's end that keeps it for RenewLocalsObject: as FreeObject, but its
// small slot map stays and it does not go to the free list. False (nothing done): it
// is no longer a plain locals object, and FreeObject is the way.
bool RetireLocalsObject(QZObjectBase* locals);
// A retired locals object as CreateLocalsObject would make it.
QZObjectBase* RenewLocalsObject(QZObjectBase* locals, int32_t slotCount);
