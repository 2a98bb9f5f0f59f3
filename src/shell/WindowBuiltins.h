// The display and window built-ins of the graphic group (the view and room
// conversions come with the cameras).
#pragma once

#include <cstdint>

// Registers the display and window block, in its order, into the built-in table.
void RegisterDisplayWindowBuiltins();

// The caption entry compiled game code calls directly (window_set_caption).
void WindowSetCaption_Direct(const char* caption);

// The visible parts of the monitors inside (x1, y1)-(x2, y2): eight numbers per
// monitor, the visible part (zeros when none) then the monitor's rectangle.
struct MonitorRect {
    int32_t left, top, right, bottom;
};
void Window_VisibleRects(double x1, double y1, double x2, double y2, const MonitorRect* monitors, int32_t count,
                         double* out);
