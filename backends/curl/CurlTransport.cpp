// One request per call on the worker's own handle. Redirects are followed for
// http and https only, and only the final response's headers are kept: each status
// line starts the header block again. Before each request goes out, the sink hears
// which server its connection reached and may hold it. Certificates and host names
// are verified, the proxy comes from the environment, and no encoding is asked
// for, so the body arrives as the server sent it. libcurl and the TLS, name and login libraries it
// brings (about 40, 5 MB resident) are loaded when a game first makes a request.
#include "CurlTransport.h"

#include "HttpSupport.h"
#include "HttpTransport.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <strings.h>

namespace {

struct CurlLibrary {
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_global_cleanup) globalCleanup = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_reset) easyReset = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
    bool loaded = false;
    std::string failure; // why it could not be loaded
};

template <typename Function>
bool Resolve(void* library, const char* name, Function* function, std::string* failure)
{
    *function = reinterpret_cast<Function>(dlsym(library, name));
    if (!*function && failure->empty())
        *failure = std::string("libcurl has no ") + name;
    return *function != nullptr;
}

// Loaded once, on the first request (the main thread opens the transport before
// any worker starts) and kept until the process ends: curl_global_cleanup does
// not make unloading safe for the libraries it brought in.
const CurlLibrary& Curl()
{
    static const CurlLibrary library = [] {
        CurlLibrary loaded;
        void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            loaded.failure = std::string("libcurl could not be loaded: ") + (why ? why : "libcurl.so.4");
            return loaded;
        }
        std::string& failure = loaded.failure;
        const bool all = Resolve(handle, "curl_global_init", &loaded.globalInit, &failure) &
                         Resolve(handle, "curl_global_cleanup", &loaded.globalCleanup, &failure) &
                         Resolve(handle, "curl_easy_init", &loaded.easyInit, &failure) &
                         Resolve(handle, "curl_easy_cleanup", &loaded.easyCleanup, &failure) &
                         Resolve(handle, "curl_easy_reset", &loaded.easyReset, &failure) &
                         Resolve(handle, "curl_easy_setopt", &loaded.easySetopt, &failure) &
                         Resolve(handle, "curl_easy_getinfo", &loaded.easyGetinfo, &failure) &
                         Resolve(handle, "curl_easy_perform", &loaded.easyPerform, &failure) &
                         Resolve(handle, "curl_easy_strerror", &loaded.easyStrerror, &failure) &
                         Resolve(handle, "curl_slist_append", &loaded.slistAppend, &failure) &
                         Resolve(handle, "curl_slist_free_all", &loaded.slistFreeAll, &failure);
        loaded.loaded = all;
        return loaded;
    }();
    return library;
}

struct TransferState {
    CURL* curl = nullptr;
    HttpResponseSink* sink = nullptr;
    std::string headerBlock;
    bool blockComplete = false;
    bool delivered = false;
    bool stopped = false; // the sink refused the body
    bool held = false;    // the sink refused a connection
    bool body = false;    // the request going out carries the transfer's body
};

int64_t ClaimedLength(const std::string& block)
{
    size_t at = 0;
    while (at < block.size()) {
        size_t end = block.find('\n', at);
        if (end == std::string::npos)
            end = block.size();
        const std::string line = block.substr(at, end - at);
        at = end + 1;
        if (strncasecmp(line.c_str(), "Content-Length:", 15) != 0)
            continue;
        const char* digits = line.c_str() + 15;
        while (*digits == ' ' || *digits == '\t')
            ++digits;
        char* stop = nullptr;
        const long long value = std::strtoll(digits, &stop, 10);
        return stop != digits && value >= 0 ? value : -1;
    }
    return -1;
}

void Deliver(TransferState* state)
{
    if (state->delivered)
        return;
    state->delivered = true;
    long status = 0;
    Curl().easyGetinfo(state->curl, CURLINFO_RESPONSE_CODE, &status);
    state->sink->Headers(static_cast<int32_t>(status), state->headerBlock.c_str(), ClaimedLength(state->headerBlock));
}

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* state = static_cast<TransferState*>(user);
    const size_t total = size * count;
    const std::string line(data, total);
    if (line.compare(0, 5, "HTTP/") == 0) {
        state->headerBlock.clear();
        state->blockComplete = false;
        // The library follows a 301, 302 or 303 without the body (a body is sent
        // as a post, and nothing asks it to keep one past those), though a method
        // of the caller's own stays; a 307 or 308 keeps both.
        const size_t space = line.find(' ');
        const int code = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
        if (code == 301 || code == 302 || code == 303)
            state->body = false;
    }
    if (line == "\r\n" || line == "\n")
        state->blockComplete = true;
    else
        state->headerBlock += line;
    return total;
}

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto* state = static_cast<TransferState*>(user);
    const size_t total = size * count;
    Deliver(state);
    if (!state->sink->Body(reinterpret_cast<const uint8_t*>(data), total)) {
        state->stopped = true;
        return 0;
    }
    return total;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<TransferState*>(user)->sink->Cancelled() ? 1 : 0;
}

// Called once the connection is made, before the request is written to it.
int OnConnected(void* user, char* primaryAddress, char*, int primaryPort, int)
{
    auto* state = static_cast<TransferState*>(user);
    const std::string address = primaryAddress ? primaryAddress : "";
    const std::string server = (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" +
                               std::to_string(primaryPort);
    char* url = nullptr;
    char* method = nullptr;
    long redirects = 0;
    Curl().easyGetinfo(state->curl, CURLINFO_EFFECTIVE_URL, &url);
    Curl().easyGetinfo(state->curl, CURLINFO_EFFECTIVE_METHOD, &method);
    Curl().easyGetinfo(state->curl, CURLINFO_REDIRECT_COUNT, &redirects);
    HttpHop hop;
    hop.server = server.c_str();
    hop.url = url ? url : "";
    hop.method = method ? method : "GET";
    hop.body = state->body;
    hop.redirects = static_cast<int32_t>(redirects);
    if (state->sink->Connected(hop))
        return CURL_PREREQFUNC_OK;
    state->held = true;
    return CURL_PREREQFUNC_ABORT;
}

// The caller's header lines, then what the library would add on its own and
// the system's library never sent: a form type on other methods' bodies, "Expect".
curl_slist* HeaderList(const HttpTransfer& transfer)
{
    curl_slist* list = nullptr;
    bool contentType = false;
    const std::string text = transfer.headers ? transfer.headers : "";
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 2;
        if (line.empty())
            continue;
        contentType = contentType || strncasecmp(line.c_str(), "Content-Type:", 13) == 0;
        list = Curl().slistAppend(list, line.c_str());
    }
    if (!contentType)
        list = Curl().slistAppend(list, "Content-Type:");
    return Curl().slistAppend(list, "Expect:");
}

CURLcode SetMethod(CURL* curl, const HttpTransfer& transfer)
{
    const std::string method = transfer.method ? transfer.method : "GET";
    if (method == "HEAD")
        return Curl().easySetopt(curl, CURLOPT_NOBODY, 1L);
    CURLcode rc = CURLE_OK;
    if (transfer.body && transfer.bodyLength >= 0) {
        rc = Curl().easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.bodyLength));
        if (rc == CURLE_OK)
            rc = Curl().easySetopt(curl, CURLOPT_POSTFIELDS, transfer.body);
    } else if (method == "POST") {
        rc = Curl().easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        if (rc == CURLE_OK)
            rc = Curl().easySetopt(curl, CURLOPT_POSTFIELDS, "");
    }
    const bool plain = method == "GET" ? !(transfer.body && transfer.bodyLength >= 0) : method == "POST";
    if (rc == CURLE_OK && !plain)
        rc = Curl().easySetopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    return rc;
}

CURLcode Configure(CURL* curl, const HttpTransfer& transfer, const std::string& url, curl_slist* headers,
                   TransferState* state)
{
    CURLcode rc = CURLE_OK;
#define SET(option, value)                            \
    if (rc == CURLE_OK)                               \
    rc = Curl().easySetopt(curl, option, value)
    SET(CURLOPT_URL, url.c_str());
    SET(CURLOPT_PROTOCOLS_STR, "http,https");
    SET(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    SET(CURLOPT_FOLLOWLOCATION, 1L);
    SET(CURLOPT_MAXREDIRS, static_cast<long>(transfer.redirects));
    SET(CURLOPT_NOSIGNAL, 1L);
    SET(CURLOPT_CONNECTTIMEOUT, static_cast<long>(transfer.connectTimeoutSeconds));
    // Below one byte a second for the whole stall time: nothing came, give up.
    SET(CURLOPT_LOW_SPEED_LIMIT, 1L);
    SET(CURLOPT_LOW_SPEED_TIME, static_cast<long>(transfer.stallSeconds));
    SET(CURLOPT_USERAGENT, "Kelzar HTTP");
    SET(CURLOPT_HTTPHEADER, headers);
    SET(CURLOPT_HEADERFUNCTION, OnHeader);
    SET(CURLOPT_HEADERDATA, state);
    SET(CURLOPT_WRITEFUNCTION, OnBody);
    SET(CURLOPT_WRITEDATA, state);
    SET(CURLOPT_NOPROGRESS, 0L);
    SET(CURLOPT_XFERINFOFUNCTION, OnProgress);
    SET(CURLOPT_XFERINFODATA, state);
    SET(CURLOPT_PREREQFUNCTION, OnConnected);
    SET(CURLOPT_PREREQDATA, state);
    // The name goes to the server; a password is never taken from an address.
    if (transfer.url->userName)
        SET(CURLOPT_USERNAME, transfer.url->userName);
#undef SET
    return rc == CURLE_OK ? SetMethod(curl, transfer) : rc;
}

// Which step a failed transfer stopped in: the body once headers were complete,
// the exchange once the request went out, else the connection (names, refusals,
// the TLS handshake and its certificate).
HttpStep FailedStep(const TransferState& state)
{
    if (state.stopped || state.blockComplete || state.delivered)
        return HttpStep::Read;
    long requestSize = 0;
    Curl().easyGetinfo(state.curl, CURLINFO_REQUEST_SIZE, &requestSize);
    return requestSize > 0 ? HttpStep::Send : HttpStep::Connect;
}

int32_t Perform(void* handle, const HttpTransfer& transfer, HttpResponseSink* sink, HttpStep* step)
{
    auto* curl = static_cast<CURL*>(handle);
    // A worker may perform more than once on its handle (a request going on from a
    // redirect): nothing the last transfer set, such as its body, goes with this one.
    Curl().easyReset(curl);
    TransferState state;
    state.curl = curl;
    state.sink = sink;
    state.body =
        transfer.body && transfer.bodyLength >= 0 && !(transfer.method && std::strcmp(transfer.method, "HEAD") == 0);
    const HttpUrlParts& parts = *transfer.url;
    const std::string url = std::string(parts.secure ? "https://" : "http://") + (parts.host ? parts.host : "") + ":" +
                            std::to_string(parts.port) + (parts.path ? parts.path : "/");
    curl_slist* headers = HeaderList(transfer);
    CURLcode rc = Configure(curl, transfer, url, headers, &state);
    if (rc != CURLE_OK) {
        *step = HttpStep::OpenRequest;
    } else {
        rc = Curl().easyPerform(curl);
        // A redirect's headers are no answer to report when the sink held the next request.
        if (rc == CURLE_OK || (state.blockComplete && !state.held))
            Deliver(&state);
        if (rc != CURLE_OK)
            *step = FailedStep(state);
    }
    Curl().slistFreeAll(headers);
    return static_cast<int32_t>(rc);
}

int32_t Open()
{
    if (!Curl().loaded)
        return CURLE_FAILED_INIT;
    return static_cast<int32_t>(Curl().globalInit(CURL_GLOBAL_DEFAULT));
}

void Close()
{
    if (Curl().loaded)
        Curl().globalCleanup();
}

void* OpenWorker(int32_t* error)
{
    CURL* curl = Curl().loaded ? Curl().easyInit() : nullptr;
    if (!curl)
        *error = CURLE_FAILED_INIT;
    return curl;
}

void CloseWorker(void* handle)
{
    Curl().easyCleanup(static_cast<CURL*>(handle));
}

const char* ErrorMessage(int32_t code)
{
    if (!Curl().loaded)
        return Curl().failure.c_str();
    return Curl().easyStrerror(static_cast<CURLcode>(code));
}

} // namespace

void CurlHttp_Install()
{
    HttpTransport = HttpTransportHookTable{Open, Close, OpenWorker, CloseWorker, Perform};
    HttpHooks.errorMessage = ErrorMessage;
}

void CurlHttp_Remove()
{
    HttpHooks.errorMessage = nullptr;
    HttpTransport = HttpTransportHookTable{};
}
