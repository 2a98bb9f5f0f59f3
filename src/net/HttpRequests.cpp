// Request records, the worker table and the workers. The table and the
// transport's set-up belong to the main thread; a worker touches only its record.
#include "HttpRequests.h"

#include "HttpResponse.h"
#include "HttpSupport.h"
#include "HttpURL.h"

#include "Console.h"
#include "FileAreas.h"
#include "MemoryManager.h"
#include "RefString.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <strings.h>
#include <system_error>
#include <thread>
#include <utility>

HttpTransportHookTable HttpTransport;

namespace {

constexpr size_t kErrorTextSize = 512;
constexpr char kFormHeader[] = "Content-Type: application/x-www-form-urlencoded\r\n";

struct WorkerSlot {
    std::thread thread;
    HTTP_REQ_CONTEXT_WIN32* record = nullptr;
    HttpWorkerFn worker = nullptr;
};

int32_t g_workerCount = 0;
bool g_transportOpen = false;
// Read by each worker as it starts.
std::atomic<int32_t> g_timeFloorSeconds{kHttpTimeFloorSeconds};
std::atomic<int32_t> g_minBytesPerSecond{kHttpMinBytesPerSecond};
// Set at shutdown: transfers in flight stop at their next poll.
std::atomic<bool> g_cancel{false};
// Guards the table's records and their servers: the main thread changes the
// table, and a worker that connected reads it to count its server's workers.
// (Made before the table, so that it outlives the table's last stop.)
std::mutex g_tableLock;

// Any exit that reaches the static objects' destruction with workers still
// running stops them first: a joinable thread destroyed would abort the process.
struct WorkerTable {
    WorkerSlot slots[kHttpMaxWorkersInAll];
    WorkerSlot& operator[](int32_t i) { return slots[i]; }
    ~WorkerTable() { HTTP_StopForExit(); }
};
WorkerTable g_workers;

uint8_t* CopyBody(const void* body, int64_t* length)
{
    if (!body) {
        *length = -1;
        return nullptr;
    }
    if (*length < 0)
        *length = static_cast<int64_t>(std::strlen(static_cast<const char*>(body)));
    auto* copy = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(*length) + 1));
    std::memcpy(copy, body, static_cast<size_t>(*length));
    copy[*length] = 0;
    return copy;
}

// "host:port" in lower case, or "" for an address that cannot be read.
std::string ServerOf(const char* url)
{
    HttpUrlParts parts;
    if (!url || !HTTP_ParseURL(url, &parts))
        return "";
    std::string key = std::string(parts.host ? parts.host : "") + ":" + std::to_string(parts.port);
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    HTTP_FreeURLParts(&parts);
    return key;
}

// Workers other than the record's own that count against the server (under the table's lock).
int32_t WorkersFor(const std::string& server, const HTTP_REQ_CONTEXT_WIN32* except)
{
    int32_t count = 0;
    for (int32_t i = 0; i < g_workerCount; ++i)
        count += g_workers[i].record != except && g_workers[i].record->server == server ? 1 : 0;
    return count;
}

bool RoomFor(const HTTP_REQ_CONTEXT_WIN32* record)
{
    if (g_workerCount >= kHttpMaxWorkersInAll)
        return false;
    std::lock_guard<std::mutex> hold(g_tableLock);
    return WorkersFor(record->server, record) < kHttpMaxWorkers;
}

int32_t WaitStatusOf(HttpWorkerFn worker);

// The header lines a request that was redirected from first to there goes on
// with, as the transport would have sent them there itself: credentials only to
// the same host, port and scheme, the host line it named only to the same host.
std::string HeadersRedirected(const char* headers, const HttpUrlParts& first, const HttpUrlParts& there)
{
    const bool sameHost = first.host && there.host && strcasecmp(first.host, there.host) == 0;
    const bool sameOrigin = sameHost && first.port == there.port && first.secure == there.secure;
    std::string kept;
    const std::string text = headers ? headers : "";
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        end = end == std::string::npos ? text.size() : end + 2;
        const std::string line = text.substr(at, end - at);
        at = end;
        const bool credential =
            strncasecmp(line.c_str(), "Authorization:", 14) == 0 || strncasecmp(line.c_str(), "Cookie:", 7) == 0;
        const bool hostLine = strncasecmp(line.c_str(), "Host:", 5) == 0;
        if ((!credential || sameOrigin) && (!hostLine || sameHost))
            kept += line;
    }
    return kept;
}

// A request that cannot be carried out ends now, reported as a worker's failure is.
void FinishNow(HTTP_REQ_CONTEXT_WIN32* record)
{
    if (record->errorText)
        DebugConsole->Output("HttpError:%s\n", record->errorText);
    record->status.store(kAsyncStatusFinished, std::memory_order_release);
}

bool OpenTransport(HTTP_REQ_CONTEXT_WIN32* record)
{
    if (g_transportOpen)
        return true;
    const char* name = HttpStep_Name(HttpStep::Open);
    if (!HttpTransport.open) {
        HTTP_SetRequestErrorText(name, "No HTTP transport in this program", record);
        return false;
    }
    const int32_t code = HttpTransport.open();
    if (code != 0) {
        HTTP_ReportError(code, name);
        HTTP_SetRequestError(code, name, record);
        return false;
    }
    g_transportOpen = true;
    return true;
}

// The status a started request shows while it is sent: 6 for a general request
// whose method is "POST", 5 for "GET" and the plain GET and POST, else unchanged.
void MarkSent(HTTP_REQ_CONTEXT_WIN32* record, const char* method, bool general)
{
    if (general && std::strcmp(method, "POST") == 0)
        record->status.store(kAsyncStatusSentPost, std::memory_order_release);
    else if (!general || std::strcmp(method, "GET") == 0)
        record->status.store(kAsyncStatusSent, std::memory_order_release);
}

// One transfer from where the request stands: its own address, or the redirect
// it went on from. False when the address cannot be read (the record holds why).
bool Transfer(HTTP_REQ_CONTEXT_WIN32* record, void* handle, const char* method, const char* headers, bool general,
              HttpResponseReader* reader, int32_t* code, HttpStep* step)
{
    HttpUrlParts parts;
    const bool resumed = !record->resumeUrl.empty();
    if (!HTTP_ParseURL(resumed ? record->resumeUrl.c_str() : record->url, &parts)) {
        HTTP_SetRequestErrorText("InternetCanonicalizeUrl", "The address cannot be read", record);
        return false;
    }
    // A request that went on from a redirect sends what it would have sent had
    // the transport gone on there itself: the method the redirect left it, the
    // body only when the redirect kept it, the header lines the chain keeps for
    // that address.
    const uint8_t* body = record->body;
    int64_t bodyLength = record->bodyLength;
    std::string resumedHeaders;
    if (resumed) {
        if (!record->resumeWithBody) {
            body = nullptr;
            bodyLength = -1;
        }
        method = record->resumeMethod.c_str();
        HttpUrlParts first;
        const bool read = HTTP_ParseURL(record->url, &first);
        resumedHeaders = HeadersRedirected(headers, read ? first : HttpUrlParts{}, parts);
        headers = resumedHeaders.c_str();
        HTTP_FreeURLParts(&first);
    }
    record->startUrl = resumed ? record->resumeUrl : std::string();
    record->startHeaders = headers ? headers : "";
    MarkSent(record, method, general);
    HttpTransfer transfer;
    transfer.url = &parts;
    transfer.method = method;
    transfer.headers = headers;
    transfer.body = body;
    transfer.bodyLength = bodyLength;
    transfer.redirects = record->redirects;
    *step = HttpStep::Connect;
    *code = HttpTransport.perform(handle, transfer, reader, step);
    HTTP_FreeURLParts(&parts);
    return true;
}

void Work(HTTP_REQ_CONTEXT_WIN32* record, const char* method, const char* headers, bool general)
{
    int32_t code = 0;
    void* handle = HttpTransport.openWorker ? HttpTransport.openWorker(&code) : nullptr;
    if (!handle) {
        HTTP_SetRequestError(code, HttpStep_Name(HttpStep::OpenRequest), record);
        return;
    }
    record->chainHeaders = headers;
    std::unique_ptr<FileAreaWriter> file;
    if (record->filePath)
        file = std::make_unique<FileAreaWriter>(record->filePath);
    HttpResponseReader reader(record, &g_cancel, file.get(), g_timeFloorSeconds.load(std::memory_order_relaxed),
                              g_minBytesPerSecond.load(std::memory_order_relaxed));
    HttpStep step = HttpStep::Connect;
    bool read = true;
    do {
        record->goesOnAtOnce = false;
        read = Transfer(record, handle, method, headers, general, &reader, &code, &step);
    } while (read && record->goesOnAtOnce);
    record->chainHeaders = nullptr;
    if (!read || record->waitsForRoom) {
        HttpTransport.closeWorker(handle);
        return;
    }
    reader.Finish();
    if (code != 0 && !reader.Failed())
        HTTP_SetRequestError(code, HttpStep_Name(step), record);
    if (code != 0 || reader.Failed())
        reader.DropBody();
    else if (file && !(record->fileWritten = file->Commit()))
        HTTP_SetRequestErrorText(HttpStep_Name(HttpStep::Read), "The file cannot be written", record);
    HttpTransport.closeWorker(handle);
}

void GetWorker(HTTP_REQ_CONTEXT_WIN32* record)
{
    Work(record, "GET", nullptr, false);
}

void PostWorker(HTTP_REQ_CONTEXT_WIN32* record)
{
    Work(record, "POST", kFormHeader, false);
}

void RequestWorker(HTTP_REQ_CONTEXT_WIN32* record)
{
    auto* full = static_cast<HTTP_REQ_CONTEXT_FULL*>(record);
    Work(record, full->method, full->headers, true);
}

int32_t WaitStatusOf(HttpWorkerFn worker)
{
    return worker == PostWorker ? kAsyncStatusWaitPost : worker == RequestWorker ? kAsyncStatusWaitRequest
                                                                                  : kAsyncStatusWaitGet;
}

void RunWorker(HTTP_REQ_CONTEXT_WIN32* record, HttpWorkerFn worker)
{
    worker(record);
    record->finished.store(true, std::memory_order_release);
}

int32_t Start(HTTP_REQ_CONTEXT_WIN32* record, HttpWorkerFn worker, int32_t waitStatus)
{
    const int32_t id = record->id;
    if (!OpenTransport(record))
        FinishNow(record);
    else if (!HTTP_StartThread(record, worker))
        record->status.store(waitStatus, std::memory_order_release);
    return id;
}

} // namespace

const char* HttpStep_Name(HttpStep step)
{
    switch (step) {
    case HttpStep::Open:
        return "InternetOpen";
    case HttpStep::Connect:
        return "InternetConnect";
    case HttpStep::OpenRequest:
        return "HttpOpenRequest";
    case HttpStep::Send:
        return "HttpSendRequest";
    case HttpStep::Read:
        return "InternetReadFile";
    }
    return "";
}

HTTP_REQ_CONTEXT_WIN32::HTTP_REQ_CONTEXT_WIN32(const char* url_, AsyncCompletionFn completion_,
                                               AsyncCleanupFn cleanup_, void* userData_, const void* body_,
                                               int64_t bodyLength_)
    : HTTP_REQ_CONTEXT(url_, kHttpReceiveBufferSize, completion_, cleanup_, userData_, false)
{
    // No status read yet: a request that fails before its response reports 0.
    httpStatus = 0;
    bodyLength = bodyLength_;
    body = CopyBody(body_, &bodyLength);
    server = ServerOf(url_);
}

HTTP_REQ_CONTEXT_WIN32::~HTTP_REQ_CONTEXT_WIN32()
{
    MEM_FREE(body);
    MEM_FREE(errorText);
    MEM_FREE(filePath);
}

HTTP_REQ_CONTEXT_FULL::HTTP_REQ_CONTEXT_FULL(const char* url_, const char* method_, const char* headers_,
                                             AsyncCompletionFn completion_, AsyncCleanupFn cleanup_,
                                             void* userData_, const void* body_, int64_t bodyLength_)
    : HTTP_REQ_CONTEXT_WIN32(url_, completion_, cleanup_, userData_, body_, bodyLength_),
      method(DuplicateString(method_ ? method_ : "")), headers(DuplicateString(headers_ ? headers_ : ""))
{
}

HTTP_REQ_CONTEXT_FULL::~HTTP_REQ_CONTEXT_FULL()
{
    MEM_FREE(method);
    MEM_FREE(headers);
}

int32_t HTTP_Get(const char* url, AsyncCompletionFn completion, AsyncCleanupFn cleanup, void* userData,
                 const char* toFile)
{
    auto* record = new HTTP_REQ_CONTEXT_WIN32(url, completion, cleanup, userData, nullptr, -1);
    if (toFile)
        record->filePath = DuplicateString(toFile);
    return Start(record, GetWorker, kAsyncStatusWaitGet);
}

int32_t HTTP_Post(const char* url, const char* body, AsyncCompletionFn completion, AsyncCleanupFn cleanup,
                  void* userData)
{
    auto* record = new HTTP_REQ_CONTEXT_WIN32(url, completion, cleanup, userData, body ? body : "", -1);
    return Start(record, PostWorker, kAsyncStatusWaitPost);
}

int32_t HTTP_Request(const char* url, const char* method, const char* headers, const void* body,
                     AsyncCompletionFn completion, AsyncCleanupFn cleanup, void* userData, int64_t bodyLength)
{
    auto* record = new HTTP_REQ_CONTEXT_FULL(url, method, headers, completion, cleanup, userData, body, bodyLength);
    // A blank or line break in the method would write a request line of the caller's making.
    if (!HTTP_MethodIsToken(method)) {
        HTTP_SetRequestErrorText(HttpStep_Name(HttpStep::OpenRequest), "The method is not a single word", record);
        FinishNow(record);
        return record->id;
    }
    return Start(record, RequestWorker, kAsyncStatusWaitRequest);
}

bool HTTP_StartThread(HTTP_REQ_CONTEXT_WIN32* record, HttpWorkerFn worker)
{
    if (!RoomFor(record))
        return false;
    try {
        std::thread thread(RunWorker, record, worker);
        std::lock_guard<std::mutex> hold(g_tableLock);
        g_workers[g_workerCount].thread = std::move(thread);
        g_workers[g_workerCount].record = record;
        g_workers[g_workerCount].worker = worker;
        ++g_workerCount;
    } catch (const std::system_error& error) {
        DebugConsole->Output("Create Http Thread: %s\n", error.what());
        HTTP_SetRequestErrorText("Create Http Thread", error.what(), record);
        FinishNow(record);
    }
    return true;
}

void HTTP_PollThreads()
{
    for (int32_t i = 0; i < g_workerCount; ++i) {
        WorkerSlot& slot = g_workers[i];
        if (!slot.record->finished.load(std::memory_order_acquire))
            continue;
        slot.thread.join();
        HTTP_REQ_CONTEXT_WIN32* record = slot.record;
        if (record->waitsForRoom) {
            // Back to waiting, in its place among the others.
            record->waitsForRoom = false;
            {
                std::lock_guard<std::mutex> hold(g_tableLock);
                record->server = std::move(record->fullServer);
            }
            record->finished.store(false, std::memory_order_relaxed);
            record->status.store(WaitStatusOf(slot.worker), std::memory_order_release);
        } else {
            if (record->errorText)
                DebugConsole->Output("HttpError:%s\n", record->errorText);
            record->status.store(kAsyncStatusFinished, std::memory_order_release);
        }
        // The last entry takes this place and is looked at in the next poll.
        std::lock_guard<std::mutex> hold(g_tableLock);
        --g_workerCount;
        if (i != g_workerCount)
            slot = std::move(g_workers[g_workerCount]);
        g_workers[g_workerCount] = WorkerSlot{};
    }
    // Every freed place goes to a waiting request, so none is left behind when a
    // start fails or several workers end in one frame.
    while (HTTP_StartWaiting()) {
    }
}

bool HTTP_StartWaiting()
{
    if (g_workerCount >= kHttpMaxWorkersInAll)
        return false;
    HTTP_REQ_CONTEXT_WIN32* oldest = nullptr;
    {
        MutexHold http(HttpMutex());
        // Records are linked at the head: the last waiting one is the oldest. One
        // waiting for a busy server holds up none for another.
        for (HTTP_REQ_CONTEXT* record = AsyncRequestHead; record; record = record->next) {
            const int32_t status = record->status.load(std::memory_order_acquire);
            if (!record->active || status < kAsyncStatusWaitPost || status > kAsyncStatusWaitRequest)
                continue;
            auto* request = dynamic_cast<HTTP_REQ_CONTEXT_WIN32*>(record);
            if (request && RoomFor(request))
                oldest = request;
        }
    }
    if (!oldest)
        return false;
    const int32_t kind = oldest->status.load(std::memory_order_acquire);
    oldest->status.store(kAsyncStatusNew, std::memory_order_release);
    HttpWorkerFn worker = kind == kAsyncStatusWaitPost      ? PostWorker
                          : kind == kAsyncStatusWaitRequest ? RequestWorker
                                                            : GetWorker;
    HTTP_StartThread(oldest, worker);
    return true;
}

bool HTTP_TakeServer(HTTP_REQ_CONTEXT_WIN32* record, const char* server)
{
    std::lock_guard<std::mutex> hold(g_tableLock);
    if (WorkersFor(server, record) >= kHttpMaxWorkers)
        return false;
    record->server = server;
    return true;
}

bool HTTP_LinesDifferAt(const HTTP_REQ_CONTEXT_WIN32* record, const char* url)
{
    HttpUrlParts first;
    HttpUrlParts start;
    HttpUrlParts there;
    const bool readFirst = HTTP_ParseURL(record->url, &first);
    const bool readStart = HTTP_ParseURL(record->startUrl.empty() ? record->url : record->startUrl.c_str(), &start);
    const bool readThere = url && HTTP_ParseURL(url, &there);
    const HttpUrlParts none;
    const bool differ = HeadersRedirected(record->chainHeaders, readFirst ? first : none, readThere ? there : none) !=
                        HeadersRedirected(record->startHeaders.c_str(), readStart ? start : none,
                                          readThere ? there : none);
    HTTP_FreeURLParts(&first);
    HTTP_FreeURLParts(&start);
    HTTP_FreeURLParts(&there);
    return differ;
}

void HTTP_ReportError(int32_t code, const char* name)
{
    const char* message = HttpHooks.errorMessage ? HttpHooks.errorMessage(code) : nullptr;
    if (message)
        DebugConsole->Output("%s: %s\n", name, message);
    else
        DebugConsole->Output("Error %d while formatting message for %d in %s\n", -1, code, name);
}

void HTTP_SetRequestError(int32_t code, const char* name, HTTP_REQ_CONTEXT_WIN32* record)
{
    FormatInternetError(code, name, &record->errorText);
}

void HTTP_SetRequestErrorText(const char* name, const char* message, HTTP_REQ_CONTEXT_WIN32* record)
{
    if (!record->errorText)
        record->errorText = static_cast<char*>(MEM_ALLOC_CLEAR(kErrorTextSize));
    std::snprintf(record->errorText, kErrorTextSize, "%s: %s\n", name, message);
}

void HTTP_SetTimeLimit(int32_t floorSeconds, int32_t minBytesPerSecond)
{
    g_timeFloorSeconds.store(floorSeconds, std::memory_order_relaxed);
    g_minBytesPerSecond.store(minBytesPerSecond, std::memory_order_relaxed);
}

int32_t HTTP_RunningWorkers()
{
    return g_workerCount;
}

void HTTP_Shutdown()
{
    g_cancel.store(true, std::memory_order_release);
    for (int32_t i = 0; i < g_workerCount; ++i)
        g_workers[i].thread.join();
    {
        std::lock_guard<std::mutex> hold(g_tableLock);
        for (int32_t i = 0; i < g_workerCount; ++i)
            g_workers[i] = WorkerSlot{};
        g_workerCount = 0;
    }
    if (g_transportOpen && HttpTransport.close)
        HttpTransport.close();
    g_transportOpen = false;
    g_cancel.store(false, std::memory_order_release);
}

void HTTP_StopForExit()
{
    g_cancel.store(true, std::memory_order_release);
    // A transfer sees the stop at its next progress poll, well within this; one
    // that does not (a worker waiting for a lock the exiting thread holds) is let
    // go rather than waited for, so the exit goes on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int32_t i = 0; i < g_workerCount; ++i) {
        WorkerSlot& slot = g_workers[i];
        while (!slot.record->finished.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (slot.record->finished.load(std::memory_order_acquire))
            slot.thread.join();
        else
            slot.thread.detach();
    }
    std::lock_guard<std::mutex> hold(g_tableLock);
    for (int32_t i = 0; i < g_workerCount; ++i)
        g_workers[i] = WorkerSlot{};
    g_workerCount = 0;
}

bool HTTP_MethodIsToken(const char* method)
{
    if (!method || !*method)
        return false;
    for (const char* c = method; *c; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (!std::isalnum(byte) && !std::strchr("!#$%&'*+-.^_`|~", byte))
            return false;
    }
    return true;
}
