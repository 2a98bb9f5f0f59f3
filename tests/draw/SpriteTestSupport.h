// Sprites made by hand for the drawing tests: frames from strings of '#' (solid,
// alpha 255) and '.' (transparent), the drawing folder's sprite hooks installed.
#pragma once

#include "CBitmap32.h"
#include "CSprite.h"
#include "SpriteCollision.h"
#include "SpriteFrames.h"
#include "SpriteHooks.h"
#include "SpriteMasks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

inline CBitmap32* FrameFromRows(const std::vector<std::string>& rows, uint32_t solid = 0xFF0000FF)
{
    auto* bitmap = new CBitmap32();
    bitmap->Reset(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()));
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            bitmap->Pixels()[y * rows[0].size() + x] = rows[y][x] == '#' ? solid : 0x00000000;
    return bitmap;
}

// A run-time bitmap sprite of these frames (all the same size), precise masks made.
inline std::unique_ptr<CSprite> MakeSprite(const std::vector<std::vector<std::string>>& frames, int32_t xOrigin = 0,
                                           int32_t yOrigin = 0, bool masks = true)
{
    auto sprite = std::make_unique<CSprite>();
    sprite->width = static_cast<int32_t>(frames[0][0].size());
    sprite->height = static_cast<int32_t>(frames[0].size());
    sprite->xOrigin = xOrigin;
    sprite->yOrigin = yOrigin;
    sprite->frameCount = static_cast<int32_t>(frames.size());
    std::vector<CBitmap32*> bitmaps;
    for (const auto& rows : frames)
        bitmaps.push_back(FrameFromRows(rows));
    SpriteFrames_SetBitmaps(sprite.get(), bitmaps.data(), static_cast<int32_t>(bitmaps.size()));
    sprite->precise = masks;
    if (masks)
        SpriteMasks_Create(sprite.get());
    SpriteFrames_ComputeBoundingBox(sprite.get());
    return sprite;
}

class SpriteHooksTest : public testing::Test {
protected:
    void SetUp() override { SpriteHooks_Install(); }
    void TearDown() override { SpriteHooks_Remove(); }
};
