// The contract between the HTTP requests and the back end that moves their bytes.
//
// The back end performs one whole request on the calling worker thread, with a
// handle that worker opened for itself; it reports the final response (after any
// redirects it followed) to the sink and answers 0, or its own error code and the
// step that failed. Its error codes mean something only to HttpHooks.errorMessage,
// which the same back end installs. open and close run on the main thread only:
// open before the first worker starts, close after the last one was joined.
#pragma once

#include <cstddef>
#include <cstdint>

// A request's address, cut into what the connection needs.
struct HttpUrlParts {
    char* host = nullptr;     // without the port; "[...]" for an IPv6 literal
    char* path = nullptr;     // path and query, percent-encoded; at least "/"
    char* userName = nullptr; // null when the address names none
    uint16_t port = 0;
    bool secure = false;      // https, or port 443
};

// A connection not made within this, or a transfer that receives no byte for
// this long, ends the request with a failure: a silent server holds a worker
// for a minute at most.
constexpr int32_t kHttpConnectTimeoutSeconds = 60;
constexpr int32_t kHttpStallSeconds = 60;
constexpr int32_t kHttpMaxRedirects = 30;

struct HttpTransfer {
    const HttpUrlParts* url = nullptr;
    const char* method = "GET";   // a token: no blanks or control bytes
    const char* headers = nullptr; // "Name: value\r\n" lines, or null
    const uint8_t* body = nullptr;
    int64_t bodyLength = -1;      // -1: no body
    int32_t connectTimeoutSeconds = kHttpConnectTimeoutSeconds;
    int32_t stallSeconds = kHttpStallSeconds;
    int32_t redirects = kHttpMaxRedirects; // the most it may still follow
};

// A request about to go out on a connection: the server the connection reached
// ("address:port", the address in numbers, "[...]" around IPv6), the address it
// asks for and its method, whether it carries the transfer's body (a redirect may
// have left it behind, keeping the method), and the redirects followed to get
// there.
struct HttpHop {
    const char* server = "";
    const char* url = "";
    const char* method = "GET";
    bool body = false;
    int32_t redirects = 0;
};

// The steps a failure is charged to; their names are what error texts show.
enum class HttpStep : int32_t { Open, Connect, OpenRequest, Send, Read };
const char* HttpStep_Name(HttpStep step);

class HttpResponseSink {
public:
    virtual ~HttpResponseSink() = default;
    // The final response's status, its header lines (each ending "\r\n") and its
    // claimed length (-1 when none), once, before any of its body.
    virtual void Headers(int32_t status, const char* rawHeaders, int64_t contentLength) = 0;
    // Body bytes in order; false stops the transfer.
    virtual bool Body(const uint8_t* bytes, size_t count) = 0;
    // Polled while the transfer waits, at least once a second; true stops it (the
    // runner is shutting down, or the answer is too slow).
    virtual bool Cancelled() = 0;
    // Before each request goes out (the first, and after each redirect); false
    // stops the transfer with nothing sent on that connection and nothing more
    // reported to the sink.
    virtual bool Connected(const HttpHop& hop) = 0;
};

struct HttpTransportHookTable {
    // The back end's process-wide set-up: 0, or an error code.
    int32_t (*open)() = nullptr;
    void (*close)() = nullptr;
    // One handle per worker, null when none could be made (*error holds the code).
    void* (*openWorker)(int32_t* error) = nullptr;
    void (*closeWorker)(void* handle) = nullptr;
    // 0, or the error code with *step set. A worker may perform several transfers
    // on its handle; none carries over what an earlier one was given.
    int32_t (*perform)(void* handle, const HttpTransfer& transfer, HttpResponseSink* sink,
                       HttpStep* step) = nullptr;
};
extern HttpTransportHookTable HttpTransport;
