// The HTTP built-ins of the file group and the completions that turn a finished
// request into the asynchronous HTTP event's map (other event 62).
#include "HttpBuiltins.h"

#include "HttpRequests.h"

#include "ArgGetters.h"
#include "BufferTable.h"
#include "BuiltinResults.h"
#include "DsEventMaps.h"
#include "FileAreas.h"
#include "FileSupport.h"
#include "HttpSupport.h"
#include "LibBuiltins.h"
#include "MemoryManager.h"

#include <cstring>

namespace {

// The limit holds only for the stack buffer that F_HttpGetFile fills; the copies made from it are
// sized by the path itself.
constexpr size_t kSavePathSize = 1024;

// Only web addresses, and their scheme exactly in lower case.
bool IsWebAddress(const char* url)
{
    return url && (std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0);
}

HttpRequestView ViewOf(const HTTP_REQ_CONTEXT* request)
{
    HttpRequestView view;
    view.id = request->id;
    view.url = request->url;
    view.httpStatus = request->httpStatus;
    view.responseHeaders = request->responseHeaders;
    view.data = request->buffer;
    // The count is atomic because a worker may raise it as bytes arrive. Without a buffer the size
    // is 0 whatever was counted, so a null pointer never goes with a positive size.
    view.dataSize = request->buffer ? request->bytesReceived.load(std::memory_order_acquire) : 0;
    return view;
}

int32_t CompleteToFile(HTTP_REQ_CONTEXT* request, void* userData, int32_t* asyncLoad)
{
    // The path is freed by the finish; the record must not free it again.
    request->userData = nullptr;
    // The cast holds because F_HttpGetFile starts this completion through HTTP_Get, which makes
    // that record type. The flag needs no atomic: the worker was joined before the record was
    // marked finished, and without a worker it is still false.
    const bool written = static_cast<HTTP_REQ_CONTEXT_WIN32*>(request)->fileWritten;
    return HttpGetFile_Finish(ViewOf(request), static_cast<char*>(userData), written, asyncLoad);
}

void FreeFilePath(HTTP_REQ_CONTEXT* request)
{
    MEM_FREE(request->userData);
    request->userData = nullptr;
}

int32_t CompleteToBuffer(HTTP_REQ_CONTEXT* request, void* userData, int32_t* asyncLoad)
{
    // The reference is only borrowed here. It stays in the record for FreeBufferRef to delete,
    // unlike the path in CompleteToFile.
    return HttpRequestToBuffer_Finish(ViewOf(request), *static_cast<const BufferRef*>(userData), asyncLoad);
}

void FreeBufferRef(HTTP_REQ_CONTEXT* request)
{
    // The cast back is needed because deleting through a void pointer would not run the right
    // destructor.
    delete static_cast<BufferRef*>(request->userData);
    request->userData = nullptr;
}

void F_HttpGet(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    // The -1 is set first, so a refused address leaves it as the answer; a started request
    // replaces it with its id.
    ReturnReal(result, -1);
    const char* url = ArgAsString(args, 0);
    if (IsWebAddress(url))
        ReturnReal(result, HTTP_Get(url, HTTP_CompleteWithText, nullptr, nullptr));
}

void F_HttpPostString(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, -1);
    const char* url = ArgAsString(args, 0);
    if (!IsWebAddress(url))
        return;
    // The address is copied before the next argument is read, so it does not depend on what that
    // second ArgAsString call does to the first one's text.
    const std::string urlCopy = url;
    const char* body = ArgAsString(args, 1);
    // The record copies the body, so the pointer has to last only for this call.
    ReturnReal(result, HTTP_Post(urlCopy.c_str(), body, HTTP_CompleteWithText, nullptr, nullptr));
}

void F_HttpRequest(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, -1);
    const std::string url = ArgAsString(args, 0);
    const std::string method = ArgAsString(args, 1);
    const int32_t headerMap = ArgAsInt32(args, 2);
    const bool textBody = ValueKindOf(&args[3]) == VALUE_STRING && *ValueStringOrEmpty(&args[3]) != 0;
    // Any string, even an empty one, gives -1 instead of being read as a buffer index. With ""
    // there is neither text nor buffer, so the last branch below sends no body.
    const int32_t bufferIndex = (textBody || ValueKindOf(&args[3]) == VALUE_STRING) ? -1 : ArgAsInt32(args, 3);
    Buffer_Standard* buffer = bufferIndex >= 0 ? Buffer_GetByIndex(bufferIndex) : nullptr;
    // The body sent is never longer than a "Content-Length" line says, so the line
    // and the bytes agree.
    int64_t length = -1;
    if (textBody)
        length = static_cast<int64_t>(std::strlen(ValueStringOrEmpty(&args[3])));
    else if (buffer && buffer->usedSize != 0)
        length = buffer->usedSize;
    // This must run before the requests below, since it takes the length by address and may change
    // it.
    char* headers = BuildHttpHeaderText(headerMap, &length);
    if (IsWebAddress(url.c_str())) {
        int32_t id = -1;
        if (textBody) {
            id = HTTP_Request(url.c_str(), method.c_str(), headers, ValueStringOrEmpty(&args[3]),
                              HTTP_CompleteWithText, nullptr, nullptr, length);
        } else if (buffer && buffer->usedSize != 0) {
            // A negative length would make CopyBody measure the data with strlen, and buffer bytes
            // need not end in a zero, so it is raised to 0.
            id = HTTP_Request(url.c_str(), method.c_str(), headers, buffer->data, HTTP_CompleteWithText, nullptr,
                              nullptr, length < 0 ? 0 : length);
        } else if (buffer) {
            // The buffer as it is now: one that takes its index after it is deleted is not written.
            id = HTTP_Request(url.c_str(), method.c_str(), headers, nullptr, CompleteToBuffer, FreeBufferRef,
                              new BufferRef(Buffer_RefOf(bufferIndex)), -1);
        } else {
            // No buffer to download into: the answer comes as text rather than not at all.
            id = HTTP_Request(url.c_str(), method.c_str(), headers, nullptr, HTTP_CompleteWithText, nullptr, nullptr,
                              -1);
        }
        ReturnReal(result, id);
    }
    // Reached for a refused address too. The record duplicated the header text, so it can go while
    // the request is still running.
    MEM_FREE(headers);
}

void F_HttpGetFile(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, -1);
    const std::string url = ArgAsString(args, 0);
    if (!IsWebAddress(url.c_str()))
        return;
    char path[kSavePathSize] = {};
    LoadSave_SavePath(path, sizeof path, ArgAsString(args, 1));
    if (path[0])
        EnsureFileDirectory(path);
    // There are two copies with separate owners: this one goes to the completion or FreeFilePath,
    // while HTTP_Get duplicates the path for the worker and the record's destructor frees that.
    char* owned = static_cast<char*>(MEM_ALLOC(std::strlen(path) + 1));
    std::memcpy(owned, path, std::strlen(path) + 1);
    ReturnReal(result, HTTP_Get(url.c_str(), CompleteToFile, FreeFilePath, owned, path));
}

void F_HttpGetRequestCrossorigin(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ReturnString(result, "");
}

// Cross-origin settings belong to browsers; here there is nothing to set.
void F_HttpSetRequestCrossorigin(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue*)
{
}

// The functions index args without checking a count, so each number must cover the highest index
// read: http_request reads args[3] and has 4.
const BuiltinTableRow kHttpBuiltins[] = {
    {"http_post_string", F_HttpPostString, 2},
    {"http_get", F_HttpGet, 1},
    {"http_get_file", F_HttpGetFile, 2},
    {"http_request", F_HttpRequest, 4},
    {"http_get_request_crossorigin", F_HttpGetRequestCrossorigin, 0},
    {"http_set_request_crossorigin", F_HttpSetRequestCrossorigin, 1},
};

} // namespace

int32_t HTTP_CompleteWithText(HTTP_REQ_CONTEXT* record, void*, int32_t* asyncLoad)
{
    const int32_t received = record->buffer ? record->bytesReceived.load(std::memory_order_acquire) : 0;
    // The extra byte holds the closing zero, so 5 bytes received take 6 and an empty body still
    // gives a valid empty text.
    auto* text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(received) + 1));
    if (received > 0)
        std::memcpy(text, record->buffer, static_cast<size_t>(received));
    text[received] = 0;
    // "status" follows the bytes received, not the HTTP code: a 404 with a page gives 0, a 204
    // without a body gives -1.
    const DsMapTriple triples[] = {
        {"id", static_cast<double>(record->id), nullptr},
        {"url", 0, record->url ? record->url : ""},
        {"result", 0, text},
        {"http_status", static_cast<double>(record->httpStatus), nullptr},
        {"response_headers", static_cast<double>(record->responseHeaders), nullptr},
        {"status", received > 0 ? 0.0 : -1.0, nullptr},
    };
    *asyncLoad = DsMap_CreateFromTriples(6, triples);
    // Freed only now, because the map is built from this text.
    MEM_FREE(text);
    return kAsyncEventHttp;
}

void RegisterHttpBuiltins()
{
    RegisterBuiltinTable(kHttpBuiltins);
}
