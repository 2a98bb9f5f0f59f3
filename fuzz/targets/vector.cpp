// A vector sprite file through sprite_add; a sprite it makes is drawn at each of
// its first frames, its shapes hit-tested, then deleted.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start("draw_sprites");
    fuzz::WriteFile("v.qzs", data, size);
    const double sprite = fuzz::CallNumber("sprite_add", {std::string("v.qzs"), 1.0, 1.0, 0.0, 0.0, 0.0});
    if (sprite < 0)
        return 0;
    for (double frame = 0; frame < 3; ++frame)
        fuzz::CallNumber("draw_sprite_ext", {sprite, frame, 10.0, 10.0, 1.5, -1.0, 30.0, 16777215.0, 1.0});
    fuzz::CallNumber("sprite_collision_mask", {sprite, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
    fuzz::CallNumber("sprite_delete", {sprite});
    return 0;
}
