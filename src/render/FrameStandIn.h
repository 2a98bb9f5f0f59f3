// The room drawn straight into the frame. While nothing but the room's drawing uses the
// application surface, the frame texture takes its place: the room is drawn into the
// frame and the per-frame copy of the surface into the frame is skipped. The surface's
// own pixels are made again, exactly, the moment anything else needs them.
// Main thread only.
#pragma once

#include <cstdint>

struct GPUTexture;

enum class FrameStandInMode : uint8_t {
    None, // the surface holds its own pixels
    Room, // the room is being drawn into the frame; the surface holds the frame as it was
    Held, // the room is drawn; the frame holds the surface's pixels, the surface is stale
    // The room left the frame one colour and the frame has been drawn on since: the
    // surface is stale and its pixels are that colour (made by a clear, not a copy).
    Plain,
};

struct FrameStandInState {
    bool enabled = true;
    // The game used the application surface other than through the room's drawing:
    // from then on it stays separate.
    bool used = false;
    FrameStandInMode mode = FrameStandInMode::None;
    int32_t surfaceId = -1;
    GPUTexture* surface = nullptr;
    int32_t level = 0; // the target level the room's drawing was pushed at
    int32_t engineUse = 0;
    // Held between the room and the surface's copy into the frame (the post-draw): the
    // frame shows the game the room, where a separate surface would leave the frame as
    // it was (cleared to clearColour when clearPending), which the surface's storage holds.
    bool beforeCopy = false;
    bool clearPending = false;
    uint32_t clearColour = 0;
    // Room, before anything was drawn: the frame's storage is stale, and the pixels the
    // room starts from are in the surface's. They are copied in before the first draw
    // or read, unless a whole clear comes first.
    bool frameStale = false;
    // Since the room began, the frame was only cleared whole, last to plainColour.
    bool roomPlain = false;
    uint32_t plainColour = 0;
};
extern FrameStandInState FrameStandIn;

// The engine's own calls on the application surface (preparing, targeting, copying)
// are not uses.
struct FrameStandInEngineUse {
    FrameStandInEngineUse() { ++FrameStandIn.engineUse; }
    ~FrameStandInEngineUse() { --FrameStandIn.engineUse; }
    FrameStandInEngineUse(const FrameStandInEngineUse&) = delete;
    FrameStandInEngineUse& operator=(const FrameStandInEngineUse&) = delete;
};

// True when the frame can stand in for the surface (id) this frame: same size and
// format, single-sampled, a device that copies targets.
bool FrameStandIn_Possible(int32_t surfaceId);
// Called just after the surface was pushed as the room's target: the frame takes its
// place in the targets. False (nothing changed) when it cannot.
bool FrameStandIn_BeginRoom(int32_t surfaceId);
// Called just after the room's target was popped.
void FrameStandIn_EndRoom();
// Held, from the room's end to the surface's copy into the frame: what the frame holds
// there without the stand-in (cleared to colour, when clear) is made only if asked for.
void FrameStandIn_BeforeCopy(bool clear, uint32_t colour);
// The surface's copy into the frame is reached.
void FrameStandIn_AtCopy();
// The surface gets its own pixels back (Room: the frame's and the surface's colour
// exchanged and the room's targets moved to the surface; Held before the copy: the two
// exchanged, the frame cleared when pending; Held after it: the frame copied; Plain:
// the surface cleared to its colour).
void FrameStandIn_Realise();
// Before a use of a surface by id.
inline void FrameStandIn_NoteUse(int32_t id)
{
    if (FrameStandIn.mode != FrameStandInMode::None && id == FrameStandIn.surfaceId && FrameStandIn.engineUse == 0) {
        FrameStandIn.used = true;
        FrameStandIn_Realise();
    }
}
// Before a draw or clear: one into the frame while it holds the surface's pixels.
// wholeClear: a clear of the bound targets' whole colour follows at once.
void FrameStandIn_BeforeFrameDraw(bool wholeClear = false);
// After a whole clear of the bound targets' colour that reached the device.
void FrameStandIn_FrameCleared(uint32_t colour);
// The texture holding what the frame showed before this room's drawing began (the
// surface's while the room is drawn into the frame), for reads of the frame.
GPUTexture* FrameStandIn_FrameForReading();
// Game end or device loss: back to the start, no copies.
void FrameStandIn_Reset();
