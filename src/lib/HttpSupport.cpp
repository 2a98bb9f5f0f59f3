// Header texts, response headers, error texts and the download completions.
#include "HttpSupport.h"

#include "BufferTable.h"
#include "CDS_Map.h"
#include "DsEventMaps.h"
#include "DsSlots.h"
#include "MemoryManager.h"
#include "RefString.h"
#include "ValueConvert.h"
#include "ValueString.h"

#include <cstdio>
#include <cstring>
#include <string>

HttpHookTable HttpHooks;

namespace {

// A CR or LF would end the header line early and start another one, and a colon in the key would
// move the place where name and value part.
bool HeaderSafe(const std::string& key, const std::string& value)
{
    return !key.empty() && key.find_first_of(":\r\n") == std::string::npos &&
           value.find_first_of("\r\n") == std::string::npos;
}

// The allocated text is copied and freed here, so the early return for a skipped entry leaves
// nothing behind.
std::string Rendered(const ScriptValue* value)
{
    char* text = ValueToAllocatedString(value);
    std::string out = text ? text : "";
    MEM_FREE(text);
    return out;
}

} // namespace

// The lock is held for the whole walk, so no other holder of it can change the map under the loop.
// No blank line is added after the last header.
char* BuildHttpHeaderText(int32_t headerMap, int64_t* contentLength)
{
    DsMutexLock hold;
    std::string text;
    if (const CDS_Map* map = DsMaps.Get(headerMap)) {
        map->ForEach([&](const DsMapPair* pair) {
            const std::string key = Rendered(&pair->key);
            std::string value = Rendered(&pair->value);
            if (!HeaderSafe(key, value))
                return;
            // With *contentLength at 100, an entry of 80 lowers it to 80, while an entry of 500 is
            // written as 100; at -1 the entry's own number is taken. The header and the caller's
            // length therefore agree.
            if (contentLength && ValueKindOf(&pair->key) == VALUE_STRING && key == "Content-Length") {
                const int64_t length = ValueToInt64(&pair->value);
                if (*contentLength < 0 || length < *contentLength)
                    *contentLength = length;
                value = std::to_string(*contentLength);
            }
            text += key + ": " + value + "\r\n";
        });
    }
    return DuplicateString(text.c_str());
}

// Splits at runs of CR and LF, so blank lines vanish, and a line without ": ", such as the status
// line, is passed over. The first ": " parts name and value; later ones stay in the value.
void HTTP_ParseResponseHeaders(int32_t headerMap, const char* text)
{
    DsMutexLock hold;
    CDS_Map* map = DsMaps.Get(headerMap);
    if (!map || !text)
        return;
    const char* at = text;
    while (*at) {
        const size_t length = std::strcspn(at, "\r\n");
        const std::string line(at, length);
        at += length;
        while (*at == '\r' || *at == '\n')
            ++at;
        const size_t colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        ScriptValue key;
        ScriptValue value;
        MakeStringValue(&key, line.substr(0, colon).c_str());
        MakeStringValue(&value, line.substr(colon + 2).c_str());
        map->Add(&key, &value);
        FreeValuePayload(&key);
        FreeValuePayload(&value);
    }
}

// A text passed in is written over in place, so it must have room for 512 bytes; snprintf cuts
// longer messages to fit.
void FormatInternetError(int32_t code, const char* label, char** errorText)
{
    constexpr size_t kErrorTextSize = 512;
    if (!*errorText)
        *errorText = static_cast<char*>(MEM_ALLOC_CLEAR(kErrorTextSize));
    const char* message = HttpHooks.errorMessage ? HttpHooks.errorMessage(code) : nullptr;
    if (message)
        std::snprintf(*errorText, kErrorTextSize, "%s: %s\n", label ? label : "", message);
    else
        std::snprintf(*errorText, kErrorTextSize, "Error %d while formatting message for %d in %s\n", -1, code,
                      label ? label : "");
}

int32_t HttpGetFile_Finish(const HttpRequestView& request, char* path, bool written, int32_t* asyncLoad)
{
    const DsMapTriple triples[] = {
        {"id", static_cast<double>(request.id), nullptr},
        {"url", 0, request.url ? request.url : ""},
        {"result", 0, path ? path : ""},
        {"http_status", static_cast<double>(request.httpStatus), nullptr},
        {"response_headers", static_cast<double>(request.responseHeaders), nullptr},
        {"status", written ? 0.0 : -1.0, nullptr},
    };
    *asyncLoad = DsMap_CreateFromTriples(6, triples);
    // The map is built from path, so path can be freed only after that.
    MEM_FREE(path);
    return 62;
}

int32_t HttpRequestToBuffer_Finish(const HttpRequestView& request, const BufferRef& target, int32_t* asyncLoad)
{
    Buffer_Standard* buffer = Buffer_GetByRef(target);
    int32_t position = 0;
    bool copied = false;
    if (buffer && request.data && request.dataSize > 0) {
        const int32_t end = Buffer_CopyMemory(buffer, request.data, request.dataSize, 0, request.dataSize,
                                              buffer->position, true, buffer->type == buffer_wrap, false);
        // A negative end counts as no copy: the buffer's position stays where it was and status
        // becomes -1.
        if (end >= 0) {
            buffer->position = end;
            copied = true;
        }
    }
    // The result is the position after the copy, the unchanged position when nothing was copied,
    // or 0 without a buffer.
    if (buffer)
        position = buffer->position;
    const DsMapTriple triples[] = {
        {"id", static_cast<double>(request.id), nullptr},
        {"url", 0, request.url ? request.url : ""},
        {"result", static_cast<double>(position), nullptr},
        {"http_status", static_cast<double>(request.httpStatus), nullptr},
        {"response_headers", static_cast<double>(request.responseHeaders), nullptr},
        {"contentLength", static_cast<double>(request.dataSize), nullptr},
        {"sizeDownloaded", static_cast<double>(request.dataSize), nullptr},
        {"status", copied ? 0.0 : -1.0, nullptr},
    };
    *asyncLoad = DsMap_CreateFromTriples(8, triples);
    return 62;
}
