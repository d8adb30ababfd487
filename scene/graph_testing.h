/*
 * Builds a small shared model, runs full and update passes over it, and checks at the end that the
 * memory they took was given back. A test's calls have an order: MakeModel builds the graph and
 * its links, FullPass makes shapes that the fixture owns, MakeRoot hands them to a group, and
 * UpdatePass then works on that group. The lookup helpers find a shape by its occurrence and
 * geometry reference, so tests need not rely on list positions. Ownership moves along the same
 * path, and TearDown undoes it before comparing the byte count with the one SetUp noted.
 */
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "geometry/geometry_piece.h"
#include "graphics/geometry/geom_ref.h"
#include "math/rotation.h"
#include "runtime/memory.h"
#include "scene/core_shape.h"
#include "scene/core_shape_testing.h"
#include "scene/geometry.h"
#include "scene/graph_reader.h"
#include "scene/graph_writer.h"
#include "scene/instance_link.h"
#include "scene/material_attribute.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/run_transform.h"
#include "scene/transform_attribute.h"
#include "viewer/dynamic_group.h"
#include "viewer/visitor.h"

// The model the graph-pass tests share: P holds A1 (translated by (10, 0, 0)) and A2 ((0, 10, 0)),
// both hold S (turned 90 degrees about z, with a material), which holds the geometry node G with
// pieces p1 (0, 0, 0)-(1, 1, 1), p2 (2, 0, 0)-(3, 1, 1) and p3 (0, 0, 0)-(1, 1, 1) on a reference
// whose origin is (100, 0, 0). Doubles of the writer's interfaces record what they get.
namespace scene_test {

// Stores bare pointers and deletes nothing: whoever reads the list must take the shapes over.
class RecordingBuilder : public KxOaGraphWriterBuilder {
public:
    void AddShape(KxOaCoreShape* shape) override { shapes.push_back(shape); }
    std::vector<KxOaCoreShape*> shapes;
};

// Counts the output calls; new shapes are left in the record, which deletes them.
class CountingOutput : public KxOaGraphReaderOutput {
public:
    void NewShapes(KxOaGraphShapeRecord*) override { ++calls; }
    void UpdateShapes(KxOaInstanceLink*, KxOaGraphShapeRecord*) override { ++calls; }
    void ReplaceShapes(KxOaInstanceLink*, KxOaGraphShapeRecord*) override { ++calls; }
    int32_t calls = 0;
};

// Keeps the visited shapes themselves, not just a count, so that a test can look at them as well.
class ShapeCounter : public KxOcVisitor {
public:
    void VisitShape(KxOcShape* shape) override { shapes.push_back(shape); }
    std::vector<KxOcShape*> shapes;
};

// data must point to a std::vector<int32_t>; every reported count is appended, so the vector shows
// the sequence of calls.
inline bool RecordProgress(int32_t count, void* data) {
    static_cast<std::vector<int32_t>*>(data)->push_back(count);
    return true;
}

// The tolerance absorbs the rounding of a turn by M_PI / 2, whose cosine is about 6e-17 and not 0.
// A NaN coordinate fails the check.
inline void ExpectBox(const KxLBox3f& box, KxLVec3f min, KxLVec3f max) {
    constexpr double kTolerance = 1e-9;
    EXPECT_NEAR(box.min.x, min.x, kTolerance);
    EXPECT_NEAR(box.min.y, min.y, kTolerance);
    EXPECT_NEAR(box.min.z, min.z, kTolerance);
    EXPECT_NEAR(box.max.x, max.x, kTolerance);
    EXPECT_NEAR(box.max.y, max.y, kTolerance);
    EXPECT_NEAR(box.max.z, max.z, kTolerance);
}

class GraphPassTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        // The run-transform pools keep their blocks for the process: they take them before the
        // count starts.
        KxOaExTransRot* turn = QuarterTurn();
        KxOaEvaluatedTransform turned;
        turn->EvaluateInto(&turned);
        KxOaBase::DropFloating(turn);
        // Two kinds of matrix go through Create: the quarter turn with an offset, and a plain
        // translation.
        const KxLVec3f offset = {1, 2, 3};
        KxLTransform3f::Translate(&turned.transform, &offset);
        KxOaBase::DropFloating(KxOaRunTransform::Create(&turned.transform));
        KxLTransform3f moved = TranslationOf(1, 2, 3);
        KxOaBase::DropFloating(KxOaRunTransform::Create(&moved));
        // Taken last, so that what the initialisers and pools hold is part of the baseline and
        // doesn't count as a leak.
        m_allocated = KxUMemory::GetAllocatedBytes();
    }
    // Shapes go first, while the nodes and references they point to still exist. After MakeRoot
    // m_shapes is empty and the root owns the shapes; before it m_root is null and its delete does
    // nothing. The byte count is compared before the Terminate calls because the baseline was
    // taken after the Initialise calls.
    void TearDown() override {
        for (KxOaCoreShape* shape : m_shapes) delete shape;
        delete m_root;
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it) KxOaBase::Release(*it);
        for (KxOglGeomRef* reference : m_references) KxOglNode::Release(reference);
        EXPECT_EQ(KxUMemory::GetAllocatedBytes(), m_allocated);
        KxOaPartition::Terminate();
        KxOaName::Terminate();
    }

    // The reference added here is the one TearDown releases, in reverse order of the calls.
    template <typename T>
    T* Hold(T* object) {
        object->AddRef();
        m_held.push_back(object);
        return object;
    }
    // The box is stored in floats, while the origin goes in separately as doubles and doesn't
    // shift the box.
    KxOglGeomRef* Reference(KxLVec3f min, KxLVec3f max, KxLVec3f origin = {0, 0, 0}) {
        const float box[6] = {float(min.x), float(min.y), float(min.z),
                              float(max.x), float(max.y), float(max.z)};
        const double translation[3] = {origin.x, origin.y, origin.z};
        m_references.push_back(MakeReference(box, translation));
        return m_references.back();
    }
    static KxOaExGeometryAttribute* Carrier(KxOglGeomRef* reference, int32_t flags = 0) {
        auto* attribute = new KxOaExGeometryAttribute;
        attribute->SetItem(new KxOaGeometryPiece(reference, 12, flags, 1));
        return attribute;
    }
    // Generation walks the slots last first: the pieces come out in the order given.
    static void SetPieces(KxOaExGeometry* node, const std::vector<KxOglGeomRef*>& references,
                          int32_t flags = 0) {
        while (node->GetAttributeCount() > 0) node->RemoveAttributeAt(node->GetAttributeCount() - 1);
        // For {p1, p2, p3} the slots are filled p3, p2, p1, so a walk from the last slot meets p1
        // first.
        for (auto it = references.rbegin(); it != references.rend(); ++it)
            node->AddAttribute(Carrier(*it, flags));
    }
    // A null attribute or child is left out. The new group has no holder yet: the caller adds it
    // to a parent or passes it to Hold.
    static KxOaExGroup* Group(KxOaAttribute* attribute, KxOaNode* child) {
        auto* group = new KxOaExGroup;
        if (attribute) group->AddAttribute(attribute);
        if (child) group->AddChild(child);
        return group;
    }
    static KxOaExTrans* Translation(double x, double y, double z) { return new KxOaExTrans({x, y, z}); }
    // Takes (x, y, z) to (-y, x, z): the box (0, 0, 0)-(1, 1, 1) becomes (-1, 0, 0)-(0, 1, 1).
    static KxLRotation QuarterTurnRotation() {
        KxLRotation rotation;
        const KxLVec3f axis = {0, 0, 1};
        KxLRotationSetAxisAngle(&rotation, &axis, M_PI / 2);
        return rotation;
    }
    static KxOaExTransRot* QuarterTurn() { return new KxOaExTransRot({0, 0, 0}, QuarterTurnRotation()); }

    void MakeModel(int32_t pieceFlags = 0) {
        p1 = Reference({0, 0, 0}, {1, 1, 1});
        p2 = Reference({2, 0, 0}, {3, 1, 1});
        p3 = Reference({0, 0, 0}, {1, 1, 1}, {100, 0, 0});
        G = new KxOaExGeometry;
        SetPieces(G, {p1, p2, p3}, pieceFlags);
        material = new KxOaExMaterial;
        material->EnableDependents(true);
        material->Values().diffuse[0] = 0.5;
        S = Group(QuarterTurn(), G);
        S->AddAttribute(material);
        // Both groups get the same S, so G occurs twice and its three pieces give six shapes.
        A1 = Group(Translation(10, 0, 0), S);
        A2 = Group(Translation(0, 10, 0), S);
        P = Hold(new KxOaPartition(2));
        P->AddChild(A1);
        P->AddChild(A2);
        // Comes after the last AddChild, so that the links cover both paths down to G.
        P->BuildInstanceLinks(nullptr, P, false);
    }
    // A full pass into a recording builder; the test owns the shapes it made.
    void FullPass(std::vector<int32_t>* heard = nullptr) {
        RecordingBuilder builder;
        KxOaGraphWriter writer;
        writer.SetBuilder(&builder);
        KxOaGraphReader reader;
        if (heard) reader.SetProgress(RecordProgress, heard);
        reader.Run(P, KxOaGraphReader::kFullPass, &writer);
        // Appends, so the shapes of a second pass are owned too; the builder and its list end with
        // this function.
        m_shapes.insert(m_shapes.end(), builder.shapes.begin(), builder.shapes.end());
    }
    // The shapes made so far go into a dynamic group root that owns them from now on.
    void MakeRoot() {
        m_root = new KxOcDynamicGroup;
        for (KxOaCoreShape* shape : m_shapes) m_root->InsertChild(shape);
        // Without this TearDown would delete the shapes a second time.
        m_shapes.clear();
    }
    void UpdatePass(std::vector<int32_t>* heard = nullptr) {
        KxOaGraphWriter writer;
        // No builder is set, so new shapes go into m_root; call MakeRoot first.
        writer.SetHierarchy(m_root);
        KxOaGraphReader reader;
        if (heard) reader.SetProgress(RecordProgress, heard);
        reader.Run(P, KxOaGraphReader::kUpdatePass, &writer);
    }
    std::vector<KxOcShape*> RootShapes() const {
        ShapeCounter counter;
        m_root->Accept(&counter, 0, nullptr);
        return counter.shapes;
    }
    // G's occurrence below the group (A1 or A2).
    KxOaGeometryLink* OccurrenceUnder(const KxOaNode* group, const KxOaExGeometry* node = nullptr) const {
        // Walks the chain of G's links, or of the given node's, and returns the first one that
        // lies below the group, or null if none does.
        for (KxOaInstanceLink* link = (node ? node : G)->GetFirstLink(); link; link = link->nextInstance)
            if (KxOaLinkFindAncestorOfNode(link, group)) return KxOaLinkAsGeometry(link);
        return nullptr;
    }
    // Compares reference pointers, not boxes: p1 and p3 have equal boxes but are different
    // references. Null means the link has no shape on that reference.
    static KxOaCoreShape* ShapeOn(const KxOaGeometryLink* link, const KxOglGeomRef* reference) {
        for (int32_t i = 0; i < link->shapes.GetLength(); ++i)
            if (link->shapes.GetAt(i)->geometryRef == reference) return link->shapes.GetAt(i);
        return nullptr;
    }
    static KxLBox3f BoxOf(const KxOaCoreShape* shape) {
        KxLBox3f box;
        shape->GetBounds(&box);
        return box;
    }

    // Set by MakeModel and only borrowed here: P is released through m_held and the references
    // through m_references.
    KxOglGeomRef* p1 = nullptr;
    KxOglGeomRef* p2 = nullptr;
    KxOglGeomRef* p3 = nullptr;
    KxOaPartition* P = nullptr;
    KxOaExGroup* A1 = nullptr;
    KxOaExGroup* A2 = nullptr;
    KxOaExGroup* S = nullptr;
    KxOaExGeometry* G = nullptr;
    KxOaExMaterial* material = nullptr;

    // Owned by the fixture until MakeRoot empties the list.
    std::vector<KxOaCoreShape*> m_shapes;
    KxOcDynamicGroup* m_root = nullptr;
    std::vector<KxOaBase*> m_held;
    std::vector<KxOglGeomRef*> m_references;
    uint64_t m_allocated = 0;
};

}  // namespace scene_test
