// String objects, String.prototype and RegExp: the start-up steps, the routines
// other parts of the runtime call (ToObject makes String objects), and what the
// String methods and the RegExp methods share.
#pragma once

#include "BuiltinFunction.h"
#include "ScriptValue.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CInstance;
class QZObjectBase;

void JS_String_Init();
void JS_RegExp_Init();
// Drops the one-unit strings the index reads hand out (the runtime's shutdown).
void JS_String_Free();

// new String(value): a String object with its UTF-16 twin and index properties.
void String_Construct(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void JS_String_GetOwn(QZObjectBase* object, ScriptValue* out, const char* name);

void RegExp_Construct(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void RegExp_exec(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
// Frees a RegExp object's compiled pattern and study data (the object base's hook).
void JS_RegExp_Release(void* regex, void* extra);

// The pattern methods of String.prototype.
void String_match(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void String_search(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void String_replace(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void String_split(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);

// ---- shared by the String and RegExp routines ----

// Argument i, or undefined when the call passed fewer: the methods read their
// arguments at fixed places.
const ScriptValue* JS_ArgumentOrUndefined(int32_t count, const ScriptValue* arguments, int32_t i);

// ToString of a value into text (storage holding no value; the caller releases
// it). False when it failed: an exception is pending, or TypeError message was
// thrown for a failure without one.
bool JS_TextOf(const ScriptValue* value, ScriptValue* text, const char* message = "NoMessage");
// ToString of the method's this object.
bool JS_ThisText(CInstance* self, ScriptValue* text);

// A string value of the n bytes at bytes (storage holding no value).
void JS_MakeStringOfBytes(ScriptValue* value, const char* bytes, size_t n);
inline void JS_MakeStringOfBytes(ScriptValue* value, const std::string& bytes)
{
    JS_MakeStringOfBytes(value, bytes.data(), bytes.size());
}

bool JS_IsRegExpObject(const QZObjectBase* object);

// One PCRE match of a RegExp object's pattern on subject[0, length) from start.
// The vector gets 3 x (captures + 1) entries, so that every pair fits. Answers
// the pair count, or -1 when there is no match at start or after it. A failure
// other than no match prints its line on the debug console (with unknownText for
// an unknown code) and counts as no match, so no caller asks again for ever.
int JS_RegExp_Match(QZObjectBase* regexp, const char* subject, int32_t length, int32_t start, std::vector<int>& vector,
                    const char* unknownText = "unkown error\n");
// The pattern's capture-group count (0 for an object without a compiled pattern).
int JS_RegExp_CaptureCount(QZObjectBase* regexp);
// "global" of a RegExp object as the bool argument getter reads it.
bool JS_RegExp_IsGlobal(QZObjectBase* regexp);
// Sets "lastIndex" through the generic put.
void JS_RegExp_SetLastIndex(QZObjectBase* regexp, double index, bool throwFlag);
// The argument as a RegExp object: itself when it is one, else new RegExp(it).
// Null when that threw.
QZObjectBase* JS_RegExp_From(const ScriptValue* value, ScriptValue* holder);
