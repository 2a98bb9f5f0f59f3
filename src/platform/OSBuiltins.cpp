// The operating-system and device queries of the platform group, and the game
// change another game asks for.
#include "OSQueries.h"
#include "PlatformGroups.h"
#include "PlatformModule.h"

#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "CDS_Map.h"
#include "Console.h"
#include "DsEventMaps.h"
#include "DsSlots.h"
#include "DsValue.h"
#include "FileAreas.h"
#include "GameHeader.h"
#include "GameLoad.h"
#include "GraphicsDisplay.h"
#include "GuiSettings.h"
#include "LibBuiltins.h"
#include "Timing.h"

#include <string>

namespace {

// Nothing on this platform reports a tilt or a keypad; they stay at rest.
float Tilt[3] = {};
bool KeypadOpen = false;

void F_OsGetLanguage(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    // The text belongs to a temporary string that lives until the end of this statement, so the
    // pointer must not be kept beyond it.
    ReturnString(result, OS_LanguageOfLocale(OS_UserLocale()).c_str());
}

void F_OsGetRegion(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ReturnString(result, OS_RegionOfLocale(OS_UserLocale()).c_str());
}

void F_OsGetConfig(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ReturnString(result, GameHeader.configName);
}

// Adds a raw pointer under a text key, by building both script values by hand. The key made by
// MakeStringValue is released after the add, since this function holds it; the pointer value has
// nothing to release. The caller holds the map lock.
void AddPointer(CDS_Map* map, const char* key, void* pointer)
{
    ScriptValue name;
    MakeStringValue(&name, key);
    ScriptValue value;
    value.ptr = pointer;
    value.flags = 0;
    value.kind = VALUE_PTR;
    map->Add(&name, &value);
    DsRelease(&name);
}

// The adapter as the renderer knows it. The GL interface names its renderer but
// gives no vendor or device ids and no memory sizes: those stay 0.
struct AdapterRecord {
    const char* description = "";
    uint32_t vendorId = 0, deviceId = 0, subsysId = 0, revision = 0;
    uint64_t dedicatedVideoMemory = 0, dedicatedSystemMemory = 0, sharedSystemMemory = 0;
};

// The description is borrowed from the display's device information and not copied, so the record
// is for immediate use. The ids and sizes keep their defaults of 0.
AdapterRecord CurrentAdapter()
{
    AdapterRecord adapter;
    adapter.description = GraphicsDisplay.deviceInfo.renderer;
    return adapter;
}

// Expects the caller to hold the map lock, as F_OsGetInfo does. The description is added as a
// text; the numbers are added with a null text.
void AddAdapterKeys(CDS_Map* map)
{
    const AdapterRecord adapter = CurrentAdapter();
    map->AddTextKey("video_adapter_description", 0.0, adapter.description);
    // The table's values are 32 bits wide and the memory sizes 64, so each size goes through
    // OS_CapByteCount before it is stored.
    const struct {
        const char* key;
        uint32_t value;
    } numbers[] = {
        {"video_adapter_vendorid", adapter.vendorId},
        {"video_adapter_deviceid", adapter.deviceId},
        {"video_adapter_subsysid", adapter.subsysId},
        {"video_adapter_revision", adapter.revision},
        {"video_adapter_dedicatedvideomemory", OS_CapByteCount(adapter.dedicatedVideoMemory)},
        {"video_adapter_dedicatedsystemmemory", OS_CapByteCount(adapter.dedicatedSystemMemory)},
        {"video_adapter_sharedsystemmemory", OS_CapByteCount(adapter.sharedSystemMemory)},
    };
    for (const auto& number : numbers)
        map->AddTextKey(number.key, number.value, nullptr);
    // Both keys are present with null pointers, so a script that looks them up finds an entry but
    // no device.
    AddPointer(map, "video_d3d11_device", nullptr);
    AddPointer(map, "video_d3d11_context", nullptr);
}

// Each call makes a new map and returns its handle; nothing here frees it. The map is filled in
// two locked steps, with the machine id worked out between them.
void F_OsGetInfo(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    int32_t handle = -1;
    {
        // The lock covers making and filling the map and is given up at the end of this block, so
        // it isn't held while the machine id is fetched.
        DsMutexLock lock;
        handle = DsMap_CreateFromTriples(0, nullptr);
        if (CDS_Map* map = DsMap_Lookup(handle))
            AddAdapterKeys(map);
    }
    const std::string machine = OS_GetMachineId();
    // The text "NOT SUPPORTED" is passed on as it is; deriving an id from it would make it look
    // like a real one.
    const std::string udid = machine == "NOT SUPPORTED" ? machine : OS_AppSpecificId(machine);
    DsMutexLock lock;
    // The map is looked up again because the lock was free in between, and a pointer from the
    // first step might no longer be valid. If the map is gone, the id is left out and the handle
    // is still returned. The id is cut to 2047 characters.
    if (CDS_Map* map = DsMap_Lookup(handle))
        map->AddTextKey("udid", 0.0, udid.substr(0, 2047).c_str());
    ReturnReal(result, handle);
}

void F_OsIsNetworkConnected(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    // A service that isn't set counts as not connected, as the null test stops the call.
    ReturnReal(result, PlatformServices.networkConnected && PlatformServices.networkConnected() ? 1.0 : 0.0);
}

// The orientation lock is a phone's; the argument is still checked.
void F_OsLockOrientation(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ArgAsInt32(args, 0);
    ReturnReal(result, 0.0);
}

void F_OsPowersaveEnable(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    // The argument is read and its value dropped; the result is left as the caller set it.
    ArgAsBool(args, 0);
}

void F_WindowHasFocus(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ReturnReal(result, PlatformServices.windowHasFocus && PlatformServices.windowHasFocus() ? 1.0 : 0.0);
}

void F_GetTimer(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ReturnReal(result, static_cast<double>(Timing_Time()));
}

void F_CodeIsCompiled(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ReturnReal(result, 1.0);
}

void F_QzgPlayerLaunchArgs(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    // Without the service the answer is an empty text.
    ReturnString(result, PlatformServices.launchArguments ? PlatformServices.launchArguments() : "");
}

void F_QzgPlayerRestarted(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ReturnReal(result, PlatformServices.restarted && PlatformServices.restarted() ? 1.0 : 0.0);
}

// The game file from the save area, else the game's folder, else (a file found
// nowhere) the save area; the next game saves under the folder named, and may
// still write to this game's save area.
void F_QzgPlayerRun(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    // Both texts are copied into strings of this function before the file lookups. Only the first
    // two of the four registered arguments are read.
    const std::string game = ArgAsString(args, 0);
    const std::string folder = ArgAsString(args, 1);
    std::string path;
    if (LoadSave_SaveFileExists(game.c_str()))
        path = FileAreas_SavePath(game.c_str());
    else if (LoadSave_BundleFileExists(game.c_str()))
        path = FileAreas_FindBundleFile(game.c_str());
    else
        path = FileAreas_SavePath(game.c_str());
    const std::string savePrefix = FileAreas_SavePath(folder.c_str());
    const std::string redirect = FileAreas_SavePath(FileAreas_SavePrePend().c_str());
    // The paths belong to locals of this function, so a service that acts later needs its own
    // copies. A null first game file is passed as an empty text. The message below is written even
    // when no service is set.
    if (PlatformServices.requestGameChange)
        PlatformServices.requestGameChange(path.c_str(), savePrefix.c_str(), redirect.c_str(),
                                           GameLoad.firstGameFile ? GameLoad.firstGameFile : "");
    DebugConsole->Output("Launching game from qzg_player_run..\n");
}

void F_QozoGetDevice(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ReturnReal(result, -1.0);
}

void F_QozoGetPlatform(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ReturnReal(result, OS_GetType());
}

void F_QozoGetCPUDetails(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ReturnReal(result, 0.0);
}

// One instance per axis, 0 for x, 1 for y and 2 for z, so the three names need no argument. Axis
// indexes Tilt directly and has to stay below 3.
template <int Axis>
void F_DeviceGetTilt(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ReturnReal(result, Tilt[Axis]);
}

void F_DeviceIsKeypadOpen(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ReturnReal(result, KeypadOpen ? 1.0 : 0.0);
}

// Each row gives the name, the function and the argument count. Two names may share a function, as
// "get_timer" and "Qozo_GetTimer" do, and then answer alike.
const BuiltinTableRow kOSRows[] = {
    {"os_get_language", F_OsGetLanguage, 0},
    {"os_get_region", F_OsGetRegion, 0},
    {"os_get_config", F_OsGetConfig, 0},
    {"Qozo_GetConfig", F_OsGetConfig, 0},
    {"os_get_info", F_OsGetInfo, 0},
    {"os_is_network_connected", F_OsIsNetworkConnected, 0},
    {"os_lock_orientation", F_OsLockOrientation, 1},
    {"os_powersave_enable", F_OsPowersaveEnable, 1},
    {"window_has_focus", F_WindowHasFocus, 0},
    {"get_timer", F_GetTimer, 0},
    {"Qozo_GetTimer", F_GetTimer, 0},
    {"code_is_compiled", F_CodeIsCompiled, 0},
};

const BuiltinTableRow kPlayerAndDeviceRows[] = {
    {"qzg_player_launch_args", F_QzgPlayerLaunchArgs, 0},
    {"qzg_player_restarted", F_QzgPlayerRestarted, 0},
    {"qzg_player_run", F_QzgPlayerRun, 4},
    {"Qozo_GetDevice", F_QozoGetDevice, 0},
    {"Qozo_GetPlatform", F_QozoGetPlatform, 0},
    {"Qozo_GetCPUDetails", F_QozoGetCPUDetails, 0},
    {"device_get_tilt_x", F_DeviceGetTilt<0>, 0},
    {"Qozo_GetTiltX", F_DeviceGetTilt<0>, 0},
    {"device_get_tilt_y", F_DeviceGetTilt<1>, 0},
    {"Qozo_GetTiltY", F_DeviceGetTilt<1>, 0},
    {"device_get_tilt_z", F_DeviceGetTilt<2>, 0},
    {"Qozo_GetTiltZ", F_DeviceGetTilt<2>, 0},
    {"device_is_keypad_open", F_DeviceIsKeypadOpen, 0},
    {"Qozo_IsKeypadOpen", F_DeviceIsKeypadOpen, 0},
};

} // namespace

void Platform_RegisterOSQueries()
{
    RegisterBuiltinTable(kOSRows);
}

// Separate from the registration above, so either group can be registered without the other.
void Platform_RegisterPlayerAndDevice()
{
    RegisterBuiltinTable(kPlayerAndDeviceRows);
}
