// A skeleton sprite through sprite_add on a ".json" file: the input is the atlas
// text, a zero byte, then the skeleton JSON. A sprite it makes is drawn at a few
// frames (posed, its attachments placed and clipped), then deleted.
#include "FuzzSupport.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start("draw_sprites");
    const auto* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t atlas = zero ? static_cast<size_t>(zero - data) : size;
    fuzz::WriteFile("s.atlas", data, atlas);
    fuzz::WriteFile("s.json", zero ? zero + 1 : data, zero ? size - atlas - 1 : 0);
    const double sprite = fuzz::CallNumber("sprite_add", {std::string("s.json"), 1.0, 0.0, 0.0, 0.0, 0.0});
    if (sprite < 0)
        return 0;
    for (double frame : {0.0, 1.0, 7.0, 40.0})
        fuzz::CallNumber("draw_sprite_ext", {sprite, frame, 20.0, 20.0, 1.0, 1.0, 45.0, 16777215.0, 1.0});
    fuzz::CallNumber("sprite_delete", {sprite});
    return 0;
}
