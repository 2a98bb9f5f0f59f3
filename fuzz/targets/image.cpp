// GIF, PNG, JPEG and BMP data through the program's decoders. The first byte
// picks the way in: the decoder its first bytes choose (downscaled or not),
// sprite_add on a file (decoded, made a texture and masks, drawn), or a BMP
// stream read into a bitmap object.
#include "FuzzSupport.h"

#include "CStream.h"
#include "ImageDecoders.h"
#include "MemoryManager.h"
#include "TBitmap.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start("draw_sprites");
    if (size < 1)
        return 0;
    const uint8_t way = data[0];
    ++data;
    --size;
    switch (way % 3) {
    case 0: {
        int32_t width = -1;
        int32_t height = -1;
        uint8_t* pixels = Image_DecodeFromMemory(data, size, &width, &height, true, (way & 0x80) != 0);
        MEM_FREE(pixels);
        break;
    }
    case 1: {
        fuzz::WriteFile("i.png", data, size);
        const double sprite = fuzz::CallNumber("sprite_add", {std::string("i.png"), 1.0, (way & 0x80) ? 1.0 : 0.0,
                                                              0.0, 0.0, 0.0});
        if (sprite >= 0) {
            fuzz::CallNumber("draw_sprite", {sprite, 0.0, 0.0, 0.0});
            fuzz::CallNumber("sprite_delete", {sprite});
        }
        break;
    }
    default: {
        CStream stream;
        stream.Write(data, static_cast<int64_t>(size));
        stream.SetPosition(0);
        std::unique_ptr<TBitmap> bitmap(TBitmap_Create());
        bitmap->LoadFromStream(stream);
        int32_t pitch = 0;
        (void)bitmap->Lock(0, nullptr, &pitch);
        break;
    }
    }
    return 0;
}
