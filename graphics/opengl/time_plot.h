#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxOglGraphics;
class KxOglTextFont;

// The latest samples of one measured quantity in a ring, each with the seconds since the plot's
// start, their average over a recent window, and a line graph of them in the screen pass with a
// frame, reference lines and a label. The owner sets the public settings directly. A capacity
// below 1 holds one sample.
class KX_API KxOglTimePlot {
public:
    // Component "KxOglTimePlot": error reporting and time.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // Flag bits: the frame's edges, the dotted reference lines A and B, the solid marker.
    static constexpr int32_t kBottomEdge = 0x1;
    static constexpr int32_t kTopEdge = 0x2;
    static constexpr int32_t kReferenceA = 0x4;
    static constexpr int32_t kReferenceB = 0x8;
    static constexpr int32_t kLeftEdge = 0x10;
    static constexpr int32_t kRightEdge = 0x20;
    static constexpr int32_t kMarker = 0x100;

    explicit KxOglTimePlot(int32_t capacity);
    ~KxOglTimePlot();
    KxOglTimePlot(const KxOglTimePlot&) = delete;
    KxOglTimePlot& operator=(const KxOglTimePlot&) = delete;

    // Empties the ring (its storage kept) and restarts the clock.
    void Reset();
    void AddSample(double value);  // taken now
    void AddSampleAt(double seconds, double value);
    // The mean of the newest sample and the older ones back to the first taken more than the
    // averaging window before it; 0 when empty.
    double GetAverage() const;
    // Nothing while not enabled; a null font draws no label.
    void Draw(KxOglGraphics* graphics, const KxOglTextFont* font, int32_t x, int32_t y, int32_t width,
              int32_t height);
    void SetLabel(const char16_t* text);  // copied; null clears it
    const char16_t* GetLabel() const { return label; }

    // The held samples from the oldest, ordinal 0 to count - 1.
    double TimeAt(int32_t ordinal) const { return times[Slot(ordinal)]; }
    double ValueAt(int32_t ordinal) const { return values[Slot(ordinal)]; }

    KxOglGraphics* graphics = nullptr;  // only while drawing
    int32_t enabled = 0;
    const int32_t capacity;
    int32_t count = 0;
    int32_t next = 0;
    int64_t startTime = 0;
    double* times;
    double* values;
    double averagingWindow = 1.0;  // seconds
    int32_t autoRange = 1;
    double rangeMinimum = 1.0;  // above the maximum: no range yet
    double rangeMaximum = 0.0;
    double referenceA = 0.0;
    double referenceB = 0.0;
    double marker = 0.0;
    int32_t flags = kBottomEdge | kTopEdge | kLeftEdge | kRightEdge;

private:
    int32_t Slot(int32_t ordinal) const;
    void UpdateRange();

    char16_t* label = nullptr;
};
