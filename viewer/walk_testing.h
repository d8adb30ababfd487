#pragma once
#include <cstdint>
#include <vector>

#include "geometry/geometry_piece.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry.h"
#include "graphics/geometry/geometry_testing.h"
#include "math/box.h"
#include "scene/geometry.h"
#include "scene/group.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/transform_attribute.h"
#include "viewer/walk_collider.h"

// A partition of boxes for the collision tests: each box a geometry node whose one piece holds
// the box's triangles, so that the hierarchy build makes a core shape of kind 1 for it.
class KxTestBoxScene {
public:
    KxTestBoxScene() {
        StartComponents();
        partition = new KxOaPartition(0);
        partition->AddRef();
    }
    ~KxTestBoxScene() {
        KxOaBase::Release(partition);
        for (KxOglGeomRef* reference : m_references) KxOglNode::Release(reference);
        StopComponents();
    }
    // The scene graph with the geometry it draws and picks.
    static void StartComponents() {
        KxOglGeometry::Init();
        KxOaName::Initialise();
        KxOaPartition::Initialise();
    }
    static void StopComponents() {
        KxOaPartition::Terminate();
        KxOaName::Terminate();
        KxOglGeometry::Term();
    }
    KxTestBoxScene(const KxTestBoxScene&) = delete;
    KxTestBoxScene& operator=(const KxTestBoxScene&) = delete;

    // A geometry node over the box's triangles, not yet placed.
    KxOaExGeometry* MakeBox(const KxLBox3f& box) {
        return MakeNode(graphics_test::MakeBoxStrips(box), box, 12, 1);
    }
    // A geometry node whose one piece's reference (kept until the scene goes) holds geometry of
    // that box, primitive count and kinds.
    KxOaExGeometry* MakeNode(KxOglGeometry* geometry, const KxLBox3f& box, int32_t primitives,
                             int32_t kinds) {
        auto* reference = new KxOglGeomRef;
        reference->AddRef();
        const double values[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
        for (int32_t i = 0; i < 6; ++i) reference->box[i] = float(values[i]);
        reference->SetGeometry(geometry);
        m_references.push_back(reference);
        auto* attribute = new KxOaExGeometryAttribute;
        attribute->SetItem(new KxOaGeometryPiece(reference, primitives, 0, kinds));
        auto* node = new KxOaExGeometry;
        node->AddAttribute(attribute);
        return node;
    }
    void Add(const KxLBox3f& box) { partition->AddChild(MakeBox(box)); }
    // The reference of the geometry made i-th.
    KxOglGeomRef* GetReference(size_t i) const { return m_references[i]; }
    // One more occurrence of node, moved by offset.
    void AddMoved(KxOaNode* node, const KxLVec3f& offset) {
        auto* group = new KxOaExGroup;
        group->AddAttribute(new KxOaExTrans(offset));
        group->AddChild(node);
        partition->AddChild(group);
    }
    bool Build() { return partition->BuildHierarchy(0, nullptr, nullptr) == 1 && partition->GetHierarchy(); }

    KxOaPartition* partition;

private:
    std::vector<KxOglGeomRef*> m_references;
};

// Remembers every collision the collider reports.
class KxTestRecordingNotify : public KxOaViewCollisionNotify {
public:
    struct Entry {
        int32_t kind;
        double contactParameter;
        KxLVec3f reached;
    };
    void Notify(const KxLPickSweep* contact, int32_t kind) override {
        Entry entry = {kind, contact->contactParameter, {}};
        KxLPickSweep::GetReachedPosition(contact, &entry.reached);
        entries.push_back(entry);
    }
    int32_t Count(int32_t kind) const {
        int32_t n = 0;
        for (const Entry& entry : entries) n += entry.kind == kind ? 1 : 0;
        return n;
    }

    std::vector<Entry> entries;
};
