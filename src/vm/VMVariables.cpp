// Reading and writing variables: push of a variable by target, push.l, push.g,
// push.b, pop in both operand orders with deletes, the rotation form of pop and
// the pre-decoded local store.
//
// Every id, argument number and stack word comes from bytecode: each is checked
// before a cell is reached, and a bad one fails the access with its message.
#include "VMHandlers.h"

#include "ArgumentVariables.h"
#include "BuiltinVariables.h"
#include "CInstance.h"
#include "CodeVariable.h"
#include "GarbageCollector.h"
#include "GlobalVariables.h"
#include "InstanceTarget.h"
#include "InstanceVariables.h"
#include "JSException.h"
#include "JSFunction.h"
#include "JSObject.h"
#include "JSArray.h"
#include "JSConvert.h"
#include "ObjectAlloc.h"
#include "RuntimeError.h"
#include "ScopeVariables.h"
#include "ScriptArguments.h"
#include "ScriptConvert.h"
#include "SlotCells.h"
#include "ValueConvert.h"
#include "VariableAccess.h"
#include "VMInstructions.h"
#include "VMNumbers.h"
#include "VMSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

constexpr int32_t kTargetScriptObject = -9;
constexpr int32_t kTargetObjectKey = -10;
constexpr int32_t kTargetScope = -11;
constexpr int32_t kTargetEnclosingLocal = -12;
constexpr int32_t kTargetArgument = -13;
constexpr int32_t kTargetUnset = -14;
constexpr int32_t kTargetLocalThenSelf = -8;

constexpr uint32_t kRefNoIndex = 1u << 31;
constexpr uint32_t kRefAddBase = 1u << 30;
constexpr uint32_t kRefTargetInWord = 1u << 29;
constexpr uint32_t kRefClearFlag = 1u << 28;
constexpr uint32_t kRefIdBits = 0x0FFFFFFFu;

// The argument slots every level owns (the argument variables may write them).
constexpr int32_t kArgumentSlots = kMinArgumentSlots;

struct Reference {
    int32_t index = kNoArrayIndex;
    int32_t target = 0;
    int32_t id = -1;
    uint32_t word = 0;
};

// Whether bytes more can be popped from sp without passing the level's base.
bool Holds(VMRegisters* frame, const uint8_t* sp, int64_t bytes)
{
    if (frame->stackBase - sp >= bytes)
        return true;
    RaiseVMError(frame, "%s pops more than its stack holds (at %d)", frame->codeName ? frame->codeName : "<unknown>",
                 frame->currentOffset);
    return false;
}

// Index, then target, as the reference word says; false when the stack is short.
bool DecodeReference(uint32_t word, uint8_t*& sp, const uint8_t* operand, VMRegisters* frame, Reference& ref)
{
    ref.target = VM_Immediate(word);
    if (!(word & kVMOperandBit))
        return true;
    ref.word = VM_Load<uint32_t>(operand);
    if (!(ref.word & kRefNoIndex)) {
        if (!Holds(frame, sp, 4))
            return false;
        ref.index = VM_Load<int32_t>(sp);
        sp += 4;
    }
    if (!(ref.word & kRefTargetInWord)) {
        if (!Holds(frame, sp, 4))
            return false;
        ref.target = VM_Load<int32_t>(sp);
        sp += 4;
    }
    ref.id = static_cast<int32_t>(ref.word & kRefIdBits);
    if (ref.word & kRefAddBase)
        ref.target += kFirstInstanceId;
    // How many values a container target pops must be known when the code is
    // checked: it never comes from the stack.
    if (!(ref.word & kRefTargetInWord) && (ref.target == kTargetScriptObject || ref.target == kTargetObjectKey)) {
        RaiseVMError(frame, "%s takes a container target (%d) from the stack (at %d)",
                     frame->codeName ? frame->codeName : "<unknown>", ref.target, frame->currentOffset);
        return false;
    }
    return true;
}

// Targets -9 and -10 take their container (and key) from the stack as part of
// the reference.
bool PopContainer(const Reference& ref, uint8_t*& sp, VMRegisters* frame, ScriptValue* container, ScriptValue* key)
{
    SetUndefined(container);
    SetUndefined(key);
    if (ref.target != kTargetScriptObject && ref.target != kTargetObjectKey)
        return true;
    const int32_t values = ref.target == kTargetObjectKey ? 2 : 1;
    if (!Holds(frame, sp, int64_t{values} * kValueSlot))
        return false;
    *container = VM_Load<ScriptValue>(sp);
    sp += kValueSlot;
    if (values == 2) {
        *key = VM_Load<ScriptValue>(sp);
        sp += kValueSlot;
    }
    return true;
}

// A built-in's index or a slot id; the ids between are no variable.
bool IdIsVariable(int32_t id)
{
    return (id >= 0 && id < kBuiltinVariableIdLimit) || id >= kVariableSlotIdBase;
}

// Self may be the global object or a script object: what is not an instance is
// only ever reached through its object base.
const QZObjectBase* AsObject(const CInstance* instance)
{
    return reinterpret_cast<const QZObjectBase*>(instance);
}

QZObjectBase* AsObject(CInstance* instance)
{
    return reinterpret_cast<QZObjectBase*>(instance);
}

bool IsInstance(const CInstance* instance)
{
    VM_KIND_READ();
    return instance && AsObject(instance)->kind == OBJECT_KIND_INSTANCE;
}

// Self's instance test in the handlers: the self a walk handed the run is one
// (checked where the run starts in the test and fuzz builds), so the object base's
// kind line is read only for another self (a with-block's, a method's).
[[gnu::always_inline]] inline bool SelfIsInstance(const VMRegisters* frame, const CInstance* self)
{
    if (self == frame->walkInstance && self) {
#ifdef ENGINE_FUZZ_CHECKS
        if (AsObject(self)->kind != OBJECT_KIND_INSTANCE) {
            std::fprintf(stderr, "fuzz: %s: a self taken as the walk's instance is no instance\n",
                         frame->codeName ? frame->codeName : "a run");
            std::abort();
        }
#endif
        return true;
    }
    return IsInstance(self);
}

// Built-in instance variables read the fields of an instance, which other
// objects do not have.
bool AccessibleOn(const CInstance* instance, int32_t id)
{
    if (id >= kVariableSlotIdBase)
        return instance != nullptr;
    if (id < BuiltinVariable_FirstGlobal())
        return IsInstance(instance);
    return true;
}

bool GetDirect(CInstance* instance, int32_t id, int32_t index, ScriptValue* out)
{
    if (!IdIsVariable(id) || !AccessibleOn(instance, id))
        return false;
    if (id < kVariableSlotIdBase || IsInstance(instance))
        return GetVariableDirect(instance, id, index, out);
    QZObjectBase* object = AsObject(instance);
    SlotCell_ReleaseToUnset(out);
    ScriptValue* cell = object->slotCount != 0 ? SlotCell_Find(object, id - kVariableSlotIdBase) : nullptr;
    return cell && ReadIndexedValue(out, cell, index);
}

bool SetDirect(CInstance* instance, int32_t id, int32_t index, const ScriptValue* value)
{
    if (!IdIsVariable(id) || !AccessibleOn(instance, id))
        return false;
    if (id < kVariableSlotIdBase || IsInstance(instance))
        return SetVariableDirect(instance, id, index, value);
    QZObjectBase* object = AsObject(instance);
    if (object->slotCount != 0) {
        GCContextHold context(object);
        WriteIndexedValue(object->GetSlot(id - kVariableSlotIdBase), value, index);
    }
    return true;
}

// The local slot of an id, or -1 when the locals have no such slot.
int32_t LocalSlot(const QZObjectBase* locals, int32_t id)
{
    if (!locals || locals->slotCount == 0 || id < kVariableSlotIdBase)
        return -1;
    const int32_t n = id - kVariableSlotIdBase;
    return n < locals->slotCount ? n : -1;
}

bool ReadLocal(QZObjectBase* locals, int32_t id, int32_t index, ScriptValue* out)
{
    const int32_t n = LocalSlot(locals, id);
    return n >= 0 && SlotCell_Read(locals, n, index, out);
}

// Messages name self's object for target self.
int32_t ShownTarget(const VMRegisters* frame, int32_t target)
{
    if (target == kTargetSelf && IsInstance(frame->self))
        return frame->self->objectIndex;
    return target;
}

// The registry scope whose names a target's variables have.
int32_t NameScope(int32_t target)
{
    switch (target) {
    case kTargetGlobal:
        return kScopeGlobal;
    case kTargetLocal:
    case kTargetEnclosingLocal:
        return kScopeLocal;
    case kTargetSelf:
    case kTargetOther:
    case kTargetAll:
    case kTargetBuiltinSelf:
    case kTargetLocalThenSelf:
        return kScopeInstance;
    default:
        return target >= 0 ? kScopeInstance : target;
    }
}

const char* VariableName(const VMRegisters* frame, int32_t target, int32_t id)
{
    if (id < 0)
        return "<unknown variable>";
    return Code_Variable_SlotName(frame->codeName, NameScope(target), id);
}

void ThrowFormatted(void (*thrower)(const char*), const char* format, ...) __attribute__((format(printf, 2, 3)));
void ThrowFormatted(void (*thrower)(const char*), const char* format, ...)
{
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    thrower(message);
}

void Release(ScriptValue* value)
{
    if (IsReleasingKind(value->kind))
        FreeValuePayload(value);
    SetUndefined(value);
}

bool IsContainerObject(const ScriptValue* value)
{
    const uint32_t kind = ValueKindOf(value);
    return (kind == VALUE_OBJECT && value->obj) || (kind == VALUE_PTR && value->ptr);
}

QZObjectBase* ContainerObject(const ScriptValue* value)
{
    return static_cast<QZObjectBase*>(value->ptr);
}

// An unset or undefined container is no object: the type or reference error,
// or (converted) the object another kind stands for.
QZObjectBase* ResolveContainer(VMRegisters* frame, const Reference& ref, ScriptValue* container,
                               ScriptValue* converted, bool alwaysThrow)
{
    if (IsContainerObject(container))
        return ContainerObject(container);
    const uint32_t kind = ValueKindOf(container);
    if (kind == VALUE_UNDEFINED || kind == VALUE_UNSET) {
        if (alwaysThrow || !ErrorState.errorsCaught)
            ThrowFormatted(kind == VALUE_UNSET ? &JS_ThrowReferenceError : &JS_ThrowTypeError,
                           "Variable %s.%s(%d, %d) cannot be resolved.", ObjectNameOfTarget(ref.target),
                           VariableName(frame, ref.target, ref.id), ref.id, ref.index);
        return nullptr;
    }
    if (F_JS_ToObject(converted, container) != 0 || !IsObjectValue(converted)) {
        JS_ThrowTypeError("unable to convert to object");
        return nullptr;
    }
    return converted->obj;
}

// Property slot id - 100000 of the object, then of its prototypes while unset;
// an accessor gives what its getter returns.
void ReadObjectSlot(QZObjectBase* object, int32_t id, int32_t index, ScriptValue* out)
{
    if (id < kVariableSlotIdBase)
        return;
    const int32_t n = id - kVariableSlotIdBase;
    for (QZObjectBase* at = object; at && ValueKindOf(out) == VALUE_UNSET; at = at->prototype)
        SlotCell_Read(at, n, index, out);
    if (IsAccessorHolderValue(out)) {
        const ScriptValue accessor = *out;
        SetUndefined(out);
        JS_CallGetter(object, out, &accessor);
    }
}

// The arguments object a locals object keeps in its slot 0.
QZObjectBase* ArgumentsObjectOf(QZObjectBase* locals)
{
    ScriptValue* cell = locals ? SlotCell_Find(locals, 0) : nullptr;
    return cell && IsObjectValue(cell) ? cell->obj : nullptr;
}

// The locals object depth scope links out, or null.
QZObjectBase* ScopeAtDepth(QZObjectBase* locals, int32_t depth)
{
    for (int32_t i = 0; i < depth && locals; ++i)
        locals = locals->scopeNext;
    return locals;
}

// The element store of the arguments object depth levels out, or null.
QZObjectBase* ArgumentStore(VMRegisters* frame, int32_t depth)
{
    QZObjectBase* arguments = ArgumentsObjectOf(ScopeAtDepth(frame->locals, depth));
    return arguments ? JS_ElementStoreOf(arguments) : nullptr;
}

bool ReadArgument(VMRegisters* frame, int32_t id, int32_t index, ScriptValue* out)
{
    const int32_t number = id & 0xFF;
    const int32_t depth = id >> 8 & 0xFF;
    if (depth == 0) {
        if (!frame->arguments || number >= std::max(frame->argumentCount, kArgumentSlots))
            return false;
        return ReadIndexedValue(out, &frame->arguments[number], index);
    }
    QZObjectBase* store = ArgumentStore(frame, depth);
    if (!store || number >= JS_ElementStoreLength(store))
        return false;
    return ReadIndexedValue(out, JS_ElementStoreCell(store, number), index);
}

bool ReadEnclosingLocal(VMRegisters* frame, int32_t id, int32_t index, ScriptValue* out)
{
    if (id < kVariableSlotIdBase)
        return false;
    const int32_t n = id - kVariableSlotIdBase;
    for (QZObjectBase* scope = frame->locals; scope; scope = scope->scopeNext) {
        if (n < scope->slotCount && SlotCell_IsSet(scope, n))
            return SlotCell_Read(scope, n, index, out);
    }
    return false;
}

// The -10 read: an array's element by number, an Array object's element by key,
// any other object's property named by the key.
void ReadByKey(VMRegisters* frame, const Reference& ref, ScriptValue* container, ScriptValue* key, ScriptValue* out)
{
    if (ValueKindOf(container) == VALUE_ARRAY) {
        ReadIndexedValue(out, container, static_cast<int32_t>(ValueToReal(key)));
        return;
    }
    ScriptValue converted;
    SetUndefined(&converted);
    QZObjectBase* object = ResolveContainer(frame, ref, container, &converted, true);
    if (object) {
        if (object->className && std::strcmp(object->className, "Array") == 0) {
            ScriptValue holder;
            SetObjectValue(&holder, object);
            JS_GetElementOrProperty(&holder, key, out);
        } else {
            ScriptValue name;
            SetUndefined(&name);
            if (F_JS_ToString(&name, key) == 0 && ValueKindOf(&name) == VALUE_STRING) {
                SetUndefined(out);
                JS_Object_GetValue(object, out, name.str && name.str->text ? name.str->text : "");
            } else if (!JSException.pending) {
                JS_ThrowTypeError("unable to convert to string");
            }
            Release(&name);
        }
    }
    Release(&converted);
    if (ValueKindOf(out) == VALUE_UNSET)
        SetUndefined(out);
}

bool ReadByTarget(VMRegisters* frame, const Reference& ref, ScriptValue* out)
{
    const int32_t id = ref.id;
    const int32_t index = ref.index;
    switch (ref.target) {
    case kTargetSelf:
        return GetDirect(frame->self, id, index, out);
    case kTargetOther:
        return GetDirect(frame->other, id, index, out);
    case kTargetGlobal:
        return id >= kVariableSlotIdBase && GetGlobalVariable(id, index, out);
    case kTargetBuiltinSelf:
        if (id >= kVariableSlotIdBase && GlobalVariableFlag(id))
            return GetGlobalVariable(id, index, out);
        return GetDirect(frame->self, id, index, out);
    case kTargetLocal:
        return ReadLocal(frame->locals, id, index, out);
    case kTargetLocalThenSelf:
        if (ReadLocal(frame->locals, id, index, out) && ValueKindOf(out) != VALUE_UNSET)
            return true;
        return frame->self && GetDirect(frame->self, id, index, out);
    case kTargetScope:
        return id >= kVariableSlotIdBase && GetScopeVariable(id, index, out);
    case kTargetEnclosingLocal:
        return ReadEnclosingLocal(frame, id, index, out);
    case kTargetArgument:
        return ReadArgument(frame, id, index, out);
    case kTargetUnset:
        return true;
    case kTargetNoone:
        VariableNotFound = true;
        return false;
    default:
        if (!IdIsVariable(id))
            return false;
        // Built-in instance variables of a target are read on real instances only.
        return GetVariableOnTarget(ref.target, id, index, out);
    }
}

void ReportFailedRead(VMRegisters* frame, const Reference& ref, bool found, const ScriptValue* out)
{
    // The flags the read left choose the message; naming an object may change them.
    const ArrayOutOfRangeRecord range = g_ArrayOutOfRange;
    const bool noInstance = VariableNotFound;
    const int32_t shown = ShownTarget(frame, ref.target);
    const char* name = VariableName(frame, ref.target, ref.id);
    if (ValueKindOf(out) == VALUE_UNSET && !GC_IsEnabled())
        RaiseVMError(frame, "Variable %s.%s(%d, %d) not set before reading it.", ObjectNameOfTarget(shown), name,
                     ref.id, ref.index);
    if (found)
        return;
    if (range.flag)
        RaiseVMError(frame, "Push :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
                     range.first, range.second, range.rowCount, range.rowLength, shown, name, ref.id, ref.index);
    else if (noInstance)
        RaiseVMError(frame, "Unable to find any instance for object index '%d' name '%s'", ref.target,
                     Target_ObjectName(ref.target));
    else
        RaiseVMError(frame, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", shown, name, ref.id, ref.index);
}

uint8_t* PushValue(uint8_t* sp, const ScriptValue& value)
{
    sp -= kValueSlot;
    VM_Store(sp, value);
    return sp;
}

uint8_t* PushBool(uint8_t* sp, bool answer)
{
    ScriptValue value;
    value.real = answer ? 1.0 : 0.0;
    value.flags = 0;
    value.kind = VALUE_BOOL;
    return PushValue(sp, value);
}

// The value a pop stores, by the second type; false for a type it has no rule for.
bool TakeValue(int32_t type, bool keepLong, uint8_t*& sp, VMRegisters* frame, ScriptValue* value)
{
    const int32_t size = type == VM_T_VAR ? kValueSlot : VMTypeSize(type);
    switch (type) {
    case VM_T_DOUBLE:
    case VM_T_INT:
    case VM_T_LONG:
    case VM_T_BOOL:
    case VM_T_VAR:
    case VM_T_STRING:
        break;
    default:
        RaiseVMError(frame, "Pop :: Execution Engine");
        return false;
    }
    if (!Holds(frame, sp, size))
        return false;
    switch (type) {
    case VM_T_DOUBLE:
        SetReal(value, VM_Load<double>(sp));
        break;
    case VM_T_INT:
        SetReal(value, VM_Load<int32_t>(sp));
        break;
    case VM_T_LONG:
        if (keepLong) {
            value->v64 = VM_Load<int64_t>(sp);
            value->flags = 0;
            value->kind = VALUE_INT64;
        } else {
            SetReal(value, static_cast<double>(VM_Load<int64_t>(sp)));
        }
        break;
    case VM_T_BOOL:
        value->real = VM_Load<int32_t>(sp) != 0 ? 1.0 : 0.0;
        value->flags = 0;
        value->kind = VALUE_BOOL;
        break;
    case VM_T_VAR:
        *value = VM_Load<ScriptValue>(sp);
        break;
    case VM_T_STRING:
        value->str = VM_Load<RefString*>(sp);
        value->flags = 0;
        value->kind = VALUE_STRING;
        break;
    default:
        break;
    }
    sp += size;
    return true;
}

struct Store {
    VMRegisters* frame;
    Reference ref;
    ScriptValue* value;
    bool remove;      // a delete: nothing is stored, an answer may be pushed
    bool pushed = false;
    bool answer = false;
    bool failed = false;
    bool reported = false;
};

void Answer(Store& store, bool answer)
{
    store.pushed = true;
    store.answer = answer;
}

void InvalidTarget(Store& store)
{
    RaiseVMError(store.frame, "Pop :: Execution Error - Variable references invalid object (%d).%s", store.ref.target,
                 VariableName(store.frame, store.ref.target, store.ref.id));
    store.reported = true;
}

void StoreLocal(Store& store)
{
    QZObjectBase* locals = store.frame->locals;
    const int32_t n = LocalSlot(locals, store.ref.id);
    if (store.remove) {
        const ScriptValue* cell = n >= 0 ? SlotCell_Find(locals, n) : nullptr;
        Answer(store, cell && ValueKindOf(cell) == VALUE_UNDEFINED);
        return;
    }
    if (n < 0) {
        store.failed = locals && locals->slotCount != 0;
        return;
    }
    GCContextHold context(locals);
    WriteIndexedValue(locals->GetSlot(n), store.value, store.ref.index);
}

void StoreEnclosingLocal(Store& store)
{
    VMRegisters* frame = store.frame;
    if (!frame->locals) {
        if (store.remove)
            Answer(store, false);
        return;
    }
    const int32_t id = store.ref.id;
    const int32_t n = id >= kVariableSlotIdBase ? id - kVariableSlotIdBase : -1;
    for (QZObjectBase* scope = frame->locals; n >= 0 && scope; scope = scope->scopeNext) {
        if (n >= scope->slotCount || !SlotCell_IsSet(scope, n))
            continue;
        ScriptValue* cell = scope->GetSlot(n);
        GCContextHold context(scope);
        if (store.remove) {
            const bool deletable = (cell->flags & kDeletableFlag) != 0;
            if (deletable) {
                ScriptValue undefined;
                SetUndefined(&undefined);
                WriteIndexedValue(cell, &undefined, kNoArrayIndex);
            }
            Answer(store, deletable);
        } else {
            WriteIndexedValue(cell, store.value, store.ref.index);
        }
        return;
    }
    if (store.remove)
        Answer(store, false);
    else
        store.failed = true;
}

void StoreArgument(Store& store)
{
    VMRegisters* frame = store.frame;
    const int32_t number = store.ref.id & 0xFF;
    const int32_t depth = store.ref.id >> 8 & 0xFF;
    if (store.remove) {
        Answer(store, false);
        return;
    }
    if (depth == 0) {
        if (!frame->arguments || store.ref.id < 0 || number >= std::max(frame->argumentCount, kArgumentSlots)) {
            store.failed = true;
            return;
        }
        WriteIndexedValue(&frame->arguments[number], store.value, store.ref.index);
        return;
    }
    QZObjectBase* store_ = ArgumentStore(frame, depth);
    if (!store_ || number >= JS_ElementStoreLength(store_)) {
        RaiseVMError(frame, "Unable to find any instance for argument scope '%d / %d'", number, depth);
        store.reported = true;
        return;
    }
    GCContextHold context(store_);
    WriteIndexedValue(JS_ElementStoreCell(store_, number), store.value, store.ref.index);
}

void StoreScriptObject(Store& store, ScriptValue* container, uint8_t*& sp)
{
    VMRegisters* frame = store.frame;
    if (!IsContainerObject(container)) {
        if (!ErrorState.errorsCaught)
            ThrowFormatted(&JS_ThrowTypeError, "Variable %s.%s(%d, %d) cannot be resolved.",
                           ObjectNameOfTarget(store.ref.target), VariableName(frame, store.ref.target, store.ref.id),
                           store.ref.id, store.ref.index);
        else if (store.remove) {
            ScriptValue zero;
            SetReal(&zero, 0.0);
            sp = PushValue(sp, zero);
        }
        store.reported = true;
        return;
    }
    if (store.ref.id < kVariableSlotIdBase) {
        store.failed = true;
        return;
    }
    QZObjectBase* object = ContainerObject(container);
    const int32_t n = store.ref.id - kVariableSlotIdBase;
    if (!store.remove) {
        for (QZObjectBase* at = object; at; at = at->prototype) {
            ScriptValue* cell = SlotCell_Find(at, n);
            if (cell && ValueKindOf(cell) != VALUE_UNSET) {
                if (IsAccessorHolderValue(cell)) {
                    const ScriptValue accessor = *cell;
                    JS_CallSetter(object, store.value, &accessor);
                    return;
                }
                break;
            }
        }
    }
    const char* name = Code_Variable_ObjectSlotName(object, n);
    if (store.remove) {
        ScriptValue result;
        SetUndefined(&result);
        JS_Object_DeleteProperty(object, &result, name ? name : "", false);
        sp = PushValue(sp, result);
        store.reported = true;
        return;
    }
    GCContextHold context(object);
    ScriptValue* cell = name ? object->GetSlotByName(name) : object->GetSlot(n);
    if (!cell) {
        store.failed = true;
        return;
    }
    SlotCell_WriteVariable(cell, store.value, store.ref.index);
}

void StoreByKey(Store& store, ScriptValue* container, ScriptValue* key, uint8_t*& sp)
{
    if (ValueKindOf(container) == VALUE_ARRAY && !store.remove) {
        WriteIndexedValue(container, store.value, static_cast<int32_t>(ValueToReal(key)));
        return;
    }
    if (!IsContainerObject(container)) {
        if (!ErrorState.errorsCaught) {
            ScriptValue text;
            SetUndefined(&text);
            const bool named = F_JS_ToString(&text, key) == 0 && ValueKindOf(&text) == VALUE_STRING && text.str;
            ThrowFormatted(&JS_ThrowTypeError, "Variable %s[%s](%d, %d) cannot be resolved.",
                           ObjectNameOfTarget(store.ref.target), named && text.str->text ? text.str->text : "",
                           store.ref.id, store.ref.index);
            Release(&text);
        } else if (store.remove) {
            // As for target -9: a delete always leaves its answer.
            ScriptValue zero;
            SetReal(&zero, 0.0);
            sp = PushValue(sp, zero);
        }
        store.reported = true;
        return;
    }
    QZObjectBase* object = ContainerObject(container);
    ScriptValue name;
    SetUndefined(&name);
    if (F_JS_ToString(&name, key) != 0 || ValueKindOf(&name) != VALUE_STRING) {
        if (!JSException.pending)
            JS_ThrowTypeError("unable to convert to string");
        Release(&name);
        store.reported = true;
        return;
    }
    const char* text = name.str && name.str->text ? name.str->text : "";
    if (store.remove) {
        ScriptValue result;
        SetUndefined(&result);
        JS_Object_DeleteProperty(object, &result, text, false);
        sp = PushValue(sp, result);
    } else {
        ScriptValue own;
        SetUnset(&own);
        JS_Object_Get(object, &own, text);
        if (IsAccessorHolderValue(&own)) {
            JS_CallSetter(object, store.value, &own);
        } else {
            GCContextHold context(object);
            JS_Object_Put(object, store.value, text, false);
        }
    }
    Release(&name);
    store.reported = true;
}

void ReportFailedStore(VMRegisters* frame, const Reference& ref)
{
    const ArrayOutOfRangeRecord& range = g_ArrayOutOfRange;
    if (range.flag)
        RaiseVMError(frame, "Pop :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
                     range.first, range.second, range.rowCount, range.rowLength, ShownTarget(frame, ref.target),
                     VariableName(frame, ref.target, ref.id), ref.id, ref.index);
    else
        RaiseVMError(frame, "Pop :: Execution Error - Variable set failed %s - read only variable?",
                     VariableName(frame, ref.target, ref.id));
}

void StoreByTarget(Store& store, uint8_t*& sp, ScriptValue* container, ScriptValue* key)
{
    VMRegisters* frame = store.frame;
    const Reference& ref = store.ref;
    g_ArrayOutOfRange.flag = 0;
    if (ref.target >= 0) {
        if (!IdIsVariable(ref.id)) {
            store.failed = true;
            return;
        }
        store.failed = !SetVariableOnTarget(ref.target, ref.id, ref.index, store.value);
        return;
    }
    switch (ref.target) {
    case kTargetSelf:
    case kTargetOther:
        store.failed = !SetDirect(ref.target == kTargetSelf ? frame->self : frame->other, ref.id, ref.index, store.value);
        return;
    case kTargetGlobal:
        store.failed = ref.id < kVariableSlotIdBase || !SetGlobalVariable(ref.id, ref.index, store.value);
        return;
    case kTargetBuiltinSelf:
    case kTargetLocalThenSelf:
        if (ref.id >= kVariableSlotIdBase && GlobalVariableFlag(ref.id))
            store.failed = !SetGlobalVariable(ref.id, ref.index, store.value);
        else
            store.failed = !SetDirect(frame->self, ref.id, ref.index, store.value);
        return;
    case kTargetLocal:
        StoreLocal(store);
        return;
    case kTargetScope:
        if (store.remove)
            Answer(store, ref.id >= kVariableSlotIdBase && DeleteScopeVariable(ref.id, ref.index));
        else
            store.failed = ref.id < kVariableSlotIdBase || !SetScopeVariable(ref.id, ref.index, store.value);
        return;
    case kTargetEnclosingLocal:
        StoreEnclosingLocal(store);
        return;
    case kTargetArgument:
        StoreArgument(store);
        return;
    case kTargetScriptObject:
    case kTargetObjectKey:
        if (store.remove && ValueKindOf(container) == VALUE_UNSET) {
            JS_ThrowReferenceError("Cannot find variable to delete");
            store.reported = true;
            return;
        }
        if (ref.target == kTargetScriptObject)
            StoreScriptObject(store, container, sp);
        else
            StoreByKey(store, container, key, sp);
        return;
    default:
        InvalidTarget(store);
        return;
    }
}

} // namespace

uint8_t* VM_PushVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMRegisters* frame)
{
    GCContextHold context(nullptr);
    Reference ref;
    if (!DecodeReference(word, sp, operand, frame, ref))
        return sp;
    ScriptValue container;
    ScriptValue key;
    if (!PopContainer(ref, sp, frame, &container, &key))
        return sp;
    ScriptValue result;
    SetUnset(&result);
    g_ArrayOutOfRange.flag = 0;
    VariableNotFound = false;
    bool found = true;
    if (ref.target == kTargetScriptObject) {
        ScriptValue converted;
        SetUndefined(&converted);
        if (QZObjectBase* object = ResolveContainer(frame, ref, &container, &converted, false))
            ReadObjectSlot(object, ref.id, ref.index, &result);
        else if (!JSException.pending)
            SetUndefined(&result);
        Release(&converted);
        if (ValueKindOf(&result) == VALUE_UNSET && ErrorState.errorsCaught)
            SetUndefined(&result);
    } else if (ref.target == kTargetObjectKey) {
        ReadByKey(frame, ref, &container, &key, &result);
    } else {
        found = ReadByTarget(frame, ref, &result);
    }
    Release(&container);
    Release(&key);
    if (JSException.pending) {
        Release(&result);
        return sp;
    }
    if (ValueKindOf(&result) == VALUE_UNSET || !found)
        ReportFailedRead(frame, ref, found, &result);
    return PushValue(sp, result);
}

VM_HANDLER(DoPushLocal)
{
    ScriptValue value;
    SetUnset(&value);
    const int32_t id = (word & kVMOperandBit) ? static_cast<int32_t>(VM_Load<uint32_t>(operand) & kRefIdBits) : -1;
    QZObjectBase* locals = frame->locals;
    if (locals && LocalSlot(locals, id) < 0) {
        RaiseVMError(frame, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", kTargetLocal,
                     VariableName(frame, kTargetLocal, id), id, kNoArrayIndex);
        return PushValue(sp, value);
    }
    if (locals)
        SlotCell_Read(locals, id - kVariableSlotIdBase, kNoArrayIndex, &value);
    if (ValueKindOf(&value) == VALUE_UNSET)
        RaiseVMError(frame, "local variable %s(%d, %d) not set before reading it.",
                     VariableName(frame, kTargetLocal, id), id, kNoArrayIndex);
    return PushValue(sp, value);
}

VM_HANDLER(DoPushGlobal)
{
    ScriptValue value;
    SetUnset(&value);
    const int32_t id = (word & kVMOperandBit) ? static_cast<int32_t>(VM_Load<uint32_t>(operand) & kRefIdBits) : -1;
    if (id < kVariableSlotIdBase) {
        RaiseVMError(frame, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", kTargetGlobal,
                     VariableName(frame, kTargetGlobal, id), id, kNoArrayIndex);
        return PushValue(sp, value);
    }
    GetGlobalVariable(id, kNoArrayIndex, &value);
    if (ValueKindOf(&value) == VALUE_UNSET)
        RaiseVMError(frame, "global variable name '%s' index (%d) not set before reading it.",
                     VariableName(frame, kTargetGlobal, id), id);
    return PushValue(sp, value);
}

namespace {

// Registered with the instance variables, but read from engine-wide state.
bool NeedsNoInstance(int32_t id)
{
    static constexpr const char* kNames[] = {"async_load", "event_data", "delta_time", "display_aa", "webgl_enabled"};
    const char* name = BuiltinVariableName(id);
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [name](const char* known) { return std::strcmp(name, known) == 0; });
}

} // namespace

VM_HANDLER(DoPushBuiltin)
{
    ScriptValue value;
    SetReal(&value, 0.0);
    sp = PushValue(sp, value);
    const int32_t id = (word & kVMOperandBit) ? static_cast<int32_t>(VM_Load<uint32_t>(operand) & kRefIdBits) : -1;
    const int32_t count = BuiltinVariable_Count();
    if (id < 0 || id >= count) {
        RaiseVMError(frame, "DoPushBuiltin :: variable index is out of range %d max is %d", id, count);
        return sp;
    }
    // An instance variable has no instance to read here; the instance group's
    // engine-wide few need none.
    if (id < BuiltinVariable_FirstGlobal() && !NeedsNoInstance(id)) {
        RaiseVMError(frame, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", kTargetGlobal,
                     BuiltinVariableName(id), id, kNoArrayIndex);
        return sp;
    }
    value = VM_Load<ScriptValue>(sp);
    BuiltinVariable_Entry(id)->getter(nullptr, kNoArrayIndex, &value);
    VM_Store(sp, value);
    return sp;
}

VM_HANDLER(DoPop)
{
    const int32_t first = VM_FirstType(word);
    const int32_t second = VM_SecondType(word);
    if (first == VM_T_SHORT) {
        // The top value sinks d bytes deep.
        const int32_t n = VMTypeSize(second);
        const int32_t d = 4 * static_cast<int8_t>(word & 0xFF);
        if (n <= 0 || d < 0 || frame->stackBase - sp < int64_t{n} + d) {
            RaiseVMError(frame, "pop moves %d bytes by %d, past the stack of %s", n, d,
                         frame->codeName ? frame->codeName : "<unknown>");
            return sp;
        }
        uint8_t saved[sizeof(ScriptValue)];
        std::memcpy(saved, sp, static_cast<size_t>(n));
        std::memmove(sp, sp + n, static_cast<size_t>(d));
        std::memcpy(sp + d, saved, static_cast<size_t>(n));
        return sp;
    }
    if (first != VM_T_INT && first != VM_T_VAR) {
        RaiseVMError(frame, "Pop :: Execution Error - Instruction malformed");
        return sp;
    }
    ScriptValue value;
    SetUnset(&value);
    ScriptValue container;
    ScriptValue key;
    SetUndefined(&container);
    SetUndefined(&key);
    Reference ref;
    bool remove = false;
    if (first == VM_T_INT) {
        if (!TakeValue(second, false, sp, frame, &value) || !DecodeReference(word, sp, operand, frame, ref) ||
            !PopContainer(ref, sp, frame, &container, &key)) {
            Release(&value);
            return sp;
        }
        if (ref.word & kRefClearFlag)
            value.flags &= ~kDeletableFlag;
    } else {
        if (!DecodeReference(word, sp, operand, frame, ref) || !PopContainer(ref, sp, frame, &container, &key))
            return sp;
        if (second == VM_T_DELETE) {
            remove = true;
        } else if (second == VM_T_UNSET) {
            if (ref.target == kTargetEnclosingLocal) {
                const int32_t n = LocalSlot(frame->locals, ref.id);
                if (n > 0) {
                    ScriptValue undefined;
                    SetUndefined(&undefined);
                    GCContextHold context(frame->locals);
                    WriteIndexedValue(frame->locals->GetSlot(n), &undefined, ref.index);
                }
                return sp;
            }
        } else if (!TakeValue(second, true, sp, frame, &value)) {
            Release(&container);
            Release(&key);
            return sp;
        }
    }
    if (GC_IsEnabled() && !remove && ValueKindOf(&value) == VALUE_UNSET) {
        ThrowFormatted(&JS_ThrowReferenceError, "Attempting to set variable %s to an invalid value",
                       VariableName(frame, ref.target, ref.id));
    } else {
        Store store{frame, ref, &value, remove};
        StoreByTarget(store, sp, &container, &key);
        if (store.pushed)
            sp = PushBool(sp, store.answer);
        if (store.failed && !store.reported)
            ReportFailedStore(frame, ref);
    }
    Release(&value);
    Release(&container);
    Release(&key);
    return sp;
}

VM_HANDLER(DoPopLocal)
{
    (void)word;
    const uint32_t reference = VM_Load<uint32_t>(operand);
    int32_t index = kNoArrayIndex;
    const int64_t words = ((reference & kRefNoIndex) ? 0 : 4) + ((reference & kRefTargetInWord) ? 0 : 4);
    if (!Holds(frame, sp, words + kValueSlot))
        return sp;
    if (!(reference & kRefNoIndex)) {
        index = VM_Load<int32_t>(sp);
        sp += 4;
    }
    if (!(reference & kRefTargetInWord))
        sp += 4;
    ScriptValue value = VM_Load<ScriptValue>(sp);
    sp += kValueSlot;
    QZObjectBase* locals = frame->locals;
    const int32_t id = static_cast<int32_t>(reference & kRefIdBits);
    if (locals && locals->slotCount != 0) {
        const int32_t n = LocalSlot(locals, id);
        if (n < 0) {
            RaiseVMError(frame, "Pop :: Execution Error - Variable set failed %s - read only variable?",
                         VariableName(frame, kTargetLocal, id));
        } else {
            GCContextHold context(locals);
            WriteIndexedValue(locals->GetSlot(n), &value, index);
        }
    }
    Release(&value);
    return sp;
}

namespace {

// The cell of slot n when it is found without a probe walk (the slot array, or the
// map's home entry), else null: the fast forms hand that case to the general
// routine, so they call nothing and keep their registers.
inline ScriptValue* NearCell(QZObjectBase* object, int32_t n)
{
    if (object->slots && n >= 0 && n < object->slotCount)
        return &object->slots[n];
    return object->slotMap ? object->slotMap->FindValueIfAtHome(n) : nullptr;
}

// The cell of an instance variable's id found as NearCell finds it. Instances keep
// their variables in their own slot map alone, at a fixed place in the instance:
// the flag (on the line every walk reads) stands for the object base's tests.
inline ScriptValue* InstanceCell(CInstance* self, int32_t id)
{
    if (!(self->instanceFlags & kInstanceInlineVariables)) [[unlikely]]
        return self->slotCount != 0 ? NearCell(self, id - kVariableSlotIdBase) : nullptr;
    assert(!self->slots && self->slotMap == &self->variables && self->slotCount != 0);
    return self->variables.FindValueIfAtHome(id - kVariableSlotIdBase);
}

// The reference of a self variable named in the word, without an index: the
// operand's id, or -1 when the word or reference is another form.
int32_t PlainSelfId(uint32_t word, const uint8_t* operand)
{
    if (VM_Immediate(word) != kTargetSelf || !(word & kVMOperandBit))
        return -1;
    const uint32_t reference = VM_Load<uint32_t>(operand);
    if ((reference & (kRefNoIndex | kRefTargetInWord | kRefAddBase)) != (kRefNoIndex | kRefTargetInWord))
        return -1;
    return static_cast<int32_t>(reference & kRefIdBits);
}

} // namespace

VM_HANDLER(DoPushSelfVariable)
{
    const int32_t id = PlainSelfId(word, operand);
    CInstance* self = frame->self;
    if (id < 0 || !SelfIsInstance(frame, self) || !IdIsVariable(id))
        return VM_PushVariable(word, sp, operand, frame);
    // A number in an instance variable's cell is copied as it is.
    if (id >= kVariableSlotIdBase && AsObject(self)->slotCount != 0) {
        const ScriptValue* cell = SlotCell_Find(AsObject(self), id - kVariableSlotIdBase);
        if (cell && ValueKindOf(cell) == VALUE_NUMBER) {
            g_ArrayOutOfRange.flag = 0;
            VariableNotFound = false;
            return PushValue(sp, *cell);
        }
    }
    // x and y, while their entries hold the instance's own accessors, are read in place.
    if (const BuiltinVariableEntry* entry = BuiltinVariable_Entry(id); entry &&
        (entry->getter == &InstanceVariable_GetX || entry->getter == &InstanceVariable_GetY)) {
        g_ArrayOutOfRange.flag = 0;
        VariableNotFound = false;
        ScriptValue number;
        SetReal(&number, static_cast<double>(entry->getter == &InstanceVariable_GetX ? self->x : self->y));
        return PushValue(sp, number);
    }
    GCContextHold context(nullptr);
    ScriptValue result;
    SetUnset(&result);
    g_ArrayOutOfRange.flag = 0;
    VariableNotFound = false;
    const bool found = GetVariableDirect(self, id, kNoArrayIndex, &result);
    if (JSException.pending) [[unlikely]] {
        Release(&result);
        return sp;
    }
    if (ValueKindOf(&result) == VALUE_UNSET || !found) [[unlikely]] {
        Reference ref;
        ref.target = kTargetSelf;
        ref.id = id;
        ref.word = VM_Load<uint32_t>(operand);
        ReportFailedRead(frame, ref, found, &result);
    }
    return PushValue(sp, result);
}

VM_HANDLER(DoPopSelfVariable)
{
    const int32_t id = PlainSelfId(word, operand);
    CInstance* self = frame->self;
    if (id < 0 || VM_FirstType(word) != VM_T_VAR || VM_SecondType(word) != VM_T_VAR || !SelfIsInstance(frame, self) ||
        !IdIsVariable(id) || frame->stackBase - sp < kValueSlot)
        return DoPop(word, sp, operand, frame);
    ScriptValue value = VM_Load<ScriptValue>(sp);
    // An unset value has its own rule (an error once the collector is on).
    if (ValueKindOf(&value) == VALUE_UNSET)
        return DoPop(word, sp, operand, frame);
    sp += kValueSlot;
    g_ArrayOutOfRange.flag = 0;
    // A number over a cell that holds nothing to release is a plain copy.
    if (id >= kVariableSlotIdBase && ValueKindOf(&value) == VALUE_NUMBER && AsObject(self)->slotCount != 0) {
        ScriptValue* cell = SlotCell_Find(AsObject(self), id - kVariableSlotIdBase);
        if (cell && !IsReleasingKind(cell->kind) && ValueKindOf(cell) != VALUE_OBJECT) {
            *cell = value;
            return sp;
        }
    }
    // A number moves the instance as its own setter would, without the call.
    if (const BuiltinVariableEntry* entry = BuiltinVariable_Entry(id);
        entry && ValueKindOf(&value) == VALUE_NUMBER && entry->canSet &&
        (entry->setter == &InstanceVariable_SetX || entry->setter == &InstanceVariable_SetY)) {
        const auto moved = static_cast<float>(value.real);
        if (entry->setter == &InstanceVariable_SetX)
            self->SetPosition(moved, self->y);
        else
            self->SetPosition(self->x, moved);
        return sp;
    }
    if (!SetVariableDirect(self, id, kNoArrayIndex, &value)) [[unlikely]] {
        Reference ref;
        ref.target = kTargetSelf;
        ref.id = id;
        ref.word = VM_Load<uint32_t>(operand);
        ReportFailedStore(frame, ref);
    }
    Release(&value);
    return sp;
}

// The forms below are picked by the pre-decoder from the reference's id: x, y or
// an instance variable. Each does only its own case, with the checks the general
// form would make, and hands everything else to that form, so the answers and
// messages stay the general form's.

namespace {

// The entry of a built-in id when it still holds the given accessor.
bool EntryHolds(int32_t id, BuiltinVariableAccessor getter)
{
    const BuiltinVariableEntry* entry = BuiltinVariable_Entry(id);
    return entry && entry->getter == getter;
}

bool EntrySets(int32_t id, BuiltinVariableAccessor setter)
{
    const BuiltinVariableEntry* entry = BuiltinVariable_Entry(id);
    return entry && entry->canSet && entry->setter == setter;
}

template <bool kX>
uint8_t* PushSelfPosition(uint32_t word, uint8_t* sp, const uint8_t* operand, VMRegisters* frame)
{
    // Picked only while the entry holds the instance's own accessor: a table changed
    // since has the list picked again before it runs.
    CInstance* self = frame->self;
    if (!SelfIsInstance(frame, self)) [[unlikely]]
        return DoPushSelfVariable(word, sp, operand, frame);
    g_ArrayOutOfRange.flag = 0;
    VariableNotFound = false;
    ScriptValue number;
    SetReal(&number, static_cast<double>(kX ? self->x : self->y));
    return PushValue(sp, number);
}

// A number stored into x or y, the value on the stack as pop.v.v takes it.
template <bool kX>
uint8_t* PopSelfPosition(uint32_t word, uint8_t* sp, const uint8_t* operand, VMRegisters* frame)
{
    CInstance* self = frame->self;
    if (VM_FirstType(word) != VM_T_VAR || VM_SecondType(word) != VM_T_VAR || !SelfIsInstance(frame, self) ||
        frame->stackBase - sp < kValueSlot ||
        (VM_Load<uint32_t>(sp + offsetof(ScriptValue, kind)) & kValueKindMask) != VALUE_NUMBER) [[unlikely]]
        return DoPopSelfVariable(word, sp, operand, frame);
    const auto moved = static_cast<float>(VM_Load<double>(sp));
    g_ArrayOutOfRange.flag = 0;
    if (kX)
        self->SetPosition(moved, self->y);
    else
        self->SetPosition(self->x, moved);
    return sp + kValueSlot;
}

} // namespace

VM_HANDLER(DoPushSelfX)
{
    return PushSelfPosition<true>(word, sp, operand, frame);
}

VM_HANDLER(DoPushSelfY)
{
    return PushSelfPosition<false>(word, sp, operand, frame);
}

VM_HANDLER(DoPopSelfX)
{
    return PopSelfPosition<true>(word, sp, operand, frame);
}

VM_HANDLER(DoPopSelfY)
{
    return PopSelfPosition<false>(word, sp, operand, frame);
}

VM_HANDLER(DoPushSelfSlot)
{
    CInstance* self = frame->self;
    const int32_t id = PlainSelfId(word, operand);
    if (id >= kVariableSlotIdBase && SelfIsInstance(frame, self)) {
        const ScriptValue* cell = InstanceCell(self, id);
        if (cell && ValueKindOf(cell) == VALUE_NUMBER) [[likely]] {
            g_ArrayOutOfRange.flag = 0;
            VariableNotFound = false;
            return PushValue(sp, *cell);
        }
    }
    return DoPushSelfVariable(word, sp, operand, frame);
}

VM_HANDLER(DoPopSelfSlot)
{
    CInstance* self = frame->self;
    const int32_t id = PlainSelfId(word, operand);
    if (id >= kVariableSlotIdBase && VM_FirstType(word) == VM_T_VAR && VM_SecondType(word) == VM_T_VAR &&
        SelfIsInstance(frame, self) && frame->stackBase - sp >= kValueSlot) {
        const ScriptValue value = VM_Load<ScriptValue>(sp);
        if (ValueKindOf(&value) == VALUE_NUMBER) {
            ScriptValue* cell = InstanceCell(self, id);
            if (cell && !IsReleasingKind(cell->kind) && ValueKindOf(cell) != VALUE_OBJECT) {
                g_ArrayOutOfRange.flag = 0;
                *cell = value;
                return sp + kValueSlot;
            }
        } else if (ValueKindOf(&value) == VALUE_STRING) {
            // The stack's reference moves into the cell; a string it held is released.
            ScriptValue* cell = InstanceCell(self, id);
            if (cell && (ValueKindOf(cell) == VALUE_STRING ||
                         (!IsReleasingKind(cell->kind) && ValueKindOf(cell) != VALUE_OBJECT))) {
                g_ArrayOutOfRange.flag = 0;
                ScriptValue old = *cell;
                *cell = value;
                FreeValuePayload(&old);
                return sp + kValueSlot;
            }
        }
    }
    return DoPopSelfVariable(word, sp, operand, frame);
}

// An element of a self array named in the word, the index on the stack: a number
// in range is copied; anything else goes the general way.
VM_HANDLER(DoPushSelfElement)
{
    CInstance* self = frame->self;
    if (VM_Immediate(word) == kTargetSelf && (word & kVMOperandBit) && SelfIsInstance(frame, self) && self->slotCount != 0 &&
        frame->stackBase - sp >= 4) {
        const uint32_t reference = VM_Load<uint32_t>(operand);
        const int32_t id = static_cast<int32_t>(reference & kRefIdBits);
        if ((reference & (kRefNoIndex | kRefTargetInWord | kRefAddBase)) == kRefTargetInWord &&
            id >= kVariableSlotIdBase) {
            ScriptValue* cell = SlotCell_Find(self, id - kVariableSlotIdBase);
            if (cell && ValueKindOf(cell) == VALUE_ARRAY && cell->arr) {
                const ScriptValue* element = GetArrayElement(cell, VM_Load<int32_t>(sp));
                if (element && ValueKindOf(element) == VALUE_NUMBER) {
                    cell->arr->ClaimOwner(cell);
                    g_ArrayOutOfRange.flag = 0;
                    VariableNotFound = false;
                    return PushValue(sp + 4, *element);
                }
            }
        }
    }
    return VM_PushVariable(word, sp, operand, frame);
}

// push.l of a local holding a number: the cell is copied.
VM_HANDLER(DoPushLocalNumber)
{
    QZObjectBase* locals = frame->locals;
    if ((word & kVMOperandBit) && locals) {
        const int32_t n = LocalSlot(locals, static_cast<int32_t>(VM_Load<uint32_t>(operand) & kRefIdBits));
        const ScriptValue* cell = n >= 0 ? NearCell(locals, n) : nullptr;
        if (cell && ValueKindOf(cell) == VALUE_NUMBER) [[likely]] {
            g_ArrayOutOfRange.flag = 0;
            return PushValue(sp, *cell);
        }
    }
    return DoPushLocal(word, sp, operand, frame);
}

// pop.v.v of a number into a local named in the word whose cell holds nothing to
// release: a plain copy, as the assignment would make.
VM_HANDLER(DoPopLocalNumber)
{
    QZObjectBase* locals = frame->locals;
    if (locals && locals->slotCount != 0 && frame->stackBase - sp >= kValueSlot &&
        (VM_Load<uint32_t>(sp + offsetof(ScriptValue, kind)) & kValueKindMask) == VALUE_NUMBER) {
        const uint32_t reference = VM_Load<uint32_t>(operand);
        const int32_t n = LocalSlot(locals, static_cast<int32_t>(reference & kRefIdBits));
        ScriptValue* cell = n >= 0 ? NearCell(locals, n) : nullptr;
        if ((reference & (kRefNoIndex | kRefTargetInWord)) == (kRefNoIndex | kRefTargetInWord) && cell &&
            !IsReleasingKind(cell->kind) && ValueKindOf(cell) != VALUE_OBJECT) {
            *cell = VM_Load<ScriptValue>(sp);
            return sp + kValueSlot;
        }
    }
    return DoPopLocal(word, sp, operand, frame);
}

// The reference of a plain variable named in the word (no index, target in the
// word, no base): its id; -1 for any other shape.
namespace {

int32_t PlainId(uint32_t word, const uint8_t* operand, int32_t target)
{
    if (VM_Immediate(word) != target || !(word & kVMOperandBit))
        return -1;
    const uint32_t reference = VM_Load<uint32_t>(operand);
    if ((reference & (kRefNoIndex | kRefTargetInWord | kRefAddBase)) != (kRefNoIndex | kRefTargetInWord))
        return -1;
    return static_cast<int32_t>(reference & kRefIdBits);
}

// A cell a store may overwrite by a plain copy: it holds nothing to release and
// no object (whose store tells the collector).
bool PlainCell(const ScriptValue* cell)
{
    return cell && !IsReleasingKind(cell->kind) && ValueKindOf(cell) != VALUE_OBJECT;
}

} // namespace

// pop.v.d of a local named in the word: the double stored as the general pop
// stores it, without decoding the reference and the value's type on every run.
VM_HANDLER(DoPopLocalDouble)
{
    QZObjectBase* locals = frame->locals;
    const int32_t id = PlainId(word, operand, kTargetLocal);
    const int32_t n = LocalSlot(locals, id);
    if (n < 0 || VM_FirstType(word) != VM_T_VAR || VM_SecondType(word) != VM_T_DOUBLE ||
        frame->stackBase - sp < 8) [[unlikely]]
        return DoPop(word, sp, operand, frame);
    ScriptValue value;
    SetReal(&value, VM_Load<double>(sp));
    g_ArrayOutOfRange.flag = 0;
    if (ScriptValue* cell = SlotCell_Find(locals, n); PlainCell(cell)) {
        *cell = value;
    } else {
        GCContextHold context(locals);
        WriteIndexedValue(locals->GetSlot(n), &value, kNoArrayIndex);
    }
    return sp + 8;
}

// push.v of a global named in the word holding a number: the cell is copied.
VM_HANDLER(DoPushGlobalNumber)
{
    const int32_t id = PlainId(word, operand, kTargetGlobal);
    QZObjectBase* global = g_GlobalObject;
    if (id >= kVariableSlotIdBase && global && global->slotCount != 0) {
        const ScriptValue* cell = SlotCell_Find(global, id - kVariableSlotIdBase);
        if (cell && ValueKindOf(cell) == VALUE_NUMBER) {
            g_ArrayOutOfRange.flag = 0;
            VariableNotFound = false;
            return PushValue(sp, *cell);
        }
    }
    return VM_PushVariable(word, sp, operand, frame);
}

// pop.v.v of a number into a global named in the word whose cell holds a set value
// and nothing to release: the cell keeps its property flags, as a variable write does.
VM_HANDLER(DoPopGlobalNumber)
{
    const int32_t id = PlainId(word, operand, kTargetGlobal);
    QZObjectBase* global = g_GlobalObject;
    if (id >= kVariableSlotIdBase && VM_FirstType(word) == VM_T_VAR && VM_SecondType(word) == VM_T_VAR && global &&
        global->slotCount != 0 && frame->stackBase - sp >= kValueSlot &&
        (VM_Load<uint32_t>(sp + offsetof(ScriptValue, kind)) & kValueKindMask) == VALUE_NUMBER) {
        ScriptValue* cell = SlotCell_Find(global, id - kVariableSlotIdBase);
        if (PlainCell(cell) && ValueKindOf(cell) != VALUE_UNSET) {
            g_ArrayOutOfRange.flag = 0;
            cell->real = VM_Load<double>(sp);
            cell->kind = VALUE_NUMBER;
            return sp + kValueSlot;
        }
    }
    return DoPop(word, sp, operand, frame);
}

// pop.v.v of a number into an element of a self array named in the word, the index
// on the stack: an element in range of an array this variable owns, holding nothing
// to release, is overwritten in place.
VM_HANDLER(DoPopSelfElement)
{
    CInstance* self = frame->self;
    if (VM_Immediate(word) == kTargetSelf && (word & kVMOperandBit) && VM_FirstType(word) == VM_T_VAR &&
        VM_SecondType(word) == VM_T_VAR && SelfIsInstance(frame, self) && self->slotCount != 0 &&
        frame->stackBase - sp >= 4 + kValueSlot &&
        (VM_Load<uint32_t>(sp + 4 + offsetof(ScriptValue, kind)) & kValueKindMask) == VALUE_NUMBER) {
        const uint32_t reference = VM_Load<uint32_t>(operand);
        const int32_t id = static_cast<int32_t>(reference & kRefIdBits);
        if ((reference & (kRefNoIndex | kRefTargetInWord | kRefAddBase)) == kRefTargetInWord &&
            id >= kVariableSlotIdBase) {
            ScriptValue* cell = SlotCell_Find(self, id - kVariableSlotIdBase);
            RefArray* array = cell && ValueKindOf(cell) == VALUE_ARRAY ? cell->arr : nullptr;
            const int32_t index = VM_Load<int32_t>(sp);
            const int32_t first = ArrayIndexFirst(index), second = ArrayIndexSecond(index);
            if (array && array->Owner() == cell && first >= 0 && first < array->rowCount && second >= 0 &&
                second < array->rows[first].length) {
                ScriptValue* element = &array->rows[first].elements[second];
                if (PlainCell(element)) {
                    g_ArrayOutOfRange.flag = 0;
                    *element = VM_Load<ScriptValue>(sp + 4);
                    return sp + 4 + kValueSlot;
                }
            }
        }
    }
    return DoPop(word, sp, operand, frame);
}

namespace {

// push.v of argumentN named in the word (target -6), while its entry holds the
// argument's own getter: a number argument is copied from the current arguments.
template <int32_t N>
uint8_t* PushArgument(uint32_t word, uint8_t* sp, const uint8_t* operand, VMRegisters* frame)
{
    if (VM_Immediate(word) == kTargetBuiltinSelf && (word & kVMOperandBit)) {
        const uint32_t reference = VM_Load<uint32_t>(operand);
        const int32_t id = static_cast<int32_t>(reference & kRefIdBits);
        if ((reference & (kRefNoIndex | kRefTargetInWord | kRefAddBase)) == (kRefNoIndex | kRefTargetInWord) &&
            AccessibleOn(frame->self, id)) {
            const VM_ArgumentState arguments = ScriptArguments_Current();
            if (arguments.count > N && ValueKindOf(&arguments.values[N]) == VALUE_NUMBER) {
                g_ArrayOutOfRange.flag = 0;
                VariableNotFound = false;
                return PushValue(sp, arguments.values[N]);
            }
        }
    }
    return VM_PushVariable(word, sp, operand, frame);
}

template <int32_t... N>
constexpr std::array<VMHandler, sizeof...(N)> ArgumentReads(std::integer_sequence<int32_t, N...>)
{
    return {&PushArgument<N>...};
}

constexpr std::array<VMHandler, kArgumentVariableCount> kArgumentReads =
    ArgumentReads(std::make_integer_sequence<int32_t, kArgumentVariableCount>());

} // namespace

VMHandler VM_ArgumentReadForm(int32_t id)
{
    const BuiltinVariableEntry* entry = BuiltinVariable_Entry(id);
    for (int32_t n = 0; entry && n < kArgumentVariableCount; ++n) {
        if (entry->getter == ArgumentVariable_Getters[n])
            return kArgumentReads[static_cast<size_t>(n)];
    }
    return nullptr;
}

// The fused forms: a run of four instructions the movers' kind of code is made of,
// done in one dispatch when every piece is a number case of its own fast form. The
// pre-decoder picks the routine for what each reference named then (x, y or an
// instance variable); a list picked under an older built-in table is picked again
// when its unit is next loaded (VM_LoadBuffer), so no run checks the entries.

namespace {

constexpr uint32_t kPushVarByte = 0xC0, kPopByte = 0x45, kAddByte = 0x0C, kSetByte = 0x15;
constexpr uint32_t kBtByte = 0xB7, kBfByte = 0xB8;
constexpr uint32_t kNumbersAddTypes = VM_T_VAR << 4 | VM_T_VAR;
constexpr uint32_t kVarAgainstDouble = VM_T_VAR << 4 | VM_T_DOUBLE;
constexpr int32_t kPushVarLength = 8, kPushDoubleLength = 12, kPopLength = 8, kPlainLength = 4;

// Where a fused read takes its number: the first three are self's (and the places
// a store may go), the last a local of the run.
enum SelfPlace : int32_t { kPlaceSlot, kPlaceX, kPlaceY, kPlaces, kPlaceLocal = kPlaces };
constexpr uint32_t kPushLocalByte = 0xC1;

bool PlainSelfPush(uint32_t word, const uint8_t* operand)
{
    return VM_OpcodeByte(word) == kPushVarByte && VM_FirstType(word) == VM_T_VAR && PlainSelfId(word, operand) >= 0;
}

bool PlainSelfPop(uint32_t word, const uint8_t* operand)
{
    return VM_OpcodeByte(word) == kPopByte && VM_FirstType(word) == VM_T_VAR && VM_SecondType(word) == VM_T_VAR &&
           PlainSelfId(word, operand) >= 0;
}

int32_t ReadPlace(int32_t id)
{
    if (id >= kVariableSlotIdBase)
        return kPlaceSlot;
    if (EntryHolds(id, &InstanceVariable_GetX))
        return kPlaceX;
    return EntryHolds(id, &InstanceVariable_GetY) ? kPlaceY : -1;
}

int32_t WritePlace(int32_t id)
{
    if (id >= kVariableSlotIdBase)
        return kPlaceSlot;
    if (EntrySets(id, &InstanceVariable_SetX))
        return kPlaceX;
    return EntrySets(id, &InstanceVariable_SetY) ? kPlaceY : -1;
}

inline int32_t OperandId(const uint8_t* operand)
{
    return static_cast<int32_t>(VM_Load<uint32_t>(operand) & kRefIdBits);
}

// What push.v of the plain self reference at operand pushes when its fast form
// pushes a number (the reference's shape was checked when the form was picked).
// x and y: the list is picked again whenever the built-in table changes.
template <int32_t kPlace>
inline bool SelfNumber(CInstance* self, const uint8_t* operand, double* out)
{
    if constexpr (kPlace == kPlaceSlot) {
        const ScriptValue* cell = InstanceCell(self, OperandId(operand));
        if (!cell || ValueKindOf(cell) != VALUE_NUMBER)
            return false;
        *out = cell->real;
        return true;
    } else {
        *out = static_cast<double>(kPlace == kPlaceX ? self->x : self->y);
        return true;
    }
}

template <int32_t kFirst, int32_t kSecond, int32_t kStore>
uint8_t* SelfAddStore(uint32_t word, uint8_t* sp, const uint8_t* operand, VMRegisters* frame)
{
    const uint8_t* second = operand - 4 + kPushVarLength;
    const uint8_t* add = second + kPushVarLength;
    const uint8_t* pop = add + kPlainLength;
    CInstance* self = frame->self;
    double a = 0.0, b = 0.0;
    if (!SelfIsInstance(frame, self) || !SelfNumber<kFirst>(self, operand, &a) || !SelfNumber<kSecond>(self, second + 4, &b)) [[unlikely]]
        return DoPushSelfVariable(word, sp, operand, frame);
    const int32_t id = OperandId(pop + 4);
    ScriptValue* cell = nullptr;
    if constexpr (kStore == kPlaceSlot) {
        cell = InstanceCell(self, id);
        if (!cell || IsReleasingKind(cell->kind) || ValueKindOf(cell) == VALUE_OBJECT) [[unlikely]]
            return DoPushSelfVariable(word, sp, operand, frame);
    }
    // From here nothing can fail: the frame stands at the pop, as after each piece.
    frame->currentOffset = static_cast<int32_t>(pop - frame->codeBytes);
    frame->pc = frame->currentOffset + kPopLength;
    frame->cursor += 3;
    g_ArrayOutOfRange.flag = 0;
    VariableNotFound = false;
    const double sum = a + b;
    if constexpr (kStore == kPlaceSlot) {
        ScriptValue value;
        value.real = sum;
        value.flags = 0;
        value.kind = VALUE_NUMBER;
        *cell = value;
    } else if constexpr (kStore == kPlaceX) {
        self->SetPosition(static_cast<float>(sum), self->y);
    } else {
        self->SetPosition(self->x, static_cast<float>(sum));
    }
    return sp;
}

// What push.l of the local at operand pushes when its fast form pushes a number.
inline bool LocalNumber(QZObjectBase* locals, const uint8_t* operand, double* out)
{
    if (!locals)
        return false;
    const int32_t n = LocalSlot(locals, OperandId(operand));
    const ScriptValue* cell = n >= 0 ? NearCell(locals, n) : nullptr;
    if (!cell || ValueKindOf(cell) != VALUE_NUMBER)
        return false;
    *out = cell->real;
    return true;
}

// push.l A; push.d k; add.d.v; pop.v.v local B (a counter's step): A holding a
// number, B's cell present and holding nothing to release.
uint8_t* LocalAddStore(uint32_t word, uint8_t* sp, const uint8_t* operand, VMRegisters* frame)
{
    const uint8_t* constant = operand - 4 + kPushVarLength;
    const uint8_t* add = constant + kPushDoubleLength;
    const uint8_t* pop = add + kPlainLength;
    QZObjectBase* locals = frame->locals;
    double a = 0.0;
    if (!LocalNumber(locals, operand, &a)) [[unlikely]]
        return DoPushLocalNumber(word, sp, operand, frame);
    const int32_t n = LocalSlot(locals, OperandId(pop + 4));
    ScriptValue* cell = n >= 0 ? NearCell(locals, n) : nullptr;
    if (!PlainCell(cell)) [[unlikely]]
        return DoPushLocalNumber(word, sp, operand, frame);
    // From here nothing can fail: the frame stands at the pop, as after each piece.
    frame->currentOffset = static_cast<int32_t>(pop - frame->codeBytes);
    frame->pc = frame->currentOffset + kPopLength;
    frame->cursor += 3;
    g_ArrayOutOfRange.flag = 0;
    ScriptValue value;
    value.real = a + VM_Load<double>(constant + 4);
    value.flags = 0;
    value.kind = VALUE_NUMBER;
    *cell = value;
    return sp;
}

// The message pump at a fused branch, then the branch unless the pump stopped the run.
[[gnu::noinline]] uint8_t* PumpThenBranch(uint8_t* sp, VMRegisters* frame, bool take, int32_t target)
{
    if (VM_BranchPump(frame) && take)
        VM_Jump(frame, target);
    return sp;
}

// A fused branch's jump: the load-time check proved that every branch lands on an
// instruction or on the end, so the index map is read without VM_Jump's guards.
inline void JumpToProved(VMRegisters* frame, int32_t target)
{
#ifdef ENGINE_FUZZ_CHECKS
    if (!frame->indexMap || target < 0 || target > frame->codeSize || target % 4 != 0) {
        std::fprintf(stderr, "fuzz: %s: a fused branch goes to %d, outside its code of %d bytes\n",
                     frame->codeName ? frame->codeName : "a run", target, frame->codeSize);
        std::abort();
    }
#endif
    frame->pc = target;
    frame->cursor = frame->indexMap[static_cast<uint32_t>(target) / 4];
}

template <int32_t kPlace, int32_t kKind, bool kBt>
uint8_t* SelfCompareBranch(uint32_t word, uint8_t* sp, const uint8_t* operand, VMRegisters* frame)
{
    const uint8_t* constant = operand - 4 + kPushVarLength;
    const uint8_t* compare = constant + kPushDoubleLength;
    const uint8_t* branch = compare + kPlainLength;
    double l = 0.0;
    if constexpr (kPlace == kPlaceLocal) {
        if (!LocalNumber(frame->locals, operand, &l)) [[unlikely]]
            return DoPushLocalNumber(word, sp, operand, frame);
        g_ArrayOutOfRange.flag = 0;
    } else {
        if (!SelfIsInstance(frame, frame->self) || !SelfNumber<kPlace>(frame->self, operand, &l)) [[unlikely]]
            return DoPushSelfVariable(word, sp, operand, frame);
        g_ArrayOutOfRange.flag = 0;
        VariableNotFound = false;
    }
    const bool truth = VM_NumbersTruth<kKind>(l, VM_Load<double>(constant + 4));
    // The branch as bt or bf takes it, the frame standing at the branch.
    const int32_t at = static_cast<int32_t>(branch - frame->codeBytes);
    frame->currentOffset = at;
    if (++VMBranchCount % kVMBranchesPerPump == 0) [[unlikely]] {
        frame->pc = at + kPlainLength;
        frame->cursor += 3;
        // A tail call: the common path then keeps nothing across a call.
        return PumpThenBranch(sp, frame, truth == kBt,
                              static_cast<int32_t>(VM_BranchTarget(VM_Load<uint32_t>(branch), at)));
    }
    if (truth == kBt) {
        JumpToProved(frame, static_cast<int32_t>(VM_BranchTarget(VM_Load<uint32_t>(branch), at)));
    } else {
        frame->pc = at + kPlainLength;
        frame->cursor += 3;
    }
    return sp;
}

template <int32_t... I>
constexpr std::array<VMHandler, sizeof...(I)> AddStoreForms(std::integer_sequence<int32_t, I...>)
{
    return {&SelfAddStore<I / (kPlaces * kPlaces), I / kPlaces % kPlaces, I % kPlaces>...};
}

constexpr auto kAddStoreForms = AddStoreForms(std::make_integer_sequence<int32_t, kPlaces * kPlaces * kPlaces>());

// Index: place * 12 + (kind - 1) * 2 + (bt ? 1 : 0).
template <int32_t... I>
constexpr std::array<VMHandler, sizeof...(I)> CompareBranchForms(std::integer_sequence<int32_t, I...>)
{
    return {&SelfCompareBranch<I / 12, I / 2 % 6 + 1, I % 2 == 1>...};
}

constexpr auto kCompareBranchForms = CompareBranchForms(std::make_integer_sequence<int32_t, (kPlaceLocal + 1) * 12>());

} // namespace

VMHandler VM_FusedForm(const uint8_t* code, int32_t size, int32_t at, uint32_t (*decode)(const uint8_t*))
{
    if (at < 0 || size - at < kPushVarLength + kPushVarLength + kPlainLength + kPlainLength)
        return nullptr;
    const uint8_t* first = code + at;
    const uint32_t firstWord = decode(first);
    const bool local = VM_OpcodeByte(firstWord) == kPushLocalByte && VM_FirstType(firstWord) == VM_T_VAR;
    if (!local && !PlainSelfPush(firstWord, first + 4))
        return nullptr;
    const int32_t firstPlace = local ? kPlaceLocal : ReadPlace(OperandId(first + 4));
    if (firstPlace < 0)
        return nullptr;
    const uint8_t* second = first + kPushVarLength;
    const uint32_t secondWord = decode(second);
    if (!local && PlainSelfPush(secondWord, second + 4)) {
        const uint8_t* add = second + kPushVarLength;
        const uint8_t* pop = add + kPlainLength;
        if (size - at < 2 * kPushVarLength + kPlainLength + kPopLength)
            return nullptr;
        const uint32_t addWord = decode(add);
        const int32_t secondPlace = ReadPlace(OperandId(second + 4));
        if (VM_OpcodeByte(addWord) != kAddByte || VM_TypeByte(addWord) != kNumbersAddTypes ||
            VM_ModeField(addWord) != 0 || !PlainSelfPop(decode(pop), pop + 4) || secondPlace < 0)
            return nullptr;
        const int32_t storePlace = WritePlace(OperandId(pop + 4));
        if (storePlace < 0)
            return nullptr;
        return kAddStoreForms[static_cast<size_t>((firstPlace * kPlaces + secondPlace) * kPlaces + storePlace)];
    }
    if (VM_OpcodeByte(secondWord) != kPushVarByte || VM_FirstType(secondWord) != VM_T_DOUBLE ||
        size - at < kPushVarLength + kPushDoubleLength + 2 * kPlainLength)
        return nullptr;
    if (local && size - at >= kPushVarLength + kPushDoubleLength + kPlainLength + kPopLength) {
        const uint8_t* add = second + kPushDoubleLength;
        const uint8_t* pop = add + kPlainLength;
        const uint32_t addWord = decode(add), popWord = decode(pop);
        if (VM_OpcodeByte(addWord) == kAddByte && VM_TypeByte(addWord) == kVarAgainstDouble &&
            VM_ModeField(addWord) == 0 && VM_OpcodeByte(popWord) == kPopByte && VM_FirstType(popWord) == VM_T_VAR &&
            VM_SecondType(popWord) == VM_T_VAR && PlainId(popWord, pop + 4, kTargetLocal) >= 0)
            return &LocalAddStore;
    }
    const uint8_t* compare = second + kPushDoubleLength;
    const uint32_t compareWord = decode(compare);
    const uint32_t branchWord = decode(compare + kPlainLength);
    const int32_t kind = VM_ModeField(compareWord);
    if (VM_OpcodeByte(compareWord) != kSetByte || VM_TypeByte(compareWord) != kVarAgainstDouble || kind < 1 ||
        kind > 6 || (VM_OpcodeByte(branchWord) != kBtByte && VM_OpcodeByte(branchWord) != kBfByte))
        return nullptr;
    // The form jumps without VM_Jump's guards: its target must be in the code.
    const int64_t target = VM_BranchTarget(branchWord, static_cast<int32_t>(compare + kPlainLength - code));
    if (target < 0 || target > size || target % 4 != 0)
        return nullptr;
    return kCompareBranchForms[static_cast<size_t>(firstPlace * 12 + (kind - 1) * 2 +
                                                   (VM_OpcodeByte(branchWord) == kBtByte ? 1 : 0))];
}

bool VM_IsFusedForm(VMHandler handler)
{
    return handler == &LocalAddStore ||
           std::find(kAddStoreForms.begin(), kAddStoreForms.end(), handler) != kAddStoreForms.end() ||
           std::find(kCompareBranchForms.begin(), kCompareBranchForms.end(), handler) != kCompareBranchForms.end();
}
