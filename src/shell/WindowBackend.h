// The main window's platform contract. One back end (SDL2) implements it; without
// one (no display) every call answers neutrally and nothing is shown. All calls
// are made on the main thread. Sizes are client sizes in window units.
#pragma once

#include <cstdint>

struct WindowCreateRequest {
    int32_t x = 0, y = 0;           // outer top-left on the screen
    int32_t width = 640, height = 480;
    bool borderless = false;
    bool resizable = false;
    bool fullScreen = false;        // full screen on the desktop's mode
    const char* title = "";         // UTF-8
};

struct WindowBackendTable {
    // The primary screen's size; false when unknown.
    bool (*screenSize)(int32_t* width, int32_t* height) = nullptr;
    // The part of the primary screen a window may use (panels left out); false
    // when unknown.
    bool (*usableSize)(int32_t* width, int32_t* height) = nullptr;
    // Frame sizes around the client area once known (0 until the window exists).
    void (*frameSize)(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) = nullptr;
    bool (*create)(const WindowCreateRequest& request) = nullptr;
    void (*destroy)() = nullptr;
    // Drains the platform's event queue into the window procedure's entry points;
    // stops at a quit, leaving later events queued. Never waits.
    void (*pump)() = nullptr;
    void (*setTitle)(const char* utf8) = nullptr;
    // Index into the 15-entry cursor table; -1 hides the cursor.
    void (*setCursor)(int32_t entry) = nullptr;
    void (*getPosition)(int32_t* x, int32_t* y) = nullptr;
    void (*setPosition)(int32_t x, int32_t y) = nullptr;
    void (*getSize)(int32_t* width, int32_t* height) = nullptr;
    void (*setMinMax)(int32_t minW, int32_t minH, int32_t maxW, int32_t maxH) = nullptr;
    void (*warpMouse)(int32_t x, int32_t y) = nullptr;
    void (*captureMouse)(bool on) = nullptr;
    void (*raise)() = nullptr;
    // Posts a quit event into the queue.
    void (*postQuit)() = nullptr;
    // The monitors' desktop rectangles: the count, and monitor i's rectangle.
    int32_t (*displayCount)() = nullptr;
    bool (*displayBounds)(int32_t index, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) = nullptr;
    // Clipboard (UTF-8). getText answers a new malloc'd copy or null.
    bool (*clipboardHasText)() = nullptr;
    char* (*clipboardGetText)() = nullptr;
    bool (*clipboardSetText)(const char* utf8) = nullptr;
    // The window's icon: rows of RGBA bytes, top row first.
    void (*setIcon)(const uint8_t* rgba, int32_t width, int32_t height) = nullptr;
};

// Installed by the program before the window is made; null fields are absent.
extern WindowBackendTable WindowBackend;
