// The benchmark game: the runner with a compiled code table of its own, written the
// way a compiled game's code is (built-in variables and built-ins through the ids
// the load patches). The packed game picks the case by the objects it places:
//   oMover  moves by its own speed and bounces off the room's edges (drawn);
//   oProbe  asks place_meeting(x + 1, y, oWall) every step (not drawn);
//   oFrames measures frames per second, finishing the GPU's work every frame unless
//           BENCH_FINISH is 0 (then a frame counts once presented, as a game's does; in a
//           room smaller than the window it makes the application surface the room's size);
//   oSteps  measures the time from Begin Step to End Step.
// A clock prints one line, "bench <value>", and ends the game. BENCH_WARMUP and
// BENCH_SECONDS (seconds) or BENCH_STEPS shorten a run; BENCH_STEP_LOG prints each step. BENCH_AB names a renderer
// switch (below) that oFrames turns on and off every few frames: the line is then
// "bench <fps on> <fps off>", both halves measured under the same load. BENCH_OFF names
// one that stays off for the whole run. BENCH_SHOT=<file> with BENCH_SHOT_FRAMES=<n>
// (default 30) makes oFrames write the n-th presented frame as a binary PPM and end the
// game instead of measuring: in a real X11 window the window's image as the X server
// holds it, windowless the frame read back from the GPU.
#include "BuiltinCall.h"
#include "BuiltinVariables.h"
#include "CInstance.h"
#include "CompiledCode.h"
#include "FrameStandIn.h"
#include "GraphicsDisplay.h"
#include "MainWindow.h"
#include "MemoryManager.h"
#include "PixelTransfer.h"
#include "RunnerApp.h"
#include "ScriptValue.h"
#include "StackTrace.h"
#include "ValueConvert.h"
#include "VariableAccess.h"
#include "VertexBuilder.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

enum GameVar : int32_t { v_dx, v_dy, kGameVariables };
enum BuiltinVar : int32_t { b_x, b_y, b_id, b_room_width, b_room_height, b_application_surface, kBuiltinVariables };
enum Fn : int32_t { f_place_meeting, f_game_end, f_surface_resize, kFunctions };
constexpr int32_t kVariableRefs = int32_t{kGameVariables} + int32_t{kBuiltinVariables};

// The wall's object index in every packed benchmark game.
constexpr double kWallObject = 2;

CompiledVariableRef VariableRefs[kVariableRefs] = {
    {"dx", v_dx},         {"dy", v_dy},          {"x", -1}, {"y", -1}, {"id", -1}, {"room_width", -1},
    {"room_height", -1}, {"application_surface", -1},
};
CompiledFunctionRef FunctionRefs[kFunctions] = {{"place_meeting", 0}, {"game_end", 0}, {"surface_resize", 0}};
StackTraceFrame* StackHead = nullptr;

double Now()
{
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// The calling thread's processor time: what a step cost when the machine's other work
// took the processor away from it in the middle.
double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Setting(const char* name, double fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::atof(text) : fallback;
}

class Frame {
public:
    explicit Frame(const char* name) : m_frame{StackHead, name, 0} { StackHead = &m_frame; }
    ~Frame() { StackHead = m_frame.previous; }

private:
    StackTraceFrame m_frame;
};

int32_t Builtin(BuiltinVar variable)
{
    return VariableRefs[int32_t{kGameVariables} + variable].id;
}

double Get(CInstance* self, BuiltinVar variable)
{
    ScriptValue value;
    SetUndefined(&value);
    GetVariableDirect(self, Builtin(variable), kNoArrayIndex, &value);
    const double real = ValueKindOf(&value) == VALUE_NUMBER ? value.real : ValueToReal(&value);
    FreeValuePayload(&value);
    return real;
}

void Set(CInstance* self, BuiltinVar variable, double real)
{
    ScriptValue value;
    SetReal(&value, real);
    SetVariableDirect(self, Builtin(variable), kNoArrayIndex, &value);
}

double Slot(CInstance* self, GameVar id)
{
    ScriptValue* cell = self->GetSlot(id);
    return ValueKindOf(cell) == VALUE_NUMBER ? cell->real : ValueToReal(cell);
}

void SetSlot(CInstance* self, GameVar id, double real)
{
    ScriptValue* cell = self->GetSlot(id);
    FreeValuePayload(cell);
    SetReal(cell, real);
}

void Call(CInstance* self, Fn fn, int32_t count, ScriptValue** arguments, ScriptValue* result)
{
    SetUndefined(result);
    CallBuiltinByIndex(self, self, result, count, FunctionRefs[fn].index, arguments);
}

void EndGame(CInstance* self)
{
    ScriptValue result;
    Call(self, f_game_end, 0, nullptr, &result);
    FreeValuePayload(&result);
}

// Speeds from the id, 1 to 4 pixels in each direction, never 0.
void Mover_Create(CInstance* self, CInstance*)
{
    Frame frame("kzl_Object_oMover_Create_0");
    const int32_t id = static_cast<int32_t>(Get(self, b_id));
    SetSlot(self, v_dx, (id % 2 ? 1 : -1) * (1 + id % 4));
    SetSlot(self, v_dy, (id / 2 % 2 ? 1 : -1) * (1 + id / 4 % 4));
}

void Mover_Step(CInstance* self, CInstance*)
{
    Frame frame("kzl_Object_oMover_Step_0");
    double x = Get(self, b_x) + Slot(self, v_dx);
    double y = Get(self, b_y) + Slot(self, v_dy);
    if (x < 0 || x > Get(self, b_room_width))
        SetSlot(self, v_dx, -Slot(self, v_dx));
    if (y < 0 || y > Get(self, b_room_height))
        SetSlot(self, v_dy, -Slot(self, v_dy));
    Set(self, b_x, x);
    Set(self, b_y, y);
}

void Probe_Step(CInstance* self, CInstance*)
{
    Frame frame("kzl_Object_oProbe_Step_0");
    ScriptValue arguments[3];
    SetReal(&arguments[0], Get(self, b_x) + 1);
    SetReal(&arguments[1], Get(self, b_y));
    SetReal(&arguments[2], kWallObject);
    ScriptValue* list[3] = {&arguments[0], &arguments[1], &arguments[2]};
    ScriptValue result;
    Call(self, f_place_meeting, 3, list, &result);
    FreeValuePayload(&result);
}

// The switches BENCH_AB can alternate.
struct Switch {
    const char* name;
    void (*set)(bool on);
};
const Switch Switches[] = {
    {"quads", [](bool on) { VertexBuilder_SetQuadIndexing(on); }},
    {"white", [](bool on) { VertexBuilder_SetWhiteProgram(on); }},
    {"rects", [](bool on) { VertexBuilder_SetRectangleRuns(on); }},
    {"opaque", [](bool on) { VertexBuilder_SetOpaqueFill(on); }},
    {"direct", [](bool on) { FrameStandIn.enabled = on; }},
};

const Switch* NamedSwitch(const char* variable)
{
    const char* name = std::getenv(variable);
    if (!name || !*name)
        return nullptr;
    for (const Switch& s : Switches)
        if (std::strcmp(s.name, name) == 0)
            return &s;
    std::fprintf(stderr, "%s: no switch named %s\n", variable, name);
    std::exit(2);
}

const Switch* ChosenSwitch()
{
    return NamedSwitch("BENCH_AB");
}

// BENCH_OFF turns a switch off for the whole run, for runs compared whole.
void ApplyOffSwitch()
{
    if (const Switch* off = NamedSwitch("BENCH_OFF"))
        off->set(false);
}

// Frames in a run of one setting; the first of each run is left out (the previous
// setting's frames may still be drawing).
constexpr int32_t kABRun = 6;

struct Clock {
    double warmup = Setting("BENCH_WARMUP", 2);
    double seconds = Setting("BENCH_SECONDS", 10);
    int32_t steps = static_cast<int32_t>(Setting("BENCH_STEPS", 30));
    bool finish = Setting("BENCH_FINISH", 1) != 0;
    double start = 0;
    double measuredFrom = 0;
    int32_t frames = 0;
    int32_t stepsSeen = 0;
    double stepBegan = 0;
    double stepBeganThread = 0;
    double stepTotal = 0;
    // BENCH_STEP_LOG: every timed step's milliseconds on standard error, wall and the
    // thread's processor time, to tell a slow run from a few slow steps.
    bool stepLog = Setting("BENCH_STEP_LOG", 0) != 0;
    bool done = false;
    const Switch* ab = ChosenSwitch();
    double last = 0;
    double abTime[2] = {};
    int32_t abFrames[2] = {};
};
Clock Timer;

// One frame of an alternating run: the interval since the previous frame counts for
// the setting it was drawn with.
void CountAB(double now)
{
    const int32_t run = Timer.frames / kABRun, inRun = Timer.frames % kABRun;
    const int32_t drawnWith = run % 2; // 0 on, 1 off
    if (inRun != 0 && Timer.last != 0) {
        Timer.abTime[drawnWith] += now - Timer.last;
        ++Timer.abFrames[drawnWith];
    }
    Timer.last = now;
    const int32_t next = (Timer.frames + 1) / kABRun % 2;
    Timer.ab->set(next == 0);
}

// A room smaller than the window is drawn the low-resolution way: the application
// surface takes the room's size and is stretched over the window.
void ResizeApplicationSurface(CInstance* self)
{
    const double width = Get(self, b_room_width), height = Get(self, b_room_height);
    if (width >= 960)
        return;
    ScriptValue arguments[3];
    SetReal(&arguments[0], Get(self, b_application_surface));
    SetReal(&arguments[1], width);
    SetReal(&arguments[2], height);
    ScriptValue* list[3] = {&arguments[0], &arguments[1], &arguments[2]};
    ScriptValue result;
    Call(self, f_surface_resize, 3, list, &result);
    FreeValuePayload(&result);
}

// The frame presented last, as RGB rows: from the X server for a real X11 window (read
// on the connection the GL context presents through, so after the present), else from
// the GPU's frame. Empty when neither can be read.
std::vector<uint8_t> PresentedFrame(int32_t* width, int32_t* height)
{
    std::vector<uint8_t> rgb;
    SDL_Window* window = MainWindow_Windowless() ? nullptr : MainWindow_Get();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        Display* display = info.info.x11.display;
        XSync(display, False);
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, info.info.x11.window, &attributes) || attributes.map_state != IsViewable)
            return rgb;
        XImage* image = XGetImage(display, info.info.x11.window, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (!image)
            return rgb;
        *width = attributes.width;
        *height = attributes.height;
        const unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
        for (int32_t y = 0; y < *height; ++y)
            for (int32_t x = 0; x < *width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                for (unsigned long mask : masks) {
                    unsigned long channel = pixel & mask;
                    for (unsigned long m = mask; m && !(m & 1); m >>= 1)
                        channel >>= 1;
                    rgb.push_back(static_cast<uint8_t>(channel));
                }
            }
        XDestroyImage(image);
        return rgb;
    }
    *width = GraphicsDisplay.backBufferWidth;
    *height = GraphicsDisplay.backBufferHeight;
    uint8_t* block = GR_D3D_ReadTextureRegion(GraphicsDisplay.frameTexture, 0, 0, *width, *height);
    if (!block)
        return rgb;
    for (size_t i = 0; i < static_cast<size_t>(*width) * static_cast<size_t>(*height); ++i)
        rgb.insert(rgb.end(), block + i * 4, block + i * 4 + 3);
    MemoryManager::Free(block);
    return rgb;
}

// BENCH_SHOT: at the Begin Step after the n-th frame, that frame goes to the file.
bool TakeShot(CInstance* self)
{
    static const char* path = std::getenv("BENCH_SHOT");
    static int32_t frames = 0;
    if (!path || !*path)
        return false;
    if (++frames <= static_cast<int32_t>(Setting("BENCH_SHOT_FRAMES", 30)))
        return true;
    int32_t width = 0, height = 0;
    const std::vector<uint8_t> rgb = PresentedFrame(&width, &height);
    FILE* out = rgb.empty() ? nullptr : std::fopen(path, "wb");
    if (out) {
        std::fprintf(out, "P6\n%d %d\n255\n", width, height);
        std::fwrite(rgb.data(), 1, rgb.size(), out);
        std::fclose(out);
    }
    std::printf("shot %s\n", out ? "written" : "failed");
    std::fflush(stdout);
    Timer.done = true;
    EndGame(self);
    return true;
}

// With glFinish a frame counts once the GPU has drawn it; without, once the previous
// frame was presented (the GPU may still be drawing it).
void Frames_BeginStep(CInstance* self, CInstance*)
{
    Frame frame("kzl_Object_oFrames_BeginStep_0");
    if (Timer.done || TakeShot(self))
        return;
    if (Timer.finish)
        glFinish();
    const double now = Now();
    if (Timer.start == 0) {
        Timer.start = now;
        ApplyOffSwitch();
        ResizeApplicationSurface(self);
    }
    if (Timer.measuredFrom == 0) {
        if (now - Timer.start >= Timer.warmup)
            Timer.measuredFrom = now;
        return;
    }
    if (Timer.ab)
        CountAB(now);
    ++Timer.frames;
    if (now - Timer.measuredFrom >= Timer.seconds && Timer.ab) {
        std::printf("bench %.6g %.6g\n", Timer.abFrames[0] / Timer.abTime[0], Timer.abFrames[1] / Timer.abTime[1]);
        std::fflush(stdout);
        Timer.done = true;
        EndGame(self);
    } else if (now - Timer.measuredFrom >= Timer.seconds) {
        std::printf("bench %.6g\n", Timer.frames / (now - Timer.measuredFrom));
        std::fflush(stdout);
        Timer.done = true;
        EndGame(self);
    }
}

void Steps_BeginStep(CInstance*, CInstance*)
{
    Frame frame("kzl_Object_oSteps_BeginStep_0");
    if (Timer.stepLog)
        Timer.stepBeganThread = ThreadSeconds();
    Timer.stepBegan = Now();
}

// The first five steps warm up; the next BENCH_STEPS are timed.
void Steps_EndStep(CInstance* self, CInstance*)
{
    Frame frame("kzl_Object_oSteps_EndStep_0");
    if (Timer.done)
        return;
    const double spent = Now() - Timer.stepBegan;
    const double spentThread = Timer.stepLog ? ThreadSeconds() - Timer.stepBeganThread : 0;
    if (++Timer.stepsSeen <= 5)
        return;
    Timer.stepTotal += spent;
    if (Timer.stepLog)
        std::fprintf(stderr, "step %.4f %.4f\n", spent * 1000, spentThread * 1000);
    if (Timer.stepsSeen - 5 >= Timer.steps) {
        std::printf("bench %.6g\n", Timer.stepTotal * 1000 / Timer.steps);
        std::fflush(stdout);
        Timer.done = true;
        EndGame(self);
    }
}

CompiledCodeEntry Event(const char* name, CompiledEventFn function)
{
    CompiledCodeEntry entry{};
    entry.name = name;
    entry.event = function;
    return entry;
}

CompiledCodeEntry End()
{
    CompiledCodeEntry entry{};
    entry.event = reinterpret_cast<CompiledEventFn>(static_cast<intptr_t>(-1));
    return entry;
}

// Code index i is entry i; the packed game's "code" list names them in this order.
CompiledCodeEntry CodeTable[] = {
    Event("kzl_Object_oMover_Create_0", Mover_Create),
    Event("kzl_Object_oMover_Step_0", Mover_Step),
    Event("kzl_Object_oProbe_Step_0", Probe_Step),
    Event("kzl_Object_oFrames_BeginStep_0", Frames_BeginStep),
    Event("kzl_Object_oSteps_BeginStep_0", Steps_BeginStep),
    Event("kzl_Object_oSteps_EndStep_0", Steps_EndStep),
    End(),
};
constexpr int32_t kCodeCount = sizeof(CodeTable) / sizeof(CodeTable[0]) - 1;

CompiledVariableRef* VariableList[kVariableRefs + 1];
CompiledFunctionRef* FunctionList[kFunctions + 1];

void FillDescriptor(CompiledCodeDescriptor* descriptor)
{
    for (int32_t i = 0; i < kVariableRefs; ++i)
        VariableList[i] = &VariableRefs[i];
    for (int32_t i = 0; i < kFunctions; ++i)
        FunctionList[i] = &FunctionRefs[i];
    descriptor->dataImage = nullptr;
    descriptor->dataSize = 0;
    descriptor->globalCount = kGameVariables;
    descriptor->instanceCount = kGameVariables;
    descriptor->codeCount = kCodeCount;
    descriptor->variables = VariableList;
    descriptor->functions = FunctionList;
    descriptor->code = CodeTable;
    descriptor->stackTraceHead = &StackHead;
}

} // namespace

int main(int argc, char** argv)
{
    return RunnerApp_Main(argc, argv, FillDescriptor);
}
