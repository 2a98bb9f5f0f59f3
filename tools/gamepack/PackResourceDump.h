// The dump of the resource chunks and the texture pages, record by record, with
// the manifest's field names; sub-records print as JSON objects.
#pragma once

#include "ChunkTags.h"
#include "Dumper.h"

#include <cstdint>
#include <functional>

// Each record of a chunk's list in turn: the count, empty slots and records that
// leave the file are shown here, the rest by dumpRecord (which may do nothing).
void Dump_EachRecord(const ChunkBody& body, Dumper& d, const std::function<void(uint32_t, RecordReader&)>& dumpRecord);
void Dump_ResourceChunk(ChunkTag tag, const ChunkBody& body, Dumper& d);
