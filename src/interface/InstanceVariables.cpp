// The variable groups of the script interface, composed from their families in
// table order.
#include "InstanceVariables.h"

#include "ArgumentVariables.h"
#include "BuiltinVariables.h"

namespace {

// Two of the four variable groups gather rows from several families, so each gets a small function
// that calls those families in turn; the other two need a single registrar, which goes to the
// install call directly. The call order here is the row order.
void RegisterInstanceGroup()
{
    InstanceVariables_RegisterMotion();
    InstanceVariables_RegisterImage();
    ArgumentVariables_RegisterEventData();
}

void RegisterInstanceTail()
{
    ArgumentVariables_RegisterEngine();
    InstanceVariables_RegisterLayer();
}

} // namespace

void InstanceVariables_Install()
{
    BuiltinVariableGroup_Install(BuiltinVariableGroup::Instance, RegisterInstanceGroup);
    BuiltinVariableGroup_Install(BuiltinVariableGroup::InstanceTail, RegisterInstanceTail);
    BuiltinVariableGroup_Install(BuiltinVariableGroup::Arguments, ArgumentVariables_RegisterArguments);
    BuiltinVariableGroup_Install(BuiltinVariableGroup::EventContext, ArgumentVariables_RegisterEventContext);
}
