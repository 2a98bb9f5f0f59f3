// Cloud-storage results: a platform back end answers a cloud save or synchronisation
// with a finished request record carrying the id the built-in returned; its
// completion makes the cloud event (other event 67).
#pragma once

#include "AsyncRequests.h"

#include <cstdint>

constexpr int32_t kAsyncEventCloud = 67;

// A cloud result: the received bytes are the description (its first
// descriptionLength bytes) followed by the result or error text; httpStatus is the
// cloud status (0 success, negative an error).
struct CloudRequest : HTTP_REQ_CONTEXT {
    using HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT;
    int32_t descriptionLength = 0;
};

// The completion of a cloud request: async_load {"id", "errorString", "resultString",
// "status", "description"}; answers 67. Another kind of record has no description.
int32_t CloudFuncAsync(HTTP_REQ_CONTEXT* record, void* userData, int32_t* asyncLoad);
