// The general header chunk ("GEN8", and the older "GEN7" and "GENL" of the same
// layout): read once by the header pre-pass, before the window and the built-ins
// exist, and again by the main loop, which also fills the room order. The values
// land in GameHeader (GameHeader.h).
#pragma once

#include "GameDataLog.h"

#include <cstdint>

// The pre-pass reading: version, names, ids, window size and flags, collector flag,
// feature mask, application id. A header too short for a field leaves it absent.
ChunkStatus GeneralHeader_PreRead(const ChunkBody& body);
// The main loop's reading: ids, window again, room order, script runtime, frame rate.
ChunkStatus ReadGeneralChunk(const ChunkBody& body);

// The signed major version (word 11) of the header kept; 0 when it has none.
int32_t GeneralHeader_MajorVersion();
// The header body the last reading kept (empty before any).
const ChunkBody& GeneralHeader_Body();
void GeneralHeader_Reset();
