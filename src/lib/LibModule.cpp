/*
 * Puts the built-in library into the running program and takes it out again through global tables
 * and hooks. Lib_Install sets the sandbox test and starts the file layer before it hands over the
 * four groups' registration functions, then sets the secure-map and JSON hooks. Lib_Remove clears
 * those hooks first, takes the groups out from last to first and closes what scripts left open in
 * between.
 */
#include "LibModule.h"

#include "BuiltinGroups.h"
#include "CaseMapping.h"
#include "FileAreas.h"
#include "FileSupport.h"
#include "GameOptions.h"
#include "JsonConvert.h"
#include "LibBuiltins.h"
#include "DataStructures.h"
#include "DateTime.h"
#include "DebugMessages.h"
#include "GifBuiltins.h"
#include "MiscBuiltins.h"
#include "ObjectProperties.h"
#include "SecureMapSave.h"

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
    DsSecureMapFamily = RegisterDsSecureMapBuiltins;
    // Objects encode with their named slots until the script runtime brings its own walk.
    JsonHooks.objectProperties = Object_VisitNamedProperties;
}

void Lib_Remove()
{
    JsonHooks.objectProperties = nullptr;
    DsSecureMapFamily = nullptr;
    BuiltinGroup_Install(BuiltinGroup::Misc, nullptr);
    Date_Quit();
    Gif_CloseAll();
    Debug_ClearMessages();
    BuiltinGroup_Install(BuiltinGroup::Buffer, nullptr);
    BuiltinGroup_Install(BuiltinGroup::File, nullptr);
    // Comes before File_Quit because closing a changed INI still writes it back.
    Ini_CloseScriptIni();
    BuiltinGroup_Install(BuiltinGroup::Math, nullptr);
    FileBuiltins_EndSearch();
    File_Quit();
    FileWhitelists.sandboxDisabled = nullptr;
    CaseMapping_Free();
}
