// The overlay's frame without a device: its bars, the frame number and fps_real,
// and the clicks of the about box, its menu and the hidden sequences.
#include "DebugOverlay.h"

#include "Window.h"

#include "RunnerHooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(DebugOverlayTest, TwoThousandBarPairsInAFrameKeepTheStackBalanced)
{
    DebugOverlay_FrameStart();
    EXPECT_EQ(DebugBar_OpenDepth(), 1); // "Total"
    for (int i = 0; i < 2000; ++i) {
        DebugBar_Begin(0xFF00FF00u, "pair");
        DebugBar_End();
    }
    EXPECT_EQ(DebugBar_Count(), kDebugBarLimit);
    EXPECT_EQ(DebugBar_OpenDepth(), 1);
    // Nested past the limit: each end takes off its own begin, "Total" stays open.
    for (int i = 0; i < 2000; ++i)
        DebugBar_Begin(0xFF0000FFu, "nested");
    EXPECT_EQ(DebugBar_OpenDepth(), 2001);
    for (int i = 0; i < 2000; ++i)
        DebugBar_End();
    EXPECT_EQ(DebugBar_OpenDepth(), 1);
    DebugOverlay_EndFrame();
    EXPECT_EQ(DebugBar_OpenDepth(), 0);
}

TEST(DebugOverlayTest, WithTheFlagsZeroTheFrameNumberAndRateStillAdvance)
{
    DebugOverlay_SetFlags(0);
    const int32_t first = DebugOverlay_FrameNumber();
    DebugOverlay_FrameStart();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    DebugOverlay_EndFrame();
    const float fastRate = DebugOverlay_LastFrameRate();
    DebugOverlay_FrameStart();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    DebugOverlay_EndFrame();
    EXPECT_EQ(DebugOverlay_FrameNumber(), first + 2);
    EXPECT_NE(DebugOverlay_LastFrameRate(), fastRate);
    EXPECT_LE(DebugOverlay_LastFrameRate(), 25.0f);
}

// Clicks at the centres of grid cells of a 1000 x 500 draw area.
void ClickCell(int column, int row)
{
    DebugOverlay_Click(column * 100.0f + 50.0f, row * 50.0f + 25.0f);
}

TEST(DebugOverlayTest, HiddenSequencesOpenTheAboutBoxAndItsMenu)
{
    MainWindowInfo.gameWidth = 1000;
    MainWindowInfo.gameHeight = 500;
    DebugOverlay_SetFlags(0);
    // A wrong cell in the middle starts the sequence again.
    for (auto [c, r] : {std::pair{0, 0}, {9, 0}, {4, 4}, {9, 9}})
        ClickCell(c, r);
    EXPECT_EQ(DebugOverlay_Flags(), 0u);
    for (auto [c, r] : {std::pair{0, 0}, {9, 0}, {9, 9}, {0, 9}, {6, 4}, {0, 0}, {9, 0}})
        ClickCell(c, r);
    EXPECT_EQ(DebugOverlay_Flags(), kOverlayAbout);
    for (auto [c, r] : {std::pair{0, 2}, {0, 5}, {0, 8}, {3, 9}, {6, 9}, {9, 9}, {9, 6}, {9, 4}})
        ClickCell(c, r);
    EXPECT_EQ(DebugOverlay_Flags(), kOverlayAbout | kOverlayMenu);
    // "FPS" and "AUDIO" toggle their bits; "CLOSE" hides the box and its menu.
    DebugOverlay_Click(40, 18);
    EXPECT_EQ(DebugOverlay_Flags(), kOverlayAbout | kOverlayMenu | kOverlayFrameRate);
    DebugOverlay_Click(40, 38);
    EXPECT_EQ(DebugOverlay_Flags(), kOverlayAbout | kOverlayMenu | kOverlayFrameRate | kOverlayAudio);
    DebugOverlay_Click(40, 18);
    EXPECT_EQ(DebugOverlay_Flags(), kOverlayAbout | kOverlayMenu | kOverlayAudio);
    DebugOverlay_Click(950, 88);
    EXPECT_EQ(DebugOverlay_Flags(), kOverlayAudio);
    DebugOverlay_SetFlags(0);
}

TEST(DebugOverlayTest, ATabAdvancesToTheNextMultipleOf64)
{
    // Without a device nothing is drawn, but the pen moves as it would.
    const float a = DebugOverlay_TextWidth("a", 1);
    const float b = DebugOverlay_TextWidth("b", 1);
    ASSERT_GT(a, 0.0f);
    EXPECT_EQ(DebugOverlay_DrawText(10.7f, 0, 1, 1, 0xFFFFFFFFu, "a\tb", 100), 64.0f - 10.0f + b);
    EXPECT_EQ(DebugOverlay_DrawText(0, 0, 1, 1, 0xFFFFFFFFu, "\t\tb", 100), 128.0f + b);
    EXPECT_EQ(DebugOverlay_DrawText(0, 0, 2, 1, 0xFFFFFFFFu, "ab", 1), 2 * a);
    EXPECT_EQ(DebugOverlay_TextWidth("a\x01" "b", 100), a + b);
    EXPECT_GT(DebugOverlay_LineHeight(), 2);
}

} // namespace
