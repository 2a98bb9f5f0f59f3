// The one INI file scripts keep open: read from the save area or the bundle,
// written back to the save area at closing (or on the flush command) when it
// changed.
#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "FileAreas.h"
#include "FileStream.h"
#include "IniFile.h"
#include "LibBuiltins.h"
#include "MemoryManager.h"
#include "RuntimeError.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

#define INI_BUILTIN(name) void name(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)

struct ScriptIni {
    IniFile ini;
    std::string name;   // empty for an INI made from a text
    // Set by writes and by deletions that report success; cleared once Serialize has written the
    // file.
    bool changed = false;
};

// Owned here and null while no INI is open. Only CloseIni deletes it.
ScriptIni* g_ini = nullptr;

// The text form; written back first when it changed and has a name.
char* Serialize(ScriptIni* script)
{
    // The caller must free this text, also when it only wanted the file written.
    char* text = script->ini.TextForm();
    if (script->changed && !script->name.empty()) {
        LoadSave_WriteSaveFile(script->name.c_str(), text, static_cast<int64_t>(std::strlen(text)));
        script->changed = false;
    }
    return text;
}

// Closes the open INI (writing it back when changed) and answers its text, or
// null when none was open.
char* CloseIni()
{
    if (!g_ini)
        return nullptr;
    // The text has to be made before the INI it comes from is deleted.
    char* text = Serialize(g_ini);
    delete g_ini;
    g_ini = nullptr;
    return text;
}

// Section SYSTEM_COMMAND is never stored: key INI_FILE_FLUSH with value NOW writes the file at
// once, and anything else in it is ignored. changed is set first, so the flush writes even an INI
// without edits; one made from a text has no name and is still not written.
bool SetValue(ScriptIni* script, const char* section, const char* key, const char* value)
{
    script->changed = true;
    if (section && std::strcmp(section, "SYSTEM_COMMAND") == 0) {
        if (key && value && std::strcmp(key, "INI_FILE_FLUSH") == 0 && std::strcmp(value, "NOW") == 0)
            MEM_FREE(Serialize(script));
        return true;
    }
    if (const char* fault = IniFile::WriteFault(section, key, value)) {
        // Written as it is, it would read back different or not at all.
        const std::string message = std::string("INI file cannot hold this: ") + fault;
        ShowRuntimeError(message.c_str(), false);
        return false;
    }
    return script->ini.SetValue(section, key, value);
}

// Shows the message in action when no INI is open; the null answer then tells the caller to stop.
ScriptIni* Open(const char* action)
{
    if (!g_ini)
        ShowRuntimeError(action, false);
    return g_ini;
}

ScriptIni* ForReading()
{
    return Open("Trying to read from undefined INI file");
}

INI_BUILTIN(F_IniOpenFromString)
{
    (void)argc;
    (void)result;
    const char* text = ArgAsString(args, 0);
    // Closing the earlier INI saves its pending changes; its text is not needed here.
    MEM_FREE(CloseIni());
    g_ini = new ScriptIni();
    g_ini->ini.LoadFromString(text);
}

INI_BUILTIN(F_IniOpen)
{
    (void)argc;
    (void)result;
    const char* name = ArgAsString(args, 0);
    // An empty name leaves the INI that is already open as it is.
    if (!*name)
        return;
    // Must come before the read: when a script reopens the same file, its unsaved changes are
    // written first and then read back.
    MEM_FREE(CloseIni());
    // Only a file that is not there opens empty: one that cannot be read opens no
    // INI, so nothing writes over it.
    int64_t length = 0;
    uint8_t* bytes = nullptr;
    FileRead read = FileAreas_ReadForUpdate(FileAreas_SavePath(name).c_str(), &bytes, &length);
    // The bundle is asked only when the save area has no such file, so a saved copy takes
    // precedence.
    if (read == FileRead::missing) {
        const std::string bundle = FileAreas_FindBundleFile(name);
        if (!bundle.empty())
            read = FileAreas_ReadForUpdate(bundle.c_str(), &bytes, &length);
    }
    if (read == FileRead::failed)
        return;
    g_ini = new ScriptIni();
    // The name is kept, not the path that was read, so changes to a bundle file go to the save
    // area.
    g_ini->name = name;
    // Null bytes mean that the file was in neither place, and the INI stays empty.
    if (bytes)
        g_ini->ini.LoadFromString(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    MEM_FREE(bytes);
}

INI_BUILTIN(F_IniClose)
{
    (void)argc;
    (void)args;
    char* text = CloseIni();
    ReturnString(result, text ? text : "");
    MEM_FREE(text);
}

INI_BUILTIN(F_IniReadString)
{
    (void)argc;
    const std::string section = ArgAsString(args, 0);
    const std::string key = ArgAsString(args, 1);
    ScriptIni* script = ForReading();
    if (!script)
        return;
    const IniKey* found = script->ini.GetKey(section.c_str(), key.c_str());
    ReturnString(result, found ? found->value : ArgAsString(args, 2));
}

INI_BUILTIN(F_IniReadReal)
{
    (void)argc;
    const std::string section = ArgAsString(args, 0);
    const std::string key = ArgAsString(args, 1);
    const double fallback = ArgAsReal(args, 2);
    // Set before the INI is looked for, so the default also stands when none is open or the key is
    // absent.
    ReturnReal(result, fallback);
    ScriptIni* script = ForReading();
    if (!script)
        return;
    if (const IniKey* found = script->ini.GetKey(section.c_str(), key.c_str())) {
        // A key that exists no longer uses the default: if parsing its text stores nothing, this 0
        // is the result.
        double number = 0;
        const char* value = found->value;
        while (*value == ' ' || *value == '\t')
            ++value;
        ParseRealBounded(value, static_cast<int32_t>(std::strlen(value)), &number);
        ReturnReal(result, number);
    }
}

INI_BUILTIN(F_IniWriteString)
{
    (void)argc;
    (void)result;
    const std::string section = ArgAsString(args, 0);
    const std::string key = ArgAsString(args, 1);
    const std::string value = ArgAsString(args, 2);
    if (ScriptIni* script = Open("Trying to write to undefined INI file"))
        SetValue(script, section.c_str(), key.c_str(), value.c_str());
}

INI_BUILTIN(F_IniWriteReal)
{
    (void)argc;
    (void)result;
    const std::string section = ArgAsString(args, 0);
    const std::string key = ArgAsString(args, 1);
    // %f writes six decimals, so 0.1 becomes 0.100000 and 0.0000001 becomes 0.000000. The largest
    // double has 309 digits before the point, which still fits in 400 with the sign, point,
    // decimals and terminator.
    char value[400];
    std::snprintf(value, sizeof value, "%f", ArgAsReal(args, 2));
    if (ScriptIni* script = Open("Trying to write to undefined INI file"))
        SetValue(script, section.c_str(), key.c_str(), value);
}

INI_BUILTIN(F_IniKeyExists)
{
    (void)argc;
    const std::string section = ArgAsString(args, 0);
    const std::string key = ArgAsString(args, 1);
    if (ScriptIni* script = ForReading())
        ReturnReal(result, script->ini.GetKey(section.c_str(), key.c_str()) ? 1 : 0);
}

INI_BUILTIN(F_IniSectionExists)
{
    (void)argc;
    const std::string section = ArgAsString(args, 0);
    if (ScriptIni* script = ForReading())
        ReturnReal(result, script->ini.FindSection(section.c_str()) ? 1 : 0);
}

INI_BUILTIN(F_IniKeyDelete)
{
    (void)argc;
    (void)result;
    const std::string section = ArgAsString(args, 0);
    const std::string key = ArgAsString(args, 1);
    // The deletion stands first in the ||, because an INI already marked as changed would
    // otherwise skip it.
    if (ScriptIni* script = Open("Trying to change undefined INI file"))
        script->changed = script->ini.DeleteKey(section.c_str(), key.c_str()) || script->changed;
}

INI_BUILTIN(F_IniSectionDelete)
{
    (void)argc;
    (void)result;
    const std::string section = ArgAsString(args, 0);
    if (ScriptIni* script = Open("Trying to change undefined INI file"))
        script->changed = script->ini.DeleteSection(section.c_str()) || script->changed;
}

// Each row gives the script name, the function and its argument count. The functions ignore argc
// and index args directly, so the count must cover every argument they read.
const BuiltinTableRow kIniBuiltins[] = {
    {"ini_open_from_string", F_IniOpenFromString, 1},
    {"ini_open", F_IniOpen, 1},
    {"ini_close", F_IniClose, 0},
    {"ini_read_string", F_IniReadString, 3},
    {"ini_read_real", F_IniReadReal, 3},
    {"ini_write_string", F_IniWriteString, 3},
    {"ini_write_real", F_IniWriteReal, 3},
    {"ini_key_exists", F_IniKeyExists, 2},
    {"ini_section_exists", F_IniSectionExists, 1},
    {"ini_key_delete", F_IniKeyDelete, 2},
    {"ini_section_delete", F_IniSectionDelete, 1},
};

} // namespace

void RegisterIniBuiltins()
{
    RegisterBuiltinTable(kIniBuiltins);
}

// Saves the pending changes of an INI that is still open and discards its text.
void Ini_CloseScriptIni()
{
    MEM_FREE(CloseIni());
}
