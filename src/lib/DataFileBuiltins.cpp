// The file group's JSON, zip and CSV members.
#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "CDS_Map.h"
#include "DataFiles.h"
#include "DsSlots.h"
#include "FileAreas.h"
#include "JsonConvert.h"
#include "LibBuiltins.h"
#include "MemoryManager.h"
#include "RuntimeError.h"

#include <json-c/json.h>

#include <cstdio>
#include <string>

namespace {

#define DATA_BUILTIN(name) void name(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)

// If encoding leaves text null, the script gets an empty string. The result holds a copy, so the
// block is freed here.
DATA_BUILTIN(F_JsonEncode)
{
    (void)argc;
    const int32_t handle = ArgAsInt32(args, 0);
    char* text = nullptr;
    switch (EncodeDsMapAsJSON(handle, &text)) {
    case JsonEncodeStatus::cycle:
        ShowRuntimeError("json_encode: the map holds itself through its maps and lists; nothing was encoded", false);
        break;
    case JsonEncodeStatus::tooLarge:
        ShowRuntimeError("json_encode: maps and lists shared within the map would repeat too many values; nothing "
                         "was encoded",
                         false);
        break;
    default:
        break;
    }
    ReturnString(result, text ? text : "");
    MEM_FREE(text);
}

// An argument that is not a string is decoded as its number with two decimals: 5 is parsed as the
// text "5.00".
DATA_BUILTIN(F_JsonDecode)
{
    (void)argc;
    if (ValueKindOf(&args[0]) == VALUE_STRING) {
        ReturnReal(result, JsonDecodeText(ValueStringOrEmpty(&args[0])));
        return;
    }
    // The longest finite double has 309 digits before the point; with sign, point, two decimals
    // and NUL that makes 314 bytes.
    char text[400];
    std::snprintf(text, sizeof text, "%.2f", ArgAsReal(args, 0));
    ReturnReal(result, JsonDecodeText(text));
}

// The archive is looked for in the save area first, then in the bundle. If neither has it, the
// save path is still passed on, so that ZipExtract reports the failed open and returns 0. An empty
// destination path gives 0 without opening anything.
DATA_BUILTIN(F_ZipUnzip)
{
    (void)argc;
    const std::string zip = ArgAsString(args, 0);
    const std::string destination = FileAreas_SavePath(ArgAsString(args, 1));
    std::string path;
    if (LoadSave_SaveFileExists(zip.c_str()))
        path = FileAreas_SavePath(zip.c_str());
    else if (LoadSave_BundleFileExists(zip.c_str()))
        path = FileAreas_FindBundleFile(zip.c_str());
    else
        path = FileAreas_SavePath(zip.c_str());
    ReturnReal(result, destination.empty() ? 0 : ZipExtract(path.c_str(), destination.c_str()));
}

DATA_BUILTIN(F_LoadCsv)
{
    (void)argc;
    if (ValueKindOf(&args[0]) != VALUE_STRING) {
        ShowRuntimeError("load_csv - parameter should be a filename", false);
        ReturnReal(result, -1);
        return;
    }
    ReturnReal(result, LoadCSV(ValueStringOrEmpty(&args[0])));
}

// The handlers ignore argc, so the number in each row has to match the arguments they read.
const BuiltinTableRow kDataFileBuiltins[] = {
    {"json_encode", F_JsonEncode, 1},
    {"json_decode", F_JsonDecode, 1},
    {"zip_unzip", F_ZipUnzip, 2},
    {"load_csv", F_LoadCsv, 1},
};

} // namespace

void RegisterDataFileBuiltins()
{
    RegisterBuiltinTable(kDataFileBuiltins);
}
