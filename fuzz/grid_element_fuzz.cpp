// Grid element records from outside bytes at the version before the stored selection and at the
// current one, then every query a drawing or hover makes of what was read. Level intersections
// grow with the square of the lines on a level, so levels of many lines are not asked for them.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_setup.h"
#include "storage/stream_buffer.h"
#include "tools/grid_element.h"

namespace {

constexpr int32_t kVersions[] = {400, 449};
constexpr int32_t kMaxLinesForIntersections = 64;

void UseResult(const KxOpGridElement& element) {
    for (int32_t s = 0; s < element.GetSystemCount(); ++s) {
        const KxOpGridSystem* system = element.KxUPtrArrayGetAt(s);
        system->GetBounds();
        const KxLVec3f probe{1, 2, 3};
        system->LevelAtOrBelow(probe);
        system->GetDisplayLevel();
        for (int32_t i = 0; i < system->GetLineCount(); ++i) {
            const KxOpGridLine* line = system->GetLine(i);
            line->SignedDistance({4, 5});
            if (i > 0) line->SortsBefore(*system->GetLine(i - 1));
        }
        if (system->GetLineCount() > kMaxLinesForIntersections) continue;
        for (int32_t l = 0; l < system->GetLevelCount(); ++l) {
            const KxOpGridLevel* level = system->GetLevel(l);
            const KxOpGridIntersection* nearest = level->NearestIntersection(probe);
            if (!nearest) continue;
            KxUString label;
            nearest->GetLabel(&label);
            nearest->GetLocationLabel(probe, 1, &label);
        }
    }
    const KxOpGridSystem* active = element.GetActiveSystem();
    if (active && active->GetLineCount() <= kMaxLinesForIntersections) {
        KxUString label;
        element.GetLocationLabel({0, 0, 0}, 1, &label);
    }
    KxUStreamBuffer sink;
    KxUWriteStream w(&sink);
    w.schemaVersion = 449;
    if (w.Begin(false, false)) {
        element.WriteRecord(w);
        w.End();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    static const bool started = [] {
        KxOpGridElement::Init();
        return true;
    }();
    (void)started;
    KxFuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    const int32_t version = kVersions[flags & 1];
    // Binary windows must be 8-byte aligned, as a sink's own buffers are.
    std::vector<uint64_t> bytes((input.RestSize() + 7) / 8);
    if (input.RestSize()) std::memcpy(bytes.data(), input.Rest(), input.RestSize());
    KxUStreamBuffer sink;
    sink.SetBuffer(bytes.data(), input.RestSize(), 1);
    KxUReadStream r(&sink);
    r.typed = (flags >> 1) & 1;
    if (!r.Begin(false, false)) return 0;
    r.dataVersion = version;
    KxOpGridElement element;
    element.ReadRecord(r);
    r.End(true);
    UseResult(element);
    return 0;
}
