/*
 * Runs the graph reader over small graphs and checks the shapes, records, change flags and
 * progress calls that come out. A full pass leaves its shapes in m_shapes, and the tests of update
 * passes begin with one, because it clears the change flags left by building the graph. Helpers of
 * the fixture build very deep chains and take them apart level by level. The last tests fill
 * states or records by hand to call single functions of the reader.
 */
#include "scene/graph_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "scene/graph_testing.h"
#include "scene/node.h"
#include "scene/path.h"
#include "scene/run_transform.h"
#include "scene/semantic_priority.h"

namespace graph_reader_test {

namespace {

using scene_test::ExpectBox;
using scene_test::GraphPassTest;
using scene_test::RecordingBuilder;

class KxOaGraphReaderTest : public GraphPassTest {
protected:
    // A chain of groups below P, the deepest holding a geometry node with one piece, which lies at
    // the depth given (P being depth 1). Built bottom up, so that no change notice climbs it.
    void MakeChain(int32_t depth) {
        p1 = Reference({0, 0, 0}, {1, 1, 1});
        G = new KxOaExGeometry;
        SetPieces(G, {p1});
        KxOaNode* top = G;
        m_chain.clear();
        // With P at depth 1 and G at the given depth, the groups fill the levels between: a depth
        // of 5 gives three groups, at levels 4, 3 and 2.
        for (int32_t level = depth - 1; level >= 2; --level) {
            auto* group = new KxOaExGroup;
            group->AddChild(top);
            m_chain.push_back(group);
            top = group;
        }
        P = Hold(new KxOaPartition(2));
        P->AddChild(top);
        P->BuildInstanceLinks(nullptr, P, false);
    }
    // Throws the links away, then takes the chain apart from the bottom, one group at a time.
    void DismantleChain() {
        // The deepest group lets go of G first, then the next one lets go of that now empty group,
        // and so on up to P. So no release has to run down the whole chain, which would recurse
        // once per level.
        P->ClearInstanceLinks(true);
        for (KxOaExGroup* group : m_chain) group->RemoveChild(0);
        P->RemoveChild(0);
        m_chain.clear();
    }

    std::vector<KxOaExGroup*> m_chain;  // bottom first
};

TEST(KxOaGraphComponents, ThePartitionStartsTheReaderAndTheWriter) {
    KxOaName::Initialise();
    KxOaPartition::Initialise();
    EXPECT_EQ(KxOaGraphWriter::IsInitialised(), 1);
    // Once by the partition, once by the writer.
    EXPECT_EQ(KxOaGraphReader::IsInitialised(), 2);
    EXPECT_GE(KxOaNode::IsInitialised(), 1);
    // One call undoes both starts of the reader, the partition's own and the one made through the
    // writer, so its count falls from 2 to 0.
    KxOaPartition::Terminate();
    EXPECT_EQ(KxOaGraphWriter::IsInitialised(), 0);
    EXPECT_EQ(KxOaGraphReader::IsInitialised(), 0);
    KxOaName::Terminate();
}

// The model has three pieces under one geometry node that occurs below both A1 and A2, which makes
// 3 x 2 = 6 shapes.
TEST_F(KxOaGraphReaderTest, AFullPassMakesOneShapePerPieceAndOccurrence) {
    MakeModel();
    std::vector<int32_t> heard;
    FullPass(&heard);
    ASSERT_EQ(m_shapes.size(), 6u);
    // The pieces were made once, for both occurrences.
    EXPECT_EQ(heard, (std::vector<int32_t>{0, 1, 1}));
    const KxOglAppearance* appearance = m_shapes[0]->appearance;
    ASSERT_NE(appearance, nullptr);
    ASSERT_NE(appearance->material, nullptr);
    EXPECT_FLOAT_EQ(appearance->material->diffuse[0], 0.5f);
    // Both occurrences inherit the same material, so the cache gives them one appearance, and
    // comparing pointers is enough.
    for (const KxOaCoreShape* shape : m_shapes) EXPECT_EQ(shape->appearance, appearance);
    for (const KxOaNode* group : {static_cast<KxOaNode*>(A1), static_cast<KxOaNode*>(A2)}) {
        const KxOaGeometryLink* occurrence = OccurrenceUnder(group);
        ASSERT_NE(occurrence, nullptr);
        ASSERT_EQ(occurrence->shapes.GetLength(), 3);
        const KxOaCoreShape* first = ShapeOn(occurrence, p1);
        const KxOaCoreShape* second = ShapeOn(occurrence, p2);
        const KxOaCoreShape* third = ShapeOn(occurrence, p3);
        ASSERT_TRUE(first && second && third);
        EXPECT_NE(first->runTransform, nullptr);
        // Shapes of one record share its run transform. The third piece has an origin of its own,
        // so it ends up with a different one.
        EXPECT_EQ(first->runTransform, second->runTransform);
        EXPECT_NE(third->runTransform, nullptr);
        EXPECT_NE(third->runTransform, first->runTransform);
        EXPECT_EQ(first->link, occurrence);
    }
    const KxOaGeometryLink* underA1 = OccurrenceUnder(A1);
    ExpectBox(BoxOf(ShapeOn(underA1, p1)), {9, 0, 0}, {10, 1, 1});
    ExpectBox(BoxOf(ShapeOn(underA1, p2)), {9, 2, 0}, {10, 3, 1});
    ExpectBox(BoxOf(ShapeOn(underA1, p3)), {9, 100, 0}, {10, 101, 1});
    // The same first piece lies at x 9 to 10 under A1 and at y 10 to 11 under A2, which shows that
    // each path brings its own transforms.
    ExpectBox(BoxOf(ShapeOn(OccurrenceUnder(A2), p1)), {-1, 10, 0}, {0, 11, 1});
    // The origin-placed piece marks every shape of its occurrence for origin rebuilds.
    EXPECT_TRUE(ShapeOn(underA1, p3)->shapeFlags & KxOaCoreShape::kOriginRebuild);
    // Every change flag the pass reached is cleared.
    for (const KxOaNode* node : {static_cast<KxOaNode*>(P), static_cast<KxOaNode*>(A1),
                                 static_cast<KxOaNode*>(S), static_cast<KxOaNode*>(G)})
        EXPECT_EQ(node->GetFlagWord() & KxOaNode::kChangeFlags, 0u);
    EXPECT_EQ(material->GetStateFlags(), 0u);
}

TEST_F(KxOaGraphReaderTest, APieceWithoutAppearanceGetsNoneInAnyPass) {
    MakeModel(KxOaCoreShape::kNoAppearance);
    FullPass();
    ASSERT_EQ(m_shapes.size(), 6u);
    for (const KxOaCoreShape* shape : m_shapes) EXPECT_EQ(shape->appearance, nullptr);
    // The second half repeats the check for an update pass: a changed material would bring a new
    // appearance, and the flagged pieces must still refuse it.
    MakeRoot();
    material->Values().diffuse[1] = 0.25;
    material->UpdateStateFlags();
    UpdatePass();
    for (const KxOaNode* group : {static_cast<KxOaNode*>(A1), static_cast<KxOaNode*>(A2)}) {
        const KxOaGeometryLink* occurrence = OccurrenceUnder(group);
        for (int32_t i = 0; i < occurrence->shapes.GetLength(); ++i)
            EXPECT_EQ(occurrence->shapes.GetAt(i)->appearance, nullptr);
    }
}

TEST_F(KxOaGraphReaderTest, ASingleOccurrenceGetsItsOwnPiecesAndRecords) {
    p1 = Reference({0, 0, 0}, {1, 1, 1});
    G = new KxOaExGeometry;
    SetPieces(G, {p1});
    auto* priority = new KxOaExSemanticPriority;
    priority->SetPriority(4);
    G->AddAttribute(priority);
    P = Hold(new KxOaPartition(2));
    P->AddChild(Group(Translation(1, 2, 3), G));
    P->BuildInstanceLinks(nullptr, P, false);
    std::vector<int32_t> heard;
    FullPass(&heard);
    ASSERT_EQ(m_shapes.size(), 1u);
    // The calls are the same as for a shared node, although these pieces bypass the cache.
    EXPECT_EQ(heard, (std::vector<int32_t>{0, 1, 1}));
    KxOaCoreShape* shape = m_shapes[0];
    ExpectBox(BoxOf(shape), {1, 2, 3}, {2, 3, 4});
    // The factor is the reciprocal of the priority: 1 / 4 = 0.25.
    EXPECT_DOUBLE_EQ(shape->priorityScale, 0.25);
    EXPECT_EQ(shape->appearance, nullptr);
    EXPECT_EQ(shape->primitiveCount, 12u);
    EXPECT_EQ(shape->GetKindBits(), 1u);
    EXPECT_EQ(shape->link, G->GetFirstLink());
}

TEST_F(KxOaGraphReaderTest, AGroupHoldingAChildTwiceFillsEachOccurrence) {
    p1 = Reference({0, 0, 0}, {1, 1, 1});
    G = new KxOaExGeometry;
    SetPieces(G, {p1});
    KxOaExGroup* twice = Group(nullptr, G);
    // The empty group between the two places of G makes the search for child links go on from
    // where it stood. A search that began again at the first child would put both shapes on the
    // first occurrence and leave the other empty.
    twice->AddChild(Group(Translation(5, 0, 0), nullptr));
    twice->AddChild(G);
    P = Hold(new KxOaPartition(2));
    P->AddChild(twice);
    P->BuildInstanceLinks(nullptr, P, false);
    FullPass();
    ASSERT_EQ(m_shapes.size(), 2u);
    for (KxOaInstanceLink* link = G->GetFirstLink(); link; link = link->nextInstance)
        EXPECT_EQ(KxOaLinkAsGeometry(link)->shapes.GetLength(), 1);
    // One geometry reference under two links shows that the pieces were made once and only the
    // shapes twice.
    EXPECT_EQ(m_shapes[0]->geometryRef, m_shapes[1]->geometryRef);
    EXPECT_NE(m_shapes[0]->link, m_shapes[1]->link);
}

TEST_F(KxOaGraphReaderTest, AnUpdatePassWithoutChangesVisitsOnlyTheRoot) {
    MakeModel();
    FullPass();
    scene_test::CountingOutput output;
    std::vector<int32_t> heard;
    KxOaGraphReader reader;
    reader.SetProgress(scene_test::RecordProgress, &heard);
    reader.Run(P, KxOaGraphReader::kUpdatePass, &output);
    // The root is visited because it is a partition, but nothing below it changed, so no record
    // reaches the output. The two zeros heard next are the calls of Begin and End, with no step
    // between them.
    EXPECT_EQ(output.calls, 0);
    EXPECT_EQ(heard, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(reader.GetAttributeMask(), 0);
}

TEST_F(KxOaGraphReaderTest, UpdatePassesAskForTheAttributesBelowTheChange) {
    MakeModel();
    FullPass();
    struct Case {
        uint32_t notice;
        int32_t mask;
    };
    // A material change, a geometry change (whose new shapes need the transforms), a new child.
    const Case cases[] = {{2, 2}, {0x40, 0x41}, {0x4, 0xef}};
    for (const Case& c : cases) {
        // The notice is put on the root alone, which is where Begin looks for changes below. Each
        // pass clears it again, so the next case starts without leftovers.
        P->SetFlags(c.notice);
        scene_test::CountingOutput output;
        KxOaGraphReader reader;
        reader.Run(P, KxOaGraphReader::kUpdatePass, &output);
        EXPECT_EQ(reader.GetAttributeMask(), c.mask) << c.notice;
        EXPECT_EQ(P->GetFlagWord() & KxOaNode::kChangeFlags, 0u);
    }
    KxOaGraphReader full;
    // A pass may run without an output.
    full.Run(P, KxOaGraphReader::kFullPass, nullptr);
    EXPECT_EQ(full.GetAttributeMask(), 0xef);
}

TEST_F(KxOaGraphReaderTest, ACancelledPassMakesNoPiecesButFinishes) {
    MakeModel();
    // The answer to the first call, before any node is visited, already cancels the pass.
    auto refuse = [](int32_t, void*) { return false; };
    RecordingBuilder builder;
    KxOaGraphWriter writer;
    writer.SetBuilder(&builder);
    KxOaGraphReader reader;
    reader.SetProgress(refuse, nullptr);
    reader.Run(P, KxOaGraphReader::kFullPass, &writer);
    EXPECT_TRUE(reader.IsCancelled());
    EXPECT_TRUE(builder.shapes.empty());
    // The geometry node still counts as one step with no pieces. Its second occurrence finds the
    // empty entry in the cache and does not add another.
    EXPECT_EQ(reader.GetProgressCount(), 1);
    EXPECT_EQ(G->GetFlagWord() & KxOaNode::kChangeFlags, 0u);
}

TEST_F(KxOaGraphReaderTest, GeometryDeeperThanTheLimitGetsNoShapes) {
    struct Case {
        int32_t depth;
        size_t shapes;
    };
    // The limit itself is still visited: 999 and 1000 give a shape, 1001 gives none.
    const Case cases[] = {{999, 1}, {KxOaGraphReader::kMaxDepth, 1}, {KxOaGraphReader::kMaxDepth + 1, 0}};
    for (const Case& c : cases) {
        MakeChain(c.depth);
        FullPass();
        EXPECT_EQ(m_shapes.size(), c.shapes) << c.depth;
        EXPECT_EQ(KxOaLinkAsGeometry(G->GetFirstLink())->shapes.GetLength(), int32_t(c.shapes)) << c.depth;
        // The graph is taken down completely before the next case: first the shapes, then the
        // links and groups, and last P, which leaves the held list before it is released by hand.
        for (KxOaCoreShape* shape : m_shapes) delete shape;
        m_shapes.clear();
        DismantleChain();
        m_held.clear();
        KxOaBase::Release(P);
    }
}

TEST_F(KxOaGraphReaderTest, AChainOfAHundredThousandGroupsPassesWithoutDeepRecursion) {
    // The geometry node lies at depth 100001, and the walk stops after 1000 levels, so neither
    // pass uses more of the call stack than a chain at the limit.
    MakeChain(100001);
    FullPass();
    EXPECT_TRUE(m_shapes.empty());
    EXPECT_EQ(KxOaLinkAsGeometry(G->GetFirstLink())->shapes.GetLength(), 0);
    KxOaGraphReader reader;
    scene_test::CountingOutput output;
    reader.Run(P, KxOaGraphReader::kUpdatePass, &output);
    EXPECT_EQ(output.calls, 0);
    // Needed before the fixture releases P, since letting go of the intact chain would recurse
    // through its levels.
    DismantleChain();
}

TEST_F(KxOaGraphReaderTest, TheStatePathNamesTheNodesFromTheRoot) {
    MakeModel();
    // The three states are linked as VisitNode would link them: a top without a node, then P at
    // depth 1 and A2 at depth 2. The path must leave out the top.
    KxOaGraphState top;
    KxOaGraphState partition;
    partition.parent = &top;
    partition.node = P;
    partition.depth = 1;
    KxOaGraphState group = partition;
    group.parent = &partition;
    group.node = A2;
    group.depth = 2;
    KxOaGraphReader reader;
    KxOaPath path;
    reader.GetStatePath(&group, &path);
    ASSERT_EQ(path.GetLength(), 2);
    EXPECT_EQ(path.GetAt(0), P);
    EXPECT_EQ(path.GetAt(1), A2);
}

TEST_F(KxOaGraphReaderTest, AShapeTakenIntoARecordBringsItsParts) {
    MakeModel();
    FullPass();
    KxOaCoreShape* shape = ShapeOn(OccurrenceUnder(A1), p3);
    // A scale other than 1 makes the priority part show up; the expected factor of 0.5 means that
    // the geometry's weight is 1.
    shape->priorityScale = 0.5;
    KxOaGraphReader reader;
    KxOaGraphShapeRecord* record = reader.GetGeometryRecord();
    reader.RecordFromShape(record, shape, true);
    ASSERT_EQ(record->shapes.GetLength(), 1);
    KxOaCoreShape* copy = record->shapes.GetAt(0);
    EXPECT_NE(copy, shape);
    EXPECT_EQ(copy->geometryRef, p3);
    EXPECT_EQ(copy->primitiveCount, shape->primitiveCount);
    EXPECT_EQ(record->partsValid, 0xef);
    // Transform, material, priority and geometry add up to 0x63, whereas partsValid is simply the
    // full 0xef.
    EXPECT_EQ(record->partsPresent, 0x1 | 0x2 | 0x20 | 0x40);
    EXPECT_EQ(record->inheritedMask, 0x1);
    EXPECT_DOUBLE_EQ(record->priorityFactor, 0.5);
    EXPECT_EQ(record->runTransform, shape->runTransform);
    EXPECT_EQ(record->appearance, shape->appearance);
    // The original loses its inherited byte although only a copy went into the record.
    EXPECT_EQ(shape->shapeFlags & KxOaCoreShape::kInheritedMask, 0u);
    // The outer record places the inner one: its transform follows the shape's.
    KxOaGraphShapeRecord* outer = reader.GetFragmentRecord();
    outer->partsPresent = 0x1;
    outer->priorityFactor = 2;
    outer->mirrored = 1;
    KxLTransform3f lift = scene_test::TranslationOf(0, 0, 7);
    outer->runTransform = KxOaRunTransform::Create(&lift);
    // The record must own a count, which ClearRecord releases at the end;
    // GraphReaderReplaceTransform takes it when the reader fills a record itself.
    outer->runTransform->AddRef();
    reader.MergeRecords(outer, record);
    // The factors multiply, 0.5 x 2 = 1, and the outer mirroring turns the parity of the
    // unmirrored shape to 1.
    EXPECT_DOUBLE_EQ(record->priorityFactor, 1.0);
    EXPECT_EQ(record->mirrored, 1);
    KxLTransform3f placed;
    record->runTransform->GetTransform(&placed);
    KxLTransform3f expected;
    shape->GetTransform(&expected);
    // The lift of 7 along z is applied after the shape's own transform, the same order as in
    // MergeRecords. The comparison allows for rounding.
    KxLTransform3f::Multiply(&expected, &lift);
    EXPECT_LT(scene_test::TransformDistance(placed, expected), 1e-9);
    reader.ClearRecord(record);
    reader.ClearRecord(outer);
    EXPECT_EQ(record->shapes.GetLength(), 0);
}

TEST_F(KxOaGraphReaderTest, AForcedStateTakesItsRecordsAsChanged) {
    MakeModel();
    KxOaGraphReader reader;
    // The records stand on the stack, which works because a state does not count or delete what it
    // points to.
    KxOaGraphTransformData transform(A1->GetAttribute(0));
    KxOaGraphAttribData materialRecord(material);
    KxOaGraphState state;
    state.transformRecord = &transform;
    state.materialRecord = &materialRecord;
    reader.ForceFullState(&state);
    EXPECT_EQ(state.mask, 0xef);
    // The transform brings 0x1 and the material 0x2; the priority record is null and adds nothing.
    EXPECT_EQ(state.changed, 0x3);
}

}  // namespace

}  // namespace graph_reader_test
