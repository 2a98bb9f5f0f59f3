// The skeleton JSON reader of the skeletal-animation runtime. It reads one
// format generation; its error text says why a text was refused.
#pragma once

#include "SkelAttachments.h"

#include <cstddef>
#include <string>

struct SkelJson {
    SkelAttachmentLoader* loader = nullptr;
    std::string error;
};

SkelJson* SkelJson_Create(SkelAtlas* atlas);
void SkelJson_Dispose(SkelJson* json);
// Null with the reader's error set when the text is refused.
SkelSkeletonData* SkelJson_ReadSkeletonData(SkelJson* json, const char* text, size_t length);
void SkelSkeletonData_Dispose(SkelSkeletonData* data);
