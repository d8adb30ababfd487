/*
 * Builds small grid systems in memory and checks the labels, crossings, level lookups, bounds and
 * scaling they report. A test appends lines and levels to a system, then asks a level for its
 * intersections, which are worked out from the lines on that level at the first request and kept
 * until the level is scaled. Appended lines and levels belong to the system, so the raw pointers
 * used here hold only while the test's KxOpGridRef to that system does. References to
 * intersections end earlier, when the level drops its cache.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "geometry/curve2d.h"
#include "math/matrix.h"
#include "math/pick_frustum.h"
#include "math/transform.h"
#include "tools/grid_data.h"
#include "tools/grid_testing.h"

namespace grid_data_test {
namespace {

using grid_testing::Horizontal;
using grid_testing::Text;
using grid_testing::Vertical;

class GridData : public grid_testing::GridTest {};

TEST_F(GridData, CrossingLinesAreLabelledLetteredFirstAndByNaturalOrder) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        const char* label;
    };
    // The label order comes from the names and not from the order of appending: 1 goes in before
    // C, yet the label reads C-1. Numbered parts compare as numbers, so A.2 precedes A.10 although
    // the character 1 comes before 2. A name that runs out of parts first wins, as A before A.1.
    const Case cases[] = {
        {u"B", u"2", "B-2 : L1"},           {u"1", u"C", "C-1 : L1"},
        {u"A.2", u"A.10", "A.2-A.10 : L1"}, {u"A.10", u"A.2", "A.2-A.10 : L1"},
        {u"A", u"A.1", "A-A.1 : L1"},       {u"A.'B.C'", u"A.'B'.1", "A.'B'.1-A.'B.C' : L1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.a) + " " + Text(c.b));
        // A new system has no holder until this reference takes it, and each pass frees its system
        // when the reference goes.
        KxOpGridRef<KxOpGridSystem> system(new KxOpGridSystem);
        system->AppendLine(Vertical(c.a, 0));
        system->AppendLine(Horizontal(c.b, 0));
        const KxOpGridLevel* level = system->AppendLevel(u"L1", 0);
        ASSERT_EQ(level->GetIntersections().size(), 1u);
        KxUString label;
        level->GetIntersections()[0].GetLabel(&label);
        EXPECT_EQ(Text(label.GetData()), c.label);
    }
}

TEST_F(GridData, OffsetLabelsSignTheDistanceBySide) {
    KxOpGridRef<KxOpGridSystem> system(grid_testing::Crossing());
    const KxOpGridLevel* level = system->GetLevel(0);
    ASSERT_EQ(level->GetIntersections().size(), 1u);
    const KxOpGridIntersection& x = level->GetIntersections()[0];
    struct Case {
        KxLVec2f q;
        double scale;
        const char* label;
    };
    // The offset from A is the y of q and the offset from 1 is its x. Scaling comes before the cut
    // to whole numbers and the zero test: at 0.001 the offsets -300 and 1250 become -0.3 and 1.25,
    // so A gets no bracket and 1 gets (1).
    const Case cases[] = {
        {{1250, -300}, 1, "A(-300)-1(1250)"},
        {{0, 0}, 1, "A-1"},
        {{-40.5, 70}, 1, "A(70)-1(-40)"},
        {{1250, -300}, 0.001, "A-1(1)"},
    };
    for (const Case& c : cases) {
        KxUString label;
        x.GetOffsetLabel(c.q, c.scale, &label);
        EXPECT_EQ(Text(label.GetData()), c.label);
    }
}

TEST_F(GridData, LocationLabelsAddTheHeightAboveTheLevelOnlyWhenNotZero) {
    KxOpGridRef<KxOpGridSystem> system(grid_testing::Crossing());
    const KxOpGridLevel* level = system->GetLevel(0);
    const KxOpGridIntersection& x = level->GetIntersections()[0];
    KxUString label;
    x.GetLocationLabel({1250, -300, 450}, 1, &label);
    EXPECT_EQ(Text(label.GetData()), "A(-300)-1(1250) : L1 (450)");
    x.GetLocationLabel({0, 0, 0}, 1, &label);
    EXPECT_EQ(Text(label.GetData()), "A-1 : L1");
}

TEST_F(GridData, ACircleCrossingAStraightLineGivesTwoIntersections) {
    KxOpGridRef<KxOpGridSystem> system(new KxOpGridSystem);
    auto* ring = new KxOpGridLine;
    ring->name.Assign(u"R");
    // The end equals the start, which makes a full circle of radius 500 rather than an empty arc.
    ring->AppendSegment(KxOpGridSegment::MakeArc({0, 0}, {500, 0}, {500, 0}));
    system->AppendLine(ring);
    system->AppendLine(Horizontal(u"A", 0));
    const KxOpGridLevel* level = system->AppendLevel(u"L1", 0);
    ASSERT_EQ(level->GetIntersections().size(), 2u);
    for (const KxOpGridIntersection& x : level->GetIntersections()) {
        // Line A runs through the centre, so the crossings are (500, 0) and (-500, 0). The
        // absolute value leaves their order open.
        EXPECT_NEAR(std::fabs(x.position2.x), 500, 1e-9);
        EXPECT_NEAR(x.position2.y, 0, 1e-9);
        EXPECT_EQ(x.second, ring) << "A sorts before R";
    }
    // The sign tells the side: (100, 0) is 500 - 100 = 400 from the circle on the inner side, and
    // (0, 600) is 100 outside it.
    EXPECT_EQ(ring->SignedDistance({100, 0}), -400) << "inside the circle";
    EXPECT_EQ(ring->SignedDistance({0, 600}), 100);
}

TEST_F(GridData, LevelsBelowAndAboveFollowTheElevations) {
    KxOpGridRef<KxOpGridSystem> system(new KxOpGridSystem);
    for (int32_t i = 0; i < 3; ++i) system->AppendLevel(grid_testing::LevelName(i).c_str(), 3000.0 * i);
    struct Case {
        double z;
        int32_t below;
        int32_t above;
        int32_t atOrBelow;
    };
    // An index of -1 stands for no level. A point exactly on a level counts it as below and not as
    // above, so z = 3000 gives 1 and 2. LevelAtOrBelow falls back to the lowest level for a point
    // under them all, so z = -1 gives 0 there while LevelBelow gives null.
    const Case cases[] = {
        {-1, -1, 0, 0}, {0, 0, 1, 0}, {2999, 0, 1, 0}, {3000, 1, 2, 1}, {7000, 2, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        const KxLVec3f p{5, 5, c.z};
        EXPECT_EQ(system->LevelIndexBelow(p), c.below);
        EXPECT_EQ(system->IndexOfLevel(system->LevelBelow(p)), c.below);
        EXPECT_EQ(system->IndexOfLevel(system->LevelAbove(p)), c.above);
        EXPECT_EQ(system->IndexOfLevel(system->LevelAtOrBelow(p)), c.atOrBelow);
    }
    EXPECT_EQ(system->FindLevel(u"L2"), system->GetLevel(1));
    EXPECT_EQ(system->FindLevel(u"L9"), nullptr);
}

TEST_F(GridData, ALineIsOnTheLevelsItsElevationIntervalHolds) {
    KxOpGridRef<KxOpGridSystem> system(new KxOpGridSystem);
    KxOpGridRef<KxOpGridLine> line(Vertical(u"1", 0));
    const KxOpGridLevel* ground = system->AppendLevel(u"G", 0);
    const KxOpGridLevel* first = system->AppendLevel(u"F", 3000);
    // The lowest level is appended last and goes to the front of the system. The pointers taken
    // earlier still name the same levels, whereas their indices have shifted by one.
    const KxOpGridLevel* low = system->AppendLevel(u"B", -100);
    struct Case {
        KxLInterval e;
        bool ground, first, low;
    };
    // Each interval gives lower, upper and then the kind of each end: 0 takes the end value in, 1
    // leaves it out and 2 means no limit. The last row therefore holds 3000 though its upper
    // number is 0, and the third holds -100 though its lower number is 0.
    const Case cases[] = {
        {{0, 3000, 0, 1}, true, false, false},
        {{0, 3000, 1, 0}, false, true, false},
        {{0, 3000, 2, 0}, true, true, true},
        {{0, 0, 0, 2}, true, true, false},
    };
    for (const Case& c : cases) {
        line->elevation = c.e;
        EXPECT_EQ(line->IsOnLevel(*ground), c.ground);
        EXPECT_EQ(line->IsOnLevel(*first), c.first);
        EXPECT_EQ(line->IsOnLevel(*low), c.low);
    }
}

TEST_F(GridData, HeightsAreMeasuredFromTheSystemOrigin) {
    KxOpGridRef<KxOpGridSystem> system(grid_testing::Crossing({0, 0, 1000}));
    const KxOpGridLevel* level = system->GetLevel(0);
    // The level's elevation counts from the system origin at z = 1000, so the result is 500 -
    // 1000.
    EXPECT_EQ(level->HeightOf({0, 0, 500}), -500) << "an eye at 500 is below the level at 1000";
    EXPECT_EQ(level->HeightOf({3, 4, 1000}), 0);
    EXPECT_EQ(system->LevelBelow({3, 4, 1000}), level);
    KxUString label;
    level->GetIntersections()[0].GetLocationLabel({0, 0, 1000}, 1, &label);
    EXPECT_EQ(Text(label.GetData()), "A-1 : L1");
    EXPECT_EQ(level->PlanePoint({2, 3}).z, 1000);
}

TEST_F(GridData, BoundsCoverTheSegmentsOfTheLinesOnEachLevel) {
    KxOpGridRef<KxOpGridSystem> system(new KxOpGridSystem);
    system->AppendLine(Vertical(u"1", 100));
    system->AppendLine(Horizontal(u"A", 200));
    system->AppendLevel(u"L1", 0);
    system->AppendLevel(u"L2", 3000);
    // The x range comes from the horizontal line, which runs from -1000 to 1000, and the z range
    // from the two levels.
    const KxLBox3f box = system->GetBounds();
    EXPECT_EQ(box.min.x, -1000);
    EXPECT_EQ(box.max.x, 1000);
    EXPECT_EQ(box.min.z, 0);
    EXPECT_EQ(box.max.z, 3000);
}

TEST_F(GridData, AFrustumFindsTheFirstIntersectionInsideIt) {
    KxOpGridRef<KxOpGridSystem> system(new KxOpGridSystem);
    for (int32_t i = 0; i < 3; ++i)
        system->AppendLine(Vertical(grid_testing::LevelName(i).c_str(), 100.0 * i));
    system->AppendLine(Horizontal(u"A", 0));
    const KxOpGridLevel* level = system->AppendLevel(u"L1", 0);
    ASSERT_EQ(level->GetIntersections().size(), 3u);
    // The lines cross A at x = 0, 100 and 200, and the box spans 150 to 250, so just the last
    // crossing is inside.
    KxLPickFrustum frustum = grid_testing::BoxFrustum({150, -10, -10}, {250, 10, 10});
    const KxOpGridIntersection* hit = level->FindIntersectionInFrustum(frustum);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->position2.x, 200);
    // Distance is measured in the plane, so the height 7 plays no part, and 100 is nearer to 90
    // than 0 or 200 is.
    EXPECT_EQ(level->NearestIntersection({90, 40, 7})->position2.x, 100);
    frustum = grid_testing::BoxFrustum({300, -10, -10}, {400, 10, 10});
    EXPECT_EQ(level->FindIntersectionInFrustum(frustum), nullptr);
}

TEST_F(GridData, AModelScaleDoublesElevationsAndRadiiAndDropsTheCaches) {
    KxOpGridRef<KxOpGridSystem> system(new KxOpGridSystem);
    auto* ring = new KxOpGridLine;
    ring->elevation = {0, 3000, 0, 0};
    ring->AppendSegment(KxOpGridSegment::MakeArc({10, 0}, {510, 0}, {510, 0}));
    system->AppendLine(ring);
    system->AppendLine(Horizontal(u"A", 0));
    KxOpGridLevel* level = system->AppendLevel(u"L1", 3000);
    // This call also fills the intersection cache, so the checks after the transform would meet
    // the old crossings if the cache were kept.
    ASSERT_EQ(level->GetIntersections().size(), 2u);
    const KxLAffine3f scale{{{2, 0, 0, 0, 2, 0, 0, 0, 2}}, {0, 0, 0}};
    KxLTransform3f doubled;
    KxLTransform3f::SetAffine(&doubled, &scale);
    system->ApplyTransform(doubled);
    EXPECT_EQ(level->elevation, 6000);
    EXPECT_EQ(ring->elevation.upper, 6000);
    // The cast relies on MakeArc having made a segment of kind 2, whose curve is a circle.
    const auto* circle = static_cast<const KxOgCircle2d*>(ring->FirstSegment()->GetCurve());
    EXPECT_EQ(circle->GetRadius(), 1000);
    EXPECT_EQ(circle->GetCentre().x, 20);
    // The ring's interval ends exactly at the level, so both must scale alike: a level at 6000
    // with an interval still ending at 3000 would have no crossings. The circle about x = 20 with
    // radius 1000 meets line A at 1020 and -980.
    ASSERT_EQ(level->GetIntersections().size(), 2u);
    EXPECT_NEAR(std::fabs(level->GetIntersections()[0].position2.x - 20), 1000, 1e-9);
    EXPECT_NEAR(level->GetIntersections()[0].GetPosition().z, 6000, 1e-9);
}

TEST_F(GridData, AnUnusableFrameAnswersNothing) {
    // The zero axis makes the frame unusable. The system still holds its lines and level, but
    // queries come back empty or null.
    KxOpGridRef<KxOpGridSystem> system(grid_testing::Crossing({0, 0, 0}, {0, 0, 0}));
    const KxOpGridLevel* level = system->GetLevel(0);
    EXPECT_FALSE(system->IsUsable());
    EXPECT_TRUE(level->GetIntersections().empty());
    EXPECT_EQ(system->LevelBelow({0, 0, 0}), nullptr);
    const KxLBox3f box = system->GetBounds();
    EXPECT_TRUE(KxLBox3fIsEmpty(&box));
}

}  // namespace
}  // namespace grid_data_test
