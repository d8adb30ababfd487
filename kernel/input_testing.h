/*
 * Test doubles that write down what they are asked. Recording handlers add "name.event" lines to a
 * log the test owns, so the order across several handlers can be compared in one go, and public
 * fields set how each one answers. The recording navigation drivers add position and delta to one
 * global list instead.
 */
#pragma once
#include <string>
#include <vector>

#include "kernel/input_handler.h"
#include "math/vector.h"
#include "runtime/string.h"
#include "viewer/driver.h"

// One shared record of what the recording handlers and drivers were asked, in call order.
struct KxOpTestInputLog {
    std::vector<std::string> calls;
    // Handler "a" offered a button press gives "a.down".
    void Add(const std::string& who, const char* what) { calls.push_back(who + "." + what); }
    void Clear() { calls.clear(); }
};

// A handler that records each event it is offered and consumes those it is told to; its cursor,
// busy state and refused view mode are set by the test.
class KxOpRecordingHandler : public KxOpInputHandler {
public:
    KxOpRecordingHandler(std::string name, KxOpTestInputLog* log) : name(std::move(name)), m_log(log) {}

    bool AcceptsMode(int32_t viewMode) override {
        // The base rule still applies, so mode 5 is refused whatever refusedMode says.
        return viewMode != refusedMode && KxOpInputHandler::AcceptsMode(viewMode);
    }
    // Not logged, so a busy test leaves no trace in the expected calls.
    bool IsBusy(KxOpKernelToolViewer*) override { return busy; }
    int32_t OnMouseMove(KxOpKernelToolViewer*, uint32_t, int32_t, int32_t, double) override {
        return Record("move");
    }
    int32_t OnButtonDown(KxOpKernelToolViewer*, uint32_t, uint32_t, int32_t, int32_t, double) override {
        // The answer is taken before the callback runs, because the callback may delete this
        // handler; no member may be touched after it.
        const int32_t answer = Record("down");
        if (onButtonDown) onButtonDown(this);
        return answer;
    }
    int32_t OnMouseDrag(KxOpKernelToolViewer*, uint32_t, uint32_t, int32_t, int32_t, double) override {
        return Record("drag");
    }
    int32_t OnButtonUp(KxOpKernelToolViewer*, uint32_t, uint32_t, int32_t, int32_t, double) override {
        return Record("up");
    }
    int32_t OnMouseLeave(KxOpKernelToolViewer*, double) override { return Record("leave"); }
    int32_t OnKeyDown(KxOpKernelToolViewer*, uint32_t, uint32_t, double) override { return Record("key"); }
    int32_t OnKeyModifiers(KxOpKernelToolViewer*, uint32_t, double) override { return Record("mods"); }
    int32_t OnKeyUp(KxOpKernelToolViewer*, uint32_t, uint32_t, double) override { return Record("keyup"); }
    int32_t OnModifierDown(KxOpKernelToolViewer*, uint32_t, double) override { return Record("moddown"); }
    int32_t OnModifierUp(KxOpKernelToolViewer*, uint32_t, double) override { return Record("modup"); }
    int32_t OnMouseWheel(KxOpKernelToolViewer*, uint32_t, int32_t, int32_t, int32_t, double,
                         double) override {
        return Record("wheel");
    }
    int32_t GetCursor(KxOpKernelToolViewer*, uint32_t) override {
        m_log->Add(name, "cursor");
        // The cursor field alone decides the answer; consume has no part in it.
        return cursor;
    }
    int32_t QueryValue(KxOpKernelToolViewer*, int32_t value) override {
        m_log->Add(name, "query");
        // The added 1 shows that the argument arrived. A value of -1 would give 0 and so count as
        // no answer.
        return consume ? value + 1 : 0;
    }
    int32_t QueryValue3(KxOpKernelToolViewer*, int32_t a, int32_t b, int32_t c) override {
        m_log->Add(name, "query3");
        return consume ? a + b + c : 0;
    }
    void* GetTooltip(KxOpKernelToolViewer*, int32_t, int32_t, KxUString* out) override {
        m_log->Add(name, "tooltip");
        // The text is written only by a consuming handler, and out must then point to a string.
        if (!consume) return nullptr;
        out->Assign(u"tip");
        // The handler stands in for the item, so a test can compare the result with the handler it
        // expects.
        return this;
    }
    bool OnNotice(void*, void*, void*, void*, void*) override {
        m_log->Add(name, "notice");
        return consume;
    }

    std::string name;
    bool consume = false;
    bool busy = false;
    int32_t cursor = 0;
    // -1 refuses nothing extra as long as tests use modes from 0 up.
    int32_t refusedMode = -1;
    // Runs inside OnButtonDown after the call is logged; it may change the vector or delete the
    // handler.
    void (*onButtonDown)(KxOpRecordingHandler* self) = nullptr;
    // Free for the test to hand something to the callback; it isn't owned.
    void* data = nullptr;

private:
    // Logs first and then answers, so an event shows up whether or not it is consumed.
    int32_t Record(const char* what) {
        m_log->Add(name, what);
        return consume ? 1 : 0;
    }
    // Not owned; the log must outlive the handler.
    KxOpTestInputLog* m_log;
};

// What the recording navigation drivers were given; drivers are cloned per gesture, so they
// share one static record.
struct KxOpTestDriverCall {
    std::string what;
    KxLVec2f position;
    // Only the wheel driver fills this; the mouse driver records 0.
    double delta;
};
// Being inline, it is one list shared by all sources that include this header. Nothing here
// empties it, so a test that compares its contents has to clear it first.
inline std::vector<KxOpTestDriverCall> g_kxTestDriverCalls;

// Records into the global list because a clone made for a gesture is a different object from the
// one the test created.
class KxOpRecordingMouseDriver : public KxNvClonedDriver<KxOpRecordingMouseDriver, KxNvBaseMouseDriver> {
public:
    KxOpRecordingMouseDriver() : KxNvClonedDriver(eMotionExamine) {}
    void ButtonDown(KxNvNavDriver*, const KxLVec2f& p, double) override {
        g_kxTestDriverCalls.push_back({"down", p, 0});
    }
    void Move(KxNvNavDriver*, const KxLVec2f& p, double) override {
        // A move given to the driver is recorded as "drag", the word the handlers use for a move
        // with a button held.
        g_kxTestDriverCalls.push_back({"drag", p, 0});
    }
    void ButtonUp(KxNvNavDriver*, const KxLVec2f& p, double) override {
        g_kxTestDriverCalls.push_back({"up", p, 0});
    }
};

class KxOpRecordingWheelDriver : public KxNvClonedDriver<KxOpRecordingWheelDriver, KxNvBaseWheelDriver> {
public:
    KxOpRecordingWheelDriver() : KxNvClonedDriver(eMotionDolly) {}
    void Wheel(KxNvNavDriver*, const KxLVec2f& p, double delta, double) override {
        // Keeps the delta as it was given, so a test can check its sign and size.
        g_kxTestDriverCalls.push_back({"wheel", p, delta});
    }
};
