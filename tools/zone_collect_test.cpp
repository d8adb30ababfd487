#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "scene/instance_link.h"
#include "scene/path_set.h"
#include "tools/zone.h"
#include "viewer/walk_testing.h"

namespace zone_collect_test {

namespace {

KxLBox3f UnitBoxAt(double x) {
    return {{x, 0, 0}, {x + 1, 1, 1}};
}

// Groups of unit boxes in a row against the zone (-1, -1, -1)-(10, 2, 2): "All" holds three boxes
// and a node of two pieces, all inside; "Some" one box inside and one far out; "Edge" one box
// across the face x = 10; "None" one box far out and a node without pieces.
class ZoneCollect : public ::testing::Test {
protected:
    void SetUp() override {
        all = Group({UnitBoxAt(0), UnitBoxAt(2), UnitBoxAt(4)});
        KxOaExGeometry* twoPieces = scene.MakeBox(UnitBoxAt(6));
        KxOaExGeometry* second = scene.MakeBox(UnitBoxAt(7.5));
        KxOaAttribute* piece = second->GetAttribute(0);
        piece->AddRef();
        second->RemoveAttribute(piece);
        twoPieces->AddAttribute(piece);
        KxOaBase::Release(piece);
        all->AddChild(twoPieces);
        some = Group({UnitBoxAt(8), UnitBoxAt(20)});
        edge = Group({UnitBoxAt(9.5)});
        none = Group({UnitBoxAt(30)});
        none->AddChild(second);  // left without a piece
        ASSERT_TRUE(scene.Build());
        auto* link = KxOaLinkAsGeometry(twoPieces->GetFirstLink());
        ASSERT_NE(link, nullptr);
        ASSERT_EQ(link->shapes.GetLength(), 2) << "the node is to be one occurrence of two shapes";
    }
    KxOaExGroup* Group(const std::vector<KxLBox3f>& boxes) {
        auto* group = new KxOaExGroup;
        for (const KxLBox3f& box : boxes) group->AddChild(scene.MakeBox(box));
        scene.partition->AddChild(group);
        return group;
    }
    std::vector<KxOaInstanceLink*> Collected(int32_t mode) {
        const KxOpZoneCuboid zone({{-1, -1, -1}, {10, 2, 2}});
        KxOaPathSet paths;
        EXPECT_TRUE(zone.CollectObjects(scene.partition, mode, &paths));
        std::vector<KxOaInstanceLink*> links;
        for (int32_t i = 0; i < paths.GetLinks().GetLength(); ++i) links.push_back(paths.GetLinks().GetAt(i));
        return Sorted(links);
    }
    static std::vector<KxOaInstanceLink*> Sorted(std::vector<KxOaInstanceLink*> links) {
        std::sort(links.begin(), links.end());
        return links;
    }

    KxTestBoxScene scene;
    KxOaExGroup* all = nullptr;
    KxOaExGroup* some = nullptr;
    KxOaExGroup* edge = nullptr;
    KxOaExGroup* none = nullptr;
};

TEST_F(ZoneCollect, InsideTakesWholeParentsOnlyAndTouchingEveryParentOfAFoundChild) {
    // The two-piece occurrence counts once, so "All" has as many found as children.
    EXPECT_EQ(Collected(KxOpZone::eInside), Sorted({all->GetFirstLink()}));
    EXPECT_EQ(Collected(KxOpZone::eInsideOrTouching),
              Sorted({all->GetFirstLink(), some->GetFirstLink(), edge->GetFirstLink()}));
}

}  // namespace

}  // namespace zone_collect_test
