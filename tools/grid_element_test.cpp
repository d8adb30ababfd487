/*
 * Checks the grid element through its public methods and its stored record. Most tests build the
 * sample element, turn it into bytes at a chosen version, read these into a fresh element and
 * compare the two, as text or by single values. The damage tests cut or overwrite those bytes
 * first, finding the selection values by searching for the sample's known ones. The remaining
 * tests cover class registration, copying and appending, taking over a selection, model transforms
 * and location labels. The fixture keeps the component up for the whole body of each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "geometry/curve2d.h"
#include "kernel/model_action.h"
#include "math/matrix.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "tools/grid_element.h"
#include "tools/grid_element_testing.h"
#include "tools/grid_testing.h"

namespace grid_element_test {
namespace {

using grid_element_testing::Describe;
using grid_element_testing::Read;
using grid_element_testing::RecordBytes;
using grid_element_testing::SampleElement;
using grid_testing::Text;

// Where the active index 1 and render mode 3 of the sample stand: the record's last values, before
// the stream's padding.
size_t SelectionOffset(const std::vector<uint8_t>& bytes) {
    // The two values as little-endian int32, active index first, as WriteRecord puts them.
    const uint8_t tail[8] = {1, 0, 0, 0, 3, 0, 0, 0};
    // Searches from the back, so that an equal run of bytes earlier in the record is not taken for
    // the selection. The vector must hold at least eight bytes, or the subtraction wraps around.
    for (size_t at = bytes.size() - 8; at > 0; --at)
        if (std::memcmp(bytes.data() + at, tail, 8) == 0) return at;
    // Zero can stand for "not found" because the system count occupies the start of the record.
    // Callers assert on it before using the offset.
    return 0;
}

// Elements local to a test body are destroyed before this destructor runs, so the component
// outlives them.
class GridElement : public grid_testing::GridTest {
protected:
    GridElement() { KxOpGridElement::Init(); }
    ~GridElement() override { KxOpGridElement::Term(); }
};

TEST_F(GridElement, TheClassIsRegisteredWithItsFlagsAndVersions) {
    const KxOpElementClass* record = KxOpGridElement::GetClass();
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->name, "KxOpGridElement");
    EXPECT_EQ(record->userName[0], u'\0');
    EXPECT_EQ(record->flags, 0x20110);
    EXPECT_EQ(record->minVersion, 247);
    // The upper bound is registered from eCurrentFileVersion, so this number has to follow when
    // that constant changes.
    EXPECT_EQ(record->maxVersion, 449);
    const KxOpGridElementData& empty = KxOpGridElement::GetEmptyData();
    EXPECT_TRUE(empty.systems.empty());
    EXPECT_EQ(empty.activeSystem, -1);
    EXPECT_EQ(empty.renderMode, 0);
    EXPECT_STREQ(KxOpGridElementData::GetRenderModeName(4), "Locked");
}

TEST_F(GridElement, ARecordWrittenAt449ReadsBackEqual) {
    std::unique_ptr<KxOpGridElement> element = SampleElement();
    const std::vector<uint8_t> bytes = RecordBytes(*element, 449);
    KxOpGridElement back;
    EXPECT_EQ(Read(bytes, 449, &back), 0);
    EXPECT_EQ(Describe(back), Describe(*element));
    EXPECT_EQ(back.GetActiveIndex(), 1);
    EXPECT_EQ(back.GetRenderMode(), 3);
    // The open lower end is written as minus infinity with its kind byte; the kind must survive
    // for the end to count as open again.
    EXPECT_EQ(back.KxUPtrArrayGetAt(0)->GetLine(2)->elevation.lowerKind, 2);
}

// Version 400 is the last one before the selection fields, which start at 401.
TEST_F(GridElement, AVersion400RecordOfOneSystemReadsWithDefaults) {
    std::unique_ptr<KxOpGridElement> element = SampleElement();
    KxOpGridElement one;
    one.AppendSystem(element->KxUPtrArrayGetAt(0));
    const std::vector<uint8_t> bytes = RecordBytes(one, 400);
    KxOpGridElement back;
    EXPECT_EQ(Read(bytes, 400, &back), 0);
    // No active index is stored at this version; the 0 comes from AppendSystem, which activates
    // the first system.
    EXPECT_EQ(back.GetActiveIndex(), 0);
    EXPECT_EQ(back.GetRenderMode(), 0);
    EXPECT_EQ(back.KxUPtrArrayGetAt(0)->displayLevel, 0);
    // At 449 one system takes three more int32 values: its display level, the active index and the
    // render mode.
    EXPECT_LT(bytes.size(), RecordBytes(one, 449).size());
}

TEST_F(GridElement, TheStoredNormalTurnsTheRebuiltOne) {
    KxOpGridElement element;
    auto* system = new KxOpGridSystem;
    // The cross product of these axes is (0, 0, 1), so a frame rebuilt from x and y alone would
    // come back with z at 1 and fail the check below.
    system->SetFrame({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
    element.AppendSystem(system);
    KxOpGridElement back;
    Read(RecordBytes(element, 449), 449, &back);
    EXPECT_EQ(back.KxUPtrArrayGetAt(0)->GetFrame().zAxis.z, -1);
}

TEST_F(GridElement, DamagedRecordsKeepWhatWasReadAndNeverCrash) {
    std::unique_ptr<KxOpGridElement> element = SampleElement();
    const std::vector<uint8_t> whole = RecordBytes(*element, 449);
    // The end of the render mode, the last value read. Cuts stay below it because one in the
    // padding behind would lose nothing and read without error.
    const size_t end = SelectionOffset(whole) + 8;
    ASSERT_GT(end, 8u);
    // Cuts the record at each length from 0 to one byte short of the end, so each field is at some
    // point the one that breaks off.
    for (size_t cut = 0; cut < end; ++cut) {
        SCOPED_TRACE(cut);
        KxOpGridElement back;
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + long(cut));
        EXPECT_NE(Read(part, 449, &back), 0);
        EXPECT_LE(back.GetSystemCount(), 2);
        // Holds without any system as well, where the index is -1 and the count 0. With some
        // systems read and the selection lost, the index is 0.
        EXPECT_LT(back.GetActiveIndex(), back.GetSystemCount());
    }
    struct Case {
        const char* name;
        size_t offset;
        int32_t value;
    };
    // Offsets of int32 fields: the system count leads.
    const Case cases[] = {
        {"a huge system count", 0, 0x7FFFFFFF},
        {"a negative system count", 0, -5},
    };
    // The overwritten count claims more or fewer systems than the bytes hold. The error is not
    // checked, only that no system beyond the two real ones appears.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = whole;
        std::memcpy(bytes.data() + c.offset, &c.value, 4);
        KxOpGridElement back;
        Read(bytes, 449, &back);
        EXPECT_LE(back.GetSystemCount(), 2);
    }
}

TEST_F(GridElement, OutOfRangeSelectionsReadBackAsNone) {
    std::unique_ptr<KxOpGridElement> element = SampleElement();
    std::vector<uint8_t> bytes = RecordBytes(*element, 449);
    const size_t at = SelectionOffset(bytes);
    ASSERT_GT(at, 0u);
    // The sample has two systems and the modes end at 4, so both values are out of range.
    const int32_t active = 9, mode = 77;
    std::memcpy(bytes.data() + at, &active, 4);
    std::memcpy(bytes.data() + at + 4, &mode, 4);
    KxOpGridElement back;
    // A selection out of range is replaced and does not count as a stream error.
    EXPECT_EQ(Read(bytes, 449, &back), 0);
    EXPECT_EQ(back.GetActiveIndex(), -1);
    EXPECT_EQ(back.GetActiveSystem(), nullptr);
    EXPECT_EQ(back.GetRenderMode(), 0);
    KxUString label;
    EXPECT_FALSE(back.GetLocationLabel({0, 0, 0}, 1, &label));
}

TEST_F(GridElement, SegmentsOfOtherKindsWriteTheirKindAndAreSkipped) {
    KxOpGridElement element;
    auto* system = new KxOpGridSystem;
    KxOpGridLine* line = grid_testing::Vertical(u"1", 0);
    // Kind 7 is neither arc nor line, so only its kind word reaches the record.
    line->AppendSegment(KxOpGridSegment::MakeOther(7));
    line->AppendSegment(KxOpGridSegment::MakeLine({5, 0}, {5, 9}));
    system->AppendLine(line);
    element.AppendSystem(system);
    KxOpGridElement back;
    EXPECT_EQ(Read(RecordBytes(element, 449), 449, &back), 0);
    // Three segments were written: the one the line came with, kind 7 and the line at x 5. The
    // middle one is gone.
    ASSERT_EQ(back.KxUPtrArrayGetAt(0)->GetLine(0)->segments.size(), 2u);
    // Finding x 5 here shows that reading went on at the right byte after the skipped kind.
    EXPECT_EQ(back.KxUPtrArrayGetAt(0)->GetLine(0)->LastSegment()->GetStart().x, 5);
}

TEST_F(GridElement, CopiesAreDeepAndAppendsShareUnderFreeNames) {
    std::unique_ptr<KxOpGridElement> element = SampleElement();
    KxOpGridElement copy;
    copy.CopyFrom(*element);
    EXPECT_EQ(Describe(copy), Describe(*element));
    EXPECT_NE(copy.KxUPtrArrayGetAt(0), element->KxUPtrArrayGetAt(0));

    KxOpGridElement target;
    auto* own = new KxOpGridSystem;
    own->name.Assign(u"Grid");
    target.AppendSystem(own);
    KxOpGridElement source;
    auto* namesake = new KxOpGridSystem;
    namesake->name.Assign(u"Grid");
    source.AppendSystem(namesake);
    target.AppendFrom(source);
    ASSERT_EQ(target.GetSystemCount(), 2);
    EXPECT_EQ(target.KxUPtrArrayGetAt(1), namesake) << "shared";
    EXPECT_EQ(Text(target.KxUPtrArrayGetAt(1)->name.GetData()), "Grid (1)");
    // The source shows the new name too, because both elements hold the same system.
    EXPECT_EQ(Text(source.KxUPtrArrayGetAt(0)->name.GetData()), "Grid (1)");
    EXPECT_EQ(target.GetActiveIndex(), 0);

    KxOpGridElement empty;
    empty.AppendFrom(source);
    EXPECT_EQ(empty.GetActiveIndex(), 0) << "the only system becomes active";
}

TEST_F(GridElement, TakingASelectionMatchesByName) {
    std::unique_ptr<KxOpGridElement> element = SampleElement();
    KxOpGridElement copy;
    copy.CopyFrom(*element);
    // Clears the mode, the active system and one display level in the copy, so that the values
    // checked below can only come from TakeSelection.
    copy.SetRenderMode(0);
    copy.SetActiveSystem(nullptr);
    copy.KxUPtrArrayGetAt(1)->displayLevel = -1;
    element->KxUPtrArrayGetAt(1)->displayLevel = 1;
    copy.TakeSelection(*element);
    EXPECT_EQ(copy.GetRenderMode(), 3);
    EXPECT_EQ(copy.GetActiveIndex(), 1);
    EXPECT_EQ(copy.KxUPtrArrayGetAt(1)->displayLevel, 1);
}

TEST_F(GridElement, AModelTransformMovesTheFrameAndScalesLengths) {
    std::unique_ptr<KxOpGridElement> element = SampleElement();
    // Scales by 2 and then moves by 10 along x: the origin goes from 0 to 10, the level from 3000
    // to 6000 and the radius from 500 to 1000.
    const KxLAffine3f affine{{{2, 0, 0, 0, 2, 0, 0, 0, 2}}, {10, 0, 0}};
    KxLTransform3f transform;
    KxLTransform3f::SetAffine(&transform, &affine);
    KxOpModelAction action(transform, 0);
    element->ApplyModelAction(action);
    const KxOpGridSystem* system = element->KxUPtrArrayGetAt(0);
    EXPECT_EQ(system->GetFrame().origin.x, 10);
    EXPECT_EQ(system->GetFrame().xAxis.x, 1) << "axes stay unit";
    EXPECT_EQ(system->GetLevel(1)->elevation, 6000);
    const auto* circle = static_cast<const KxOgCircle2d*>(system->GetLine(3)->FirstSegment()->GetCurve());
    EXPECT_EQ(circle->GetRadius(), 1000);
}

TEST_F(GridElement, LocationLabelsComeFromTheLevelAtOrBelowUnlessLocked) {
    std::unique_ptr<KxOpGridElement> element = SampleElement();
    element->SetActiveSystem(element->KxUPtrArrayGetAt(0));
    KxUString label;
    // The point lies 100 above L2, which stands at 3000, and the label gives this height and the
    // offsets from lines A and 1 in brackets.
    ASSERT_TRUE(element->GetLocationLabel({1250, -300, 3100}, 1, &label));
    EXPECT_EQ(Text(label.GetData()), "A(-300)-1(1250) : L2 (100)");
    element->SetRenderMode(KxOpGridElementData::eLocked);
    // At height 3000 the level at or below would be L2. Locking to index 0 makes the label use L1
    // instead, 3000 lower.
    element->KxUPtrArrayGetAt(0)->displayLevel = 0;
    ASSERT_TRUE(element->GetLocationLabel({0, 0, 3000}, 1, &label));
    EXPECT_EQ(Text(label.GetData()), "A-1 : L1 (3000)");
}

}  // namespace
}  // namespace grid_element_test
