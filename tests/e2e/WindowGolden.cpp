// Sprindle's golden scenes in a real window: each scene is played in process, as the
// offscreen test plays it, with the game's window shown. After the frame is presented
// the window's image is read from the X server (what the player sees, not the GL back
// buffer) and compared with the golden file, channel by channel. One line a scene;
// a scene that differs leaves its window image as "window_<scene>.png" in the current
// folder. With --write, each scene's frame is read back from the GL instead and
// written as the golden file: run offscreen, that makes the offscreen frames of a
// rasterizer whose lines fall on other pixels than the checked-in goldens'.
//
//   sprindle_window_golden [--write] GOLDEN_DIR [SCENE ...]
#include "GoldenScenes.h"
#include "SprindleScene.h"

#include "MainWindow.h"
#include "PNGImage.h"
#include "render/FrameReadback.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;
};

int XErrorText(Display*, XErrorEvent* event)
{
    std::fprintf(stderr, "X error %d on request %d\n", event->error_code, event->request_code);
    return 0;
}

int ShiftOf(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// The window's pixels as the X server holds them, read on the connection the GL
// context presents through, so the read comes after the present's own requests.
bool ReadWindow(Image* out, std::string* problem)
{
    SDL_Window* window = MainWindow_Get();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        *problem = "no X11 window (run under Xvfb with SDL_VIDEODRIVER=x11)";
        return false;
    }
    Display* display = info.info.x11.display;
    const Window xwindow = info.info.x11.window;
    XSync(display, False);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, xwindow, &attributes) || attributes.map_state != IsViewable) {
        *problem = "the window is not shown";
        return false;
    }
    XImage* image = XGetImage(display, xwindow, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) {
        *problem = "XGetImage failed";
        return false;
    }
    out->width = attributes.width;
    out->height = attributes.height;
    out->rgba.resize(static_cast<size_t>(out->width) * out->height * 4);
    const unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
    int shifts[3];
    for (int c = 0; c < 3; ++c)
        shifts[c] = ShiftOf(masks[c]);
    for (int32_t y = 0; y < out->height; ++y)
        for (int32_t x = 0; x < out->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            uint8_t* to = &out->rgba[(static_cast<size_t>(y) * out->width + x) * 4];
            for (int c = 0; c < 3; ++c)
                to[c] = static_cast<uint8_t>((pixel & masks[c]) >> shifts[c]);
            to[3] = 255;
        }
    XDestroyImage(image);
    return true;
}

bool ReadGolden(const std::string& path, Image* out)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string png = bytes.str();
    uint8_t* pixels = ReadPNGFromMemory(reinterpret_cast<const uint8_t*>(png.data()), png.size(), &out->width,
                                        &out->height, false);
    if (!pixels)
        return false;
    out->rgba.assign(pixels, pixels + static_cast<size_t>(out->width) * out->height * 4);
    PNG_FreeImage(pixels);
    return true;
}

void WritePng(const std::string& path, const Image& image)
{
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (!PNG_Encode(image.rgba.data(), image.width, image.height, &bytes, &size))
        return;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    PNG_FreeEncoded(bytes);
}

// Pixels whose colour channels differ, and the first of them.
int32_t Differences(const Image& a, const Image& b, std::string* first)
{
    int32_t differ = 0;
    for (int32_t y = 0; y < a.height; ++y)
        for (int32_t x = 0; x < a.width; ++x) {
            const size_t at = (static_cast<size_t>(y) * a.width + x) * 4;
            if (std::memcmp(&a.rgba[at], &b.rgba[at], 3) == 0)
                continue;
            if (differ++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "first at (%d, %d): %d %d %d, golden %d %d %d", x, y, a.rgba[at],
                              a.rgba[at + 1], a.rgba[at + 2], b.rgba[at], b.rgba[at + 1], b.rgba[at + 2]);
                *first = text;
            }
        }
    return differ;
}

// The game draws its cursor where the mouse is; offscreen that is the window's corner,
// where nothing moves it. The X pointer goes to the screen's far corner, outside the
// centred window, so no motion reaches the game there either.
void ParkPointer()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes screen;
    if (XGetWindowAttributes(display, root, &screen))
        XWarpPointer(display, None, root, 0, 0, 0, 0, screen.width - 1, screen.height - 1);
    XSync(display, False);
    XCloseDisplay(display);
}

} // namespace

int main(int argc, char** argv)
{
    const bool write = argc > 1 && std::string(argv[1]) == "--write";
    if (argc < 2 + (write ? 1 : 0)) {
        std::fprintf(stderr, "usage: %s [--write] GOLDEN_DIR [SCENE ...]\n", argv[0]);
        return 2;
    }
    const std::string goldenDir = argv[write ? 2 : 1];
    const std::vector<std::string> chosen(argv + (write ? 3 : 2), argv + argc);
    if (!write) {
        XSetErrorHandler(XErrorText);
        ParkPointer();
    }
    int32_t failed = 0;
    for (const scene::GoldenScene& s : scene::GoldenScenes()) {
        if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), s.name) == chosen.end())
            continue;
        Image golden, shown;
        std::string problem;
        bool same = false;
        if (write) {
            scene::SprindleScene game;
            if (s.drive(game, &problem)) {
                FrameImage frame = ReadBackFrame();
                same = !frame.pixels.empty();
                if (same)
                    WritePng(goldenDir + "/" + s.file, Image{frame.width, frame.height, std::move(frame.pixels)});
                else
                    problem = "no read-back";
            }
            std::printf("%s: %s\n", s.name, same ? "written" : problem.c_str());
            failed += same ? 0 : 1;
            continue;
        }
        if (!ReadGolden(goldenDir + "/" + s.file, &golden)) {
            problem = "cannot read " + goldenDir + "/" + s.file;
        } else {
            scene::SprindleScene game;
            if (s.drive(game, &problem) && ReadWindow(&shown, &problem)) {
                if (shown.width != golden.width || shown.height != golden.height) {
                    problem = "window " + std::to_string(shown.width) + " x " + std::to_string(shown.height) +
                              ", golden " + std::to_string(golden.width) + " x " + std::to_string(golden.height);
                } else {
                    std::string first;
                    const int32_t differ = Differences(shown, golden, &first);
                    same = differ == 0;
                    if (!same)
                        problem = std::to_string(differ) + " pixels differ, " + first;
                }
                if (!same && !shown.rgba.empty())
                    WritePng(std::string("window_") + s.name + ".png", shown);
            }
        }
        std::printf("%s: %s\n", s.name, same ? "equal" : problem.c_str());
        std::fflush(stdout);
        failed += same ? 0 : 1;
    }
    return failed == 0 ? 0 : 1;
}
