// The named properties of an object base: every slot that holds a value and whose
// id a name gave it, in slot order.
#pragma once

class QZObjectBase;
struct ScriptValue;

using PropertyVisitFn = void (*)(void* context, const char* name, const ScriptValue* value);

void Object_VisitNamedProperties(QZObjectBase* object, PropertyVisitFn visit, void* context);
