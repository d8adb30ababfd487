#pragma once
// Grid elements for tests: a sample of two systems, their record bytes at a version and a text of
// everything a record keeps.
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "tools/grid_element.h"
#include "tools/grid_testing.h"

namespace grid_element_testing {

// System "Grid": lines 1 (x = 0), A (y = 0), B (x = 5000, below 6000 and unbounded down) and the
// ring R (radius 500 about (-3000, 3000)), levels L1 at 0 and L2 at 3000, display level 1. System
// "Upper": origin at z = 1000, one line X, levels Roof and Top. The second system is active, mode
// "All".
inline std::unique_ptr<KxOpGridElement> SampleElement() {
    auto element = std::make_unique<KxOpGridElement>();
    auto* grid = new KxOpGridSystem;
    grid->name.Assign(u"Grid");
    grid->AppendLine(grid_testing::Vertical(u"1", 0));
    grid->AppendLine(grid_testing::Horizontal(u"A", 0));
    KxOpGridLine* b = grid_testing::Vertical(u"B", 5000);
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
    upper->AppendLine(grid_testing::Horizontal(u"X", 7));
    upper->AppendLevel(u"Top", 200);
    upper->AppendLevel(u"Roof", 100);
    element->AppendSystem(upper);
    element->SetActiveSystem(upper);
    element->SetRenderMode(KxOpGridElementData::eAll);
    return element;
}

inline std::vector<uint8_t> RecordBytes(const KxOpGridElement& element, int32_t version) {
    KxUStreamBuffer buffer;
    KxUWriteStream writer(&buffer);
    writer.Begin(false, false);
    writer.schemaVersion = version;
    element.WriteRecord(writer);
    writer.End();
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetLength());
}

// The stream's error after reading the record.
inline int32_t Read(const std::vector<uint8_t>& bytes, int32_t version, KxOpGridElement* element) {
    KxUStreamBuffer buffer;
    buffer.SetBuffer(bytes.data(), bytes.size(), 1);
    KxUReadStream reader(&buffer);
    reader.Begin(false, false);
    reader.dataVersion = version;
    element->ReadRecord(reader);
    const int32_t error = reader.error;
    reader.End(true);
    return error;
}

inline void DescribePoint(std::ostringstream& out, const KxLVec2f& p) {
    out << "(" << p.x << "," << p.y << ")";
}

// Everything the record keeps, as text.
inline std::string Describe(const KxOpGridElement& element) {
    std::ostringstream out;
    out.precision(17);
    out << "active " << element.GetActiveIndex() << " mode " << element.GetRenderMode() << "\n";
    for (int32_t s = 0; s < element.GetSystemCount(); ++s) {
        const KxOpGridSystem* system = element.KxUPtrArrayGetAt(s);
        const KxLFrame3f& f = system->GetFrame();
        out << grid_testing::Text(system->name.GetData()) << " display " << system->displayLevel << " frame";
        for (const KxLVec3f* v : {&f.origin, &f.xAxis, &f.yAxis, &f.zAxis})
            out << " " << v->x << "," << v->y << "," << v->z;
        out << "\n";
        for (int32_t i = 0; i < system->GetLineCount(); ++i) {
            const KxOpGridLine* line = system->GetLine(i);
            const KxLInterval& e = line->elevation;
            out << " line " << grid_testing::Text(line->name.GetData()) << " " << KxLIntervalLower(&e) << ":"
                << int(e.lowerKind) << " " << KxLIntervalUpper(&e) << ":" << int(e.upperKind);
            for (const auto& segment : line->segments) {
                out << " [" << segment->GetKind() << " ";
                DescribePoint(out, segment->GetStart());
                DescribePoint(out, segment->GetEnd());
                DescribePoint(out, segment->GetCentre());
                out << "]";
            }
            out << "\n";
        }
        for (int32_t i = 0; i < system->GetLevelCount(); ++i)
            out << " level " << grid_testing::Text(system->GetLevel(i)->name.GetData()) << " "
                << system->GetLevel(i)->elevation << "\n";
    }
    return out.str();
}

}  // namespace grid_element_testing
