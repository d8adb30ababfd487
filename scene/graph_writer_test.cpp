/*
 * Checks that update passes and direct writer calls change existing shapes in place wherever they
 * can, and add or remove only what the graph gained or lost. The fixture first runs a full pass
 * over the shared model and puts its six shapes under a root. Most tests then edit the graph, run
 * an update pass and compare pointers from before and after, since equal values alone would not
 * show that a shape was kept. The others pass hand-made records or appearances straight to the
 * writer, to reach cases such as ties and NaN boxes.
 */
#include "scene/graph_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "scene/graph_testing.h"
#include "scene/run_transform.h"

namespace graph_writer_test {

namespace {

using scene_test::ExpectBox;
using scene_test::GraphPassTest;

// What the shapes of both occurrences are before an update pass.
struct Snapshot {
    // The three lists run in parallel: index i is the same shape in each. The pointers are
    // borrowed and serve for comparing identity.
    std::vector<KxOaCoreShape*> shapes;
    std::vector<KxOglAppearance*> appearances;
    std::vector<KxOaRunTransform*> transforms;
};

class KxOaGraphWriterTest : public GraphPassTest {
protected:
    // Each test starts with three shapes under A1 and three under A2, all owned by m_root.
    void SetUp() override {
        GraphPassTest::SetUp();
        MakeModel();
        FullPass();
        MakeRoot();
    }
    Snapshot Take() const {
        Snapshot snapshot;
        // A1's shapes come before A2's, so two snapshots can be compared element by element.
        for (const KxOaNode* group : {static_cast<KxOaNode*>(A1), static_cast<KxOaNode*>(A2)}) {
            const KxOaGeometryLink* occurrence = OccurrenceUnder(group);
            for (int32_t i = 0; i < occurrence->shapes.GetLength(); ++i) {
                KxOaCoreShape* shape = occurrence->shapes.GetAt(i);
                snapshot.shapes.push_back(shape);
                snapshot.appearances.push_back(shape->appearance);
                snapshot.transforms.push_back(shape->runTransform);
            }
        }
        return snapshot;
    }
    // Gives a shape placed at x along the x axis that nothing owns yet; the caller has to insert
    // or delete it.
    static KxOaCoreShape* PlacedShape(KxOglGeomRef* reference, double x) {
        auto* shape = new KxOaCoreShape;
        shape->SetGeometryRef(reference);
        KxLTransform3f placement = scene_test::TranslationOf(x, 0, 0);
        shape->SetTransform(&placement);
        return shape;
    }
};

// The appearance pointers stay equal while the values in them change, because the writer swaps the
// material inside each shape's own appearance.
TEST_F(KxOaGraphWriterTest, AMaterialChangeKeepsEveryShapeAndAppearanceObject) {
    const Snapshot before = Take();
    material->Values().diffuse[0] = 0.125;
    material->Values().transparency = 0.5;
    material->UpdateStateFlags();
    std::vector<int32_t> heard;
    UpdatePass(&heard);
    const Snapshot after = Take();
    EXPECT_EQ(after.shapes, before.shapes);
    EXPECT_EQ(after.appearances, before.appearances);
    EXPECT_EQ(after.transforms, before.transforms);
    // Two occurrences of three pieces each.
    EXPECT_EQ(RootShapes().size(), 6u);
    for (const KxOaCoreShape* shape : after.shapes) {
        ASSERT_NE(shape->appearance->material, nullptr);
        EXPECT_FLOAT_EQ(shape->appearance->material->diffuse[0], 0.125f);
        EXPECT_FLOAT_EQ(shape->appearance->material->transparency, 0.5f);
    }
    // No pieces were made.
    EXPECT_EQ(heard, (std::vector<int32_t>{0, 0}));
}

// The pieces come back in reverse order, so matching by position would swap the shapes of p1 and
// p3; matching by box leaves each on its own piece.
TEST_F(KxOaGraphWriterTest, RegeneratedGeometryKeepsTheShapeOfEachBox) {
    const Snapshot before = Take();
    SetPieces(G, {p3, p2, p1});
    G->MarkChanged();
    std::vector<int32_t> heard;
    UpdatePass(&heard);
    EXPECT_EQ(heard, (std::vector<int32_t>{0, 1, 1}));
    const Snapshot after = Take();
    EXPECT_EQ(after.shapes, before.shapes);
    EXPECT_EQ(after.appearances, before.appearances);
    EXPECT_EQ(RootShapes().size(), 6u);
    // Each shape kept the piece of its own box, in the place it had.
    const KxOaGeometryLink* underA1 = OccurrenceUnder(A1);
    // The turn takes p1's box to (-1, 0, 0)-(0, 1, 1), and A1 then adds 10 to x.
    ExpectBox(BoxOf(ShapeOn(underA1, p1)), {9, 0, 0}, {10, 1, 1});
    ExpectBox(BoxOf(ShapeOn(underA1, p2)), {9, 2, 0}, {10, 3, 1});
    // The origin (100, 0, 0) turns into (0, 100, 0) before A1's move.
    ExpectBox(BoxOf(ShapeOn(underA1, p3)), {9, 100, 0}, {10, 101, 1});
    ExpectBox(BoxOf(ShapeOn(OccurrenceUnder(A2), p1)), {-1, 10, 0}, {0, 11, 1});
    for (size_t i = 0; i < before.shapes.size(); ++i) EXPECT_EQ(before.shapes[i]->link->node, G);
}

// Each new piece finds an old box at distance 0, so p2's shape is the one left unmatched under
// either group.
TEST_F(KxOaGraphWriterTest, APieceThatWentTakesItsShapesOutOfTheHierarchy) {
    KxOaCoreShape* firstOld = ShapeOn(OccurrenceUnder(A1), p1);
    SetPieces(G, {p1, p3});
    G->MarkChanged();
    UpdatePass();
    for (const KxOaNode* group : {static_cast<KxOaNode*>(A1), static_cast<KxOaNode*>(A2)}) {
        const KxOaGeometryLink* occurrence = OccurrenceUnder(group);
        EXPECT_EQ(occurrence->shapes.GetLength(), 2);
        EXPECT_EQ(ShapeOn(occurrence, p2), nullptr);
        EXPECT_NE(ShapeOn(occurrence, p3), nullptr);
    }
    EXPECT_EQ(ShapeOn(OccurrenceUnder(A1), p1), firstOld);
    // Six shapes less one for each of the two occurrences.
    EXPECT_EQ(RootShapes().size(), 4u);
}

// The new shapes beyond the old ones go into the link and the hierarchy, and nothing that the pass
// clears afterwards reaches them again.
TEST_F(KxOaGraphWriterTest, ExtraPiecesJoinTheLinkAndOutliveTheReader) {
    KxOglGeomRef* p4 = Reference({5, 0, 0}, {6, 1, 1});
    // p4 comes last, so the three old shapes are already taken by their own pieces when its turn
    // comes. An earlier place would let it take over the old shape nearest to it.
    SetPieces(G, {p1, p2, p3, p4});
    G->MarkChanged();
    UpdatePass();
    const std::vector<KxOcShape*> all = RootShapes();
    // Six shapes plus one p4 for each occurrence.
    EXPECT_EQ(all.size(), 8u);
    for (const KxOaNode* group : {static_cast<KxOaNode*>(A1), static_cast<KxOaNode*>(A2)}) {
        const KxOaGeometryLink* occurrence = OccurrenceUnder(group);
        ASSERT_EQ(occurrence->shapes.GetLength(), 4);
        KxOaCoreShape* added = ShapeOn(occurrence, p4);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->link, occurrence);
        // A parent shows that the shape went into the hierarchy as well as into the link.
        EXPECT_NE(added->parent, nullptr);
        EXPECT_EQ(added->appearance, nullptr);  // only changed parts were read: no material
    }
    ExpectBox(BoxOf(ShapeOn(OccurrenceUnder(A1), p4)), {9, 5, 0}, {10, 6, 1});
}

TEST_F(KxOaGraphWriterTest, ANewlyLinkedGeometryNodeGetsItsShapesAndNothingElseChanges) {
    const Snapshot before = Take();
    KxOglGeomRef* p4 = Reference({5, 0, 0}, {6, 1, 1});
    auto* added = new KxOaExGeometry;
    SetPieces(added, {p4});
    // The node hangs directly under A1 and not under S, so the quarter turn doesn't apply: x runs
    // from 5 + 10 = 15 to 16.
    A1->AddChild(added);
    // The new node needs its link before the pass, because its shapes are listed there.
    P->RelinkNewNodes(nullptr, 0, P);
    ASSERT_NE(added->GetFirstLink(), nullptr);
    UpdatePass();
    const Snapshot after = Take();
    EXPECT_EQ(after.shapes, before.shapes);
    EXPECT_EQ(after.appearances, before.appearances);
    EXPECT_EQ(after.transforms, before.transforms);
    const KxOaGeometryLink* occurrence = KxOaLinkAsGeometry(added->GetFirstLink());
    ASSERT_EQ(occurrence->shapes.GetLength(), 1);
    KxOaCoreShape* shape = occurrence->shapes.GetAt(0);
    ExpectBox(BoxOf(shape), {15, 0, 0}, {16, 1, 1});
    EXPECT_EQ(shape->appearance, nullptr);
    // Only one shape more, since A2 doesn't hold the new node.
    EXPECT_EQ(RootShapes().size(), 7u);
}

TEST_F(KxOaGraphWriterTest, TheNearestBoxWinsAndNaNBoxesTakeTheFirst) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double freshX;  // NaN: the new shape's box is NaN
        bool firstIsNaN;
        int32_t kept;  // index of the old shape that stays
    };
    // The old boxes stand at x = 0 and x = 10. A new box at 9.8 is 19.6 and 0.4 away, so the
    // second wins; at 5.0 both are 10 away and the first stays. With a NaN first box the second
    // wins even for 0.2, at a distance of 19.6, because a NaN distance is never smaller.
    const Case cases[] = {{0.2, false, 0}, {9.8, false, 1}, {5.0, false, 0},
                          {nan, false, 0}, {9.8, true, 1},  {0.2, true, 1}};
    for (const Case& c : cases) {
        KxOglGeomRef* unit = Reference({0, 0, 0}, {1, 1, 1});
        KxOglGeomRef* broken = Reference({float(nan), 0, 0}, {1, 1, 1});
        KxOaCoreShape* old[] = {PlacedShape(c.firstIsNaN ? broken : unit, 0), PlacedShape(unit, 10)};
        KxOaInstanceLink* link = G->GetFirstLink();
        for (KxOaCoreShape* shape : old) {
            KxOaCoreShape::AddToLink(link, shape, false);
            // The shapes go under the root so that DetachAndDelete can remove them at the end of
            // the round.
            m_root->InsertChild(shape);
        }
        KxOaGraphShapeRecord record;
        record.partsValid = eKxOaGraphTransformBit;
        // For a NaN case the placement is an ordinary one at 3; the NaN comes from the broken
        // reference's box.
        KxLTransform3f placement = scene_test::TranslationOf(std::isnan(c.freshX) ? 3 : c.freshX, 0, 0);
        record.runTransform = KxOaRunTransform::Create(&placement);
        // The test's own reference keeps the transform alive for the pointer comparison below and
        // is released at the end of the round.
        record.runTransform->AddRef();
        auto* fresh = new KxOaCoreShape;
        fresh->SetGeometryRef(std::isnan(c.freshX) ? broken : unit);
        record.shapes.PushBack(fresh);
        // Only these two take part in the match; the model's shapes on the same link are not
        // candidates.
        KxUPtrVector<KxOaCoreShape> candidates(std::begin(old), std::end(old));
        KxOaGraphWriter writer;
        writer.SetHierarchy(m_root);
        writer.MatchShapes(link, &record, &candidates);
        EXPECT_EQ(record.shapes.GetLength(), 0);
        ASSERT_EQ(candidates.GetLength(), 1);
        // The winner has been erased from the candidates, so the other shape is what remains.
        EXPECT_EQ(candidates.GetAt(0), old[1 - c.kept]) << c.freshX << " " << c.firstIsNaN;
        EXPECT_EQ(old[c.kept]->geometryRef, std::isnan(c.freshX) ? broken : unit);
        // The shape isn't placed by an origin, so it gets the record's own object and not a new
        // one.
        EXPECT_EQ(old[c.kept]->runTransform, record.runTransform);
        // The link is used again in the next round, so both shapes have to leave it first.
        for (KxOaCoreShape* shape : old) m_root->DetachAndDelete(shape);
        KxOaBase::Release(record.runTransform);
    }
}

TEST_F(KxOaGraphWriterTest, AppearanceUpdatesFollowTheKeepBitAndTheNoAppearanceFlag) {
    auto* given = new KxOglAppearance;
    given->AddRef();
    KxOglMaterial* red = KxOaNewEvaluationMaterial();
    red->diffuse[0] = 1;
    given->SetMaterial(red);
    KxOglNode::Release(red);
    struct Case {
        bool own;           // the shape has an appearance of its own
        bool noAppearance;  // the shape's no-appearance flag
        bool keep;
        bool offer;  // an appearance is given
        int32_t valid;
        int32_t expect;  // 0 none, 1 the given one, 2 its own with the given material, 3 its own untouched
    };
    // The rows cover each way out of UpdateAppearance. With keep the shape's own appearance stays
    // whether or not one is offered; the no-appearance flag clears it even though one is offered;
    // and with valid 0 the material bit is missing, so nothing changes.
    const Case cases[] = {
        {true, false, false, true, 2, 2},  {true, false, true, true, 2, 3},
        {true, false, false, false, 2, 0}, {true, false, true, false, 2, 3},
        {false, false, false, true, 2, 1}, {true, true, false, true, 2, 0},
        {true, false, false, true, 0, 3},
    };
    for (const Case& c : cases) {
        KxOaCoreShape shape;
        auto* own = new KxOglAppearance;
        // The test holds the appearance itself, so it can still be compared and released after the
        // shape has let go of it.
        own->AddRef();
        // A new material for every row, so that own->material differs from the given one unless
        // the writer replaced it.
        KxOglMaterial* grey = KxOaNewEvaluationMaterial();
        own->SetMaterial(grey);
        KxOglNode::Release(grey);
        if (c.own) shape.SetAppearance(own);
        shape.SetShapeFlag(KxOaCoreShape::kNoAppearance, c.noAppearance);
        KxOaGraphWriter::UpdateAppearance(&shape, c.offer ? given : nullptr, c.valid, c.keep);
        switch (c.expect) {
            case 0:
                EXPECT_EQ(shape.appearance, nullptr);
                break;
            case 1:
                EXPECT_EQ(shape.appearance, given);
                break;
            case 2:
                EXPECT_EQ(shape.appearance, own);
                EXPECT_EQ(own->material, given->material);
                break;
            default:
                EXPECT_EQ(shape.appearance, own);
                EXPECT_NE(own->material, given->material);
        }
        // The shape lets go of its appearance before the test releases its own reference.
        shape.SetAppearance(nullptr);
        KxOglNode::Release(own);
    }
    KxOglNode::Release(given);
}

TEST_F(KxOaGraphWriterTest, UpdatedShapesTakeTheValidParts) {
    KxOaGeometryLink* occurrence = OccurrenceUnder(A1);
    const Snapshot before = Take();
    KxOaGraphShapeRecord record;
    // The material bit is left out, so the appearances have to stay as they were.
    record.partsValid = eKxOaGraphTransformBit | eKxOaGraphPriorityBit | eKxOaGraphNodeFlagsBit;
    record.mirrored = 1;
    record.priorityFactor = 0.5;
    record.nodeFlags = 0x1 | 0x10;
    // The record's transform replaces the old placement and isn't added to it: p1 loses both the
    // turn and A1's move, and ends at (0, 0, 5)-(1, 1, 6).
    KxLTransform3f lift = scene_test::TranslationOf(0, 0, 5);
    record.runTransform = KxOaRunTransform::Create(&lift);
    record.runTransform->AddRef();
    KxOaGraphWriter writer;
    writer.SetHierarchy(m_root);
    writer.UpdateShapes(occurrence, &record);
    ExpectBox(BoxOf(ShapeOn(occurrence, p1)), {0, 0, 5}, {1, 1, 6});
    ExpectBox(BoxOf(ShapeOn(occurrence, p2)), {2, 0, 5}, {3, 1, 6});
    // The origin-placed piece is placed by its origin first.
    ExpectBox(BoxOf(ShapeOn(occurrence, p3)), {100, 0, 5}, {101, 1, 6});
    for (int32_t i = 0; i < occurrence->shapes.GetLength(); ++i) {
        const KxOaCoreShape* shape = occurrence->shapes.GetAt(i);
        EXPECT_TRUE(shape->IsMirrored());
        EXPECT_DOUBLE_EQ(shape->priorityScale, 0.5);
        EXPECT_EQ(shape->flags & KxOaCoreShape::kDisplayFlags,
                  KxOcBaseTraversable::eHidden | KxOcBaseTraversable::eUnpickable);
        // The three shapes share one appearance object, so the first one of the snapshot stands
        // for all.
        EXPECT_EQ(shape->appearance, before.appearances[0]);
    }
    // The update was given A1's link only, so the shapes under A2 keep their place and flags.
    const KxOaGeometryLink* other = OccurrenceUnder(A2);
    ExpectBox(BoxOf(ShapeOn(other, p1)), {-1, 10, 0}, {0, 11, 1});
    EXPECT_FALSE(ShapeOn(other, p1)->IsMirrored());
    KxOaBase::Release(record.runTransform);
}

TEST_F(KxOaGraphWriterTest, AWriterWithoutBuilderOrHierarchyLeavesTheShapesToTheRecord) {
    {
        // The inner scope ends the reader and the writer before the lists are checked.
        KxOaGraphWriter writer;
        KxOaGraphReader reader;
        reader.Run(P, KxOaGraphReader::kFullPass, &writer);
    }
    // Each occurrence's new shapes were listed by the link and deleted with the record that held
    // them; only the shapes the root holds remain listed.
    EXPECT_EQ(OccurrenceUnder(A1)->shapes.GetLength(), 3);
    EXPECT_EQ(OccurrenceUnder(A2)->shapes.GetLength(), 3);
    EXPECT_EQ(RootShapes().size(), 6u);
}

}  // namespace

}  // namespace graph_writer_test
