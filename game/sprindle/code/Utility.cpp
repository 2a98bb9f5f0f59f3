// The utility scripts that need no drawing: seconds and fill_list.
#include "GameEvents.h"
#include "Kzl.h"
#include "ValueOperators.h"

using namespace kzl;

// seconds(n): n seconds as steps at 60 frames a second.
ScriptValue* kzl_Script_seconds(CInstance*, CInstance*, ScriptValue* result, int32_t, ScriptValue** arguments)
{
    Frame frame("kzl_Script_seconds");
    AssignReal(result, 0.0);
    frame.Line(2);
    Temp product;
    MultiplyValueInt(product.get(), arguments[0], 60);
    Assign(result, product.get());
    return result;
}

// fill_list(list, count, value): entries 0 to count - 1 of the list set to value.
ScriptValue* kzl_Script_fill_list(CInstance* self, CInstance* other, ScriptValue* result, int32_t,
                                  ScriptValue** arguments)
{
    Frame frame("kzl_Script_fill_list");
    AssignReal(result, 0.0);
    frame.Line(2);
    Temp index(0.0);
    Temp ignored;
    while (Less(index.get(), arguments[1])) {
        frame.Line(4);
        Call(self, other, ignored.get(), f_ds_list_set, {arguments[0], index.get(), arguments[2]});
        AddAssignInt(index.get(), 1);
    }
    return result;
}
