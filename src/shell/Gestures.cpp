// The gesture pass: touch histories from the pointer devices' button 1, the
// recognisers that follow them, and the events they raise with their maps.
#include "Gestures.h"

#include "InputEvents.h"
#include "InputState.h"

#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "CInstance.h"
#include "CObjectType.h"
#include "CodeFunction.h"
#include "DsEventMaps.h"
#include "EventDispatch.h"
#include "EventStamp.h"
#include "ObjectLists.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "Timing.h"
#include "ViewPorts.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

// Once per step, samples button 1 of the pointer devices into touch records, runs small recogniser
// state machines, and sends the resulting events to instances. Gesture_Process drives it: touches
// first, then each recogniser's Update, which queues events and may append a follow-up recogniser,
// then dispatch, and last the start of new recognisers. One-finger recognisers read a device
// directly and hand over to each other, from unknown to tap or drag; two-finger ones find touch
// records by id. Queued events own their data maps until the next step clears them.
GestureSettingsState GestureSettings;
// Its value is taken as microseconds: the flick speed and the script time functions both divide by
// 1000000.
int64_t (*GestureClock)() = &Timing_Time;

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kDegreesPerRadian = 57.29578f;
constexpr int32_t kDevices = 10;

enum GestureKind : int32_t { kUnknown = 0, kTap = 1, kDoubleTap = 2, kDrag = 3, kPinch = 4, kRotate = 5 };
// The numbers double as the subtypes of instance events, so their order is fixed, and kEvRotateEnd
// has to stay last because Gesture_KindToSubtype checks against it.
enum EventKind : int32_t {
    kEvTap = 0,
    kEvDoubleTap,
    kEvDragStart,
    kEvDragging,
    kEvDragEnd,
    kEvFlick,
    kEvPinchStart,
    kEvPinchIn,
    kEvPinchOut,
    kEvPinchEnd,
    kEvRotateStart,
    kEvRotating,
    kEvRotateEnd,
};

struct TouchSample {
    int64_t time = 0;
    int32_t x = 0, y = 0;
    float xi = 0.0f, yi = 0.0f; // inches
};

// One press of one device, from button down to release. The ring holds samples from tail up to,
// but not including, head; head == tail means empty, so it keeps at most kTouchHistory - 1
// samples. The copy in first survives when the ring drops old ones.
struct TouchRecord {
    int32_t device = -1;
    int32_t id = 0;
    TouchSample first;
    TouchSample ring[kTouchHistory];
    int32_t head = 0, tail = 0;
    bool ended = false;
    int64_t endTime = -1;

    const TouchSample* Newest() const
    {
        return head == tail ? nullptr : &ring[(head + kTouchHistory - 1) % kTouchHistory];
    }
    // The sample before s while its slot is still in the history.
    const TouchSample* Before(const TouchSample* s) const
    {
        // s must point into this record's ring, since the slot comes from pointer subtraction; the
        // address of first would not do.
        const int32_t slot = static_cast<int32_t>(s - ring);
        if (slot == tail)
            return nullptr;
        return &ring[(slot + kTouchHistory - 1) % kTouchHistory];
    }
    // With head 2 and tail 5 in a ring of eight, (2 - 5 + 8) % 8 gives 5 samples.
    int32_t Count() const { return (head - tail + kTouchHistory) % kTouchHistory; }
};

struct GestureEvent {
    int32_t kind = -1;
    int32_t map = -1;
    std::vector<int32_t> instances; // the recogniser's list as it stood
};

std::vector<std::unique_ptr<TouchRecord>> g_touches;
int32_t g_nextTouchId = 0;
int32_t g_nextGestureId = 0;
std::vector<GestureEvent> g_events;

bool Down(int32_t device)
{
    return IO_Button_Down(1, device) != 0;
}

int32_t ViewAt(float x, float y)
{
    return MouseRoom.viewAtPoint ? MouseRoom.viewAtPoint(x, y) : -1;
}

// Window point to room point: through the view when there is one, else through
// the room's views as the mouse is.
void WindowToRoom(float x, float y, int32_t view, int32_t* rx, int32_t* ry)
{
    const float tx = std::trunc(x), ty = std::trunc(y);
    *rx = static_cast<int32_t>(tx);
    *ry = static_cast<int32_t>(ty);
    if (view != -1)
        Window_ViewMouseToRoom(view, tx, ty, rx, ry);
    else
        Window_MouseToRoomPoint(tx, ty, rx, ry);
}

TouchRecord* FindTouch(int32_t id)
{
    for (auto& touch : g_touches)
        if (touch->id == id)
            return touch.get();
    return nullptr;
}

void AddSample(TouchRecord* record, int64_t t, int32_t x, int32_t y)
{
    float dx = 0.0f, dy = 0.0f;
    Display_GetDPI(&dx, &dy);
    TouchSample& s = record->ring[record->head];
    s.time = t;
    s.x = x;
    s.y = y;
    // Inches are stored at sampling time, each axis with its own DPI: x = 192 at 96 DPI is 2.0.
    s.xi = static_cast<float>(x) / dx;
    s.yi = static_cast<float>(y) / dy;
    record->head = (record->head + 1) % kTouchHistory;
    // A full ring drops its oldest sample by moving tail on; without this, head == tail would read
    // as empty.
    if (record->head == record->tail)
        record->tail = (record->tail + 1) % kTouchHistory;
}

// The instances under a window point whose object has the gesture event: a reset
// collection starts empty; an added one keeps what was there and adds the rest.
void CollectInstancesAt(int32_t kind, float x, float y, std::vector<int32_t>* ids, bool add)
{
    if (!add)
        ids->clear();
    const std::vector<int32_t> held = *ids;
    int32_t rx = 0, ry = 0;
    WindowToRoom(x, y, -1, &rx, &ry);
    const uint64_t stamp = EngineEventStamp++;
    // kind serves directly as the event subtype here, as Gesture_KindToSubtype leaves it unchanged
    // for instance events.
    const int32_t count = ObjectLists_Count(kEventGesture, kind);
    for (int32_t i = 0; i < count; ++i) {
        CObjectType* objectType = ObjectType_Find(ObjectLists_Entry(kEventGesture, kind, i));
        if (!objectType)
            continue;
        for (auto* node = objectType->ownInstances.Head(); node; node = node->next) {
            CInstance* instance = node->element;
            if (instance->IsMarked() || instance->IsDeactivated() || instance->creationStamp > stamp)
                continue;
            if (!instance->Collision_Point(static_cast<float>(rx), static_cast<float>(ry), true))
                continue;
            if (add && std::find(held.begin(), held.end(), instance->id) != held.end())
                continue;
            ids->push_back(instance->id);
        }
    }
}

// Base of the recognisers. state is -2 on construction and 0 after Append, then takes values of
// the subclass, and Finish sets -1. A finished recogniser still exists while its events are
// delivered; Gesture_Process removes it right after.
class CGesture {
public:
    virtual ~CGesture() = default;
    virtual void Update(int64_t t) = 0;
    virtual bool UsesDevice(int32_t device) const = 0;
    virtual bool HoldsTouch(int32_t touchId) const = 0;
    virtual int32_t TouchCount() const = 0;

    int32_t id = g_nextGestureId++;
    int32_t kind = -1;
    std::vector<int32_t> instances;
    int32_t state = -2;
    int64_t startTime = -1;
    int64_t lastUpdateTime = 0;

protected:
    void Finish() { state = -1; }
    void MakeEvent(int32_t eventKind, int32_t map)
    {
        // The event takes a copy of instances, so a later collection in the same step does not
        // change who gets this one.
        g_events.push_back(GestureEvent{eventKind, map, instances});
    }
};

std::vector<std::unique_ptr<CGesture>> g_gestures;

// Puts a recogniser in state 0 with both clocks at t. Appended from an Update, it runs later in
// the same step, because the loop in Gesture_Process rechecks the size; appended by the detection
// passes, it first runs in the next step.
template <class G>
G* Append(std::unique_ptr<G> gesture, int64_t t)
{
    gesture->state = 0;
    gesture->startTime = gesture->lastUpdateTime = t;
    G* raw = gesture.get();
    g_gestures.push_back(std::move(gesture));
    return raw;
}

// Follows one device by number and holds no touch record, so PairTaken ignores it: a drag can go
// on while a pinch starts on the same finger.
class CSingleFingerGesture : public CGesture {
public:
    bool UsesDevice(int32_t d) const override { return d == device; }
    bool HoldsTouch(int32_t) const override { return false; }
    int32_t TouchCount() const override { return 1; }

    int32_t device = -1;
    int32_t view = -1;
    int32_t cx = 0, cy = 0, px = 0, py = 0, sx = 0, sy = 0;
    int32_t mx = 0, my = 0; // step movement

protected:
    void UpdatePosition()
    {
        // After release the positions and the step movement stay as they were in the last step
        // with the button down; the end of a drag takes its speed from them.
        if (!Down(device))
            return;
        px = cx;
        py = cy;
        cx = GetDeviceMouseRawX(device);
        cy = GetDeviceMouseRawY(device);
        mx = cx - px;
        my = cy - py;
        // The first view found is kept, so a gesture that crosses into another view is still
        // converted through the same one.
        if (view == -1)
            view = ViewAt(static_cast<float>(cx), static_cast<float>(cy));
    }
    // Movement in the last step alone, not from the start; a slow drag is recognised by the time
    // limit instead.
    float StepDistance() const { return Gesture_DistanceInches(mx, my); }
    int64_t Elapsed(int64_t t) const { return t - startTime; }

    // Differences are taken after conversion, so each is in the units of its own space: at two
    // room units per pixel, a move from 100 to 110 gives rawdiffX 10 and diffX 20. The caller
    // hands the map to MakeEvent, and ClearEvents destroys it.
    int32_t MakeEventMap(int32_t x, int32_t y, int32_t prevX, int32_t prevY) const
    {
        int32_t rx = 0, ry = 0, rpx = 0, rpy = 0, rsx = 0, rsy = 0;
        WindowToRoom(static_cast<float>(x), static_cast<float>(y), view, &rx, &ry);
        WindowToRoom(static_cast<float>(prevX), static_cast<float>(prevY), view, &rpx, &rpy);
        WindowToRoom(static_cast<float>(sx), static_cast<float>(sy), view, &rsx, &rsy);
        float gx = 0, gy = 0, gpx = 0, gpy = 0, gsx = 0, gsy = 0;
        TransformWindowToGui(static_cast<float>(x), static_cast<float>(y), &gx, &gy);
        TransformWindowToGui(static_cast<float>(prevX), static_cast<float>(prevY), &gpx, &gpy);
        TransformWindowToGui(static_cast<float>(sx), static_cast<float>(sy), &gsx, &gsy);
        const DsMapTriple triples[] = {
            {"gesture", static_cast<double>(id), nullptr},
            {"touch", static_cast<double>(device), nullptr},
            {"posX", static_cast<double>(rx), nullptr},
            {"posY", static_cast<double>(ry), nullptr},
            {"rawposX", static_cast<double>(x), nullptr},
            {"rawposY", static_cast<double>(y), nullptr},
            {"guiposX", gx, nullptr},
            {"guiposY", gy, nullptr},
            {"diffX", static_cast<double>(rx - rpx), nullptr},
            {"diffY", static_cast<double>(ry - rpy), nullptr},
            {"rawdiffX", static_cast<double>(x - prevX), nullptr},
            {"rawdiffY", static_cast<double>(y - prevY), nullptr},
            {"guidiffX", static_cast<double>(gx - gpx), nullptr},
            {"guidiffY", static_cast<double>(gy - gpy), nullptr},
            {"rawstartposX", static_cast<double>(sx), nullptr},
            {"rawstartposY", static_cast<double>(sy), nullptr},
            {"guistartposX", gsx, nullptr},
            {"guistartposY", gsy, nullptr},
            {"viewstartposX", static_cast<double>(rsx), nullptr},
            {"viewstartposY", static_cast<double>(rsy), nullptr},
        };
        return DsMap_CreateFromTriples(static_cast<int32_t>(std::size(triples)), triples);
    }

    template <class G>
    G* Spawn(int64_t t, int32_t x, int32_t y, int32_t startX, int32_t startY)
    {
        auto gesture = std::make_unique<G>();
        gesture->device = device;
        gesture->cx = x;
        gesture->cy = y;
        gesture->sx = startX;
        gesture->sy = startY;
        return Append(std::move(gesture), t);
    }

    void TapEventAt(int32_t x, int32_t y, int32_t tapCount)
    {
        CollectInstancesAt(kEvTap, static_cast<float>(x), static_cast<float>(y), &instances, false);
        const int32_t map = MakeEventMap(x, y, px, py);
        DsMap_AddRealChecked(map, "tapcount", tapCount);
        MakeEvent(kEvTap, map);
    }
};

class CGestureDrag : public CSingleFingerGesture {
public:
    CGestureDrag() { kind = kDrag; }
    void Update(int64_t t) override
    {
        UpdatePosition();
        const bool down = Down(device);
        if (state == 0) {
            const float x = static_cast<float>(sx), y = static_cast<float>(sy);
            // One list is gathered for all four drag events at the start point and then kept, so
            // dragging and drag end reach the instances under the press even after the pointer has
            // left them. Dispatch checks for the exact event.
            CollectInstancesAt(kEvDragStart, x, y, &instances, false);
            CollectInstancesAt(kEvDragging, x, y, &instances, true);
            CollectInstancesAt(kEvDragEnd, x, y, &instances, true);
            CollectInstancesAt(kEvFlick, x, y, &instances, true);
            MakeEvent(kEvDragStart, MakeEventMap(sx, sy, sx, sy));
            state = 1;
            return;
        }
        if (down) {
            if (cx != px || cy != py)
                MakeEvent(kEvDragging, MakeEventMap(cx, cy, px, py));
            return;
        }
        const int32_t endMap = MakeEventMap(cx, cy, px, py);
        MakeEvent(kEvDragEnd, endMap);
        // Speed is the last movement with the button down divided by the time since the previous
        // update: 40 pixels in 0.02 s is 2000 pixels per second, or 20 inches per second at 100
        // DPI, which is compared with flickSpeed.
        const double dt = static_cast<double>(t - lastUpdateTime) / 1000000.0;
        float dpiX = 0, dpiY = 0;
        Display_GetDPI(&dpiX, &dpiY);
        const double vx = dt > 0 ? (cx - px) / dt : 0.0;
        const double vy = dt > 0 ? (cy - py) / dt : 0.0;
        const float ix = static_cast<float>(static_cast<int64_t>(vx)) / dpiX;
        const float iy = static_cast<float>(static_cast<int64_t>(vy)) / dpiY;
        const bool flick = std::sqrt(ix * ix + iy * iy) > GestureSettings.flickSpeed;
        // The drag-end event is queued already, but it holds just the map's handle and is
        // delivered later, so the key still arrives with it.
        DsMap_AddRealChecked(endMap, "isflick", flick ? 1 : 0);
        if (flick) {
            CollectInstancesAt(kEvFlick, static_cast<float>(cx), static_cast<float>(cy), &instances, true);
            MakeEvent(kEvFlick, MakeEventMap(cx, cy, px, py));
        }
        Finish();
    }
};

// Starts on the release of a short press. With tapCounting off it waits to learn whether a second
// press follows; with it on, it reports each tap at once and keeps count.
class CGestureTap : public CSingleFingerGesture {
public:
    CGestureTap() { kind = kTap; }
    void Update(int64_t t) override;
    int32_t tapCount = 0;

private:
    void TapEvent(int64_t t)
    {
        TapEventAt(cx, cy, tapCount);
        startTime = t;
        state = 1;
    }
};

// Judges the second press: a quick release makes it a double tap, a long hold or a fast move does
// not. Its clock starts at that press.
class CGestureDoubleTap : public CGestureTap {
public:
    CGestureDoubleTap() { kind = kDoubleTap; }
    void Update(int64_t t) override
    {
        UpdatePosition();
        if (Down(device)) {
            if (Elapsed(t) <= GestureSettings.dragTime && StepDistance() <= GestureSettings.dragDistance)
                return;
            // Without counting, the first tap was held back while a double tap was possible, so it
            // is raised now, next to a drag for the held press. With counting, CGestureTap has
            // raised it already and starts the drag itself from state 2, under the same limits.
            if (!GestureSettings.tapCounting) {
                Spawn<CGestureDrag>(t, sx, sy, sx, sy);
                TapEventAt(sx, sy, 1);
            }
            Finish();
            return;
        }
        CollectInstancesAt(kEvDoubleTap, static_cast<float>(cx), static_cast<float>(cy), &instances, false);
        MakeEvent(kEvDoubleTap, MakeEventMap(cx, cy, px, py));
        Finish();
    }
};

void CGestureTap::Update(int64_t t)
{
    UpdatePosition();
    const bool down = Down(device);
    const float fromStart = Gesture_DistanceInches(cx - sx, cy - sy);
    if (!GestureSettings.tapCounting) {
        if (Elapsed(t) > GestureSettings.doubleTapTime) {
            TapEventAt(cx, cy, 1);
            Finish();
        } else if (down) {
            // A second press near the first goes to CGestureDoubleTap; one too far away is a new
            // touch, which StartSingleTouches takes up in this same step once this recogniser is
            // gone.
            if (fromStart < GestureSettings.doubleTapDistance)
                Spawn<CGestureDoubleTap>(t, cx, cy, cx, cy);
            else
                TapEventAt(cx, cy, 1);
            Finish();
        }
        return;
    }
    // Three quick taps with counting on raise tapcount 1, 2 and 3: state 0 reports the first,
    // state 1 waits for the next press, and state 2 waits for its release.
    if (state == 0) {
        tapCount = 1;
        TapEvent(t);
    } else if (state == 1) {
        if (Elapsed(t) > GestureSettings.doubleTapTime) {
            Finish();
        } else if (down) {
            if (fromStart < GestureSettings.doubleTapDistance) {
                // The clock restarts at the press, because state 2 measures how long it is held,
                // while state 1 measured the pause.
                startTime = t;
                state = 2;
                // Only the second tap can make a double tap, so from the third on no further
                // recogniser is started.
                if (tapCount == 1)
                    Spawn<CGestureDoubleTap>(t, cx, cy, cx, cy);
            } else {
                Finish();
            }
        }
    } else if (state == 2) {
        if (down) {
            if (Elapsed(t) > GestureSettings.dragTime || StepDistance() > GestureSettings.dragDistance) {
                Spawn<CGestureDrag>(t, sx, sy, sx, sy);
                Finish();
            }
        } else {
            ++tapCount;
            TapEvent(t);
        }
    }
}

// The first recogniser of a press, which decides what it is: release makes it a tap, while holding
// past dragTime or moving more than dragDistance in one step makes it a drag. It raises no events
// itself.
class CGestureUnknown : public CSingleFingerGesture {
public:
    CGestureUnknown() { kind = kUnknown; }
    void Update(int64_t t) override
    {
        UpdatePosition();
        if (!Down(device)) {
            Spawn<CGestureTap>(t, cx, cy, sx, sy);
            Finish();
        } else if (Elapsed(t) > GestureSettings.dragTime || StepDistance() > GestureSettings.dragDistance) {
            Spawn<CGestureDrag>(t, sx, sy, sx, sy);
            Finish();
        }
    }
};

// A pair of touches, found by record id.
struct PairState {
    TouchRecord* a = nullptr;
    TouchRecord* b = nullptr;
    float ax = 0, ay = 0, bx = 0, by = 0; // newest window positions
    bool ended = true;
};

// Angle of the line from the first point to the second in radians, measured from the positive y
// axis towards positive x: along y gives 0, along x pi / 2, against x 3 pi / 2. The points must
// differ, or the length divides by zero; the callers check that first.
float PairAngle(float px, float py, float qx, float qy)
{
    const float dx = qx - px, dy = qy - py;
    const float len = std::sqrt(dx * dx + dy * dy);
    float angle = std::acos(dy / len);
    if (dx / len < 0.0f)
        angle = 2.0f * kPi - angle;
    return angle;
}

// Takes the short way round: from 0.1 to 6.2 rad is 6.1, which becomes about -0.18 instead of
// nearly a full turn. One correction is enough, as two angles from PairAngle differ by at most 2
// pi.
float Wrapped(float d)
{
    if (d > kPi)
        d -= 2.0f * kPi;
    else if (d < -kPi)
        d += 2.0f * kPi;
    return d;
}

// Keeps the ids of its touches, not pointers, because UpdateTouches deletes a record one step
// after its release. A lookup that finds nothing then counts as ended.
class CTwoFingerGesture : public CGesture {
public:
    bool UsesDevice(int32_t d) const override
    {
        const TouchRecord* a = FindTouch(first);
        const TouchRecord* b = FindTouch(second);
        return (a && a->device == d) || (b && b->device == d);
    }
    bool HoldsTouch(int32_t touchId) const override { return touchId == first || touchId == second; }
    int32_t TouchCount() const override { return 2; }

    int32_t first = -1, second = -1;
    float rawX = 0.0f, rawY = 0.0f; // midpoint or pivot at the start
    int32_t view = -1;

protected:
    PairState Pair() const
    {
        PairState p;
        p.a = FindTouch(first);
        p.b = FindTouch(second);
        if (const TouchSample* s = p.a ? p.a->Newest() : nullptr) {
            p.ax = static_cast<float>(s->x);
            p.ay = static_cast<float>(s->y);
        }
        if (const TouchSample* s = p.b ? p.b->Newest() : nullptr) {
            p.bx = static_cast<float>(s->x);
            p.by = static_cast<float>(s->y);
        }
        p.ended = !p.a || !p.b || p.a->ended || p.b->ended;
        return p;
    }
    // Fixes the centre, the view and the receiving instances for the whole gesture; nothing later
    // moves them, so the maps go on reporting the starting centre while the touch positions
    // change.
    void Begin(const PairState& p, int32_t resetKind, std::initializer_list<int32_t> addedKinds)
    {
        rawX = (p.ax + p.bx) * 0.5f;
        rawY = (p.ay + p.by) * 0.5f;
        CollectInstancesAt(resetKind, rawX, rawY, &instances, false);
        for (int32_t k : addedKinds)
            CollectInstancesAt(k, rawX, rawY, &instances, true);
        view = ViewAt(std::trunc(rawX), std::trunc(rawY));
    }
    // The fifteen keys of both touches, then the centre's six under their names,
    // then the two numbers.
    int32_t MakeMap(const PairState& p, const char* centre, const char* number1, double value1,
                    const char* number2, double value2) const
    {
        float rax = 0, ray = 0, gax = 0, gay = 0, rbx = 0, rby = 0, gbx = 0, gby = 0, rcx = 0, rcy = 0, gcx = 0,
              gcy = 0;
        Gesture_WindowToRoomAndGui(p.ax, p.ay, view, &rax, &ray, &gax, &gay);
        Gesture_WindowToRoomAndGui(p.bx, p.by, view, &rbx, &rby, &gbx, &gby);
        Gesture_WindowToRoomAndGui(rawX, rawY, view, &rcx, &rcy, &gcx, &gcy);
        const std::string c = centre;
        // These strings must outlive the triples, which hold bare c_str() pointers. "midpoint"
        // gives midpointX, rawmidpointX and guimidpointX.
        const std::string keys[] = {c + "X", c + "Y", "raw" + c + "X", "raw" + c + "Y", "gui" + c + "X",
                                    "gui" + c + "Y"};
        const DsMapTriple triples[] = {
            {"gesture", static_cast<double>(id), nullptr},
            {"touch1", static_cast<double>(p.a ? p.a->device : -1), nullptr},
            {"touch2", static_cast<double>(p.b ? p.b->device : -1), nullptr},
            {"posX1", rax, nullptr},
            {"posY1", ray, nullptr},
            {"rawposX1", p.ax, nullptr},
            {"rawposY1", p.ay, nullptr},
            {"guiposX1", gax, nullptr},
            {"guiposY1", gay, nullptr},
            {"posX2", rbx, nullptr},
            {"posY2", rby, nullptr},
            {"rawposX2", p.bx, nullptr},
            {"rawposY2", p.by, nullptr},
            {"guiposX2", gbx, nullptr},
            {"guiposY2", gby, nullptr},
            {keys[0].c_str(), rcx, nullptr},
            {keys[1].c_str(), rcy, nullptr},
            {keys[2].c_str(), rawX, nullptr},
            {keys[3].c_str(), rawY, nullptr},
            {keys[4].c_str(), gcx, nullptr},
            {keys[5].c_str(), gcy, nullptr},
            {number1, value1, nullptr},
            {number2, value2, nullptr},
        };
        return DsMap_CreateFromTriples(static_cast<int32_t>(std::size(triples)), triples);
    }
};

float DistanceOf(const PairState& p)
{
    return Gesture_DistanceInches(static_cast<int32_t>(p.bx - p.ax), static_cast<int32_t>(p.by - p.ay));
}

// A held touch gets a sample in each step, so this compares the last two steps; with a single
// sample it is false.
bool Moved(const TouchRecord* record)
{
    const TouchSample* newest = record ? record->Newest() : nullptr;
    const TouchSample* before = newest ? record->Before(newest) : nullptr;
    return before && (before->x != newest->x || before->y != newest->y);
}

// Reports the distance between two touches as scales, relative to the last measured one and to the
// start. Going from 2 inches through 3 to 3.6 gives relativescale 1.2 and absolutescale 1.8, a
// pinch out.
class CGesturePinch : public CTwoFingerGesture {
public:
    CGesturePinch() { kind = kPinch; }
    void Update(int64_t) override
    {
        const PairState p = Pair();
        if (state == 0) {
            Begin(p, kEvPinchIn, {kEvPinchOut, kEvPinchStart, kEvPinchEnd});
            startDistance = previousDistance = DistanceOf(p);
            MakeEvent(kEvPinchStart, MakeMap(p, "midpoint", "relativescale", 1, "absolutescale", 1));
            state = 1;
            return;
        }
        if (p.ended) {
            MakeEvent(kEvPinchEnd, MakeMap(p, "midpoint", "relativescale", 1, "absolutescale", 1));
            Finish();
            return;
        }
        if (!Moved(p.a) && !Moved(p.b))
            return;
        const float d = DistanceOf(p);
        float absolute = 1.0f;
        if (startDistance > 0.0f)
            absolute = d / startDistance;
        // There is no ratio to a distance of zero, so no event is raised.
        if (previousDistance <= 0.0f)
            return;
        const float relative = d / previousDistance;
        previousDistance = d;
        if (relative != 1.0f)
            MakeEvent(relative > 1.0f ? kEvPinchOut : kEvPinchIn,
                      MakeMap(p, "midpoint", "relativescale", relative, "absolutescale", absolute));
    }
    float startDistance = 0.0f, previousDistance = 0.0f;
};

// Sums the change of angle between two touches step by step. Each difference is wrapped before it
// is added, so absoluteangle can go beyond 360 degrees and does not jump where PairAngle starts
// over at 0.
class CGestureRotate : public CTwoFingerGesture {
public:
    CGestureRotate() { kind = kRotate; }
    void Update(int64_t) override
    {
        const PairState p = Pair();
        const TouchSample* sa = p.a ? p.a->Newest() : nullptr;
        const TouchSample* sb = p.b ? p.b->Newest() : nullptr;
        // Inches keep unequal DPI on the two axes from bending the angle. The test also guards
        // PairAngle, which cannot take two equal points.
        const bool apart = sa && sb && std::hypot(sb->xi - sa->xi, sb->yi - sa->yi) > 0.0f;
        if (state == 0) {
            Begin(p, kEvRotating, {kEvRotateStart, kEvRotateEnd});
            if (apart)
                startAngle = previousAngle = PairAngle(sa->xi, sa->yi, sb->xi, sb->yi);
            MakeEvent(kEvRotateStart, MakeMap(p, "pivot", "relativeangle", 0, "absoluteangle", 0));
            state = 1;
            return;
        }
        if (p.ended) {
            MakeEvent(kEvRotateEnd, MakeMap(p, "pivot", "relativeangle", 0, "absoluteangle",
                                            accumulated * kDegreesPerRadian));
            Finish();
            return;
        }
        if (!apart)
            return;
        const float angle = PairAngle(sa->xi, sa->yi, sb->xi, sb->yi);
        if (angle == previousAngle)
            return;
        // From 6.2 to 0.1 rad is -6.1, wrapped to about 0.18 and reported as 10.5 degrees.
        const float d = Wrapped(angle - previousAngle);
        accumulated += d;
        previousAngle = angle;
        MakeEvent(kEvRotating, MakeMap(p, "pivot", "relativeangle", d * kDegreesPerRadian, "absoluteangle",
                                       accumulated * kDegreesPerRadian));
    }
    float startAngle = 0.0f, previousAngle = 0.0f, accumulated = 0.0f;
};

// A pair is taken when a recogniser of the kind holds both, or any two-finger
// recogniser holds exactly one of them.
bool PairTaken(int32_t a, int32_t b, int32_t kind)
{
    for (const auto& g : g_gestures) {
        const bool ha = g->HoldsTouch(a), hb = g->HoldsTouch(b);
        // A different kind may hold the same two touches, so a pinch and a rotation can run
        // together on one pair.
        if (g->kind == kind && ha && hb)
            return true;
        // A finger that is already half of one pair cannot be joined with a third.
        if (g->TouchCount() == 2 && ha != hb)
            return true;
    }
    return false;
}

template <class G>
void StartPair(const TouchRecord& a, const TouchRecord& b, int64_t t)
{
    auto gesture = std::make_unique<G>();
    gesture->first = a.id;
    gesture->second = b.id;
    Append(std::move(gesture), t);
}

// Looks at each pair of live touches for movement along the line that joins them. Movement is
// taken from the first sample of each touch to its newest, in inches.
void DetectPinches(int64_t t)
{
    const GestureSettingsState& s = GestureSettings;
    for (size_t i = 0; i < g_touches.size(); ++i) {
        for (size_t j = i + 1; j < g_touches.size(); ++j) {
            const TouchRecord& A = *g_touches[i];
            const TouchRecord& B = *g_touches[j];
            if (A.ended || B.ended || PairTaken(A.id, B.id, kPinch))
                continue;
            const TouchSample* na = A.Newest();
            const TouchSample* nb = B.Newest();
            const float ax = na ? na->xi - A.first.xi : 0.0f, ay = na ? na->yi - A.first.yi : 0.0f;
            const float bx = nb ? nb->xi - B.first.xi : 0.0f, by = nb ? nb->yi - B.first.yi : 0.0f;
            const float la = std::sqrt(ax * ax + ay * ay), lb = std::sqrt(bx * bx + by * by);
            const float limit = s.pinchDistance * s.pinchDistance;
            // One finger past pinchDistance is enough, so a pinch around a resting finger is found
            // too.
            if (la * la <= limit && lb * lb <= limit)
                continue;
            float ux = 0.0f, uy = 0.0f;
            if (na && nb) {
                ux = nb->xi - na->xi;
                uy = nb->yi - na->yi;
                const float lu = std::sqrt(ux * ux + uy * uy);
                if (lu > 0.0f) {
                    ux /= lu;
                    uy /= lu;
                } else {
                    ux = uy = 0.0f;
                }
            }
            // Cosine between each finger's movement and the line to the other finger: 1 is
            // straight towards it, -1 straight away. The second is negated because the line runs
            // from the first touch to the second.
            const float pa = la > 0.0f ? (ax / la) * ux + (ay / la) * uy : 0.0f;
            const float pb = lb > 0.0f ? -((bx / lb) * ux + (by / lb) * uy) : 0.0f;
            // With both angles at 45 degrees, a cosine must be above 0.707 or below -0.707, which
            // is a movement within 45 degrees of the line in either sense.
            const float towards = std::cos(s.pinchAngleTowards * kPi / 180.0f);
            const float away = -std::cos(s.pinchAngleAway * kPi / 180.0f);
            const auto along = [&](float p) { return p > towards || p < away; };
            // A finger that moved less than 0.001 inch has no usable direction, so the other
            // decides alone. When both moved, their directions must also oppose each other: with
            // pinchOppositionAngle 45, the cosine between them has to be below -0.707, so more
            // than 135 degrees apart.
            bool start = false;
            if (la < 0.001f && lb < 0.001f)
                start = along(pa);
            else if (la < 0.001f)
                start = along(pb);
            else if (lb < 0.001f)
                start = along(pa);
            else
                start = (ax / la) * (bx / lb) + (ay / la) * (by / lb) <
                            -std::cos(s.pinchOppositionAngle * kPi / 180.0f) &&
                        (along(pa) || along(pb));
            if (start)
                StartPair<CGesturePinch>(A, B, t);
        }
    }
}

// Walks both histories backwards from the newest samples and adds up the turn as long as it goes
// one way. A rotation starts when this steady turn reaches back at least rotateTime and exceeds
// rotateAngle.
void DetectRotations(int64_t t)
{
    const GestureSettingsState& s = GestureSettings;
    const int64_t cutoff = t - s.rotateTime;
    for (size_t i = 0; i < g_touches.size(); ++i) {
        for (size_t j = i + 1; j < g_touches.size(); ++j) {
            const TouchRecord& A = *g_touches[i];
            const TouchRecord& B = *g_touches[j];
            if (A.ended || B.ended || PairTaken(A.id, B.id, kRotate))
                continue;
            const TouchSample* sa = A.Newest();
            const TouchSample* sb = B.Newest();
            int64_t m = t;
            bool first = true;
            float previous = 0.0f, accumulated = 0.0f;
            while (sa && sb) {
                m = std::min(sa->time, sb->time);
                if (sa->time < cutoff && sb->time < cutoff)
                    break;
                if (std::hypot(sb->xi - sa->xi, sb->yi - sa->yi) > 0.0f) {
                    const float angle = PairAngle(sa->xi, sa->yi, sb->xi, sb->yi);
                    if (first) {
                        previous = angle;
                        accumulated = 0.0f;
                        first = false;
                    } else {
                        const float d = Wrapped(angle - previous);
                        // A change of direction ends the walk; the product is 0 while nothing has
                        // been added, so the first turn is accepted either way.
                        if ((accumulated + d) * accumulated < 0.0f)
                            break;
                        accumulated += d;
                        previous = angle;
                    }
                }
                // The later of the two samples is stepped back, or both when their times match,
                // which keeps the compared positions close in time.
                if (sa->time == sb->time) {
                    sa = A.Before(sa);
                    sb = B.Before(sb);
                } else if (sa->time > sb->time) {
                    sa = A.Before(sa);
                } else {
                    sb = B.Before(sb);
                }
            }
            // The walk stopped too early: a touch is too new, the history ran out or the turn
            // reversed, so it has not lasted rotateTime.
            if (m > cutoff)
                continue;
            // Walking backwards flips the sign of the sum, so just its size is compared.
            if (std::fabs(accumulated) > s.rotateAngle * kPi / 180.0f)
                StartPair<CGestureRotate>(A, B, t);
        }
    }
}

// Records ended in the previous step are dropped first, then held ones get a sample or are marked
// ended, and last new presses get records. Marking and dropping in different steps lets the
// two-finger recognisers see the release.
void UpdateTouches(int64_t t)
{
    std::erase_if(g_touches, [](const std::unique_ptr<TouchRecord>& r) { return r->ended; });
    for (auto& record : g_touches) {
        if (Down(record->device)) {
            AddSample(record.get(), t, GetDeviceMouseRawX(record->device), GetDeviceMouseRawY(record->device));
        } else {
            record->endTime = t;
            record->ended = true;
        }
    }
    for (int32_t d = 0; d < kDevices; ++d) {
        if (!Down(d))
            continue;
        const bool has = std::any_of(g_touches.begin(), g_touches.end(), [d](const auto& r) { return r->device == d; });
        if (has)
            continue;
        auto record = std::make_unique<TouchRecord>();
        record->device = d;
        record->id = g_nextTouchId++;
        AddSample(record.get(), t, GetDeviceMouseRawX(d), GetDeviceMouseRawY(d));
        // Copied out because the ring overwrites this sample in a long press, while DetectPinches
        // still measures from it.
        record->first = *record->Newest();
        g_touches.push_back(std::move(record));
    }
}

// Must run after finished recognisers are removed, or a device whose gesture has just ended would
// still seem in use. Devices held by a pair count as used too.
void StartSingleTouches(int64_t t)
{
    for (int32_t d = 0; d < kDevices; ++d) {
        if (!Down(d))
            continue;
        const bool used =
            std::any_of(g_gestures.begin(), g_gestures.end(), [d](const auto& g) { return g->UsesDevice(d); });
        if (used)
            continue;
        auto gesture = std::make_unique<CGestureUnknown>();
        gesture->device = d;
        gesture->cx = gesture->sx = GetDeviceMouseRawX(d);
        gesture->cy = gesture->sy = GetDeviceMouseRawY(d);
        Append(std::move(gesture), t);
    }
}

bool Receives(CInstance* instance, uint64_t stamp)
{
    return instance && !instance->IsMarked() && !instance->IsDeactivated() && instance->creationStamp <= stamp;
}

// Sends each event to its collected instances first and then, under the global subtype, to
// instances of the objects listed for that, wherever they are. Event code can change or destroy
// instances, which is why each is looked up or tested right before its turn.
void DispatchEvents()
{
    for (size_t e = 0; e < g_events.size(); ++e) {
        const int32_t kind = g_events[e].kind;
        const std::vector<int32_t> ids = g_events[e].instances;
        const int32_t subtype = Gesture_KindToSubtype(kind, false);
        const uint64_t stamp = EngineEventStamp++;
        Runner.eventDataMap = g_events[e].map;
        for (int32_t id : ids) {
            CInstance* instance = GetInstanceById(id);
            if (!Receives(instance, stamp) || !instance->objectType ||
                !instance->objectType->HasEvent(kEventGesture, subtype))
                continue;
            PerformInstanceEvent(instance, instance, kEventGesture, subtype);
        }
        const int32_t global = Gesture_KindToSubtype(kind, true);
        const int32_t count = ObjectLists_Count(kEventGesture, global);
        for (int32_t i = 0; i < count; ++i) {
            CObjectType* objectType = ObjectType_Find(ObjectLists_Entry(kEventGesture, global, i));
            if (!objectType)
                continue;
            SLinkedList<CInstance>::Node* next = nullptr;
            for (auto* node = objectType->ownInstances.Head(); node; node = next) {
                // Saved before the event runs, because the handler may take this node off the
                // list.
                next = node->next;
                if (Receives(node->element, stamp))
                    PerformInstanceEvent(node->element, node->element, kEventGesture, global);
            }
        }
        Runner.eventDataMap = -1;
    }
}

void ClearEvents()
{
    for (GestureEvent& event : g_events)
        if (event.map != -1)
            DsMap_Destroy(event.map);
    g_events.clear();
}

} // namespace

void Gesture_WindowToRoomAndGui(float x, float y, int32_t view, float* rx, float* ry, float* gx, float* gy)
{
    int32_t ix = 0, iy = 0;
    WindowToRoom(x, y, view, &ix, &iy);
    *rx = static_cast<float>(ix);
    *ry = static_cast<float>(iy);
    TransformWindowToGui(x, y, gx, gy);
}

// Each axis has its own DPI: at 96 on both, 288 and 384 pixels are 3 and 4 inches, so the distance
// is 5.
float Gesture_DistanceInches(int32_t dx, int32_t dy)
{
    float dpiX = 0, dpiY = 0;
    Display_GetDPI(&dpiX, &dpiY);
    const float x = static_cast<float>(dx) / dpiX, y = static_cast<float>(dy) / dpiY;
    return std::sqrt(x * x + y * y);
}

// Global events sit 64 above the instance ones: kEvDragging, 3, becomes 67. A kind out of range
// gives -1.
int32_t Gesture_KindToSubtype(int32_t kind, bool global)
{
    if (kind < 0 || kind > kEvRotateEnd)
        return -1;
    return global ? 64 + kind : kind;
}

void Gesture_Process()
{
    if (!Format2Game)
        return;
    ClearEvents();
    const int64_t t = GestureClock();
    UpdateTouches(t);
    // The loop goes by index because Update can append to g_gestures, which may invalidate
    // iterators; the appended recogniser is then reached in this same pass.
    for (size_t i = 0; i < g_gestures.size(); ++i) {
        g_gestures[i]->Update(t);
        // Set after Update, which still needs the old value for the flick speed.
        g_gestures[i]->lastUpdateTime = t;
    }
    DispatchEvents();
    std::erase_if(g_gestures, [](const std::unique_ptr<CGesture>& g) { return g->state == -1; });
    StartSingleTouches(t);
    DetectPinches(t);
    DetectRotations(t);
}

void Gesture_Final()
{
    g_gestures.clear();
    ClearEvents();
}

// Includes touches released in the latest step, which stay until the next one.
int32_t Gesture_TouchCount()
{
    return static_cast<int32_t>(g_touches.size());
}

int32_t Gesture_TouchSamples(int32_t index)
{
    return index >= 0 && index < Gesture_TouchCount() ? g_touches[static_cast<size_t>(index)]->Count() : -1;
}

int32_t Gesture_RecogniserCount()
{
    return static_cast<int32_t>(g_gestures.size());
}

namespace {

#define BUILTIN(name) void name(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)

// The setting is a template argument, so one body serves each time setting. Scripts give seconds
// and the setting holds microseconds: 0.5 is stored as 500000.
template <int64_t GestureSettingsState::*Field>
BUILTIN(F_SetTime)
{
    (void)result;
    GestureSettings.*Field = static_cast<int64_t>(ArgAsReal(args, 0) * 1000000.0);
}

template <int64_t GestureSettingsState::*Field>
BUILTIN(F_GetTime)
{
    (void)args;
    ReturnReal(result, static_cast<double>(GestureSettings.*Field) / 1000000.0);
}

template <float GestureSettingsState::*Field>
BUILTIN(F_SetFloat)
{
    (void)result;
    GestureSettings.*Field = ArgAsFloat(args, 0);
}

template <float GestureSettingsState::*Field>
BUILTIN(F_GetFloat)
{
    (void)args;
    ReturnReal(result, GestureSettings.*Field);
}

BUILTIN(F_SetTapCount)
{
    (void)result;
    GestureSettings.tapCounting = ArgAsBool(args, 0);
}

BUILTIN(F_GetTapCount)
{
    (void)args;
    ReturnReal(result, GestureSettings.tapCounting ? 1 : 0);
}

#undef BUILTIN

using S = GestureSettingsState;

} // namespace

void RegisterGestureBuiltins()
{
    // The last number matches the arguments the function reads: one for a setter, none for a
    // getter.
    Code_Function_Add("gesture_drag_time", F_SetTime<&S::dragTime>, 1);
    Code_Function_Add("gesture_drag_distance", F_SetFloat<&S::dragDistance>, 1);
    Code_Function_Add("gesture_flick_speed", F_SetFloat<&S::flickSpeed>, 1);
    Code_Function_Add("gesture_double_tap_time", F_SetTime<&S::doubleTapTime>, 1);
    Code_Function_Add("gesture_double_tap_distance", F_SetFloat<&S::doubleTapDistance>, 1);
    Code_Function_Add("gesture_pinch_distance", F_SetFloat<&S::pinchDistance>, 1);
    Code_Function_Add("gesture_pinch_angle_towards", F_SetFloat<&S::pinchAngleTowards>, 1);
    Code_Function_Add("gesture_pinch_angle_away", F_SetFloat<&S::pinchAngleAway>, 1);
    Code_Function_Add("gesture_rotate_time", F_SetTime<&S::rotateTime>, 1);
    Code_Function_Add("gesture_rotate_angle", F_SetFloat<&S::rotateAngle>, 1);
    Code_Function_Add("gesture_tap_count", F_SetTapCount, 1);
    Code_Function_Add("gesture_get_drag_time", F_GetTime<&S::dragTime>, 0);
    Code_Function_Add("gesture_get_drag_distance", F_GetFloat<&S::dragDistance>, 0);
    Code_Function_Add("gesture_get_flick_speed", F_GetFloat<&S::flickSpeed>, 0);
    Code_Function_Add("gesture_get_double_tap_time", F_GetTime<&S::doubleTapTime>, 0);
    Code_Function_Add("gesture_get_double_tap_distance", F_GetFloat<&S::doubleTapDistance>, 0);
    Code_Function_Add("gesture_get_pinch_distance", F_GetFloat<&S::pinchDistance>, 0);
    Code_Function_Add("gesture_get_pinch_angle_towards", F_GetFloat<&S::pinchAngleTowards>, 0);
    Code_Function_Add("gesture_get_pinch_angle_away", F_GetFloat<&S::pinchAngleAway>, 0);
    Code_Function_Add("gesture_get_rotate_time", F_GetTime<&S::rotateTime>, 0);
    Code_Function_Add("gesture_get_rotate_angle", F_GetFloat<&S::rotateAngle>, 0);
    Code_Function_Add("gesture_get_tap_count", F_GetTapCount, 0);
}
