// The room draw pass through the running program: packed fixture games whose
// events are C++ code units of this test, played frame by frame with real OpenGL
// (SDL's offscreen driver). Event order and walk facts are read from a log; whole
// frames are read back after the GUI pass and compared with golden PNGs.
#include "render/FrameReadback.h"
#include "CInstance.h"
#include "CObjectType.h"
#include "ObjectRegistry.h"
#include "CompiledCode.h"
#include "CodeFunction.h"
#include "DrawState.h"
#include "EventDispatch.h"
#include "FrameStandIn.h"
#include "GLDevice.h"
#include "GlobalTables.h"
#include "GPUStateCache.h"
#include "GPUTexture.h"
#include "GraphicsDisplay.h"
#include "InstanceList.h"
#include "Layers.h"
#include "LayerBuiltinSupport.h"
#include "MainLoop.h"
#include "MemoryManager.h"
#include "PNGImage.h"
#include "PixelTransfer.h"
#include "RoomDraw.h"
#include "RoomFlow.h"
#include "RoomViewVariables.h"
#include "RunnerApp.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "SpriteDraw.h"
#include "SpriteRegistry.h"
#include "Surfaces.h"
#include "TextLayout.h"
#include "TextDraw.h"
#include "TextureEmitters.h"
#include "ViewportClear.h"
#include "ViewPorts.h"
#include "ViewArea.h"
#include "AppSurface.h"
#include "CRoom.h"
#include "Commands.h"
#include "Camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Log;
uint32_t ClearBase = 0;

void Note(const std::string& line)
{
    Log.push_back(line);
}

std::string SubEventName(int32_t subtype)
{
    switch (subtype) {
    case 76: return "pre-draw";
    case 72: return "draw-begin";
    case 0: return "draw";
    case 73: return "draw-end";
    case 77: return "post-draw";
    case 74: return "gui-begin";
    case 64: return "gui";
    case 75: return "gui-end";
    default: return std::to_string(subtype);
    }
}

// The text line of the scene: "ABBA" at (100, 150), white.
void TextGui(CInstance*, CInstance*)
{
    Text_SetFont(0);
    Draw_SetColour(0xFFFFFF);
    Draw_SetAlpha(1.0);
    Text_Draw(100.0f, 150.0f, "ABBA", -1, -1);
}

// What a post-draw does besides logging (the frame stand-in's cases).
std::function<void()> PostDrawAlso;

void LogEvent(CInstance*, CInstance*)
{
    Note(SubEventName(CurrentEvent.eventSubtype) + " view " + std::to_string(RoomViewCurrent) + " clears " +
         std::to_string(GR_D3D_ClearCount() - ClearBase));
    if (PostDrawAlso && CurrentEvent.eventSubtype == 77)
        PostDrawAlso();
}

// What a layer's begin script does besides logging.
std::function<void()> LayerBeginAlso;

ScriptValue* LayerBegin(CInstance* self, CInstance*, ScriptValue* result, int32_t, ScriptValue**)
{
    Note("begin script layer " + std::to_string(CurrentEvent.objectIndex) + " event " +
         std::to_string(CurrentEvent.eventType) + "/" + std::to_string(CurrentEvent.eventSubtype) + " self layer " +
         std::to_string(self ? self->layerId : -2));
    if (LayerBeginAlso)
        LayerBeginAlso();
    return result;
}

ScriptValue* LayerEnd(CInstance*, CInstance*, ScriptValue* result, int32_t, ScriptValue**)
{
    Note("end script layer " + std::to_string(CurrentEvent.objectIndex));
    return result;
}

int32_t StraySurface = -1;
void LeaveSurfaceSet(CInstance*, CInstance*)
{
    if (StraySurface < 0 || !Surface_Exists(StraySurface))
        StraySurface = Surface_Create(8, 8, -1);
    Surface_SetTarget(0, StraySurface);
    Note("post-draw sets a target");
}

// What a walker's draw event does besides logging (the walk-safety cases).
std::function<void(CInstance*)> WalkerAlso;

void WalkerDraw(CInstance* self, CInstance*)
{
    Note("draw " + std::to_string(self->id) + " at depth " + std::to_string(static_cast<int>(GR_GetDrawDepth())));
    if (WalkerAlso)
        WalkerAlso(self);
}

CompiledCodeEntry Code[] = {
    {"kzl_Object_obj_text_Draw_64", {.event = &TextGui}},
    {"kzl_Object_obj_logger_Draw", {.event = &LogEvent}},
    {"kzl_Script_scr_layer_begin", {.script = &LayerBegin}},
    {"kzl_Script_scr_layer_end", {.script = &LayerEnd}},
    {"kzl_Object_obj_unbalanced_Draw_77", {.event = &LeaveSurfaceSet}},
    {"kzl_Object_obj_walker_Draw_0", {.event = &WalkerDraw}},
};
CompiledVariableRef* NoVariables[] = {nullptr};
CompiledFunctionRef* NoFunctions[] = {nullptr};
StackTraceFrame* StackHead = nullptr;

void Fill(CompiledCodeDescriptor* descriptor)
{
    descriptor->globalCount = 0;
    descriptor->instanceCount = 0;
    descriptor->codeCount = static_cast<int32_t>(std::size(Code));
    descriptor->variables = NoVariables;
    descriptor->functions = NoFunctions;
    descriptor->code = Code;
    descriptor->stackTraceHead = &StackHead;
}

// A shader registry stand-in: the layer walk calls shader_set and shader_reset by
// name through the built-in table.
void FakeShaderSet(ScriptValue*, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    Note("shader_set " + std::to_string(argc > 0 ? static_cast<int>(args[0].real) : -1));
}

void FakeShaderReset(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    Note("shader_reset");
}

std::string Fixture(const char* name)
{
    return std::string(ENGINE_BUILT_FIXTURES) + "/" + name;
}

using Image = FrameImage;

Image ReadFrame()
{
    return ReadBackFrame();
}

Image ReadGolden(const std::string& path)
{
    Image image;
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        return image;
    uint8_t* pixels = ReadPNGFromMemory(bytes.data(), bytes.size(), &image.width, &image.height, false);
    if (pixels) {
        image.pixels.assign(pixels, pixels + static_cast<size_t>(image.width) * image.height * 4);
        PNG_FreeImage(pixels);
    }
    return image;
}

// Compared colour channels only: the frame's alpha is whatever blending left.
void ExpectMatchesGolden(const Image& frame, const char* name)
{
    const std::string path = std::string(ROOM_GOLDEN_DIR) + "/" + name;
    if (std::getenv("ROOM_DRAW_WRITE_GOLDEN")) {
        uint8_t* bytes = nullptr;
        size_t size = 0;
        ASSERT_TRUE(PNG_Encode(frame.pixels.data(), frame.width, frame.height, &bytes, &size));
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
        PNG_FreeEncoded(bytes);
        GTEST_SKIP() << "wrote " << path;
    }
    const Image golden = ReadGolden(path);
    ASSERT_EQ(golden.width, frame.width) << path;
    ASSERT_EQ(golden.height, frame.height) << path;
    int32_t bad = 0;
    std::string first;
    for (int32_t y = 0; y < frame.height; ++y)
        for (int32_t x = 0; x < frame.width; ++x)
            for (int32_t c = 0; c < 3; ++c)
                if (std::abs(int(frame.At(x, y)[c]) - int(golden.At(x, y)[c])) > 1) {
                    if (bad++ == 0)
                        first = std::to_string(x) + "," + std::to_string(y);
                }
    EXPECT_EQ(bad, 0) << "channels off by more than 1; first at " << first;
}

class RoomDrawTest : public ::testing::Test {
protected:
    void Start(const char* fixture)
    {
        std::string path = Fixture(fixture);
        std::vector<std::string> line = {"room_draw_tests", "-game", path, "-noaudio"};
        std::vector<char*> argv;
        for (std::string& token : line)
            argv.push_back(token.data());
        Log.clear();
        ASSERT_TRUE(RunnerApp_Start(static_cast<int>(argv.size()), argv.data(), &Fill));
        m_started = true;
        FrameTick.sleepEnabled = false;
        Run_Start();
        m_running = true;
    }

    void TearDown() override
    {
        if (m_running) {
            EndGame();
            CarriedInstances_Free();
        }
        if (m_started)
            RunnerApp_Stop();
        StraySurface = -1;
        WalkerAlso = nullptr;
        LayerBeginAlso = nullptr;
    }

    // One frame, logged, in which the first walker takes the walkers' Draw event away.
    void FrameWhereTheFirstWalkerDropsTheDrawEvent(CObjectType* walker)
    {
        WalkerAlso = [walker](CInstance* self) {
            if (self->id == 100020)
                walker->events.RemoveAt(walker->events.Find(EventKey_Make(kEventDraw, 0)));
        };
        Log.clear();
        Mainloop_Process();
        WalkerAlso = nullptr;
    }

    // Moves to the room and draws one frame there, logging only that frame.
    void FrameIn(int32_t room)
    {
        PendingRoomChange = room;
        Mainloop_Process();
        Log.clear();
        ClearBase = GR_D3D_ClearCount();
        Mainloop_Process();
    }

    bool m_started = false;
    bool m_running = false;
};

TEST_F(RoomDrawTest, EventOrderWithViewsOffOnAndNoneVisible)
{
    Start("room_draw.win");
    // Views off: one pass; the room asks for the clear, so the back buffer is
    // cleared just before the first pre-draw event (then once per drawn room).
    FrameIn(1);
    EXPECT_EQ(Log, (std::vector<std::string>{
                       "pre-draw view 0 clears 1", "draw-begin view 0 clears 2", "draw view 0 clears 2",
                       "draw-end view 0 clears 2", "post-draw view 0 clears 2", "gui-begin view 0 clears 2",
                       "gui view 0 clears 2", "gui-end view 0 clears 2"}));
    EXPECT_EQ(RoomViewCurrent, 0);

    // Views 0 and 2 visible: draw-begin, draw and draw-end per view; post-draw and
    // the GUI events see view 7.
    FrameIn(2);
    EXPECT_EQ(Log, (std::vector<std::string>{
                       "pre-draw view 0 clears 1", "draw-begin view 0 clears 2", "draw view 0 clears 2",
                       "draw-end view 0 clears 2", "draw-begin view 2 clears 3", "draw view 2 clears 3",
                       "draw-end view 2 clears 3", "post-draw view 7 clears 3", "gui-begin view 7 clears 3",
                       "gui view 7 clears 3", "gui-end view 7 clears 3"}));
    EXPECT_EQ(RoomViewCurrent, 0) << "back to 0 after the pass";

    // Views on, none visible: nothing of the room, the other events still run.
    FrameIn(3);
    EXPECT_EQ(Log, (std::vector<std::string>{"pre-draw view 0 clears 1", "post-draw view 7 clears 1",
                                             "gui-begin view 7 clears 1", "gui view 7 clears 1",
                                             "gui-end view 7 clears 1"}));

    // No pre-draw event anywhere: the clear waits for post-draw (after the room's own).
    FrameIn(4);
    EXPECT_EQ(Log, (std::vector<std::string>{"post-draw view 0 clears 2"}));
}

TEST_F(RoomDrawTest, LayerWalkFacts)
{
    Start("room_draw.win");
    // The registry's own built-ins when registered, else new ones (the table is
    // rebuilt at the next start).
    int32_t index = -1;
    if (Code_Function_Find("shader_set", &index))
        Code_Function_Replace("shader_set", &FakeShaderSet);
    else
        Code_Function_Add("shader_set", &FakeShaderSet, 1);
    if (Code_Function_Find("shader_reset", &index))
        Code_Function_Replace("shader_reset", &FakeShaderReset);
    else
        Code_Function_Add("shader_reset", &FakeShaderReset, 0);
    FrameIn(5);
    // The highest depth first; a layer's instances in element order.
    const std::vector<std::string> walk = {"draw 100020 at depth 100", "draw 100021 at depth 100",
                                           "draw 100022 at depth 10"};
    EXPECT_EQ(Log, walk);

    // The forced depth holds for every layer.
    LayerBuiltin::ForcedDepthOn = true;
    LayerBuiltin::ForcedDepth = -42.0f;
    Log.clear();
    Mainloop_Process();
    LayerBuiltin::ForcedDepthOn = false;
    EXPECT_EQ(Log, (std::vector<std::string>{"draw 100020 at depth -42", "draw 100021 at depth -42",
                                             "draw 100022 at depth -42"}));

    // The shader is set before the begin script and reset after the end script;
    // the scripts see the layer as event_object and run on the layer-script
    // instance, which then exists: every later draw sub-event walks the layers
    // (draw-end, post-draw and the three GUI events of this frame).
    CRoom* room = Runner.currentRoom;
    CLayer* low = CLayerManager::GetLayerFromName(room, "Low");
    ASSERT_NE(low, nullptr);
    low->shader = 7;
    low->beginScript = 0;
    low->endScript = 1;
    const std::string id = std::to_string(low->id);
    const std::vector<std::string> scripts = {"shader_set 7",
                                              "begin script layer " + id + " event 8/0 self layer " + id};
    const std::vector<std::string> ending = {"end script layer " + id, "shader_reset"};
    std::vector<std::string> expected = {walk[0], walk[1]};
    expected.insert(expected.end(), scripts.begin(), scripts.end());
    expected.push_back(walk[2]);
    expected.insert(expected.end(), ending.begin(), ending.end());
    for (int32_t i = 0; i < 5; ++i) {
        expected.insert(expected.end(), scripts.begin(), scripts.end());
        expected.insert(expected.end(), ending.begin(), ending.end());
    }
    Log.clear();
    Mainloop_Process();
    EXPECT_EQ(Log, expected);

    // event_object, event_type and event_number come back after a layer script.
    CurrentEvent.objectIndex = 3;
    CurrentEvent.eventType = 3;
    CurrentEvent.eventSubtype = 2;
    Log.clear();
    RunLayerScript(low->id, 0, 8, 0);
    EXPECT_EQ(Log, (std::vector<std::string>{"begin script layer " + id + " event 8/0 self layer " + id}));
    EXPECT_EQ(CurrentEvent.objectIndex, 3);
    EXPECT_EQ(CurrentEvent.eventType, 3);
    EXPECT_EQ(CurrentEvent.eventSubtype, 2);
    EXPECT_EQ(LayerScriptInstance->layerId, -1);
    EXPECT_EQ(LayerScriptInstance->instanceFlags & kInstanceOnLayer, 0u);

    // A deactivated instance ends its layer's walk (it is first on High here).
    low->shader = -1;
    low->beginScript = low->endScript = -1;
    CLayer* high = CLayerManager::GetLayerFromName(room, "High");
    CInstance* first = static_cast<CLayerInstanceElement*>(high->elements.first)->instance;
    ASSERT_EQ(first->id, 100020);
    first->SetFlag(kInstanceDeactivated, true);
    Log.clear();
    Mainloop_Process();
    first->SetFlag(kInstanceDeactivated, false);
    EXPECT_EQ(Log, (std::vector<std::string>{"draw 100022 at depth 10"})) << "100021 after it is not drawn";
}

TEST_F(RoomDrawTest, UnbalancedSurfaceStackSkipsTheGuiPass)
{
    Start("room_draw.win");
    ErrorState.errorsShown = false;
    FrameIn(6);
    EXPECT_EQ(Log, (std::vector<std::string>{"post-draw sets a target"})) << "no GUI event ran";
    ASSERT_NE(ErrorState.lastError, nullptr);
    while (Surface_StackDepth() > 0)
        Surface_ResetTarget();
}

TEST_F(RoomDrawTest, SceneMatchesItsGolden)
{
    Start("room_draw.win");
    PendingRoomChange = 0;
    Mainloop_Process();
    Mainloop_Process();
    const Image frame = ReadFrame();
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 180);
    // The text's pixels lie inside its box: 4 glyphs of 7 from (100, 150), 6 high.
    int32_t white = 0;
    for (int32_t y = 0; y < frame.height; ++y)
        for (int32_t x = 0; x < frame.width; ++x) {
            const uint8_t* p = frame.At(x, y);
            if (p[0] == 255 && p[1] == 255 && p[2] == 255) {
                ++white;
                EXPECT_TRUE(x >= 100 && x < 128 && y >= 150 && y < 156) << x << "," << y;
            }
        }
    EXPECT_GT(white, 40);
    ExpectMatchesGolden(frame, "room_draw_scene.png");
}

TEST_F(RoomDrawTest, LegacySceneMatchesItsGolden)
{
    Start("room_draw_legacy.win");
    Mainloop_Process();
    Mainloop_Process();
    const Image frame = ReadFrame();
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 180);
    // Tile and box at depth 0: the instance first, so the tile's red lies on the box.
    const uint8_t* tile = frame.At(50, 44);
    EXPECT_EQ(tile[0], 200);
    EXPECT_EQ(tile[1], 60);
    EXPECT_EQ(tile[2], 40);
    ExpectMatchesGolden(frame, "room_draw_legacy.png");
}

TEST_F(RoomDrawTest, ApplicationSurfaceOffAndOnAgain)
{
    Start("room_draw.win");
    PendingRoomChange = 0;
    Mainloop_Process();
    Mainloop_Process();
    const int32_t id = Runner.applicationSurfaceId;
    ASSERT_TRUE(Surface_Exists(id));
    ASSERT_TRUE(Surface_Resize(id, 160, 90));
    Runner.applicationSurfaceWidth = 160;
    Runner.applicationSurfaceHeight = 90;
    Mainloop_Process();
    ApplicationSurface_Enable(false);
    Mainloop_Process();
    EXPECT_FALSE(Surface_Exists(id)) << "freed at the next pass";
    EXPECT_EQ(Runner.applicationSurfaceId, kApplicationSurfaceUnset);
    const Image direct = ReadFrame();
    ApplicationSurface_Enable(true);
    Mainloop_Process();
    ASSERT_TRUE(Surface_Exists(Runner.applicationSurfaceId));
    EXPECT_EQ(Surface_GetWidth(Runner.applicationSurfaceId), 160) << "recreated at its old size";
    EXPECT_EQ(Surface_GetHeight(Runner.applicationSurfaceId), 90);
    // Drawn straight into the back buffer, the room looks as it does through the surface.
    ExpectMatchesGolden(direct, "room_draw_scene.png");
}

} // namespace

namespace {

TEST_F(RoomDrawTest, KeepAspectLetterboxesTheApplicationSurface)
{
    Start("room_draw.win");
    PendingRoomChange = 0;
    Mainloop_Process();
    Mainloop_Process();
    ASSERT_TRUE(Surface_Resize(Runner.applicationSurfaceId, 256, 144));
    Mainloop_Process();
    const int32_t target = Surface_Create(960, 600, -1);
    ASSERT_GE(target, 0);
    ASSERT_TRUE(Surface_SetTarget(0, target));
    GR_D3D_Clear(0xFF0000FFu, 1.0f, 0, kClearColour | kClearDepth);
    DrawApplicationSurface(0.0f, 0.0f, 960.0f, 600.0f, true);
    ASSERT_TRUE(Surface_ResetTarget());
    uint8_t* pixels = Surface_GrabPixels(target, 0, 0, 960, 600);
    ASSERT_NE(pixels, nullptr);
    auto red = [&](int32_t x, int32_t y) {
        const uint8_t* p = pixels + (static_cast<size_t>(y) * 960 + x) * 4;
        return p[0] == 255 && p[1] == 0 && p[2] == 0;
    };
    for (int32_t x : {0, 480, 959}) {
        EXPECT_TRUE(red(x, 29)) << x;
        EXPECT_FALSE(red(x, 30)) << x;
        EXPECT_FALSE(red(x, 569)) << x;
        EXPECT_TRUE(red(x, 570)) << x;
    }
    MemoryManager::Free(pixels);
    Surface_Free(target, true);
}

} // namespace

namespace {

TEST_F(RoomDrawTest, WindowPointsToRoomThroughTheDrawnViews)
{
    Start("room_draw.win");
    FrameIn(2);
    // Views 0 and 2 side by side, each showing its own half of the room.
    EXPECT_EQ(Window_ViewAtPoint(50.0f, 60.0f), 0);
    EXPECT_EQ(Window_ViewAtPoint(200.0f, 60.0f), 2);
    int32_t rx = -1, ry = -1;
    Window_MouseToRoom(200.0f, 60.0f, &rx, &ry);
    EXPECT_EQ(rx, 200);
    EXPECT_EQ(ry, 60);
    int32_t wx = -1, wy = -1;
    View_RoomToWindow(2, 200.0f, 60.0f, &wx, &wy);
    EXPECT_EQ(wx, 200);
    EXPECT_EQ(wy, 60);

    // Views off: the window scales to the room.
    FrameIn(1);
    EXPECT_EQ(Window_ViewAtPoint(50.0f, 60.0f), -1);
    ViewGeometry.windowWidth = 640.0f;
    ViewGeometry.windowHeight = 360.0f;
    Window_MouseToRoom(100.0f, 60.0f, &rx, &ry);
    EXPECT_EQ(rx, 50);
    EXPECT_EQ(ry, 30);
    // A window of no size gives 0, never a division by zero.
    ViewGeometry.windowWidth = ViewGeometry.windowHeight = 0.0f;
    Window_MouseToRoom(100.0f, 60.0f, &rx, &ry);
    EXPECT_EQ(rx, 0);
    EXPECT_EQ(ry, 0);
}

} // namespace

namespace {

// Draw events that change the layers under the walk (run under the sanitizers).
TEST_F(RoomDrawTest, DrawEventsMayDestroyTheirLayerOrMoveTheNextElement)
{
    Start("room_draw.win");
    FrameIn(5);
    CRoom* room = Runner.currentRoom;
    CLayer* high = CLayerManager::GetLayerFromName(room, "High");
    ASSERT_NE(high, nullptr);
    const int32_t highId = high->id;

    // The next element leaves for another layer and its pool object comes back at
    // once as a new element there: the walk of High stops instead of wandering
    // into Low's list.
    WalkerAlso = [room](CInstance* self) {
        if (self->id != 100020)
            return;
        CLayer* from = CLayerManager::GetLayerFromName(room, "High");
        CLayer* to = CLayerManager::GetLayerFromName(room, "Low");
        CInstance* next = GetInstanceById(100021);
        CLayerManager::RemoveInstanceElement(room, from, next);
        CLayerManager::AddInstanceToLayer(room, to, next);
    };
    Log.clear();
    Mainloop_Process();
    WalkerAlso = nullptr;
    EXPECT_EQ(Log.front(), "draw 100020 at depth 100");
    EXPECT_EQ(std::count_if(Log.begin(), Log.end(),
                            [](const std::string& line) { return line.ends_with("at depth 100"); }),
              1)
        << "nothing of Low drawn as part of High";
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "draw 100021 at depth 10"), 1) << "drawn once, on Low";
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "draw 100022 at depth 10"), 1);

    // A draw event destroys its own layer: the rest of that layer is not drawn, the
    // layer goes once the walk has left it, and the walk goes on to the next layer.
    WalkerAlso = [room, highId](CInstance* self) {
        if (self->id == 100020)
            CLayerManager::DestroyLayer(room, highId);
    };
    Log.clear();
    Mainloop_Process();
    WalkerAlso = nullptr;
    EXPECT_EQ(Log.front(), "draw 100020 at depth 100");
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, highId), nullptr) << "destroyed after its walk";
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "draw 100022 at depth 10"), 1) << "Low still drawn";
    Log.clear();
    Mainloop_Process();
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "draw 100020 at depth 100"), 0);

    // Low holds 100021, moved there above, then 100022. The first one's draw event
    // destroys Low: the one after it is not drawn.
    CLayer* low = CLayerManager::GetLayerFromName(room, "Low");
    ASSERT_NE(low, nullptr);
    ASSERT_NE(low->elements.first, nullptr);
    ASSERT_EQ(low->elements.first->kind, kLayerElementInstance);
    ASSERT_EQ(static_cast<CLayerInstanceElement*>(low->elements.first)->instance->id, 100021);
    const int32_t lowId = low->id;
    WalkerAlso = [room, lowId](CInstance* self) {
        if (self->id == 100021)
            CLayerManager::DestroyLayer(room, lowId);
    };
    Log.clear();
    Mainloop_Process();
    WalkerAlso = nullptr;
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "draw 100021 at depth 10"), 1);
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "draw 100022 at depth 10"), 0) << "the rest of Low not drawn";
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, lowId), nullptr) << "destroyed after its walk";

    // Afresh, Low's begin script destroys Low: none of its elements is drawn.
    FrameIn(5);
    room = Runner.currentRoom;
    low = CLayerManager::GetLayerFromName(room, "Low");
    ASSERT_NE(low, nullptr);
    const int32_t freshLowId = low->id;
    low->beginScript = 0;
    LayerBeginAlso = [room, freshLowId] { CLayerManager::DestroyLayer(room, freshLowId); };
    Log.clear();
    Mainloop_Process();
    LayerBeginAlso = nullptr;
    const std::string began = "begin script layer " + std::to_string(freshLowId) + " event 8/0 self layer " +
                              std::to_string(freshLowId);
    EXPECT_EQ(std::count(Log.begin(), Log.end(), began), 1);
    EXPECT_EQ(std::count_if(Log.begin(), Log.end(),
                            [](const std::string& line) { return line.ends_with(" at depth 10"); }),
              0)
        << "nothing of Low drawn";
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, freshLowId), nullptr) << "destroyed after its walk";
}

// Whether a type has a Draw event is kept between instances and frames only while no
// event map changes: the walkers' Draw event taken away before the room, given back
// between frames, and taken away by the first walker during the walk.
TEST_F(RoomDrawTest, ADrawEventTakenAwayOrGivenBackIsSeenAtTheNextInstance)
{
    Start("room_draw.win");
    CObjectType* walker = ObjectType_Find(Object_Find("obj_walker"));
    ASSERT_NE(walker, nullptr);
    const int64_t key = EventKey_Make(kEventDraw, 0);
    ObjectEvent* draw = walker->FindEvent(kEventDraw, 0);
    ASSERT_NE(draw, nullptr);
    const auto drawn = [] {
        return std::count_if(Log.begin(), Log.end(), [](const std::string& line) { return line.starts_with("draw 1000"); });
    };
    walker->events.RemoveAt(walker->events.Find(key));
    FrameIn(5);
    EXPECT_EQ(drawn(), 0);

    walker->events.Insert(key, draw);
    Log.clear();
    Mainloop_Process();
    EXPECT_EQ(drawn(), 3) << "every walker once the event is back";

    FrameWhereTheFirstWalkerDropsTheDrawEvent(walker);
    EXPECT_EQ(drawn(), 1) << "only the walker that took it away";
    Log.clear();
    Mainloop_Process();
    EXPECT_EQ(drawn(), 0);

    walker->events.Insert(key, draw);
    Log.clear();
    Mainloop_Process();
    EXPECT_EQ(drawn(), 3);
}

// With no type answering Draw, the layer walk passes over spriteless instances without
// reading their types. Every change of the event maps is still seen at the next
// instance: the walkers' event given back by Low's begin script in the middle of the
// walk, taken away by the first walker, and given back between frames.
TEST_F(RoomDrawTest, WithNoTypeAnsweringDrawAnEventGivenDuringTheWalkIsSeen)
{
    Start("room_draw.win");
    const int64_t key = EventKey_Make(kEventDraw, 0);
    CObjectType* walker = ObjectType_Find(Object_Find("obj_walker"));
    ASSERT_NE(walker, nullptr);
    ObjectEvent* draw = walker->FindEvent(kEventDraw, 0);
    ASSERT_NE(draw, nullptr);
    std::vector<std::pair<CObjectType*, ObjectEvent*>> taken;
    HashTableBase::Cursor cursor;
    while (CObjectType* type = ObjectTypeTable.IteratorNext(cursor)) {
        if (ObjectEvent* event = type->FindEvent(kEventDraw, 0)) {
            taken.emplace_back(type, event);
            type->events.RemoveAt(type->events.Find(key));
        }
    }
    ASSERT_GE(taken.size(), 2u) << "the walker's and another type's";
    const auto count = [](const char* text) { return std::count(Log.begin(), Log.end(), std::string(text)); };
    FrameIn(5);
    EXPECT_EQ(count("draw 100020 at depth 100") + count("draw 100021 at depth 100") + count("draw 100022 at depth 10"), 0);

    CLayer* low = CLayerManager::GetLayerFromName(Runner.currentRoom, "Low");
    ASSERT_NE(low, nullptr);
    low->beginScript = 0;
    LayerBeginAlso = [walker, key, draw] {
        if (walker->events.Find(key) < 0)
            walker->events.Insert(key, draw);
    };
    Log.clear();
    Mainloop_Process();
    LayerBeginAlso = nullptr;
    low->beginScript = -1;
    EXPECT_EQ(count("draw 100020 at depth 100") + count("draw 100021 at depth 100"), 0) << "High walked before";
    EXPECT_EQ(count("draw 100022 at depth 10"), 1) << "Low's walker, after its layer's script gave the event";

    FrameWhereTheFirstWalkerDropsTheDrawEvent(walker);
    EXPECT_EQ(count("draw 100020 at depth 100"), 1);
    EXPECT_EQ(count("draw 100021 at depth 100") + count("draw 100022 at depth 10"), 0) << "none after it";

    walker->events.Insert(key, draw);
    Log.clear();
    Mainloop_Process();
    EXPECT_EQ(count("draw 100020 at depth 100") + count("draw 100021 at depth 100") + count("draw 100022 at depth 10"), 3);
    for (const auto& [type, event] : taken) {
        if (type != walker)
            type->events.Insert(key, event);
    }
}

TEST_F(RoomDrawTest, BackgroundWithoutASpriteFillsTheTargetAndTilesFollowTheLayerOffset)
{
    Start("room_draw.win");
    PendingRoomChange = 0;
    Mainloop_Process();
    CRoom* room = Runner.currentRoom;
    CLayer* backdrop = CLayerManager::GetLayerFromName(room, "Backdrop");
    auto* element = static_cast<CLayerBackgroundElement*>(backdrop->elements.first);
    element->background->sprite = -1;
    element->background->blend = 0x3060C0;   // red C0, green 60, blue 30
    element->background->alpha = 1.0f;
    CLayer* assets = CLayerManager::GetLayerFromName(room, "Assets");
    assets->x = -250.0f;                       // the tile element from x 250 to 0
    Mainloop_Process();
    const Image frame = ReadFrame();
    const uint8_t* fill = frame.At(300, 20);
    EXPECT_EQ(fill[0], 0xC0);
    EXPECT_EQ(fill[1], 0x60);
    EXPECT_EQ(fill[2], 0x30);
    const uint8_t* tile = frame.At(3, 104);
    EXPECT_EQ(tile[0], 200) << "the tile drawn at its position plus the layer offset";
    EXPECT_EQ(tile[1], 60);
    const uint8_t* old = frame.At(253, 104);
    EXPECT_EQ(old[0], 0xC0) << "nothing left at the tile's own position";
}

} // namespace

namespace {

// A view's camera destroyed by the game: the view slots forget it and the next
// frame draws without it (under the sanitizers: no use after free).
TEST_F(RoomDrawTest, DestroyedViewCameraIsForgottenByTheNextFrame)
{
    Start("room_draw.win");
    FrameIn(2);
    const int32_t camera = Runner.currentRoom->views[0].cameraId;
    ASSERT_NE(CameraManager.GetCamera(camera), nullptr);
    CameraManager.DestroyCamera(camera);
    EXPECT_EQ(CameraManager.GetCamera(camera), nullptr);
    Log.clear();
    Mainloop_Process();
    EXPECT_EQ(Log.size(), 11u) << "both views still raise their events";
}

} // namespace

// The room drawn straight into the frame when nothing else uses the application
// surface: every frame, every read of the screen and every read of the surface the
// same, byte for byte, with the frame standing in and with the separate surface, also
// when the game starts using the surface in the middle of a run (between frames or in
// the middle of the room's drawing).
class FrameStandInTest : public RoomDrawTest {
protected:
    // kLinear: no use, the surface sampled with linear filtering by the copy.
    enum Use { kNone, kScreenInRoom, kSurfaceBetweenFrames, kSurfaceInRoom, kLinear };

    struct Run {
        std::vector<std::vector<uint8_t>> images;
        std::vector<bool> held;
        std::vector<bool> stoodIn; // the frame took the surface's place this frame
        std::vector<bool> plain;   // the surface held as one colour at the frame's end
        std::vector<GLuint> frameStorage; // the frame's storage at the frame's end
    };

    // The room only clears to its colour (which changes at frame 3; at frame 5 it does not
    // clear: the room is what the surface held) and the walkers draw nothing but at frame 6.
    bool m_plainRoom = false;
    // The walkers draw every frame over the room's colour (1) or over the frame before
    // (0, the room not cleared); -1: as the room is.
    int32_t m_roomClears = -1;

    static void Keep(Run* run, uint8_t* block, size_t bytes)
    {
        ASSERT_NE(block, nullptr);
        run->images.emplace_back(block, block + bytes);
        MemoryManager::Free(block);
    }

    static void KeepScreen(Run* run)
    {
        const int32_t w = GraphicsDisplay.backBufferWidth, h = GraphicsDisplay.backBufferHeight;
        Keep(run, GR_Screen_ReadRegion(0, 0, 0, 0, &w, &h), static_cast<size_t>(w) * h * 4);
    }

    static void KeepSurface(Run* run)
    {
        const int32_t id = Runner.applicationSurfaceId;
        Keep(run, Surface_GrabPixels(id, 0, 0, Surface_GetWidth(id), Surface_GetHeight(id)),
             static_cast<size_t>(Surface_GetWidth(id)) * Surface_GetHeight(id) * 4);
    }

    // Eight frames of rm_walk; the walkers blend sprites over what the frame before left
    // (the room has no background), so every frame depends on the last. At frame 4 the
    // chosen use happens.
    // After the room: nothing, a post-draw that draws into the frame or reads it, each
    // with the GUI's text and the cursor sprite drawn over the frame afterwards.
    enum After { kNothing, kGuiAndCursor, kPostDraws, kPostReads };

    Run Play(bool standIn, Use use, After after = kNothing)
    {
        Run run;
        FrameStandIn.enabled = standIn;
        Start("room_draw.win");
        FrameIn(5);
        CSprite* box = Sprite_Data(0);
        if (after != kNothing) {
            EXPECT_NE(Command_CreateInstance(1, 0, 0), nullptr); // obj_text: "ABBA" in the GUI
            EXPECT_NE(Command_CreateInstance(3, 0, 0), nullptr); // obj_post
            Runner.cursorSprite = 0;
        }
        int32_t postFrame = 0;
        PostDrawAlso = [&] {
            if (after == kPostDraws)
                Sprite_Draw(box, 0, 40.0f + postFrame * 9.0f, 30.0f, 3.0f, 2.0f, 0.0f, 0xFF8040u, 0.5f);
            if (after == kPostReads && postFrame % 3 == 1)
                KeepScreen(&run);
            ++postFrame;
        };
        int32_t frame = 0;
        WalkerAlso = [&](CInstance* self) {
            const float x = static_cast<float>((self->id % 7) * 30 + frame * 11);
            const float y = static_cast<float>((self->id % 5) * 20 + frame * 7);
            if (use == kLinear)
                GR_SetTextureInterpolation(true);
            if (!m_plainRoom || frame == 6)
                Sprite_Draw(box, 0, x, y, 2.0f, 1.5f, 0.0f, 0x40C0FFu - static_cast<uint32_t>(frame) * 0x102030u,
                            0.6f);
            if (frame != 4 || self->id != 100020)
                return;
            if (use == kScreenInRoom || use == kSurfaceInRoom)
                KeepScreen(&run);
            if (use == kSurfaceInRoom) {
                KeepSurface(&run);
                KeepScreen(&run);
            }
        };
        for (frame = 0; frame < 8; ++frame) {
            if (m_plainRoom) {
                Runner.currentRoom->colour = frame < 3 ? 0x6080A0u : 0x20C040u;
                Runner.currentRoom->showColour = frame != 5;
            }
            if (m_roomClears >= 0) {
                Runner.currentRoom->colour = 0x305070u;
                Runner.currentRoom->showColour = m_roomClears == 1;
            }
            Mainloop_Process();
            run.held.push_back(FrameStandIn.mode == FrameStandInMode::Held);
            run.stoodIn.push_back(FrameStandIn.surfaceId >= 0);
            run.plain.push_back(FrameStandIn.mode == FrameStandInMode::Plain);
            run.frameStorage.push_back(GPUTexture_Object(GraphicsDisplay.frameTexture)->texture);
            run.images.push_back(ReadFrame().pixels);
            if (frame == 4 && use == kSurfaceBetweenFrames)
                KeepSurface(&run);
        }
        KeepSurface(&run);
        WalkerAlso = nullptr;
        PostDrawAlso = nullptr;
        Runner.cursorSprite = -1;
        EndGame();
        CarriedInstances_Free();
        RunnerApp_Stop();
        m_running = m_started = false;
        FrameStandIn.enabled = true;
        return run;
    }
};

TEST_F(FrameStandInTest, SamePixelsWithTheFrameStandingInAndWithTheSeparateSurface)
{
    for (Use use : {kNone, kScreenInRoom, kSurfaceBetweenFrames, kSurfaceInRoom, kLinear}) {
        const Run separate = Play(false, use);
        const Run direct = Play(true, use);
        ASSERT_EQ(direct.images.size(), separate.images.size()) << "use " << use;
        for (size_t i = 0; i < direct.images.size(); ++i)
            EXPECT_TRUE(direct.images[i] == separate.images[i]) << "use " << use << ", image " << i;
        for (size_t i = 0; i < separate.held.size(); ++i)
            EXPECT_FALSE(separate.held[i]);
        // Drawn into the frame until the game first uses the surface, separate after.
        for (size_t i = 0; i < direct.held.size(); ++i) {
            const bool used = (use == kSurfaceBetweenFrames && i > 4) || (use == kSurfaceInRoom && i >= 4);
            EXPECT_EQ(direct.held[i], !used) << "use " << use << ", frame " << i;
        }
    }
}

// The frame stands in while a post-draw, the GUI and the cursor follow the room: the
// same frames and reads as with the separate surface, whether the post-draw leaves the
// frame alone, draws into it (over the cleared frame it would see) or reads it.
TEST_F(FrameStandInTest, PostDrawGuiAndCursorSeeTheSameFramesWithTheFrameStandingIn)
{
    for (After after : {kGuiAndCursor, kPostDraws, kPostReads}) {
        for (Use use : {kNone, kSurfaceBetweenFrames}) {
            const Run separate = Play(false, use, after);
            const Run direct = Play(true, use, after);
            ASSERT_EQ(direct.images.size(), separate.images.size()) << "after " << after << ", use " << use;
            for (size_t i = 0; i < direct.images.size(); ++i)
                EXPECT_TRUE(direct.images[i] == separate.images[i])
                    << "after " << after << ", use " << use << ", image " << i;
            // At the end of a frame the surface is its own again (made when the GUI drew);
            // the room had gone into the frame.
            EXPECT_EQ(direct.held, separate.held);
            for (size_t i = 0; i < 4; ++i) {
                EXPECT_TRUE(direct.stoodIn[i]) << "after " << after << ", use " << use << ", frame " << i;
                EXPECT_FALSE(separate.stoodIn[i]);
            }
        }
    }
}

// A room that only clears to its colour, under the GUI's text and the cursor: the
// surface is held as that colour instead of being copied from the frame each frame, and
// every frame and every read of it (between frames, in the room, at the end) is the
// same as with the separate surface, also when the room draws at one frame, does not
// clear at another or changes its colour.
TEST_F(FrameStandInTest, AClearedRoomUnderTheGuiIsHeldAsItsColour)
{
    m_plainRoom = true;
    for (After after : {kGuiAndCursor, kPostReads}) {
        for (Use use : {kNone, kSurfaceBetweenFrames, kSurfaceInRoom}) {
            const Run separate = Play(false, use, after);
            const Run direct = Play(true, use, after);
            ASSERT_EQ(direct.images.size(), separate.images.size()) << "after " << after << ", use " << use;
            for (size_t i = 0; i < direct.images.size(); ++i)
                EXPECT_TRUE(direct.images[i] == separate.images[i])
                    << "after " << after << ", use " << use << ", image " << i;
            for (size_t i = 0; i < direct.plain.size(); ++i) {
                EXPECT_FALSE(separate.plain[i]);
                // Not when the room drew or the post-draw read the frame, nor once the game
                // has used the surface while it was held (after the post-draw's read at
                // frame 4 the surface already has its own pixels: no use is seen).
                const bool read = after == kPostReads && i % 3 == 1;
                const bool used = (use == kSurfaceBetweenFrames && i > 4 && after != kPostReads) ||
                                  (use == kSurfaceInRoom && i >= 4);
                EXPECT_EQ(direct.plain[i], i != 5 && i != 6 && !read && !used)
                    << "after " << after << ", use " << use << ", frame " << i;
            }
        }
    }
    m_plainRoom = false;
}

// At the start of a room drawn into the frame the frame and the surface change places:
// no pixels are copied, and the frame's new storage is stale until the room's colour
// covers it (then it never gets them) or something is drawn or read (then the surface's
// pixels are copied in first). Every frame and every read of the screen or the surface
// in the room is the same as with the separate surface, with and without the clear.
TEST_F(FrameStandInTest, ARoomThatClearsFirstTakesItsFrameWithoutACopy)
{
    for (int32_t clears : {1, 0}) {
        m_roomClears = clears;
        for (Use use : {kNone, kScreenInRoom, kSurfaceInRoom}) {
            const Run separate = Play(false, use);
            const Run direct = Play(true, use);
            ASSERT_EQ(direct.images.size(), separate.images.size()) << "clears " << clears << ", use " << use;
            for (size_t i = 0; i < direct.images.size(); ++i)
                EXPECT_TRUE(direct.images[i] == separate.images[i])
                    << "clears " << clears << ", use " << use << ", image " << i;
            for (size_t i = 1; i < direct.frameStorage.size(); ++i) {
                // Held since the frame before: the storages changed places.
                const bool heldBefore = direct.held[i - 1] && direct.held[i];
                EXPECT_EQ(direct.frameStorage[i] != direct.frameStorage[i - 1], heldBefore)
                    << "clears " << clears << ", use " << use << ", frame " << i;
            }
            EXPECT_TRUE(direct.held[3]) << "clears " << clears << ", use " << use;
        }
    }
    m_roomClears = -1;
}

TEST_F(FrameStandInTest, LayeredSceneIsTheSameAndHeldByTheFrame)
{
    std::vector<uint8_t> images[2];
    for (bool standIn : {false, true}) {
        FrameStandIn.enabled = standIn;
        Start("room_draw_plain.win");
        for (int32_t i = 0; i < 3; ++i)
            Mainloop_Process();
        EXPECT_EQ(FrameStandIn.mode == FrameStandInMode::Held, standIn);
        images[standIn] = ReadFrame().pixels;
        EndGame();
        CarriedInstances_Free();
        RunnerApp_Stop();
        m_running = m_started = false;
    }
    FrameStandIn.enabled = true;
    ASSERT_FALSE(images[0].empty());
    EXPECT_TRUE(images[0] == images[1]);
}
