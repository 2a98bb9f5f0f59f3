#include "LibModule.h"

#include "BuiltinGroups.h"
#include "CaseMapping.h"
#include "FileAreas.h"
#include "FileSupport.h"
#include "GameOptions.h"
#include "LibBuiltins.h"
#include "DebugMessages.h"
#include "MiscBuiltins.h"

namespace {

bool UnrestrictedFileNames()
{
    return GameOptions_Flag(OptionFlag::UnrestrictedFileNames);
}

} // namespace

void Lib_Install()
{
    FileWhitelists.sandboxDisabled = UnrestrictedFileNames;
    File_Init();
    BuiltinGroup_Install(BuiltinGroup::Math, RegisterMathBuiltins);
    BuiltinGroup_Install(BuiltinGroup::File, RegisterFileBuiltins);
    BuiltinGroup_Install(BuiltinGroup::Buffer, RegisterBufferBuiltins);
    BuiltinGroup_Install(BuiltinGroup::Misc, RegisterMiscBuiltins);
}

void Lib_Remove()
{
    BuiltinGroup_Install(BuiltinGroup::Misc, nullptr);
    Debug_ClearMessages();
    BuiltinGroup_Install(BuiltinGroup::Buffer, nullptr);
    BuiltinGroup_Install(BuiltinGroup::File, nullptr);
    Ini_CloseScriptIni();
    BuiltinGroup_Install(BuiltinGroup::Math, nullptr);
    FileBuiltins_EndSearch();
    File_Quit();
    FileWhitelists.sandboxDisabled = nullptr;
    CaseMapping_Free();
}
