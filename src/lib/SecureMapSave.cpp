// The secure map save. The payload stays readable base64 by design; the header
// only keeps a file written on one machine from loading on another.
#include "SecureMapSave.h"

#include "ArgGetters.h"
#include "Base64.h"
#include "Buffer.h"
#include "BufferTable.h"
#include "BuiltinResults.h"
#include "FileAreas.h"
#include "JsonConvert.h"
#include "LibBuiltins.h"
#include "MemoryManager.h"
#include "PlatformSupport.h"
#include "SHA1.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/random.h>
#include <vector>

namespace {

constexpr size_t kKeyLength = 80;
// Kept in the save area only on machines that have no id of their own.
constexpr const char* kFallbackIdFile = ".machine-key-id";

std::string TrimmedFirstLine(const std::string& text)
{
    const size_t end = text.find_first_of("\r\n");
    std::string line = text.substr(0, end);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

// A random id made once and kept, so the key stays stable without a machine id;
// never a fixed text, which would give every such machine the same key.
std::string FallbackId()
{
    int64_t size = 0;
    uint8_t* saved = nullptr;
    const std::string path = FileAreas_SavePath(kFallbackIdFile);
    const FileRead read = FileAreas_ReadForUpdate(path.c_str(), &saved, &size);
    if (saved) {
        std::string id = TrimmedFirstLine(std::string(reinterpret_cast<char*>(saved), static_cast<size_t>(size)));
        MEM_FREE(saved);
        if (id.size() == 32)
            return id;
    }
    // An id that cannot be read is kept for a later run, never replaced: the
    // maps saved under it stay readable once it is.
    if (read == FileRead::failed)
        return {};
    uint8_t bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return {};
    std::string id;
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        id += digits;
    }
    const std::string line = id + "\n";
    LoadSave_WriteSaveFile(kFallbackIdFile, line.data(), static_cast<int64_t>(line.size()));
    return id;
}

std::string MachineId()
{
    std::string id = OS_ReadMachineId();
    if (id.empty())
        id = FallbackId();
    return id;
}

void Digest(const void* a, uint32_t aLength, const std::string& id, uint8_t out[20])
{
    SHA1Context context;
    SHA1Reset(&context);
    SHA1Input(&context, a, aLength);
    SHA1Input(&context, id.data(), static_cast<uint32_t>(id.size()));
    SHA1Result(&context);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            out[i * 4 + j] = static_cast<uint8_t>(context.hash[i] >> (24 - 8 * j));
}

// The text written: key digits, then the base64 of the map's JSON and its zero.
std::string SecureText(int32_t handle)
{
    char* json = nullptr;
    if (EncodeDsMapAsJSON(handle, &json) != JsonEncodeStatus::ok || !json) {
        MEM_FREE(json);
        json = nullptr;
    }
    const char* text = json ? json : "{ }";
    const int32_t length = static_cast<int32_t>(std::strlen(text)) + 1;
    std::vector<char> encoded(static_cast<size_t>(4 * ((length + 2) / 3) + 1));
    Base64Encode(text, length, encoded.data());
    if (json)
        MEM_FREE(json);
    return DsMachineKey_Build() + encoded.data();
}

// Header checked, the payload decoded to a new map: its handle, or -1.
int32_t LoadSecureText(const uint8_t* bytes, size_t size)
{
    if (size < kKeyLength || !DsMachineKey_Matches(reinterpret_cast<const char*>(bytes)))
        return -1;
    const std::string payload(reinterpret_cast<const char*>(bytes) + kKeyLength, size - kKeyLength);
    std::vector<uint8_t> decoded(payload.size() * 3 / 4 + 4);
    Base64Decode(payload.c_str(), static_cast<int32_t>(decoded.size()), decoded.data(), true);
    return DecodeJSONToDsMap(reinterpret_cast<const char*>(decoded.data()), -1);
}

void F_DsMapSecureSave(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, 0.0);
    const int32_t handle = ArgAsInt32(args, 0);
    const char* name = ArgAsString(args, 1);
    const std::string text = SecureText(handle);
    LoadSave_WriteSaveFile(name, text.data(), static_cast<int64_t>(text.size()));
}

void F_DsMapSecureLoad(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, -1.0);
    int64_t size = 0;
    uint8_t* bytes = LoadSave_ReadSaveFile(ArgAsString(args, 0), &size);
    if (!bytes)
        return;
    const int32_t map = LoadSecureText(bytes, static_cast<size_t>(size));
    MEM_FREE(bytes);
    ReturnReal(result, map);
}

void F_DsMapSecureLoadBuffer(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, -1.0);
    Buffer_Standard* buffer = Buffer_GetByIndex(ArgAsInt32(args, 0));
    if (!buffer)
        return;
    char header[kKeyLength];
    if (buffer->ReadBytes(header, 1, static_cast<int32_t>(kKeyLength)) != static_cast<int32_t>(kKeyLength))
        return;
    std::vector<uint8_t> bytes(header, header + kKeyLength);
    const int32_t rest = buffer->position >= 0 && buffer->position < buffer->size ? buffer->size - buffer->position : 0;
    if (rest > 0) {
        bytes.resize(kKeyLength + static_cast<size_t>(rest));
        const int32_t got = buffer->ReadBytes(bytes.data() + kKeyLength, 1, rest);
        bytes.resize(kKeyLength + static_cast<size_t>(got > 0 ? got : 0));
    }
    // The buffer's text ends at its first zero, as a text read would.
    const size_t end = std::find(bytes.begin() + kKeyLength, bytes.end(), 0) - bytes.begin();
    ReturnReal(result, LoadSecureText(bytes.data(), end));
}

void F_DsMapSecureSaveBuffer(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, 0.0);
    const std::string text = SecureText(ArgAsInt32(args, 0));
    ScriptValue value{};
    MakeStringValue(&value, text.c_str());
    const int32_t written = Buffer_WriteValue(ArgAsInt32(args, 1), buffer_text, &value);
    FreeValuePayload(&value);
    ReturnReal(result, written);
}

const BuiltinTableRow kSecureRows[] = {
    {"ds_map_secure_save", F_DsMapSecureSave, 2},
    {"ds_map_secure_load", F_DsMapSecureLoad, 1},
    {"ds_map_secure_load_buffer", F_DsMapSecureLoadBuffer, 1},
    {"ds_map_secure_save_buffer", F_DsMapSecureSaveBuffer, 2},
};

} // namespace

std::string DsMachineKey_Build()
{
    static const char kSalt[] = "ds map key";
    const std::string id = MachineId();
    uint8_t first[20];
    uint8_t second[20];
    Digest(kSalt, sizeof kSalt - 1, id, first);
    Digest(first, sizeof first, id, second);
    std::string key;
    char digits[3];
    for (const uint8_t* part : {first, second})
        for (int i = 0; i < 20; ++i) {
            std::snprintf(digits, sizeof digits, "%02x", part[i]);
            key += digits;
        }
    return key;
}

bool DsMachineKey_Matches(const char* bytes)
{
    const std::string key = DsMachineKey_Build();
    return std::memcmp(bytes, key.data(), kKeyLength) == 0;
}

void RegisterDsSecureMapBuiltins()
{
    RegisterBuiltinTable(kSecureRows);
}
