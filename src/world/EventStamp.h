// The event stamp: every event stage advances it before walking instances, and
// skips the instances made after it began (they carry a newer stamp).
#pragma once

#include "CInstance.h"

#include <cstdint>

class EventStage {
public:
    EventStage() : m_begin(EngineEventStamp++) {}
    // Made after the stage began.
    bool Skips(const CInstance* instance) const { return instance->creationStamp > m_begin; }
    uint64_t Begin() const { return m_begin; }

private:
    uint64_t m_begin;
};
