// The frame clock of version-2 games: with a target rate every update advances by a
// fixed step, without one it follows the real clock.
#pragma once

#include <cstdint>

class CFrameTimer {
public:
    void SetFPS(double rate);
    // As SetFPS with the target kept.
    void Reset();
    void Update();
    // The target when set; else the rate the last update measured; else 30.
    double GetFPS() const;
    double Target() const { return m_target; }
    int64_t Delta() const { return m_delta; }
    uint64_t Total() const { return m_total; }
    void SetPaused(bool paused) { m_paused = paused; }

private:
    uint64_t m_total = 0;
    int64_t m_lastStamp = 0;
    bool m_paused = false;
    double m_target = 0.0;
    int64_t m_delta = 0;
};

extern CFrameTimer FrameTimer;
