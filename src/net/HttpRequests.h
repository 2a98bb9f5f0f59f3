// HTTP requests on worker threads: each request is a record of the asynchronous
// request list, carried out by a worker of its own (at most 8 at a time to one
// server, 32 in all, the rest waiting oldest first) through the transport of
// HttpTransport.h. A server is the address and port a connection reached, however
// the request named it and through whatever redirects. The main thread starts requests and, once a frame, finishes the
// records of workers that are done; the pump then hands each finished record to
// its completion.
#pragma once

#include "AsyncRequests.h"
#include "HttpTransport.h"

#include <atomic>
#include <cstdint>
#include <string>

// Workers for one server (address and port): a server that answers slowly holds
// these at most, and requests to other servers still get workers of their own.
constexpr int32_t kHttpMaxWorkers = 8;
constexpr int32_t kHttpMaxWorkersInAll = 32;
// An answer must be whole within the floor plus a second for every so many bytes
// that came (a least average speed past the floor): a server that trickles its
// answer ends the request with a failure instead of holding its worker for hours,
// whatever length it announces.
constexpr int32_t kHttpTimeFloorSeconds = 300;
constexpr int32_t kHttpMinBytesPerSecond = 8 * 1024;
constexpr int32_t kHttpReceiveBufferSize = 128 * 1024;
// A Content-Length claim sizes the buffer up to this; beyond it the buffer grows
// with what really arrives.
constexpr int32_t kHttpMaxPreallocation = 64 * 1024 * 1024;
constexpr int32_t kHttpReadChunk = 32 * 1024;
// The most a body read into memory may hold; a longer one ends its request with a
// failure. Downloads to a file are written as they come and have no such limit.
constexpr int64_t kHttpMaxBody = int64_t{256} * 1024 * 1024;
constexpr int32_t kAsyncStatusSentPost = 6;

// A request the runner makes: the base record with the body to send and the
// worker's error text. The worker writes its fields; the main thread reads them
// after it joined the worker, except the base record's atomic counts.
struct HTTP_REQ_CONTEXT_WIN32 : HTTP_REQ_CONTEXT {
    // A negative length takes the text up to its zero; a null body sends none.
    HTTP_REQ_CONTEXT_WIN32(const char* url, AsyncCompletionFn completion, AsyncCleanupFn cleanup, void* userData,
                           const void* body, int64_t bodyLength);
    ~HTTP_REQ_CONTEXT_WIN32() override;

    uint8_t* body = nullptr;
    int64_t bodyLength = -1;
    char* errorText = nullptr; // 512 bytes when present
    // Whose workers the request counts against: "host:port" of its address in lower
    // case ("" when it cannot be read) until a connection is made, then the server
    // that connection reached. Its worker changes it under the worker table's lock.
    std::string server;
    // Set by a worker whose connection reached a server with no place free: the
    // request waits for one (counted against that server) and then goes on from
    // where it stood, with the address, method and body of that step and the
    // redirects it may still follow, so that nothing already sent is sent again
    // and what it sends is what it would have sent without waiting.
    bool waitsForRoom = false;
    std::string fullServer; // the server it waits for
    std::string resumeUrl; // "" : from the request's own address
    std::string resumeMethod;
    bool resumeWithBody = false; // the request's body still went with it there
    int32_t redirects = kHttpMaxRedirects;
    // The transport decides which header lines go at each redirect against the
    // address its transfer began at; the chain decides against the request's own.
    // After a wait the two differ: a redirect where they would send other lines
    // sets goesOnAtOnce, and the worker goes on from there (resume* as above) at
    // once, with the lines the chain sends there.
    std::string startUrl; // "" : the request's own address
    std::string startHeaders; // the lines the transfer under way was given
    const char* chainHeaders = nullptr; // the request's own lines
    bool goesOnAtOnce = false;
    // A download to a file: its mapped path (owned), and whether the worker
    // left the whole body there.
    char* filePath = nullptr;
    bool fileWritten = false;
    // Stored last by the worker: everything else it wrote is visible once it reads true.
    std::atomic<bool> finished{false};
};

// A request with its own method and header lines (http_request).
struct HTTP_REQ_CONTEXT_FULL : HTTP_REQ_CONTEXT_WIN32 {
    HTTP_REQ_CONTEXT_FULL(const char* url, const char* method, const char* headers, AsyncCompletionFn completion,
                          AsyncCleanupFn cleanup, void* userData, const void* body, int64_t bodyLength);
    ~HTTP_REQ_CONTEXT_FULL() override;

    char* method = nullptr;
    char* headers = nullptr;
};

using HttpWorkerFn = void (*)(HTTP_REQ_CONTEXT_WIN32* record);

// Each makes a record and starts it, or leaves it waiting (status 8, 9 or 10)
// when 8 workers count against its server or 32 run in all; answers the record's id. Every request ends in exactly one
// completion: one that cannot be carried out finishes at once with its error text.
// With toFile (a mapped path), the body is written to that file as it arrives
// instead of being kept in memory.
int32_t HTTP_Get(const char* url, AsyncCompletionFn completion, AsyncCleanupFn cleanup, void* userData,
                 const char* toFile = nullptr);
int32_t HTTP_Post(const char* url, const char* body, AsyncCompletionFn completion, AsyncCleanupFn cleanup,
                  void* userData);
// bodyLength -1: the body text up to its zero.
int32_t HTTP_Request(const char* url, const char* method, const char* headers, const void* body,
                     AsyncCompletionFn completion, AsyncCleanupFn cleanup, void* userData, int64_t bodyLength);

// False when 8 workers count against the record's server or 32 run in all; otherwise the
// record has a worker (or, when none could be made, has finished with its error).
bool HTTP_StartThread(HTTP_REQ_CONTEXT_WIN32* record, HttpWorkerFn worker);
// Once a frame before the pump walks the list: records of finished workers get
// status 7 (their error text goes to the debug console), those that must wait for
// their server go back to waiting, and waiting requests take the freed places,
// oldest first.
void HTTP_PollThreads();
// Starts the oldest waiting request whose server has a free worker; false when
// none can start.
bool HTTP_StartWaiting();
// On a worker whose connection reached server: the request counts against that
// server from now on. False when 8 other workers count against it already (the
// request keeps counting where it did until its worker is joined).
bool HTTP_TakeServer(HTTP_REQ_CONTEXT_WIN32* record, const char* server);
// On a worker at a redirect to url: true when the transport would send other
// header lines there than the request's chain sends (its lines decided against
// the request's own address).
bool HTTP_LinesDifferAt(const HTTP_REQ_CONTEXT_WIN32* record, const char* url);
// The answer's time limit for requests started from now on (tests shorten it).
void HTTP_SetTimeLimit(int32_t floorSeconds, int32_t minBytesPerSecond);
// The system's text for the error, after the failing step's name, on the debug console.
void HTTP_ReportError(int32_t code, const char* name);
// The record's error text becomes "name: message".
void HTTP_SetRequestError(int32_t code, const char* name, HTTP_REQ_CONTEXT_WIN32* record);
void HTTP_SetRequestErrorText(const char* name, const char* message, HTTP_REQ_CONTEXT_WIN32* record);

// Workers running now (main thread).
int32_t HTTP_RunningWorkers();
// Shutdown: transfers in flight are stopped and every worker is joined; then the
// transport closes. Records stay on the list for its own shutdown.
void HTTP_Shutdown();

// The process is ending on the spot: transfers are stopped and every worker is
// joined, or after a few seconds let go; the transport stays open.
void HTTP_StopForExit();

// True for a method that is one token: no blanks, control bytes or separators.
bool HTTP_MethodIsToken(const char* method);
