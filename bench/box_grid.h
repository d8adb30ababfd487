/*
 * Builds a scene of a million boxes in an offscreen viewer and splits a frustum pick into two
 * steps that can be run apart. The constructor keeps every shape and its bounds at the same index,
 * builds a static hierarchy and sets a fixed camera. The viewer must have made a pick first,
 * because BoxLoop reads the frustum held by its pick traversal. ExactPass then visits only the
 * indices that BoxLoop left in passing.
 */
#pragma once
#include <memory>
#include <vector>

#include "graphics/geometry/geometry_testing.h"
#include "graphics/opengl/opengl_graphics.h"
#include "math/pick_frustum.h"
#include "scene/core_shape.h"
#include "scene/core_shape_testing.h"
#include "scene/geometry.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "testing/osmesa_viewer.h"
#include "viewer/hierarchy_builder.h"
#include "viewer/navigator.h"
#include "viewer/tool_id.h"
#include "viewer/walk_testing.h"

constexpr int32_t kGridSide = 100;

// Unit-spaced boxes of side 0.6 on a 100 by 100 by 100 grid, all over one loaded geometry, the
// scene of a 1000 by 1000 viewer looking at them in perspective from in front of the face z = 99.
class BoxGrid {
public:
    // With linked, every shape is the one shape of its own occurrence below one root occurrence.
    explicit BoxGrid(bool linked = false) {
        KxTestBoxScene::StartComponents();
        viewer = std::make_unique<KxTestOSMesaViewer>(1000, 1000);
        const float box[6] = {-0.3f, -0.3f, -0.3f, 0.3f, 0.3f, 0.3f};
        reference = scene_test::MakeReference(box);
        reference->SetGeometry(graphics_test::MakeBoxStrips({{-0.3, -0.3, -0.3}, {0.3, 0.3, 0.3}}));
        KxOcHierarchyBuilder builder(1000);
        for (int32_t i = 0; i < kGridSide * kGridSide * kGridSide; ++i) {
            auto* shape = new KxOaCoreShape;
            shape->SetGeometryRef(reference);
            KxLTransform3f placement;
            // The index is read as base-100 digits, x fastest: 123456 gives x = 56, y = 34 and z =
            // 12.
            const KxLVec3f t = {double(i % kGridSide), double(i / kGridSide % kGridSide),
                                double(i / (kGridSide * kGridSide))};
            KxLTransform3f::Translate(&placement, &t);
            shape->SetTransform(&placement);
            shape->primitiveCount = 12;
            shape->SetKindBits(2);
            shapes.push_back(shape);
            // Pushed in step with the shape, after its transform is set, so that one index serves
            // both arrays and the bounds are those of the placed box.
            boxes.emplace_back();
            shape->GetBounds(&boxes.back());
            builder.AddShape(shape);
        }
        if (linked) Link();
        partition = new KxOaPartition(2);
        partition->AddRef();
        partition->SetHierarchy(builder.BuildStatic());
        viewer->AttachGraphics(0, viewer->GetGraphics());
        viewer->SetScene(partition);
        KxNvNavigator* nav = viewer->navigator;
        nav->SetNearClip(2, 1.0);
        nav->SetFarClip(2, 400.0);
        KxNvViewPoint view;
        view.mask = KxNvViewPoint::eCamera | KxNvViewPoint::eTool;
        view.camera.position = {49.1, 49.2, 160.0};
        view.camera.height = 1.4;
        view.camera.near = 1.0;
        view.camera.far = 400.0;
        view.tool = eKxNvToolNavigatorExamine;
        nav->SetViewPoint(view);
        // Room for every index is taken now; clear keeps it, so BoxLoop does not allocate while it
        // runs.
        passing.reserve(shapes.size());
    }
    // Shapes let go of their links before the links are destroyed, and the viewer drops the scene
    // before the partition is released. The viewer itself goes before the components are stopped.
    ~BoxGrid() {
        for (KxOaCoreShape* shape : shapes)
            if (shape->link) shape->SetLink(nullptr);
        links.clear();
        if (node) KxOaBase::Release(node);
        if (group) KxOaBase::Release(group);
        viewer->SetScene(nullptr);
        KxOaBase::Release(partition);
        KxOglNode::Release(reference);
        viewer.reset();
        KxTestBoxScene::StopComponents();
    }
    // The destructor releases raw pointers, so a copy would release them twice.
    BoxGrid(const BoxGrid&) = delete;
    BoxGrid& operator=(const BoxGrid&) = delete;

    // The shapes whose boxes the viewer's last pick frustum does not reject.
    void BoxLoop() {
        const KxLPickFrustum& volume = viewer->pickTraversal.pickVolume;
        passing.clear();
        for (size_t i = 0; i < boxes.size(); ++i) {
            // Set anew for each box, since the test receives its address and may change it.
            uint32_t mask = 63;
            if (!KxLPickFrustumTestBox(&volume, &boxes[i], &mask)) passing.push_back(int32_t(i));
        }
    }
    // The box loop's survivors through their exact tests in the viewer's pick traversal.
    void ExactPass() {
        KxOcPickFrustumTraversal& pick = viewer->pickTraversal;
        // Clears the results of the pass before and restarts the timer, so repeated passes begin
        // alike.
        pick.bestHit = nullptr;
        pick.hits.Resize(0);
        pick.loadTimer.Start(200000, 10000);
        for (int32_t i : passing) shapes[size_t(i)]->PickFrustum(&pick);
    }

    // Occurrences of one node in a contiguous array, each child of the root occurrence in order.
    void Link() {
        group = new KxOaGroup;
        group->AddRef();
        node = new KxOaExGeometry;
        node->AddRef();
        root = std::make_unique<KxOaInstanceLink>(group, nullptr);
        links.reserve(shapes.size());
        for (size_t i = 0; i < shapes.size(); ++i)
            links.push_back(std::make_unique<KxOaGeometryLink>(node, root.get()));
        root->firstChild = links.empty() ? nullptr : links[0].get();
        // Chains the occurrences in array order, which is also the shapes' order, so shape i gets
        // link i below.
        for (size_t i = 0; i + 1 < links.size(); ++i) links[i]->nextSibling = links[i + 1].get();
        for (size_t i = 0; i < shapes.size(); ++i) shapes[i]->SetLink(links[i].get());
    }

    std::unique_ptr<KxTestOSMesaViewer> viewer;
    KxOaNode* group = nullptr;
    KxOaNode* node = nullptr;
    std::unique_ptr<KxOaInstanceLink> root;
    std::vector<std::unique_ptr<KxOaGeometryLink>> links;
    KxOglGeomRef* reference;
    KxOaPartition* partition;
    std::vector<KxOaCoreShape*> shapes;
    std::vector<KxLBox3f> boxes;
    std::vector<int32_t> passing;
};
