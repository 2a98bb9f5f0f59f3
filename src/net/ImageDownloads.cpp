// Images fetched from the web for the resource registries.
#include "ImageDownloads.h"

#include "HttpRequests.h"

#include "DsEventMaps.h"

namespace {

int32_t CompleteImage(HTTP_REQ_CONTEXT* record, void* userData, int32_t* asyncLoad)
{
    const auto* download = static_cast<const ImageDownload*>(userData);
    // Without a buffer the count is forced to 0, so the callback never gets a null pointer with a
    // length.
    const int32_t received = record->buffer ? record->bytesReceived.load(std::memory_order_acquire) : 0;
    ImageDownloadResult result;
    // The callback fills result and chooses the event subtype; without one, result keeps its
    // defaults.
    const int32_t subtype = download->done ? download->done(download->context, record->httpStatus, record->buffer,
                                                            received, &result)
                                           : kAsyncImageLoadedEvent;
    const DsMapTriple triples[] = {
        {"filename", 0, record->url ? record->url : ""},
        {"id", static_cast<double>(result.id), nullptr},
        {"http_status", static_cast<double>(record->httpStatus), nullptr},
        {"status", static_cast<double>(result.status), nullptr},
    };
    *asyncLoad = DsMap_CreateFromTriples(4, triples);
    return subtype;
}

void FreeImage(HTTP_REQ_CONTEXT* record)
{
    auto* download = static_cast<ImageDownload*>(record->userData);
    // The context is cleaned up before the struct that holds its pointer is deleted.
    if (download && download->cleanUp)
        download->cleanUp(download->context);
    delete download;
    record->userData = nullptr;
}

} // namespace

bool HTTP_StartImageDownload(const char* address, int32_t, const ImageDownload& download)
{
    // The request outlives this call, so it gets its own heap copy, which FreeImage deletes.
    HTTP_Get(address, CompleteImage, FreeImage, new ImageDownload(download));
    return true;
}
