#pragma once
// Grids for tests, benchmarks and fuzz seeds, free of any test framework: straight lines across a
// system's plane, a crossing of two lines, a sample element of two systems and its record bytes.
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "tools/grid_data.h"
#include "tools/grid_element.h"

namespace grid_sample_testing {

// The line x = at from y -1000 to 1000, on every elevation.
inline KxOpGridLine* Vertical(const char16_t* name, double at) {
    auto* line = new KxOpGridLine;
    line->name.Assign(name);
    line->AppendSegment(KxOpGridSegment::MakeLine({at, -1000}, {at, 1000}));
    return line;
}

// The line y = at from x -1000 to 1000, on every elevation.
inline KxOpGridLine* Horizontal(const char16_t* name, double at) {
    auto* line = new KxOpGridLine;
    line->name.Assign(name);
    line->AppendSegment(KxOpGridSegment::MakeLine({-1000, at}, {1000, at}));
    return line;
}

// A system of the frame at origin with the axis x (and y, z the world's), the lines 1 (x = 0) and
// A (y = 0) and the level L1 at 0.
inline KxOpGridSystem* Crossing(const KxLVec3f& origin = {0, 0, 0}, const KxLVec3f& x = {1, 0, 0}) {
    auto* system = new KxOpGridSystem;
    system->SetFrame(origin, x, {0, 1, 0}, {0, 0, 1});
    system->AppendLine(Vertical(u"1", 0));
    system->AppendLine(Horizontal(u"A", 0));
    system->AppendLevel(u"L1", 0);
    return system;
}

// System "Grid": lines 1 (x = 0), A (y = 0), B (x = 5000, below 6000 and unbounded down) and the
// ring R (radius 500 about (-3000, 3000)), levels L1 at 0 and L2 at 3000, display level 1. System
// "Upper": origin at z = 1000, one line X, levels Roof and Top. The second system is active, mode
// "All".
inline std::unique_ptr<KxOpGridElement> SampleElement() {
    auto element = std::make_unique<KxOpGridElement>();
    auto* grid = new KxOpGridSystem;
    grid->name.Assign(u"Grid");
    grid->AppendLine(Vertical(u"1", 0));
    grid->AppendLine(Horizontal(u"A", 0));
    KxOpGridLine* b = Vertical(u"B", 5000);
    b->elevation = {-std::numeric_limits<double>::infinity(), 6000, 2, 1};
    grid->AppendLine(b);
    auto* ring = new KxOpGridLine;
    ring->name.Assign(u"R");
    ring->AppendSegment(KxOpGridSegment::MakeArc({-3000, 3000}, {-2500, 3000}, {-3000, 3500}));
    grid->AppendLine(ring);
    grid->AppendLevel(u"L1", 0);
    grid->AppendLevel(u"L2", 3000);
    grid->displayLevel = 1;
    element->AppendSystem(grid);
    auto* upper = new KxOpGridSystem;
    upper->name.Assign(u"Upper");
    upper->SetFrame({0, 0, 1000}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
    upper->AppendLine(Horizontal(u"X", 7));
    upper->AppendLevel(u"Top", 200);
    upper->AppendLevel(u"Roof", 100);
    element->AppendSystem(upper);
    element->SetActiveSystem(upper);
    element->SetRenderMode(KxOpGridElementData::eAll);
    return element;
}

// The element's record at the version, as the stream wrote it (padding included).
inline std::vector<uint8_t> RecordBytes(const KxOpGridElement& element, int32_t version) {
    KxUStreamBuffer buffer;
    KxUWriteStream writer(&buffer);
    writer.Begin(false, false);
    writer.schemaVersion = version;
    element.WriteRecord(writer);
    writer.End();
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetLength());
}

}  // namespace grid_sample_testing
