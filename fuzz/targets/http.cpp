// HTTP answers through what follows the transport: a transport of the target's
// own (in place of libcurl) hands the request's reader the status, header lines,
// claimed length and body pieces from the input, and ends with a code; the
// request's record is then finished and its asynchronous event built as a frame
// does it.
//
// Input: the way in (http_get, http_post_string, http_request into a buffer,
// http_get_file, http_request with a text body), the transport's end (0 done;
// otherwise a failure code whose step is its value mod 5, before the headers when
// bit 7 is set), the claimed length (none, the body's, one more, one less, 0, past
// the body limit, the largest, 2^31), the body's piece size (0: one piece; n: n*7
// bytes), a 16-bit little-endian status, the header lines up to a zero byte, and
// the body.
#include "Builtins.h"

#include "AsyncRequests.h"
#include "HttpRequests.h"

#include <chrono>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

namespace {

struct Answer {
    uint8_t way = 0;
    uint8_t end = 0;
    uint8_t claim = 0;
    uint8_t piece = 0;
    int32_t status = 0;
    std::string headers;
    std::string body;
};
Answer g_answer; // read by the one worker of the input

int32_t Open() { return 0; }
void Close() {}
void* OpenWorker(int32_t*) { return &g_answer; }
void CloseWorker(void*) {}

int32_t Perform(void* handle, const HttpTransfer&, HttpResponseSink* sink, HttpStep* step)
{
    const Answer& answer = *static_cast<const Answer*>(handle);
    const int32_t failure = answer.end & 0x7F;
    *step = static_cast<HttpStep>(failure % 5);
    if (failure && (answer.end & 0x80))
        return failure;
    const int64_t size = static_cast<int64_t>(answer.body.size());
    const int64_t claims[] = {-1, size, size + 1, size - 1, 0, kHttpMaxBody + 1,
                              std::numeric_limits<int64_t>::max(), int64_t{1} << 31};
    sink->Headers(answer.status, answer.headers.c_str(), claims[answer.claim % 8]);
    const size_t piece = answer.piece ? size_t{answer.piece} * 7 : answer.body.size();
    for (size_t at = 0; at < answer.body.size(); at += piece) {
        const size_t count = std::min(piece, answer.body.size() - at);
        if (!sink->Body(reinterpret_cast<const uint8_t*>(answer.body.data() + at), count) || sink->Cancelled())
            return 23; // stopped by the reader, as a transport reports a refused write
    }
    return failure;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start();
    static const fuzz::Builtin get("http_get"), post("http_post_string"), request("http_request"),
        getFile("http_get_file"), bufferCreate("buffer_create"), bufferDelete("buffer_delete"),
        mapCreate("ds_map_create"), mapDestroy("ds_map_destroy"), mapAdd("ds_map_add");
    HttpTransport = HttpTransportHookTable{Open, Close, OpenWorker, CloseWorker, Perform};
    if (size < 6)
        return 0;
    g_answer = Answer{data[0], data[1], data[2], data[3], data[4] | data[5] << 8, {}, {}};
    const char* text = reinterpret_cast<const char*>(data + 6);
    const size_t rest = size - 6;
    const size_t zero = strnlen(text, rest);
    g_answer.headers.assign(text, zero);
    if (zero < rest)
        g_answer.body.assign(text + zero + 1, rest - zero - 1);

    const std::string url = "http://example.test/path";
    double buffer = -1, map = -1;
    switch (g_answer.way % 5) {
    case 0:
        get.Number({url});
        break;
    case 1:
        post.Number({url, std::string("a=1&b=2")});
        break;
    case 2:
        buffer = bufferCreate.Number({16.0, 1.0, 1.0});
        map = mapCreate.Number();
        mapAdd.Number({map, std::string("Accept"), std::string("*/*")});
        request.Number({url, std::string("GET"), map, buffer});
        break;
    case 3:
        getFile.Number({url, std::string("download.bin")});
        break;
    default:
        map = mapCreate.Number();
        request.Number({url, std::string("PUT"), map, std::string("body text")});
        break;
    }
    // The worker is quick; the pump finishes its record and raises the event.
    for (int turn = 0; turn < 20000 && AsyncRequestHead; ++turn) {
        AsyncEventPump();
        if (AsyncRequestHead)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    if (buffer >= 0)
        bufferDelete.Number({buffer});
    if (map >= 0)
        mapDestroy.Number({map});
    return 0;
}
