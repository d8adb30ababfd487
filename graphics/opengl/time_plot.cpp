// A ring of timed samples with a windowed average, drawn as a line graph in pixel units.
#include "graphics/opengl/time_plot.h"

#include <algorithm>

#include "graphics/opengl/graphics.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/string.h"
#include "runtime/timer.h"

namespace {

KxUComponent g_time_plot_component;

// Alternate bits are set, so with a repeat factor of 1 the line is one pixel on, one pixel off.
constexpr uint16_t kTimePlotDottedPattern = 0x5555;

}  // namespace

// The modules this class depends on are brought up only when the component call returns true, and
// Term applies the same test before taking them down in reverse order.
void KxOglTimePlot::Init() {
    if (!KxUComponent::Init(&g_time_plot_component, "KxOglTimePlot")) return;
    KxUError::Init();
    KxUTime::Init();
}

void KxOglTimePlot::Term() {
    if (!KxUComponent::Term(&g_time_plot_component)) return;
    KxUTime::Term();
    KxUError::Term();
}

int32_t KxOglTimePlot::IsInitialised() {
    return g_time_plot_component.initCount;
}

// The parameter hides the member, so the array sizes go through this->capacity to get the clamped
// value. A capacity of 0 or less becomes 1, which gives AddSampleAt at least one slot to write.
KxOglTimePlot::KxOglTimePlot(int32_t capacity)
    : capacity(std::max(capacity, 1)),
      times(new double[size_t(this->capacity)]()),
      values(new double[size_t(this->capacity)]()) {
    KxUTime::Now(&startTime);
}

KxOglTimePlot::~KxOglTimePlot() {
    delete[] times;
    delete[] values;
    KxUWcsFree(label);
}

// The stored samples stay in the arrays but count 0 hides them. Times of later AddSample calls are
// measured from this moment.
void KxOglTimePlot::Reset() {
    count = 0;
    next = 0;
    KxUTime::Now(&startTime);
}

void KxOglTimePlot::AddSample(double value) {
    int64_t now = 0;
    KxUTime::Now(&now);
    AddSampleAt(KxUTime::SecondsBetween(now, startTime), value);
}

// Once the ring is full each sample replaces the oldest. With capacity 3, four samples leave count
// at 3 and next at 1. Times should not decrease, because GetAverage stops at the first one that is
// too old.
void KxOglTimePlot::AddSampleAt(double seconds, double value) {
    times[next] = seconds;
    values[next] = value;
    if (count < capacity) ++count;
    if (++next == capacity) next = 0;
}

// Maps 0 (oldest) to count - 1 (newest) onto the ring. With capacity 3, full, and next at 1,
// ordinals 0, 1, 2 give slots 1, 2, 0. One subtraction is enough, as both terms are below
// capacity.
int32_t KxOglTimePlot::Slot(int32_t ordinal) const {
    // The oldest sample sits at 0 until the ring is full, then at next.
    const int32_t oldest = count < capacity ? 0 : next;
    const int32_t slot = oldest + ordinal;
    return slot < capacity ? slot : slot - capacity;
}

// Walks back from the newest sample, whose time ends the window, not the current time. With times
// 1, 3, 4 and a window of 2 the cut-off is 2, so the samples at 3 and 4 are averaged. The newest
// always counts, so n is at least 1.
double KxOglTimePlot::GetAverage() const {
    if (count == 0) return 0.0;
    int32_t slot = next == 0 ? capacity - 1 : next - 1;
    const double cutOff = times[slot] - averagingWindow;
    double sum = values[slot];
    int32_t n = 1;
    for (int32_t step = 1; step < count; ++step) {
        slot = slot == 0 ? capacity - 1 : slot - 1;
        if (times[slot] < cutOff) break;
        sum += values[slot];
        ++n;
    }
    return sum / n;
}

void KxOglTimePlot::SetLabel(const char16_t* text) {
    KxUWcsAssign(&label, text);
}

// Needs at least one sample, which Draw checks first. Slots 0 to count - 1 hold the live samples
// even after the ring wraps, so their order does not matter here.
void KxOglTimePlot::UpdateRange() {
    double low = values[0];
    double high = values[0];
    for (int32_t i = 1; i < count; ++i) {
        low = std::min(low, values[i]);
        high = std::max(high, values[i]);
    }
    // A minimum above the maximum marks a range not yet set, which takes the data's limits
    // directly.
    if (rangeMinimum > rangeMaximum) {
        rangeMinimum = low;
        rangeMaximum = high;
    } else {
        rangeMinimum = std::min(rangeMinimum, low);
        rangeMaximum = std::max(rangeMaximum, high);
        // A range grown far beyond the data closes in on it again.
        const double span = rangeMaximum - rangeMinimum;
        // Halves the span around the data's centre, once per call. Data 0 to 1 in a range 0 to 10
        // gives -2 to 3, then -0.75 to 1.75, whose span of 2.5 is within the limit of 4.
        if (span > 4.0 * (high - low)) {
            const double centre = low + (high - low) / 2.0;
            rangeMinimum = centre - span / 4.0;
            rangeMaximum = centre + span / 4.0;
        }
    }
    const struct {
        int32_t flag;
        double value;
    } lines[3] = {{kMarker, marker}, {kReferenceA, referenceA}, {kReferenceB, referenceB}};
    // Runs after the narrowing, so that an enabled line is still inside the final range.
    for (const auto& line : lines) {
        if (!(flags & line.flag)) continue;
        if (line.value < rangeMinimum)
            rangeMinimum = line.value;
        else if (line.value > rangeMaximum)
            rangeMaximum = line.value;
    }
}

void KxOglTimePlot::Draw(KxOglGraphics* target, const KxOglTextFont* font, int32_t x, int32_t y,
                         int32_t width, int32_t height) {
    if (!enabled) return;
    graphics = target;
    graphics->BeginScreenPass();
    // Drawn before the transforms below, while coordinates are still pixels; y + height puts it at
    // the plot's upper edge.
    if (font && label && label[0])
        graphics->DrawBitmapText2D(font, label, {double(x), double(y + height)}, 0, 0);
    // From here the plot is the unit square, which the edge lines rely on.
    graphics->Translate({double(x), double(y), 0});
    graphics->Scale({double(width), double(height), 1});
    if (flags & (kBottomEdge | kTopEdge | kLeftEdge | kRightEdge)) {
        graphics->SetColour({1, 1, 1}, 1.0);
        if (flags & kBottomEdge) graphics->DrawLine2D({0, 0}, {1, 0});
        if (flags & kTopEdge) graphics->DrawLine2D({0, 1}, {1, 1});
        if (flags & kLeftEdge) graphics->DrawLine2D({0, 0}, {0, 1});
        if (flags & kRightEdge) graphics->DrawLine2D({1, 0}, {1, 1});
    }
    if (count > 0) {
        if (autoRange) UpdateRange();
        const double span = rangeMaximum - rangeMinimum;
        const double sy = span > 0 ? 1.0 / span : rangeMaximum;
        const double ty = span > 0 ? -rangeMinimum : 0.0;
        // Nested in the unit square, this makes x a sample ordinal and y a sample value. For a
        // range of 10 to 30, sy is 0.05 and ty is -10, so the value 20 lands at 0.5.
        graphics->Scale({1.0 / capacity, sy, 1});
        graphics->Translate({0, ty, 0});
        const double right = capacity;
        graphics->SetColour({1, 1, 0}, 1.0);
        if (flags & kMarker) graphics->DrawLine2D({0, marker}, {right, marker});
        graphics->SetLineStipple(1, kTimePlotDottedPattern);
        if (flags & kReferenceA) graphics->DrawLine2D({0, referenceA}, {right, referenceA});
        if (flags & kReferenceB) graphics->DrawLine2D({0, referenceB}, {right, referenceB});
        // Returns to solid lines, or the graph itself would be dotted.
        graphics->SetLineStipple(0, 0xFFFF);
        graphics->SetColour({1, 0, 0}, 1.0);
        // Joins neighbours from oldest to newest, evenly spaced whatever their times; a single
        // sample draws no line.
        for (int32_t j = 1; j < count; ++j)
            graphics->DrawLine2D({double(j - 1), ValueAt(j - 1)}, {double(j), ValueAt(j)});
    }
    graphics->EndScreenPass();
    graphics = nullptr;
}
