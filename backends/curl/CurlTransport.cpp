// One request per call on the worker's own handle. Redirects are followed for
// http and https only, and only the final response's headers are kept: each status
// line starts the header block again. Certificates and host names are verified,
// the proxy comes from the environment, and no encoding is asked for, so the body
// arrives as the server sent it.
#include "CurlTransport.h"

#include "HttpSupport.h"
#include "HttpTransport.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

constexpr long kMaxRedirects = 30;

struct TransferState {
    CURL* curl = nullptr;
    HttpResponseSink* sink = nullptr;
    std::string headerBlock;
    bool blockComplete = false;
    bool delivered = false;
    bool stopped = false; // the sink refused the body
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
    curl_easy_getinfo(state->curl, CURLINFO_RESPONSE_CODE, &status);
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
        list = curl_slist_append(list, line.c_str());
    }
    if (!contentType)
        list = curl_slist_append(list, "Content-Type:");
    return curl_slist_append(list, "Expect:");
}

CURLcode SetMethod(CURL* curl, const HttpTransfer& transfer)
{
    const std::string method = transfer.method ? transfer.method : "GET";
    if (method == "HEAD")
        return curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    CURLcode rc = CURLE_OK;
    if (transfer.body && transfer.bodyLength >= 0) {
        rc = curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.bodyLength));
        if (rc == CURLE_OK)
            rc = curl_easy_setopt(curl, CURLOPT_POSTFIELDS, transfer.body);
    } else if (method == "POST") {
        rc = curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        if (rc == CURLE_OK)
            rc = curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    }
    const bool plain = method == "GET" ? !(transfer.body && transfer.bodyLength >= 0) : method == "POST";
    if (rc == CURLE_OK && !plain)
        rc = curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    return rc;
}

CURLcode Configure(CURL* curl, const HttpTransfer& transfer, const std::string& url, curl_slist* headers,
                   TransferState* state)
{
    CURLcode rc = CURLE_OK;
#define SET(option, value)                            \
    if (rc == CURLE_OK)                               \
    rc = curl_easy_setopt(curl, option, value)
    SET(CURLOPT_URL, url.c_str());
    SET(CURLOPT_PROTOCOLS_STR, "http,https");
    SET(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    SET(CURLOPT_FOLLOWLOCATION, 1L);
    SET(CURLOPT_MAXREDIRS, kMaxRedirects);
    SET(CURLOPT_NOSIGNAL, 1L);
    SET(CURLOPT_USERAGENT, "Kelzar HTTP");
    SET(CURLOPT_HTTPHEADER, headers);
    SET(CURLOPT_HEADERFUNCTION, OnHeader);
    SET(CURLOPT_HEADERDATA, state);
    SET(CURLOPT_WRITEFUNCTION, OnBody);
    SET(CURLOPT_WRITEDATA, state);
    SET(CURLOPT_NOPROGRESS, 0L);
    SET(CURLOPT_XFERINFOFUNCTION, OnProgress);
    SET(CURLOPT_XFERINFODATA, state);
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
    curl_easy_getinfo(state.curl, CURLINFO_REQUEST_SIZE, &requestSize);
    return requestSize > 0 ? HttpStep::Send : HttpStep::Connect;
}

int32_t Perform(void* handle, const HttpTransfer& transfer, HttpResponseSink* sink, HttpStep* step)
{
    auto* curl = static_cast<CURL*>(handle);
    TransferState state;
    state.curl = curl;
    state.sink = sink;
    const HttpUrlParts& parts = *transfer.url;
    const std::string url = std::string(parts.secure ? "https://" : "http://") + (parts.host ? parts.host : "") + ":" +
                            std::to_string(parts.port) + (parts.path ? parts.path : "/");
    curl_slist* headers = HeaderList(transfer);
    CURLcode rc = Configure(curl, transfer, url, headers, &state);
    if (rc != CURLE_OK) {
        *step = HttpStep::OpenRequest;
    } else {
        rc = curl_easy_perform(curl);
        if (rc == CURLE_OK || state.blockComplete)
            Deliver(&state);
        if (rc != CURLE_OK)
            *step = FailedStep(state);
    }
    curl_slist_free_all(headers);
    return static_cast<int32_t>(rc);
}

int32_t Open()
{
    return static_cast<int32_t>(curl_global_init(CURL_GLOBAL_DEFAULT));
}

void Close()
{
    curl_global_cleanup();
}

void* OpenWorker(int32_t* error)
{
    CURL* curl = curl_easy_init();
    if (!curl)
        *error = CURLE_FAILED_INIT;
    return curl;
}

void CloseWorker(void* handle)
{
    curl_easy_cleanup(static_cast<CURL*>(handle));
}

const char* ErrorMessage(int32_t code)
{
    return curl_easy_strerror(static_cast<CURLcode>(code));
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
