#include "LibModule.h"

#include "BuiltinGroups.h"
#include "CaseMapping.h"
#include "LibBuiltins.h"

void Lib_Install()
{
    BuiltinGroup_Install(BuiltinGroup::Math, RegisterMathBuiltins);
}

void Lib_Remove()
{
    BuiltinGroup_Install(BuiltinGroup::Math, nullptr);
    CaseMapping_Free();
}
