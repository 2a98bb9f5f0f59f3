// The frame clock.
#include "FrameTimer.h"

#include "DoubleToInteger.h"
#include "Timing.h"

// Keeps a running total of microseconds that Update advances. SetFPS picks the fixed or real-time
// mode and clears the counts; a pause holds back the total while stamp and delta go on.
CFrameTimer FrameTimer;

void CFrameTimer::SetFPS(double rate)
{
    m_total = 0;
    m_target = rate;
    m_lastStamp = rate > 0.0 ? Timing_Time() : 0;
    m_delta = 0;
    m_paused = false;
}

void CFrameTimer::Reset()
{
    SetFPS(m_target);
}

void CFrameTimer::Update()
{
    // At 60 the step is 1000000 / 60, cut to 16666.
    const int64_t stamp = m_target > 0.0 ? m_lastStamp + DoubleToInt64Trunc(1000000.0 / m_target) : Timing_Time();
    m_delta = stamp - m_lastStamp;
    if (!m_paused)
        m_total += static_cast<uint64_t>(m_delta);
    m_lastStamp = stamp;
}

double CFrameTimer::GetFPS() const
{
    if (m_target > 0.0)
        return m_target;
    if (m_delta > 0)
        return 1000000.0 / static_cast<double>(m_delta);
    return 30.0;
}
