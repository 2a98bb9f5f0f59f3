// The dump of the resource chunks and the texture pages, record by record, with
// the manifest's field names; sub-records print as JSON objects.
#pragma once

#include "ChunkTags.h"
#include "Dumper.h"

void Dump_ResourceChunk(ChunkTag tag, const ChunkBody& body, Dumper& d);
