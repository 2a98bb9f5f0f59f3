// The profiler's and the timing bars' probe tables.
#include "ProfilerProbe.h"

bool ProfilingNow = false;
ProfilerProbeTable ProfilerProbe;
DebugBarTable DebugBars;
