// The downloads of sprite_add and background_add with a web address: a GET whose
// completion decodes the image and answers the image-loaded event (other event 60).
#pragma once

#include "ResourceServices.h"

#include <cstdint>

// ResourceServices.startDownload: always starts (every request ends in its event).
bool HTTP_StartImageDownload(const char* address, int32_t requestKind, const ImageDownload& download);
