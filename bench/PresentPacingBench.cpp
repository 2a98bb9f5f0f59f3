// Present pacing: 300 frames at rate 60 through Start_Frame / End_Frame on a real
// window (Xvfb), each frame followed by the frame tick's sleep to the next period.
// Mean period and the 99th percentile of |period - 16,667 us|, as ratios to 16,667.
#include "BenchGL.h"
#include "BenchReport.h"
#include "GraphicsDisplay.h"
#include "GraphicsPresent.h"
#include "Timing.h"
#include "ViewportClear.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

int main()
{
    Timing_Init();
    GLDevice device;
    if (!BenchGL_Start(&device))
        return 1;
    GR_SetGPUDevice(&device);
    GR_D3D_Init(nullptr, 960, 540, kInitVsync);
    constexpr int kFrames = 300;
    constexpr double kPeriod = 1000000.0 / 60.0;
    std::vector<double> periods;
    int64_t frameStart = Timing_Time();
    int64_t previous = -1;
    for (int frame = 0; frame < kFrames + 1; ++frame) {
        // The frame tick's sleep: what is left of the period since the last frame began.
        const int64_t elapsed = Timing_Time() - frameStart;
        const float sleep = std::clamp(static_cast<float>(kPeriod) - static_cast<float>(elapsed), 0.0f, 1e6f);
        FramePresent.targetFrameRate = 60;
        FramePresent.swapInterval = FramePresent.vsyncTimingDisabled ? 0 : 1;
        Timing_Sleep(static_cast<int64_t>(sleep));
        frameStart = Timing_Time();
        if (previous >= 0)
            periods.push_back(static_cast<double>(frameStart - previous));
        previous = frameStart;
        Start_Frame();
        GR_D3D_Clear(0xFF000000u | static_cast<uint32_t>(frame & 0xFF), 1.0f, 0, kClearColour | kClearDepth);
        End_Frame(true);
        device.Finish();
    }
    double sum = 0;
    std::vector<double> deviations;
    for (double p : periods) {
        sum += p;
        deviations.push_back(std::fabs(p - kPeriod));
    }
    std::sort(deviations.begin(), deviations.end());
    const double mean = sum / static_cast<double>(periods.size());
    const double p99 = deviations[static_cast<size_t>(0.99 * static_cast<double>(deviations.size() - 1))];
    Bench_Report("present_pacing", "mean_period", mean, "us", mean / kPeriod);
    Bench_Report("present_pacing", "p99_deviation", p99, "us", p99 / kPeriod);
    GR_D3D_Shutdown();
    GR_SetGPUDevice(nullptr);
    BenchGL_Stop(&device);
    return 0;
}
