/*
 * Lets a test read record bytes into an element and compare elements as text. Read runs ReadRecord
 * over a byte vector at a given version and returns the stream's error, while Describe prints the
 * selection, then each system with its frame, lines, segments and levels. Two elements that print
 * alike agree in what the record stores, so a round trip can be checked with one string
 * comparison.
 */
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
#include "tools/grid_sample_testing.h"
#include "tools/grid_testing.h"

namespace grid_element_testing {

using grid_sample_testing::RecordBytes;
using grid_sample_testing::SampleElement;

// The stream's error after reading the record.
inline int32_t Read(const std::vector<uint8_t>& bytes, int32_t version, KxOpGridElement* element) {
    KxUStreamBuffer buffer;
    buffer.SetBuffer(bytes.data(), bytes.size(), 1);
    KxUReadStream reader(&buffer);
    reader.Begin(false, false);
    // ReadRecord decides by this value whether selection fields are present, so it has to match
    // the version the bytes were written at.
    reader.dataVersion = version;
    element->ReadRecord(reader);
    // Taken before End, so that closing the stream cannot influence the result.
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
    // Seventeen significant digits tell any two different doubles apart, so a small loss in a
    // round trip shows up in the text.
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
            // The kinds are printed as int because a uint8_t would go out as a character.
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
