// What the audio debug panels show, copied out for the overlay to draw: the
// library's sources with their buffer queues (read under "ALC", drawn after it is
// released) and the chosen sync group.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AudioSourceRow {
    uint32_t id = 0;
    int32_t state = 0;        // AL_PLAYING, AL_PAUSED or AL_STOPPED
    int32_t currentBuffer = -1; // -1 when the source is not the engine's or has none
    int32_t processed = 0;
    int32_t queued = 0;
    int32_t gain65536 = 0;
    std::string bufferName = "none";
    int32_t samplePosition = 0;
    std::vector<uint32_t> queue; // the queued buffers' ids, in order
    int32_t currentInQueue = -1; // the current buffer's place in the queue
    int32_t currentFrames = 0;
};

// The sources that are playing, paused or stopped, in creation order; false (no
// rows) without a current context.
bool AudioDebug_SourceRows(std::vector<AudioSourceRow>* rows);

struct SyncChannelRow {
    int32_t index = 0;
    std::string name = "NULL";
    int64_t streamTotal = 0;
    int32_t channels = 1;
    int32_t rate = 44100;
    int64_t total = 0;
    int64_t position = 0; // the group's mixed position modulo total
    uint32_t colour = 0;  // ARGB
};

struct SyncGroupPanelData {
    int32_t chosen = -1;
    bool exists = false;
    int32_t usedCount = 0;
    int32_t added = 0;
    int32_t fails = 0;
    std::vector<uint32_t> queue;
    int32_t sampleOffset = 0;
    int32_t channels = 1;
    std::vector<SyncChannelRow> rows;
};
// The chosen group's panel; `chosen` -1 when none is chosen.
void AudioDebug_SyncGroupPanel(SyncGroupPanelData* out);

// A row's ARGB colour by its source state.
uint32_t AudioDebug_RowColour(int32_t state);
