// Texture objects: creation from data, pixels or nothing; the GPU object built on
// first use with the CPU mip chain; flush, destroy; the white and frame textures.
#include "GPUTexture.h"

#include "Console.h"
#include "FrameStandIn.h"
#include "GameData.h"
#include "GraphicsDisplay.h"
#include "MemoryManager.h"
#include "RenderBatchLink.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "SurfaceShadow.h"
#include "TargetStack.h"
#include "TextureBuiltins.h"
#include "TextureCodec.h"
#include "TextureStages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Hooks are optional: before calling an entry in either table, the code here tests it for null and
// takes a fallback. A missing PNG reader, for example, makes the source count as failed.
TextureImageCodec TextureCodec;
RenderBatchLinkTable RenderBatchLink;

namespace {

constexpr const char* kTexturesFile = "Files\\Graphics_API\\WinMetro\\TexturesM.cpp";
// A second ceiling beside the device's own: SetupD3DTexture refuses a side above the smaller of
// the two.
constexpr int32_t kLargestSide = 16384;

// Head of a singly linked list threaded through GPUTexture::next. NewTexture puts a texture in
// front and GPUTexture_Destroy takes it out, so losing or flushing the GPU object does not remove
// it from the list.
GPUTexture* g_first = nullptr;

bool HasDevice()
{
    return GR_GPU() && GraphicsDisplay.device;
}

struct FormatInfo {
    bool known;
    GPUFormat format;
    int32_t bytes;
};

// Unknown codes come back with known false, and SetupD3DTexture then gives up before it creates
// anything; the other two fields of that result are fillers.
FormatInfo FormatOf(int32_t code)
{
    switch (code) {
    case kTexFormatRGBA8:
        return {true, GPUFormat::RGBA8, 4};
    case kTexFormatRGBA4:
        return {true, GPUFormat::RGBA4, 2};
    case kTexFormatR16F:
    case kTexFormatSpecial1: // surface format kind 1: one half-float channel
        return {true, GPUFormat::R16F, 2};
    case kTexFormatR32F:
    case kTexFormatSpecial2: // surface format kind 2: one float channel
        return {true, GPUFormat::R32F, 4};
    default:
        return {false, GPUFormat::RGBA8, 1};
    }
}

// One counter serves all textures. A texture takes the next value when it is made and again when
// its CPU pixels change, so an opacity bitmap carrying an older value can be recognised as stale.
uint64_t g_stamps = 0;

// Marks the texels with full alpha (the fourth byte of each) in the block's bitmap.
void NoteOpaqueTexels(GPUTextureBlock* block, uint64_t stamp, const uint8_t* pixels, int32_t width, int32_t height)
{
    // Rows start on a fresh word, so a width of 100 takes (100 + 63) / 64 = 2 words per row; the
    // second uses 36 bits and its upper 28 stay zero.
    const int32_t words = (width + 63) / 64;
    block->opaqueBits.assign(static_cast<size_t>(words) * static_cast<size_t>(height), 0);
    block->opaqueWords = words;
    // Ties the bitmap to the pixels it was read from; GPUTexture_RectOpaque ignores it once the
    // texture's stamp has moved on.
    block->opaqueStamp = stamp;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
        uint64_t* bits = block->opaqueBits.data() + static_cast<size_t>(y) * static_cast<size_t>(words);
        for (int32_t x0 = 0; x0 < width; x0 += 64) {
            const int32_t n = std::min(64, width - x0);
            uint64_t word = 0;
            for (int32_t i = 0; i < n; ++i)
                word |= uint64_t{row[(x0 + i) * 4 + 3] == 0xFF} << i;
            bits[x0 / 64] = word;
        }
    }
}

GPUTexture* NewTexture()
{
    auto* texture = new GPUTexture;
    texture->stamp = ++g_stamps;
    texture->next = g_first;
    g_first = texture;
    return texture;
}

void Unlink(GPUTexture* texture)
{
    // Walks the links rather than the nodes, so removing the head needs no special case. A texture
    // that is not in the list leaves it unchanged.
    for (GPUTexture** link = &g_first; *link; link = &(*link)->next)
        if (*link == texture) {
            *link = texture->next;
            return;
        }
}

uint32_t ReadWord(const uint8_t* at)
{
    // Copied byte by byte because the block may start at an address that is not aligned for a
    // 32-bit read. The word is taken in the machine's own byte order.
    uint32_t word = 0;
    std::memcpy(&word, at, 4);
    return word;
}

bool IsRaw(const uint8_t* data, size_t size)
{
    return data && size >= 4 && std::memcmp(data, "RAW ", 4) == 0;
}

bool IsPNG(const uint8_t* data, size_t size)
{
    return data && size >= 4 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G';
}

// True for memory that belongs to the game data image or to an embedded block. Such data must not
// be freed with the texture, so GPUTexture_Create sets kTexOwnsSource only when this returns
// false.
bool SourceIsBorrowed(const uint8_t* data)
{
    if (GameData_Image().Holds(data))
        return true;
    return TextureCodec.inEmbeddedBlock && TextureCodec.inEmbeddedBlock(data);
}

void Report(GPUTextureReport* report, int32_t width, int32_t height, int32_t bits, int32_t format)
{
    if (report)
        *report = GPUTextureReport{width, height, bits, 0, format};
}

// The pixels a texture is built from: a "RAW " block's, a decoded PNG's (owned), or
// the CPU copy; none for a render target.
struct PixelSource {
    const uint8_t* pixels = nullptr;
    uint8_t* decoded = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = kTexFormatRGBA8;
    bool failed = false;
};

// The source block wins over the CPU copy, and having neither means a render target. Callers must
// test failed before looking at pixels, since null pixels without failure is the render target
// case. A decoded image has to go back through ReleaseDecoded on each path out.
PixelSource FindPixels(GPUTexture* texture)
{
    PixelSource found;
    found.format = texture->format;
    if (texture->source) {
        // The flag was set when the header or size could not be accepted at creation, so the block
        // is not parsed again.
        if (texture->flags & kTexBadSource) {
            found.failed = true;
        } else if (IsRaw(texture->source, texture->sourceSize)) {
            found.failed = !GPUTexture_RawValid(texture->source, texture->sourceSize, &found.width, &found.height,
                                                &found.format);
            // Points into the source block just past its 16-byte header, so it is valid only as
            // long as that block and is not freed separately.
            found.pixels = texture->source + 16;
        } else if (TextureCodec.readPNGFromMemory) {
            const bool downscale = (texture->flags & kTexNotScalable) == 0;
            // Width and height come from the decoder and may differ from those stored in the
            // texture; the GPU object is sized from these.
            found.decoded = TextureCodec.readPNGFromMemory(texture->source, texture->sourceSize, &found.width,
                                                           &found.height, downscale);
            found.pixels = found.decoded;
            found.format = kTexFormatRGBA8;
            found.failed = found.decoded == nullptr;
        } else {
            found.failed = true;
        }
    } else if (texture->pixels) {
        found.pixels = texture->pixels;
        found.width = texture->width;
        found.height = texture->height;
    } else {
        found.width = texture->width;
        found.height = texture->height;
    }
    return found;
}

void ReleaseDecoded(PixelSource& source)
{
    if (source.decoded && TextureCodec.freeImage)
        TextureCodec.freeImage(source.decoded);
    // Cleared so that a second call on the same source does nothing.
    source.decoded = nullptr;
}

} // namespace

bool GPUTexture_Texels(GPUTexture* texture, GPUTexels* out)
{
    *out = GPUTexels{};
    // A texture drawn into or updated in place holds more than its source says.
    if (!texture || !texture->gpu || texture->gpu->desc.renderTarget || (texture->source && texture->pixels))
        return false;
    const GPUTextureDesc& desc = texture->gpu->desc;
    PixelSource found = FindPixels(texture);
    // The texels are handed out only if they match the GPU object one for one: four bytes each and
    // the same size. A PNG decoded to another size would give wrong coordinates.
    if (found.failed || !found.pixels || found.format != kTexFormatRGBA8 || found.width != desc.width ||
        found.height != desc.height) {
        // On failure the caller receives an empty result with nothing to free, so a decoded image
        // must be released here.
        ReleaseDecoded(found);
        return false;
    }
    out->pixels = found.pixels;
    // Null for RAW blocks and CPU copies, which stay with the texture; set for a decoded PNG,
    // which the caller gives back with GPUTexture_FreeTexels.
    out->owned = found.decoded;
    out->width = found.width;
    out->height = found.height;
    return true;
}

void GPUTexture_FreeTexels(GPUTexels* texels)
{
    if (texels->owned && TextureCodec.freeImage)
        TextureCodec.freeImage(texels->owned);
    *texels = GPUTexels{};
}

namespace {

void ShowTooLarge(int32_t width, int32_t height)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "Attempting to create a texture of size %d x %d in SetupD3DTexture, this is bigger than the maximum "
                  "allowable dimension (%d)\n",
                  width, height, GR_D3D_GetMaxTextureSize());
    GPUDevice* gpu = GR_GPU();
    // A message box needs a display, so without one the same text goes to the console.
    if (RunnerHeadless || !gpu || !gpu->HasDisplay())
        DebugConsole->Output("%s", text);
    else
        MessageBoxUTF8(text);
}

int32_t WantedLevels(const GPUTexture* texture, const GPUTextureBlock& block, int32_t mipMode, int32_t width,
                     int32_t height)
{
    if (!(block.state & kTexMipsPossible))
        return 1;
    // Mode 1 asks for mips, mode 2 follows the texture's own kTexWantsMips flag, and other values
    // give a single level. The caller must have set kTexMipsPossible in the block beforehand.
    const bool wanted = mipMode == 1 || (mipMode == 2 && (texture->flags & kTexWantsMips));
    return wanted ? GPUTexture_MipLevelCount(width, height, texture->mipLimit) : 1;
}

// Levels 1 and up, each halved from the one before on the CPU.
void UploadMipChain(GPUTextureObject* object, const uint8_t* level0, int32_t width, int32_t height, int32_t levels)
{
    GPUDevice* gpu = GR_GPU();
    // Big enough for level 1, hence for the smaller levels after it. An 8 x 4 image has a 4 x 2
    // level 1, so each buffer holds 32 bytes.
    const size_t firstSize = static_cast<size_t>(std::max(width / 2, 1)) * static_cast<size_t>(std::max(height / 2, 1)) * 4;
    auto* a = static_cast<uint8_t*>(MEM_ALLOC(firstSize));
    auto* b = static_cast<uint8_t*>(MEM_ALLOC(firstSize));
    const uint8_t* previous = level0;
    uint8_t* next = a;
    for (int32_t level = 1; level < levels; ++level) {
        GPUTexture_HalveLevel(previous, width, height, next);
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
        gpu->UpdateTexture(object, level, 0, 0, width, height, next, 0);
        previous = next;
        // The two buffers swap roles, because the level just written is the input of the next one
        // and must not be overwritten while it is read. Level 0 belongs to the caller and is only
        // read.
        next = next == a ? b : a;
    }
    MEM_FREE(a);
    MEM_FREE(b);
}

} // namespace

int32_t GR_D3D_GetMaxTextureSize()
{
    return GraphicsDisplay.maxTextureSize;
}

int32_t GR_NextPow2(int32_t size)
{
    const int32_t limit = GR_D3D_GetMaxTextureSize();
    int32_t p = 1;
    while (p < size && p < limit)
        p *= 2;
    // With a limit of 4096, 100 gives 128 and 5000 gives 4096, so the result can be smaller than
    // the size asked for. A limit that is not a power of two can itself be returned: 900 under a
    // limit of 1000 gives 1000. Sizes of zero or less give 1.
    return std::min(p, limit);
}

// Checks a 16-byte header of tag, width, height and a format word, then that the block is long
// enough for the texels. Without a full header the outputs are untouched; after that they are
// written even when the result is false, with sides clamped to the device limit.
bool GPUTexture_RawValid(const uint8_t* data, size_t size, int32_t* width, int32_t* height, int32_t* format)
{
    if (!IsRaw(data, size) || size < 16)
        return false;
    const uint32_t w = ReadWord(data + 4), h = ReadWord(data + 8), bits = ReadWord(data + 12);
    const uint32_t limit = static_cast<uint32_t>(GR_D3D_GetMaxTextureSize());
    *width = static_cast<int32_t>(std::min(w, limit));
    *height = static_cast<int32_t>(std::min(h, limit));
    *format = bits == 1 ? kTexFormatRGBA4 : kTexFormatRGBA8;
    if (w == 0 || h == 0 || w > limit || h > limit)
        return false;
    const size_t bytes = bits == 1 ? 2 : 4;
    size_t need = 0;
    // The products are checked for overflow, as a wrapped total could look small enough to pass
    // the size test and let later reads run past the block.
    if (__builtin_mul_overflow(static_cast<size_t>(w), static_cast<size_t>(h), &need) ||
        __builtin_mul_overflow(need, bytes, &need) || __builtin_add_overflow(need, size_t{16}, &need))
        return false;
    // A 4 x 4 image needs 4 * 4 * 2 + 16 = 48 bytes when the format word is 1, and 80 otherwise.
    // Extra bytes at the end are accepted.
    return need <= size;
}

int32_t GPUTexture_MipLevelCount(int32_t width, int32_t height, int32_t mipLimit)
{
    int32_t levels = 1;
    // Counts halvings of the longer side down to 1: 256 x 64 takes 8, which with the top level
    // makes 9.
    for (int32_t side = std::max(width, height); side > 1; side /= 2)
        ++levels;
    // The limit counts levels below the top one, so 3 cuts those 9 levels to 4. Zero or less means
    // no limit.
    if (mipLimit > 0)
        levels = std::min(levels, mipLimit + 1);
    return levels;
}

// Averages blocks of 2 x 2 texels, or pairs once one side has shrunk to 1, and rounds down: 255,
// 255, 255 and 254 give 254. Both images are four bytes per texel with no padding between rows. An
// odd last row or column is left out, so a width of 5 gives 2. The destination must not overlap
// the source.
void GPUTexture_HalveLevel(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst)
{
    const int32_t w = std::max(width / 2, 1), h = std::max(height / 2, 1);
    const size_t pitch = static_cast<size_t>(width) * 4;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = src + static_cast<size_t>(y) * 2 * pitch * (height > 1) + static_cast<size_t>(x) * 8 * (width > 1);
            uint8_t* out = dst + (static_cast<size_t>(y) * w + x) * 4;
            for (int c = 0; c < 4; ++c) {
                if (width > 1 && height > 1)
                    out[c] = static_cast<uint8_t>((p[c] + p[c + 4] + p[pitch + c] + p[pitch + c + 4]) >> 2);
                else if (width > 1)
                    out[c] = static_cast<uint8_t>((p[c] + p[c + 4]) >> 1);
                else if (height > 1)
                    out[c] = static_cast<uint8_t>((p[c] + p[pitch + c]) >> 1);
                else
                    out[c] = p[c];
            }
        }
}

// Keeps the pointer instead of copying the data, and leaves PNG decoding until the GPU object is
// built. Borrowed data must therefore outlive the texture, while other data passes to it and is
// freed by GPUTexture_Destroy. Data of neither kind returns null and stays with the caller. A
// damaged block still yields a texture, marked so that no GPU object is built from it.
GPUTexture* GPUTexture_Create(const uint8_t* data, uint32_t size, GPUTextureReport* report, int32_t, bool scalable)
{
    if (IsRaw(data, size)) {
        GPUTexture* texture = NewTexture();
        int32_t width = 0, height = 0, format = kTexFormatRGBA8;
        if (!GPUTexture_RawValid(data, size, &width, &height, &format))
            texture->flags |= kTexBadSource; // never read past the block
        texture->width = width;
        texture->height = height;
        texture->format = format;
        texture->source = data;
        texture->sourceSize = size;
        if (!SourceIsBorrowed(data))
            texture->flags |= kTexOwnsSource;
        Report(report, width, height, format == kTexFormatRGBA4 ? 16 : 32, format);
        return texture;
    }
    if (IsPNG(data, size)) {
        GPUTexture* texture = NewTexture();
        // Stands in as the size until the header is read, and remains if that fails.
        texture->width = texture->height = 1;
        texture->source = data;
        texture->sourceSize = size;
        if (!SourceIsBorrowed(data))
            texture->flags |= kTexOwnsSource;
        if (!scalable)
            texture->flags |= kTexNotScalable;
        GPUTexture_ReadPNGSize(texture);
        texture->format = kTexFormatRGBA8;
        Report(report, texture->width, texture->height, 32, kTexFormatRGBA8);
        return texture;
    }
    return nullptr;
}

// Returns 0 on success and on failure alike; failure shows only in kTexBadSource, and the old
// width and height are kept.
int32_t GPUTexture_ReadPNGSize(GPUTexture* texture)
{
    int32_t width = -1, height = -1;
    const bool read = TextureCodec.getPNGSize &&
                      TextureCodec.getPNGSize(texture->source, texture->sourceSize, &width, &height);
    if (!read || width <= 0 || height <= 0) {
        DebugConsole->Output("an error occured\n");
        texture->flags |= kTexBadSource;
        return 0;
    }
    texture->width = width;
    texture->height = height;
    return 0;
}

GPUTexture* GPUTexture_CreateEmpty(int32_t width, int32_t height, int32_t mipLimit, uint32_t flags, int32_t format)
{
    GPUTexture* texture = NewTexture();
    texture->format = format;
    // A texture without a usable size is still returned and listed, but gets neither pixels nor
    // flags.
    if (width <= 0 || height <= 0)
        return texture;
    if (!(flags & kTexCreateRenderTarget)) {
        texture->width = GR_NextPow2(width);
        texture->height = GR_NextPow2(height);
        texture->mipLimit = mipLimit;
        // Four bytes per texel covers the widest format in FormatOf. A request for 100 x 50
        // becomes 128 x 64 and takes 32768 + 16 bytes.
        const size_t bytes = static_cast<size_t>(texture->width) * static_cast<size_t>(texture->height) * 4 + 16;
        // Zeroed: a texture shows nothing of what the memory held before.
        texture->pixels = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(bytes));
    } else {
        // Render targets keep the exact size and get no CPU pixels. That absence is what later
        // makes SetupD3DTexture build a target.
        texture->width = width;
        texture->height = height;
        if (flags & kTexCreateDepth)
            texture->flags |= kTexWantsDepth | kTexWantsDepth8;
    }
    if (flags & kTexCreateMips)
        texture->flags |= kTexWantsMips;
    if (flags & kTexCreateKeep)
        texture->flags |= kTexKeepThroughFlush;
    return texture;
}

GPUTexture* GPUTexture_CreateFromPixels(const uint8_t* pixels, int32_t width, int32_t height,
                                        GPUTextureReport* report)
{
    // The image sits in the top left corner of a power-of-two texture. If the device limit makes
    // the texture smaller than the image, GPUTexture_SetPixels copies just the part that fits.
    GPUTexture* texture = GPUTexture_CreateEmpty(GR_NextPow2(width), GR_NextPow2(height), 0, 0, kTexFormatRGBA8);
    GPUTexture_SetPixels(texture, 0, width, height, pixels);
    Report(report, texture->width, texture->height, 32, kTexFormatRGBA8);
    return texture;
}

// Returns 1 whether or not anything was copied. Textures without CPU pixels are refused, which
// includes render targets and those made from a source block, and so is the two-byte RGBA4 format,
// because the copy assumes four bytes per texel.
int32_t GPUTexture_SetPixels(GPUTexture* texture, int32_t, int32_t width, int32_t height, const uint8_t* pixels)
{
    const int32_t W = texture->width, H = texture->height;
    if (width <= 0 || height <= 0 || W <= 0 || H <= 0 || texture->format == kTexFormatRGBA4 || !texture->pixels ||
        !pixels)
        return 1;
    texture->stamp = ++g_stamps;
    const int32_t rows = std::min(height, H), columns = std::min(width, W);
    // The source pitch uses the full incoming width even when fewer columns are copied, so a
    // clipped image still steps to the right row.
    const size_t dstPitch = static_cast<size_t>(W) * 4, srcPitch = static_cast<size_t>(width) * 4;
    uint8_t* dst = texture->pixels;
    for (int32_t y = 0; y < rows; ++y) {
        std::memcpy(dst + y * dstPitch, pixels + y * srcPitch, static_cast<size_t>(columns) * 4);
        // One texel of border keeps filtering at the right edge inside the image.
        if (width < W)
            std::memcpy(dst + y * dstPitch + static_cast<size_t>(width) * 4,
                        dst + y * dstPitch + static_cast<size_t>(width - 1) * 4, 4);
    }
    // The same border below the image, plus the corner texel. For 100 x 50 in 128 x 64, column 100
    // repeats column 99 and row 50 repeats row 49.
    if (height < H) {
        std::memcpy(dst + static_cast<size_t>(height) * dstPitch, dst + static_cast<size_t>(height - 1) * dstPitch,
                    static_cast<size_t>(columns) * 4);
        if (width < W)
            std::memcpy(dst + height * dstPitch + static_cast<size_t>(width) * 4,
                        dst + (height - 1) * dstPitch + static_cast<size_t>(width - 1) * 4, 4);
    }
    // A texture not yet on the GPU needs no upload here, since building it reads these same
    // pixels.
    if ((texture->flags & kTexResident) && texture->gpu && texture->gpu->object)
        GR_GPU()->UpdateTexture(texture->gpu->object, 0, 0, 0, W, H, texture->pixels, 0);
    return 1;
}

// Builds the GPU block from whatever FindPixels returns and attaches it only once the object
// exists, so an early return leaves the texture as it was. The previous block must already be
// released, as GPUTexture_Prepare does, because the pointer is simply overwritten.
void SetupD3DTexture(GPUTexture* texture, int32_t mipMode)
{
    if (!texture || !HasDevice())
        return;
    PixelSource source = FindPixels(texture);
    if (source.failed || source.width <= 0 || source.height <= 0) {
        ReleaseDecoded(source);
        return;
    }
    if (source.width > std::min(kLargestSide, GR_D3D_GetMaxTextureSize()) ||
        source.height > std::min(kLargestSide, GR_D3D_GetMaxTextureSize())) {
        ShowTooLarge(source.width, source.height);
        ReleaseDecoded(source);
        return;
    }
    const FormatInfo format = FormatOf(source.format);
    if (!format.known) {
        ReleaseDecoded(source);
        return;
    }
    const bool renderTarget = source.pixels == nullptr;
    auto* block = new GPUTextureBlock;
    // Mips are limited to RGBA8 images with pixels, as the CPU halving averages four separate byte
    // channels. This has to come before WantedLevels, which reads the flag.
    if (format.bytes == 4 && !renderTarget && source.format == kTexFormatRGBA8)
        block->state |= kTexMipsPossible;
    GPUTextureDesc& desc = block->desc;
    desc.width = source.width;
    desc.height = source.height;
    desc.format = format.format;
    desc.levels = WantedLevels(texture, *block, mipMode, source.width, source.height);
    desc.renderTarget = renderTarget;
    desc.depth = renderTarget && (texture->flags & kTexWantsDepth);
    const uint32_t samples = GraphicsDisplay.antiAliasLevel;
    // The sample count doubles as its own bit in the mask: 4 samples are accepted when bit value 4
    // is set. Otherwise the target keeps the default sample count.
    if (renderTarget && samples > 1 && (GraphicsDisplay.deviceInfo.colourSampleMask & samples)) {
        desc.samples = static_cast<int32_t>(samples);
        block->state |= kTexMultisampled;
    }
    GPUResult result = GPU_OK;
    block->object = GR_GPU()->CreateTexture(desc, source.pixels, &result);
    GR_D3D_CheckResult(result, "GR_D3D_Device->CreateTexture2D", kTexturesFile, __LINE__);
    if (!block->object) {
        delete block;
        ReleaseDecoded(source);
        return;
    }
    if (desc.levels > 1) {
        UploadMipChain(block->object, source.pixels, source.width, source.height, desc.levels);
        block->state |= kTexMipsBuilt;
    }
    // Must run before the decoded image is released. Targets and other formats get no bitmap, so
    // they are treated as not known to be opaque.
    if (!renderTarget && source.format == kTexFormatRGBA8)
        NoteOpaqueTexels(block, texture->stamp, source.pixels, source.width, source.height);
    texture->gpu = block;
    ReleaseDecoded(source);
    const bool wasResident = (texture->flags & kTexResident) != 0;
    texture->flags |= kTexResident;
    // Reported once per stay on the GPU; GPUTexture_ReleaseGPU clears the flag and sends the
    // matching flushed report.
    if (!wasResident)
        Texture_ReportUnpacked(texture->pageIndex, texture->width, texture->height);
}

// Call before using the texture on the GPU. It builds a missing object, and rebuilds an existing
// one when its mip chain does not suit mipMode: 1 wants mips, 0 wants none, 2 goes by the
// texture's flag. Another value, such as the -1 used for the frame texture, accepts what is there.
void GPUTexture_Prepare(GPUTexture* texture, bool resolve, int32_t mipMode)
{
    if (!texture)
        return;
    bool rebuild = texture->gpu == nullptr;
    if (texture->gpu) {
        const uint32_t state = texture->gpu->state;
        const bool built = (state & kTexMipsBuilt) != 0;
        const bool wants = (texture->flags & kTexWantsMips) != 0;
        if (mipMode == 1)
            rebuild = (state & kTexMipsPossible) && !built;
        else if (mipMode == 0)
            rebuild = built;
        else if (mipMode == 2)
            rebuild = (wants && !built && (state & kTexMipsPossible)) || (!wants && built);
    }
    if (rebuild) {
        // A rebuilt render target starts without its old contents, since it has no CPU copy to
        // restore them from.
        GPUTexture_ReleaseGPU(texture);
        SetupD3DTexture(texture, mipMode);
    }
    GPUTextureBlock* block = texture->gpu;
    if (resolve && block && (block->state & kTexMultisampled) && (block->state & kTexResolvePending)) {
        GR_GPU()->ResolveTexture(block->object);
        // Cleared so that later calls do not resolve the same contents again.
        block->state &= ~kTexResolvePending;
    }
}

void GPUTexture_UpdateRegion(GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height)
{
    // The CPU pixels were written, whether or not the GPU has them yet.
    if (texture)
        texture->stamp = ++g_stamps;
    if (!texture || !texture->pixels || !(texture->flags & kTexResident) || !texture->gpu)
        return;
    // Clips the rectangle to the texture: x = -5 with width 20 uploads columns 0 to 14. The pixels
    // are taken from the matching place in the CPU copy, so the full texture width is passed as
    // the row length.
    const int32_t left = std::max(x, 0), top = std::max(y, 0);
    const int32_t right = std::min(x + width, texture->width), bottom = std::min(y + height, texture->height);
    if (right <= left || bottom <= top)
        return;
    const uint8_t* first = texture->pixels + (static_cast<size_t>(top) * texture->width + left) * 4;
    GR_GPU()->UpdateTexture(texture->gpu->object, 0, left, top, right - left, bottom - top, first, texture->width);
}

// Tests the half-open rectangle from x0, y0 up to but not including x1, y1. False means not known
// to be opaque: it also covers an empty or outside rectangle, a missing bitmap and one older than
// the pixels.
bool GPUTexture_RectOpaque(const GPUTexture* texture, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    const GPUTextureBlock* block = texture ? texture->gpu : nullptr;
    if (!block || block->opaqueBits.empty() || block->opaqueStamp != texture->stamp || x0 < 0 || y0 < 0 ||
        x1 > block->desc.width || y1 > block->desc.height || x0 >= x1 || y0 >= y1)
        return false;
    const size_t words = static_cast<size_t>(block->opaqueWords);
    for (int32_t y = y0; y < y1; ++y) {
        const uint64_t* bits = block->opaqueBits.data() + static_cast<size_t>(y) * words;
        for (int32_t x = x0; x < x1;) {
            const int32_t bit = x & 63, n = std::min(64 - bit, x1 - x);
            // Covers the part of the row inside one word. Columns 60 to 69 take 4 bits at position
            // 60, then 6 bits at position 0 of the next word. The full word is a separate case
            // because shifting a 64-bit value by 64 is undefined in C++.
            const uint64_t mask = (n == 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1)) << bit;
            if ((bits[x >> 6] & mask) != mask)
                return false;
            x += n;
        }
    }
    return true;
}

void GPUTexture_Prefetch(GPUTexture* texture)
{
    GPUTexture_Prepare(texture, true, static_cast<int32_t>(GR_StageMipEnable(0)));
}

void GPUTexture_Preload(GPUTexture*)
{
}

void GPUTexture_SetPriority(GPUTexture*, int32_t)
{
}

// Drops only the GPU side. The source block and CPU pixels stay, so GPUTexture_Prepare can build
// the object again. The surface shadow is told first, even for a texture that has no GPU block.
void GPUTexture_ReleaseGPU(GPUTexture* texture)
{
    SurfaceShadow_Forget(texture);
    if (!texture || !texture->gpu)
        return;
    if (texture->flags & kTexResident) {
        texture->flags &= ~kTexResident;
        Texture_ReportFlushed(texture->pageIndex, texture->width, texture->height);
    }
    if (GR_GPU())
        GR_GPU()->DestroyTexture(texture->gpu->object);
    delete texture->gpu;
    texture->gpu = nullptr;
}

// Takes the texture out of the batch, the targets and the stages before its object is destroyed,
// so that none of them is left holding it. The texture itself stays alive and listed.
void GPUTexture_Flush(GPUTexture* texture)
{
    if (!texture)
        return;
    if (RenderBatchLink.forgetTexture)
        RenderBatchLink.forgetTexture(texture);
    GR_D3D_RemoveTarget(texture);
    GR_D3D_ForgetStageTexture(texture);
    GPUTexture_ReleaseGPU(texture);
}

// Returns false, with the texture untouched, while it is bound as a colour target; the caller must
// then keep its pointer. The frame texture is exempt so that it can be replaced while bound. Null
// counts as success.
bool GPUTexture_Destroy(GPUTexture* texture)
{
    if (!texture)
        return true;
    if (texture != GraphicsDisplay.frameTexture && GR_D3D_IsColourTarget(texture)) {
        ShowRuntimeError("Cannot free this surface - call surface_reset_target before calling surface_free\n", false);
        return false;
    }
    if (RenderBatchLink.forgetTexture)
        RenderBatchLink.forgetTexture(texture);
    GR_D3D_RemoveTarget(texture);
    // One texture may sit in several stages, so the loop does not stop at the first match.
    for (int32_t stage = 0; stage < kTextureStages; ++stage)
        if (GR_D3D_StageTexture(stage) == texture)
            GR_D3D_SetTextureStage(stage, nullptr, true);
    GR_D3D_ForgetStageTexture(texture);
    GPUTexture_ReleaseGPU(texture);
    if (texture->source && (texture->flags & kTexOwnsSource))
        MEM_FREE(const_cast<uint8_t*>(texture->source));
    MEM_FREE(texture->pixels);
    Unlink(texture);
    delete texture;
    return true;
}

// For reading the texture: if the device copy is behind the surface shadow, the shadow is uploaded
// first. GPUTexture_TargetObject returns the same object without that upload.
GPUTextureObject* GPUTexture_Object(const GPUTexture* texture)
{
    if (!texture || !texture->gpu)
        return nullptr;
    if (texture->gpu->state & kTexDeviceBehind)
        SurfaceShadow_Upload(texture);
    return texture->gpu->object;
}

GPUTextureObject* GPUTexture_TargetObject(const GPUTexture* texture)
{
    return texture && texture->gpu ? texture->gpu->object : nullptr;
}

GPUTexture* GPUTexture_First()
{
    return g_first;
}

void GPUTexture_ReleaseAllGPU()
{
    // Releasing does not unlink, so the next pointer is still valid after each step. The stages
    // are cleared afterwards in one call.
    for (GPUTexture* texture = g_first; texture; texture = texture->next)
        GPUTexture_ReleaseGPU(texture);
    GR_D3D_ForgetAllStages();
}

void GR_D3D_CreateDefaultTextures()
{
    GraphicsDisplayState& d = GraphicsDisplay;
    GR_D3D_FreeDefaultTextures();
    const int32_t side = std::min(16, GR_D3D_GetMaxTextureSize());
    d.whiteTexture = GPUTexture_CreateEmpty(side, side, 1, 0, kTexFormatRGBA8);
    // Filled before the first use, so the GPU object is later built from white texels. At 16 x 16
    // this sets 1024 bytes; the 16 spare bytes of the allocation are left alone.
    if (d.whiteTexture->pixels)
        std::memset(d.whiteTexture->pixels, 0xFF,
                    static_cast<size_t>(d.whiteTexture->width) * static_cast<size_t>(d.whiteTexture->height) * 4);
    GR_D3D_RecreateFrameTexture();
}

void GR_D3D_FreeDefaultTextures()
{
    GraphicsDisplayState& d = GraphicsDisplay;
    FrameStandIn_Realise();
    if (d.frameTexture) {
        GR_D3D_RemoveTarget(d.frameTexture);
        GPUTexture_Destroy(d.frameTexture);
    }
    if (d.whiteTexture)
        GPUTexture_Destroy(d.whiteTexture);
    // Cleared after the destroy calls, because GPUTexture_Destroy compares with this pointer to
    // recognise the frame texture.
    d.frameTexture = nullptr;
    d.whiteTexture = nullptr;
}

void GR_D3D_RecreateFrameTexture()
{
    GraphicsDisplayState& d = GraphicsDisplay;
    FrameStandIn_Realise();
    // Must be read before the target is removed below, as it decides whether the new texture is
    // bound in the old one's place.
    const bool bound = d.frameTexture && GR_D3D_CurrentTargets().colour[0] == d.frameTexture;
    if (d.frameTexture) {
        GR_D3D_RemoveTarget(d.frameTexture);
        GPUTexture_Destroy(d.frameTexture);
        d.frameTexture = nullptr;
    }
    // Without a device the pointer stays null, so callers must allow for a missing frame texture.
    if (!HasDevice())
        return;
    // A back buffer size of zero is raised to 1, since GPUTexture_CreateEmpty would otherwise
    // return a texture without a size.
    d.frameTexture = GPUTexture_CreateEmpty(std::max(d.backBufferWidth, 1), std::max(d.backBufferHeight, 1), 0,
                                            kTexCreateRenderTarget | kTexCreateKeep,
                                            kTexFormatRGBA8);
    // Built at once rather than on first use, so that the object exists before it is bound as a
    // target.
    GPUTexture_Prepare(d.frameTexture, true, -1);
    if (bound)
        GR_D3D_SetColourTarget(0, d.frameTexture);
    else
        GR_D3D_ApplyTargets();
}
