// OpenGL 3.3 core execution of the GPU layer: context, swap chain, textures, targets.
#include "GLDevice.h"

#include "MainWindow.h"

#include <SDL.h>
#include <algorithm>
#include <cerrno>
#include <iterator>
#include <malloc.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

struct FormatInfo {
    GLenum internal;
    GLenum format;
    GLenum type;
    int32_t bytes;
};

FormatInfo FormatOf(GPUFormat format)
{
    switch (format) {
    case GPUFormat::RGBA4:
        return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2};
    case GPUFormat::R16F:
        return {GL_R16F, GL_RED, GL_HALF_FLOAT, 2};
    case GPUFormat::R32F:
        return {GL_R32F, GL_RED, GL_FLOAT, 4};
    case GPUFormat::RGBA8:
        break;
    }
    return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
}

// A 32-bit window whose pixels hold blue in their lowest byte, as X servers' 24-bit
// visuals do on this byte order.
bool WindowIsBgra(SDL_Window* window)
{
    if (SDL_BYTEORDER != SDL_LIL_ENDIAN)
        return false;
    const Uint32 format = SDL_GetWindowPixelFormat(window);
    return format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
}

bool IsSoftwareRenderer(const char* renderer)
{
    static const char* const kSoftware[] = {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "software"};
    for (const char* name : kSoftware)
        if (std::strstr(renderer, name))
            return true;
    return false;
}

// The software rasterizer's X11 path gives a window's drawable its buffers when a
// context is first made current on it, and looks at the window's size again only
// after a swap. The swap of a window not yet shown puts nothing on the screen and
// lets the next frame take buffers of the window's present size. (GLX is reached
// through its current-context queries, so no X header is needed here.)
void RenewHiddenDrawable()
{
    using DisplayFn = void* (*)();
    using DrawableFn = unsigned long (*)();
    using SwapFn = void (*)(void*, unsigned long);
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0)
        return;
    auto display = reinterpret_cast<DisplayFn>(SDL_GL_GetProcAddress("glXGetCurrentDisplay"));
    auto drawable = reinterpret_cast<DrawableFn>(SDL_GL_GetProcAddress("glXGetCurrentDrawable"));
    auto swap = reinterpret_cast<SwapFn>(SDL_GL_GetProcAddress("glXSwapBuffers"));
    if (display && drawable && swap && display() && drawable())
        swap(display(), drawable());
}

// Bit n for 2^n samples, n = 1..4, when the format supports that many.
uint32_t SampleMask(GLenum internalFormat)
{
    GLint limit = 0;
    if (epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_internalformat_query")) {
        GLint count = 0;
        glGetInternalformativ(GL_RENDERBUFFER, internalFormat, GL_NUM_SAMPLE_COUNTS, 1, &count);
        std::vector<GLint> samples(static_cast<size_t>(std::max(count, 0)));
        if (count > 0)
            glGetInternalformativ(GL_RENDERBUFFER, internalFormat, GL_SAMPLES, count, samples.data());
        uint32_t mask = 0;
        for (GLint n : samples)
            for (int bit = 1; bit <= 4; ++bit)
                if (n == (1 << bit))
                    mask |= 1u << bit;
        return mask;
    }
    glGetIntegerv(GL_MAX_SAMPLES, &limit);
    uint32_t mask = 0;
    for (int bit = 1; bit <= 4; ++bit)
        if (limit >= (1 << bit))
            mask |= 1u << bit;
    return mask;
}

void FlipRows(uint8_t* pixels, int32_t width, int32_t height)
{
    const size_t stride = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> row(stride);
    for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::memcpy(row.data(), pixels + stride * top, stride);
        std::memcpy(pixels + stride * top, pixels + stride * bottom, stride);
        std::memcpy(pixels + stride * bottom, row.data(), stride);
    }
}

void SetupSampling(GLenum target, int32_t levels)
{
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, std::max(levels, 1) - 1);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// A software rasterizer bins every frame into memory it takes and gives back: with the
// allocator's default threshold the freed top of the heap goes back to the system each
// frame and the next frame faults it in again, page by page (a hundred faults a frame at
// the idle menu). The heap keeps what the frames reuse. A fixed trim threshold also
// fixes the mapping threshold at its 128 KB start, where it would otherwise have grown
// to the largest block freed: the driver's vertex buffer storage (576 KB, new each time
// the batch's buffer is orphaned) would then be mapped, zero-faulted and unmapped (with a
// TLB shootdown across the rasterizer's threads) every few frames. Blocks up to 8 MB
// come from the heap; larger ones still from and back to the system.
void KeepFramesHeap()
{
    constexpr int kTrimThreshold = 32 << 20;
    constexpr int kMapThreshold = 8 << 20;
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    mallopt(M_MMAP_THRESHOLD, kMapThreshold);
}

// One framebuffer's whole colour into another of the same size, outside the
// scissor; the bindings are put back.
void CopyWholeFramebuffer(GLuint from, GLuint to, int32_t w, int32_t h, bool firstAttachment)
{
    GLint draw = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    if (firstAttachment)
        glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glEnable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
}

} // namespace

GLDevice::GLDevice() = default;

GLDevice::~GLDevice()
{
    ReleaseDevice();
}

bool GLDevice::CreateContext()
{
    m_window = MainWindow_Create(640, 480);
    if (!m_window)
        return false;
    SDL_GetWindowSize(m_window, &m_firstWidth, &m_firstHeight);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    // A context that reports a reset, so that a lost device is rebuilt; some drivers
    // refuse it, then a plain one.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_LOSE_CONTEXT);
    m_context = SDL_GL_CreateContext(m_window);
    m_robust = m_context != nullptr;
    if (!m_context) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
        m_context = SDL_GL_CreateContext(m_window);
    }
    if (!m_context)
        return false;
    SDL_GL_MakeCurrent(m_window, m_context);
    m_windowless = MainWindow_Windowless();
    m_targetsBgra = !m_windowless && WindowIsBgra(m_window);
    MainWindow_PinGLDriver();
    return true;
}

GPUResult GLDevice::CreateDevice(GPUDeviceInfo* info)
{
    if (!m_context && !CreateContext())
        return GPU_E_FAIL;
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    GPUDeviceInfo found;
    std::snprintf(found.api, sizeof found.api, "OpenGL");
    std::snprintf(found.renderer, sizeof found.renderer, "%s", renderer ? renderer : "");
    found.driver = IsSoftwareRenderer(found.renderer) ? GPUDriverType::Software : GPUDriverType::Hardware;
    if (found.driver == GPUDriverType::Software)
        KeepFramesHeap();
    m_softwareRasterizer = std::strstr(found.renderer, "llvmpipe") != nullptr;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &found.maxTextureSize);
    found.colourSampleMask = SampleMask(GL_RGBA8);
    found.depthSampleMask = SampleMask(GL_DEPTH24_STENCIL8);
    if (info)
        *info = found;

    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGenFramebuffers(1, &m_targetFbo);
    glGenFramebuffers(1, &m_readFbo);
    GLuint vao = 0; // core profile draws need a vertex array bound
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glEnable(GL_SCISSOR_TEST);
    // Looked up once: an extension lookup walks the driver's whole list.
    m_resetQuery = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_KHR_robustness");
    m_anisotropy = epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                   epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
    std::fill(std::begin(m_samplerSent), std::end(m_samplerSent), false);
    m_swapInterval = -1;
    m_refusedInterval = -1;
    m_vblankSupport = kVBlankUnknown;
    m_vblankOrigin = -1;
    m_simulateReset = false;
    return GPU_OK;
}

void GLDevice::ReleaseDevice()
{
    if (!m_context)
        return;
    ReleaseSwapChain();
    for (GLuint& sampler : m_samplers)
        if (sampler) {
            glDeleteSamplers(1, &sampler);
            sampler = 0;
        }
    std::fill(std::begin(m_samplerSent), std::end(m_samplerSent), false);
    if (m_copyProgram)
        glDeleteProgram(m_copyProgram);
    if (m_copyVao)
        glDeleteVertexArrays(1, &m_copyVao);
    m_copyProgram = m_copyVao = 0;
    m_copyTried = false;
    SDL_GL_DeleteContext(m_context);
    m_context = nullptr;
    m_drawVao = 0;
    m_drawIndices = 0;
    m_enabledAttributes = 0;
    m_targetFbo = m_readFbo = 0;
    std::fill(std::begin(m_targets), std::end(m_targets), nullptr);
    m_depthStencilTest = false;
    std::fill(std::begin(m_stages), std::end(m_stages), nullptr);
}

bool GLDevice::CreateBackFramebuffer(int32_t width, int32_t height)
{
    DestroyBackFramebuffer();
    m_backWidth = std::max(width, 1);
    m_backHeight = std::max(height, 1);
    glGenRenderbuffers(1, &m_backColour);
    glBindRenderbuffer(GL_RENDERBUFFER, m_backColour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, m_backWidth, m_backHeight);
    glGenRenderbuffers(1, &m_backDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, m_backDepth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, m_backWidth, m_backHeight);
    glGenFramebuffers(1, &m_backFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, m_backFbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_backColour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_backDepth);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void GLDevice::DestroyBackFramebuffer()
{
    if (m_backFbo)
        glDeleteFramebuffers(1, &m_backFbo);
    if (m_backColour)
        glDeleteRenderbuffers(1, &m_backColour);
    if (m_backDepth)
        glDeleteRenderbuffers(1, &m_backDepth);
    m_backFbo = m_backColour = m_backDepth = 0;
}

// llvmpipe fills two triangles as one rectangle only in a blue-first colour target, and
// only where its draw module hands them over in a piece of whole quads: it cuts an
// indexed draw into pieces of 1,023 indices and takes rectangles from pieces of at most
// 1,020 (170 quads).
int32_t GLDevice::RectangleQuadsPerDraw() const
{
    return m_context && m_softwareRasterizer && m_targetsBgra ? 170 : 0;
}

GPUResult GLDevice::CreateSwapChain(int32_t width, int32_t height, bool fullScreen)
{
    if (!m_context)
        return GPU_ERROR_INVALID_CALL;
    // The window this back end made is sized to the swap chain before it is first shown.
    if (!(SDL_GetWindowFlags(m_window) & SDL_WINDOW_SHOWN)) {
        SetWindowClientSize(width, height, true);
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        int w = 0, h = 0;
        SDL_GetWindowSize(m_window, &w, &h);
        // The first frame must be drawn at the window's size, not the probe's.
        if (!m_windowless && (w != m_firstWidth || h != m_firstHeight) && renderer && IsSoftwareRenderer(renderer)) {
            RenewHiddenDrawable();
            m_firstWidth = w;
            m_firstHeight = h;
        }
    }
    if (m_windowless && !CreateBackFramebuffer(width, height))
        return GPU_E_OUTOFMEMORY;
    m_swapChain = true;
    BindBackBuffer();
    if (fullScreen && SetFullscreenState(true) != GPU_OK)
        return GPU_STATUS_OCCLUDED;
    return GPU_OK;
}

GPUResult GLDevice::ResizeBuffers(int32_t width, int32_t height)
{
    if (!m_context || !m_swapChain)
        return GPU_ERROR_INVALID_CALL;
    if (m_windowless && (width != m_backWidth || height != m_backHeight) && !CreateBackFramebuffer(width, height))
        return GPU_E_OUTOFMEMORY;
    BindBackBuffer();
    return GPU_OK;
}

GPUResult GLDevice::SetFullscreenState(bool fullScreen)
{
    if (!m_window)
        return GPU_ERROR_INVALID_CALL;
    if (m_windowless)
        return GPU_OK;
    if (SDL_SetWindowFullscreen(m_window, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
        return GPU_ERROR_NOT_CURRENTLY_AVAILABLE;
    return GPU_OK;
}

void GLDevice::ReleaseSwapChain()
{
    DestroyBackFramebuffer();
    m_swapChain = false;
}

void GLDevice::GetBackBufferSize(int32_t* width, int32_t* height) const
{
    int w = 0, h = 0;
    if (m_windowless) {
        w = m_backWidth;
        h = m_backHeight;
    } else if (m_window) {
        SDL_GL_GetDrawableSize(m_window, &w, &h);
    }
    *width = w;
    *height = h;
}

GPUResult GLDevice::Present(int32_t syncInterval)
{
    if (!m_context || !m_swapChain)
        return GPU_ERROR_INVALID_CALL;
    if (m_simulateReset) {
        m_simulateReset = false;
        return GPU_ERROR_DEVICE_RESET;
    }
    if (m_robust && m_resetQuery && glGetGraphicsResetStatus() != GL_NO_ERROR)
        return GPU_ERROR_DEVICE_RESET;
    if (m_windowless) {
        glFlush();
        return GPU_OK;
    }
    const int32_t interval = syncInterval > 0 ? 1 : 0;
    // An interval the driver refused is not asked for again every frame.
    if (interval != m_swapInterval && interval != m_refusedInterval) {
        if (SDL_GL_SetSwapInterval(interval) == 0)
            m_swapInterval = interval;
        else
            m_refusedInterval = interval;
    }
    SDL_GL_SwapWindow(m_window);
    return GPU_OK;
}

bool GLDevice::CanWaitForVBlank()
{
    if (!m_context || m_windowless)
        return false;
    if (m_vblankSupport == kVBlankUnknown) {
        const bool swapControl = SDL_GL_SetSwapInterval(1) == 0;
        // A window whose driver cannot hold the swap (a virtual X server, for one) still
        // has a display rate: its blanks come from a clock of that rate.
        m_vblankSupport = swapControl ? kVBlankInSwap : kVBlankClock;
        m_swapInterval = swapControl ? 1 : -1;
        m_refusedInterval = swapControl ? -1 : 1;
    }
    return true;
}

void GLDevice::WaitForVBlank()
{
    if (!m_context || m_vblankSupport != kVBlankClock)
        return;
    // The frame is shown at the blank, so it must be drawn by then: the swap that
    // follows only hands the finished pixels over.
    glFinish();
    GPUDisplayMode mode;
    const int32_t rate = GetWindowDisplayMode(&mode) && mode.refreshRate > 0 ? mode.refreshRate : 60;
    const int64_t period = 1000000000 / rate;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t nowNs = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    // The clock starts at the first wait, which is itself a blank: the first frame is
    // shown at once.
    if (m_vblankOrigin < 0 || m_vblankOrigin > nowNs) {
        m_vblankOrigin = nowNs;
        return;
    }
    const int64_t next = m_vblankOrigin + ((nowNs - m_vblankOrigin) / period + 1) * period;
    // A sleep on a quiet machine wakes well within a fifth of a millisecond: it ends that
    // short of the blank and a spin makes the rest. The blanks stay on the clock's grid,
    // so a later wake on a busy machine delays this frame only, never the rate.
    constexpr int64_t kSpinNs = 200000;
    const int64_t wake = next - kSpinNs;
    const timespec at{static_cast<time_t>(wake / 1000000000), static_cast<long>(wake % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    do
        clock_gettime(CLOCK_MONOTONIC, &now);
    while (static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec < next);
}

void GLDevice::ShowWindow()
{
    if (m_window && !m_windowless)
        SDL_ShowWindow(m_window);
}

void GLDevice::SetWindowClientSize(int32_t width, int32_t height, bool centre)
{
    if (!m_window || width <= 0 || height <= 0)
        return;
    SDL_SetWindowSize(m_window, width, height);
    if (centre)
        SDL_SetWindowPosition(m_window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

void GLDevice::GetWindowClientSize(int32_t* width, int32_t* height) const
{
    int w = 0, h = 0;
    // Before the device exists, the shell's window if it made one.
    SDL_Window* window = m_window ? m_window : MainWindow_Get();
    const bool windowless = m_window ? m_windowless : window && MainWindow_Windowless();
    if (windowless) {
        w = m_backWidth;
        h = m_backHeight;
    } else if (window) {
        SDL_GetWindowSize(window, &w, &h);
    }
    *width = w;
    *height = h;
}

bool GLDevice::WindowHasFocus() const
{
    return m_windowless || MainWindow_HasFocus();
}

int32_t GLDevice::WindowDisplay() const
{
    return m_window ? SDL_GetWindowDisplayIndex(m_window) : -1;
}

namespace {

bool ReadMode(int display, GPUDisplayMode* mode)
{
    SDL_DisplayMode current;
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &current) != 0)
        return false;
    mode->width = current.w;
    mode->height = current.h;
    mode->refreshRate = current.refresh_rate;
    // SDL calls a 32-bit desktop 24 bits: the bytes per pixel say what a pixel takes.
    mode->bitsPerPixel = static_cast<int32_t>(SDL_BYTESPERPIXEL(current.format)) * 8;
    return true;
}

} // namespace

bool GLDevice::GetDisplayMode(GPUDisplayMode* mode) const
{
    return ReadMode(0, mode);
}

bool GLDevice::GetWindowDisplayMode(GPUDisplayMode* mode) const
{
    return ReadMode(WindowDisplay(), mode);
}

bool GLDevice::SetDisplayMode(const GPUDisplayMode& mode, bool testOnly)
{
    SDL_DisplayMode wanted{};
    SDL_DisplayMode current;
    if (SDL_GetCurrentDisplayMode(0, &current) != 0)
        return false;
    wanted = current;
    if (mode.width > 0)
        wanted.w = mode.width;
    if (mode.height > 0)
        wanted.h = mode.height;
    if (mode.refreshRate > 0)
        wanted.refresh_rate = mode.refreshRate;
    SDL_DisplayMode closest;
    if (!SDL_GetClosestDisplayMode(0, &wanted, &closest) || closest.w != wanted.w || closest.h != wanted.h)
        return false;
    if (mode.bitsPerPixel > 0 && static_cast<int32_t>(SDL_BYTESPERPIXEL(closest.format)) * 8 != mode.bitsPerPixel &&
        static_cast<int32_t>(SDL_BITSPERPIXEL(closest.format)) != mode.bitsPerPixel)
        return false;
    if (testOnly)
        return true;
    // The mode applies while the window is full screen, as a desktop-wide change would.
    return m_window && SDL_SetWindowDisplayMode(m_window, &closest) == 0;
}

void GLDevice::GetDesktopSize(int32_t* width, int32_t* height) const
{
    SDL_Rect bounds{0, 0, 0, 0};
    if (SDL_GetDisplayBounds(0, &bounds) != 0)
        bounds.w = bounds.h = 0;
    *width = bounds.x + bounds.w;
    *height = bounds.y + bounds.h;
}

void GLDevice::GetMousePosition(int32_t* x, int32_t* y) const
{
    int mx = 0, my = 0;
    SDL_GetGlobalMouseState(&mx, &my);
    *x = mx;
    *y = my;
}

void GLDevice::SetMousePosition(int32_t x, int32_t y)
{
    SDL_WarpMouseGlobal(x, y);
}

GPUTextureObject* GLDevice::CreateTexture(const GPUTextureDesc& desc, const void* pixels, GPUResult* result)
{
    auto fail = [&](GPUResult code) -> GPUTextureObject* {
        if (result)
            *result = code;
        return nullptr;
    };
    if (!m_context)
        return fail(GPU_ERROR_INVALID_CALL);
    if (desc.width <= 0 || desc.height <= 0 || desc.levels <= 0)
        return fail(GPU_E_INVALIDARG);
    FormatInfo format = FormatOf(desc.format);
    // The same eight bits a channel either way; only the order in memory differs, and
    // GL converts uploads and read-backs. Only targets follow the window's order:
    // llvmpipe's fast path for blue-first textures drawn into blue-first targets drops
    // and misplaces whole quads, so textures drawn from stay red first.
    const bool bgra = m_targetsBgra && desc.renderTarget && desc.format == GPUFormat::RGBA8;
    if (bgra)
        format = {GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, 4};
    auto* texture = new GPUTextureObject;
    texture->desc = desc;
    texture->bgra = bgra;
    while (glGetError() != GL_NO_ERROR) {
    }

    glGenTextures(1, &texture->texture);
    glBindTexture(GL_TEXTURE_2D, texture->texture);
    SetupSampling(GL_TEXTURE_2D, desc.levels);
    // New storage starts cleared, never with what the driver had there. A render
    // target's first level is cleared through its framebuffer below, on the GPU.
    std::vector<uint8_t> zeros;
    for (int32_t level = 0, w = desc.width, h = desc.height; level < desc.levels; ++level) {
        const void* data = level == 0 && !bgra ? pixels : nullptr;
        if (!data && !(level == 0 && desc.renderTarget)) {
            zeros.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(format.bytes), 0);
            data = zeros.data();
        }
        glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(format.internal), w, h, 0, format.format, format.type,
                     data);
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
    }
    if (bgra && pixels)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, desc.width, desc.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);

    if (desc.renderTarget) {
        const bool multisampled = desc.samples > 1;
        if (multisampled) {
            glGenRenderbuffers(1, &texture->msColour);
            glBindRenderbuffer(GL_RENDERBUFFER, texture->msColour);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, desc.samples, FormatOf(desc.format).internal, desc.width,
                                             desc.height);
        }
        if (desc.depth) {
            glGenRenderbuffers(1, &texture->depth);
            // Single-sampled: made when first tested against (most 2D targets never are).
            texture->depthPending = !multisampled;
            if (multisampled) {
                glBindRenderbuffer(GL_RENDERBUFFER, texture->depth);
                glRenderbufferStorageMultisample(GL_RENDERBUFFER, desc.samples, GL_DEPTH24_STENCIL8, desc.width,
                                                 desc.height);
            }
        }
        glGenFramebuffers(1, &texture->fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, texture->fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->texture, 0);
        bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (multisampled) {
            glGenFramebuffers(1, &texture->msFbo);
            glBindFramebuffer(GL_FRAMEBUFFER, texture->msFbo);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, texture->msColour);
            if (texture->depth)
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                          texture->depth);
            complete = complete && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        }
        if (complete) {
            const float clear[4] = {0, 0, 0, 0};
            GLboolean colourMask[4];
            glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glDisable(GL_SCISSOR_TEST);
            glClearBufferfv(GL_COLOR, 0, clear);
            glEnable(GL_SCISSOR_TEST);
            glColorMask(colourMask[0], colourMask[1], colourMask[2], colourMask[3]);
        }
        SetRenderTargets(m_targets, m_targets[4]); // restore the binding
        if (!complete) {
            DestroyTexture(texture);
            return fail(GPU_E_INVALIDARG);
        }
    }
    RestoreUnit0();
    if (glGetError() == GL_OUT_OF_MEMORY) {
        DestroyTexture(texture);
        return fail(GPU_E_OUTOFMEMORY);
    }
    if (result)
        *result = GPU_OK;
    return texture;
}

void GLDevice::DestroyTexture(GPUTextureObject* texture)
{
    if (!texture)
        return;
    bool bound = false;
    for (GPUTextureObject*& stage : m_stages)
        if (stage == texture)
            stage = nullptr;
    for (GPUTextureObject*& target : m_targets)
        if (target == texture) {
            target = nullptr;
            bound = true;
        }
    if (m_context) {
        if (texture->fbo)
            glDeleteFramebuffers(1, &texture->fbo);
        if (texture->msFbo)
            glDeleteFramebuffers(1, &texture->msFbo);
        if (texture->msColour)
            glDeleteRenderbuffers(1, &texture->msColour);
        if (texture->depth)
            glDeleteRenderbuffers(1, &texture->depth);
        if (texture->texture)
            glDeleteTextures(1, &texture->texture);
        if (bound)
            SetRenderTargets(m_targets, m_targets[4]);
    }
    delete texture;
}

void GLDevice::UpdateTexture(GPUTextureObject* texture, int32_t level, int32_t x, int32_t y, int32_t width,
                             int32_t height, const void* pixels, int32_t rowLength)
{
    if (!m_context || !texture || !pixels || width <= 0 || height <= 0)
        return;
    const FormatInfo format = FormatOf(texture->desc.format);
    glBindTexture(GL_TEXTURE_2D, texture->texture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength > 0 ? rowLength : 0);
    glTexSubImage2D(GL_TEXTURE_2D, level, x, y, width, height, format.format, format.type, pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    RestoreUnit0();
}

void GLDevice::SetTexture(int32_t stage, GPUTextureObject* texture)
{
    if (!m_context || stage < 0 || stage >= 8)
        return;
    if (texture && texture->resolvePending)
        Resolve(texture);
    m_stages[stage] = texture;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
    glBindTexture(GL_TEXTURE_2D, texture ? texture->texture : 0);
    glActiveTexture(GL_TEXTURE0);
}

// Creation and uploads bind on unit 0: put back what stage 0 holds.
void GLDevice::RestoreUnit0()
{
    glBindTexture(GL_TEXTURE_2D, m_stages[0] ? m_stages[0]->texture : 0);
}

void GLDevice::Resolve(GPUTextureObject* texture)
{
    if (!texture->msFbo)
        return;
    CopyWholeFramebuffer(texture->msFbo, texture->fbo, texture->desc.width, texture->desc.height, false);
    texture->resolvePending = false;
}

bool GLDevice::ReadTexture(GPUTextureObject* texture, int32_t x, int32_t y, int32_t width, int32_t height, void* out)
{
    if (!m_context || !texture || !out || width <= 0 || height <= 0 || x < 0 || y < 0 ||
        x + width > texture->desc.width || y + height > texture->desc.height)
        return false;
    Resolve(texture);
    GLint read = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    if (texture->fbo) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, texture->fbo);
    } else {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->texture, 0);
    }
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Texture rows are stored top row first: no flip.
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    return true;
}

void GLDevice::BindBackBuffer()
{
    glBindFramebuffer(GL_FRAMEBUFFER, BackFramebuffer());
    m_targetIsWindow = !m_windowless;
    glFrontFace(m_targetIsWindow ? GL_CW : GL_CCW);
    if (m_targetIsWindow)
        glDrawBuffer(GL_BACK);
    ApplyViewport();
}

void GLDevice::SetRenderTargets(GPUTextureObject* const colour[4], GPUTextureObject* depth)
{
    GPUTextureObject* wanted[5] = {colour[0], colour[1], colour[2], colour[3], depth};
    std::copy(std::begin(wanted), std::end(wanted), m_targets);
    if (!m_context)
        return;
    if (!wanted[0] && !wanted[1] && !wanted[2] && !wanted[3] && !wanted[4]) {
        BindBackBuffer();
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, m_targetFbo);
    GLenum buffers[4];
    for (int i = 0; i < 4; ++i) {
        const GLenum attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
        GPUTextureObject* target = wanted[i];
        buffers[i] = target ? attachment : GL_NONE;
        if (target && target->msColour) {
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, target->msColour);
            target->resolvePending = true;
        } else {
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, 0);
            glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, target ? target->texture : 0, 0);
        }
    }
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              depth && !depth->depthPending ? depth->depth : 0);
    glDrawBuffers(4, buffers);
    m_targetIsWindow = false;
    glFrontFace(GL_CCW);
    ApplyViewport();
}

int32_t GLDevice::TargetHeight() const
{
    int32_t width = 0, height = 0;
    GetBackBufferSize(&width, &height);
    return height;
}

void GLDevice::ApplyViewport()
{
    const int32_t* v = m_viewport;
    const int32_t y = m_targetIsWindow ? TargetHeight() - v[1] - v[3] : v[1];
    glViewport(v[0], y, v[2], v[3]);
    glScissor(v[0], y, std::max(v[2], 0), std::max(v[3], 0));
    glDepthRange(0.0, 1.0);
}

void GLDevice::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    m_viewport[0] = x;
    m_viewport[1] = y;
    m_viewport[2] = width;
    m_viewport[3] = height;
    if (m_context)
        ApplyViewport();
}

GPUTextureDesc GLDevice::TextureDesc(const GPUTextureObject* texture) const
{
    return texture ? texture->desc : GPUTextureDesc{};
}

void GLDevice::ClearTargets(uint32_t rgba, bool colour, bool depthStencil, float depth, uint8_t stencil,
                            const int32_t* rect)
{
    if (!m_context || (!colour && !depthStencil))
        return;
    // A part cleared leaves the rest as it was: the storage is needed now.
    if (depthStencil && rect && m_targets[4] && m_targets[4]->depthPending)
        MakeDepth(m_targets[4]);
    // A Direct3D clear ignores the scissor and the write masks: open both, then restore.
    GLboolean colourMask[4];
    GLboolean depthMask = GL_TRUE;
    GLint stencilMask = 0xFF;
    glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    glGetIntegerv(GL_STENCIL_WRITEMASK, &stencilMask);
    if (rect) {
        const int32_t y = m_targetIsWindow ? TargetHeight() - rect[1] - rect[3] : rect[1];
        glScissor(rect[0], y, std::max(rect[2], 0), std::max(rect[3], 0));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    if (colour) {
        const float value[4] = {static_cast<float>(rgba & 0xFF) / 255.0f,
                                static_cast<float>((rgba >> 8) & 0xFF) / 255.0f,
                                static_cast<float>((rgba >> 16) & 0xFF) / 255.0f,
                                static_cast<float>((rgba >> 24) & 0xFF) / 255.0f};
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        const bool anyColour = m_targets[0] || m_targets[1] || m_targets[2] || m_targets[3];
        for (int i = 0; i < 4; ++i)
            if (anyColour ? m_targets[i] != nullptr : i == 0)
                glClearBufferfv(GL_COLOR, i, value);
        glColorMask(colourMask[0], colourMask[1], colourMask[2], colourMask[3]);
    }
    const bool hasDepth = m_targets[4] ? m_targets[4]->depth != 0 : !m_targets[0];
    if (depthStencil && m_targets[4] && m_targets[4]->depthPending) {
        m_targets[4]->depthCleared = true;
        m_targets[4]->clearDepth = depth;
        m_targets[4]->clearStencil = stencil;
    } else if (depthStencil && hasDepth) {
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        glClearBufferfi(GL_DEPTH_STENCIL, 0, depth, stencil);
        glDepthMask(depthMask);
        glStencilMask(static_cast<GLuint>(stencilMask));
    }
    glEnable(GL_SCISSOR_TEST);
    ApplyViewport();
}

void GLDevice::MakeDepth(GPUTextureObject* texture)
{
    texture->depthPending = false;
    glBindRenderbuffer(GL_RENDERBUFFER, texture->depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, texture->desc.width, texture->desc.height);
    glBindFramebuffer(GL_FRAMEBUFFER, texture->fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, texture->depth);
    if (texture->depthCleared) {
        GLboolean depthMask = GL_TRUE;
        GLint stencilMask = 0xFF;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        glGetIntegerv(GL_STENCIL_WRITEMASK, &stencilMask);
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        glDisable(GL_SCISSOR_TEST);
        glClearBufferfi(GL_DEPTH_STENCIL, 0, texture->clearDepth, texture->clearStencil);
        glEnable(GL_SCISSOR_TEST);
        glDepthMask(depthMask);
        glStencilMask(static_cast<GLuint>(stencilMask));
    }
    SetRenderTargets(m_targets, m_targets[4]); // restore the binding
}

namespace {

// One triangle over the whole target; each pixel fetches its texel, rows flipped.
const char kCopyVertex[] = R"(#version 330 core
void main()
{
    gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0);
}
)";

const char kCopyPixel[] = R"(#version 330 core
uniform sampler2D frame;
out vec4 colour;
void main()
{
    ivec2 at = ivec2(gl_FragCoord.xy);
    colour = texelFetch(frame, ivec2(at.x, textureSize(frame, 0).y - 1 - at.y), 0);
}
)";

} // namespace

// Draws source into the bound window back buffer (same size), every state it uses
// put back afterwards. False when the program could not be made.
bool GLDevice::DrawCopyToWindow(GPUTextureObject* source)
{
    if (!m_copyTried) {
        m_copyTried = true;
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        std::string log;
        int32_t failed = 0;
        m_copyProgram = GL_LinkProgram(kCopyVertex, kCopyPixel, &log, &failed);
        if (m_copyProgram) {
            glUseProgram(m_copyProgram);
            glUniform1i(glGetUniformLocation(m_copyProgram, "frame"), 0);
            glGenVertexArrays(1, &m_copyVao);
        }
        glUseProgram(static_cast<GLuint>(program));
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    if (!m_copyProgram)
        return false;
    GLint program = 0, vao = 0, viewport[4] = {}, polygon[2] = {GL_FILL, GL_FILL};
    GLboolean colourMask[4];
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_POLYGON_MODE, polygon);
    glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
    const GLenum switches[] = {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE, GL_DITHER,
                               GL_RASTERIZER_DISCARD, GL_FRAMEBUFFER_SRGB, GL_SAMPLE_ALPHA_TO_COVERAGE};
    GLboolean was[std::size(switches)];
    for (size_t i = 0; i < std::size(switches); ++i) {
        was[i] = glIsEnabled(switches[i]);
        glDisable(switches[i]);
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glViewport(0, 0, source->desc.width, source->desc.height);
    glUseProgram(m_copyProgram);
    glBindVertexArray(m_copyVao);
    glBindTexture(GL_TEXTURE_2D, source->texture); // unit 0 is the active one
    glDrawArrays(GL_TRIANGLES, 0, 3);
    RestoreUnit0();
    glBindVertexArray(static_cast<GLuint>(vao));
    glUseProgram(static_cast<GLuint>(program));
    glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(polygon[0]));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glColorMask(colourMask[0], colourMask[1], colourMask[2], colourMask[3]);
    for (size_t i = 0; i < std::size(switches); ++i)
        if (was[i])
            glEnable(switches[i]);
    return true;
}

void GLDevice::BlitToBackBuffer(GPUTextureObject* source, bool linear)
{
    if (!m_context || !source || !m_swapChain)
        return;
    Resolve(source);
    int32_t width = 0, height = 0;
    GetBackBufferSize(&width, &height);
    GLint draw = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source->fbo ? source->fbo : m_readFbo);
    if (!source->fbo)
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source->texture, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, BackFramebuffer());
    glDisable(GL_SCISSOR_TEST);
    // Textures hold their top row first; the window shows its first row at the bottom.
    const int32_t w = source->desc.width, h = source->desc.height;
    // The window's rows lie in memory top first, as the frame's do: for llvmpipe the
    // flipping blit of a blue-first frame of the window's size is a copy of memory, made
    // once the frame is drawn and so with no second pass (scene, wait) of the rasterizer.
    const bool copiesMemory = m_softwareRasterizer && source->bgra && !source->msFbo;
    if (!m_windowless && !copiesMemory && w == width && h == height && DrawCopyToWindow(source)) {
        // the same pixels as the flipping blit below
    } else if (m_windowless)
        glBlitFramebuffer(0, 0, w, h, 0, 0, width, height, GL_COLOR_BUFFER_BIT, linear ? GL_LINEAR : GL_NEAREST);
    else
        glBlitFramebuffer(0, 0, w, h, 0, height, width, 0, GL_COLOR_BUFFER_BIT, linear ? GL_LINEAR : GL_NEAREST);
    glEnable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
}

namespace {

bool SameSingleSampledTargets(const GPUTextureObject* a, const GPUTextureObject* b)
{
    return a && b && a != b && a->fbo && b->fbo && !a->msFbo && !b->msFbo && a->desc.width == b->desc.width &&
           a->desc.height == b->desc.height && a->desc.format == b->desc.format;
}

} // namespace

bool GLDevice::CopyColour(GPUTextureObject* destination, GPUTextureObject* source)
{
    if (!m_context || !SameSingleSampledTargets(destination, source))
        return false;
    CopyWholeFramebuffer(source->fbo, destination->fbo, source->desc.width, source->desc.height, true);
    return true;
}

bool GLDevice::SwapColour(GPUTextureObject* a, GPUTextureObject* b)
{
    if (!m_context || !SameSingleSampledTargets(a, b))
        return false;
    std::swap(a->texture, b->texture);
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    for (GPUTextureObject* t : {a, b}) {
        glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->texture, 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
    // Stages and targets bound by name follow the objects.
    for (int32_t stage = 0; stage < 8; ++stage)
        if (m_stages[stage] == a || m_stages[stage] == b)
            SetTexture(stage, m_stages[stage]);
    for (int32_t i = 0; i < 4; ++i)
        if (m_targets[i] == a || m_targets[i] == b) {
            GPUTextureObject* colour[4] = {m_targets[0], m_targets[1], m_targets[2], m_targets[3]};
            SetRenderTargets(colour, m_targets[4]);
            break;
        }
    return true;
}

bool GLDevice::ReadBackBuffer(int32_t x, int32_t y, int32_t width, int32_t height, void* out)
{
    if (!m_context || !m_swapChain || !out || width <= 0 || height <= 0)
        return false;
    int32_t backWidth = 0, backHeight = 0;
    GetBackBufferSize(&backWidth, &backHeight);
    if (x < 0 || y < 0 || x + width > backWidth || y + height > backHeight)
        return false;
    GLint read = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, BackFramebuffer());
    if (m_windowless) {
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
    } else {
        glReadBuffer(GL_BACK);
        glReadPixels(x, backHeight - y - height, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
        FlipRows(static_cast<uint8_t*>(out), width, height);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    return true;
}

void GLDevice::Finish()
{
    if (m_context)
        glFinish();
}

void GLDevice::Flush()
{
    if (m_context)
        glFlush();
}

namespace {

GLenum BlendFactor(uint8_t factor)
{
    static const GLenum kFactors[16] = {
        GL_ZERO, GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
        GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE,
        GL_ZERO, GL_ZERO, GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_COLOR,
    };
    return factor < 16 ? kFactors[factor] : GL_ZERO;
}

GLenum Comparison(uint8_t func)
{
    static const GLenum kFuncs[9] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL,
                                     GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return func < 9 ? kFuncs[func] : GL_ALWAYS;
}

bool SameSampler(const GPUSamplerDesc& a, const GPUSamplerDesc& b)
{
    return a.anisotropic == b.anisotropic && a.minLinear == b.minLinear && a.magLinear == b.magLinear &&
           a.mipLinear == b.mipLinear && a.wrapU == b.wrapU && a.wrapV == b.wrapV && a.minLod == b.minLod &&
           a.maxLod == b.maxLod && a.lodBias == b.lodBias && a.maxAnisotropy == b.maxAnisotropy;
}

GLenum StencilOp(uint8_t op)
{
    static const GLenum kOps[9] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR,
                                   GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return op < 9 ? kOps[op] : GL_KEEP;
}

} // namespace

void GLDevice::SetBlendState(const GPUBlendDesc& desc)
{
    if (!m_context)
        return;
    if (desc.enable)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    glBlendColor(0.0f, 0.0f, 0.0f, 0.0f);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glBlendFuncSeparate(BlendFactor(desc.source), BlendFactor(desc.destination), BlendFactor(desc.sourceAlpha),
                        BlendFactor(desc.destinationAlpha));
    glColorMask((desc.writeMask & 1) != 0, (desc.writeMask & 2) != 0, (desc.writeMask & 4) != 0,
                (desc.writeMask & 8) != 0);
}

void GLDevice::SetDepthStencilState(const GPUDepthStencilDesc& desc)
{
    if (!m_context)
        return;
    m_depthStencilTest = desc.depthEnable || desc.stencilEnable;
    if (desc.depthEnable)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    glDepthMask(desc.depthWrite ? GL_TRUE : GL_FALSE);
    glDepthFunc(Comparison(desc.depthFunc));
    if (desc.stencilEnable)
        glEnable(GL_STENCIL_TEST);
    else
        glDisable(GL_STENCIL_TEST);
    glStencilFuncSeparate(GL_FRONT_AND_BACK, Comparison(desc.func), desc.reference, desc.readMask);
    glStencilOpSeparate(GL_FRONT_AND_BACK, StencilOp(desc.fail), StencilOp(desc.depthFail), StencilOp(desc.pass));
    glStencilMask(desc.writeMask);
}

void GLDevice::SetRasterizerState(const GPURasterizerDesc& desc)
{
    if (!m_context)
        return;
    glPolygonMode(GL_FRONT_AND_BACK, desc.wireframe ? GL_LINE : GL_FILL);
    if (desc.cull == 1 || desc.cull == 2) {
        glEnable(GL_CULL_FACE);
        glCullFace(desc.cull == 1 ? GL_FRONT : GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
    // Scissor always on, equal to the viewport.
    glEnable(GL_SCISSOR_TEST);
}

void GLDevice::SetSamplerState(int32_t stage, const GPUSamplerDesc& desc)
{
    if (!m_context || stage < 0 || stage >= 8)
        return;
    GLuint& sampler = m_samplers[stage];
    if (!sampler)
        glGenSamplers(1, &sampler);
    // Every state is sent again at each step's start: a sampler that already holds
    // these values is only bound.
    if (m_samplerSent[stage] && SameSampler(m_samplerDesc[stage], desc)) {
        glBindSampler(static_cast<GLuint>(stage), sampler);
        return;
    }
    m_samplerDesc[stage] = desc;
    m_samplerSent[stage] = true;
    GLenum minFilter = GL_NEAREST;
    GLenum magFilter = desc.magLinear ? GL_LINEAR : GL_NEAREST;
    if (desc.anisotropic) {
        minFilter = GL_LINEAR_MIPMAP_LINEAR;
        magFilter = GL_LINEAR;
    } else if (desc.minLinear) {
        minFilter = desc.mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    } else {
        minFilter = desc.mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
    }
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(magFilter));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, desc.wrapU ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, desc.wrapV ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, desc.minLod);
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, desc.maxLod);
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, desc.lodBias);
    if (m_anisotropy)
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                            desc.anisotropic ? static_cast<float>(std::clamp(desc.maxAnisotropy, 1, 16)) : 1.0f);
    glBindSampler(static_cast<GLuint>(stage), sampler);
}
