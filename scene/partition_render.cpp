// How the viewer draws, walks and lights a partition: always over an up-to-date hierarchy; and the
// render data its shapes let go of.
#include "graphics/opengl/graphics.h"
#include "scene/core_shape.h"
#include "scene/instance_link.h"
#include "scene/light.h"
#include "scene/partition.h"
#include "viewer/render_traversal.h"

void KxOaPartition::Render(KxOcRenderTraversal* traversal, KxOglGraphics* graphics) {
    if (m_drawingBlocked) return;
    UpdateHierarchy(1, nullptr);
    // A partition whose build is blocked still has no hierarchy here. Leaving now keeps the frame
    // uncounted and the GL error unread.
    if (!m_hierarchy) return;
    // A continued frame finishes the frame already counted.
    if (traversal->loadMode != 2) ++m_frameCounter;
    // The walk marks what it visits with this number, so a continued frame, which keeps the old
    // number, skips shapes already drawn in it.
    traversal->frameNumber = uint32_t(m_frameCounter);
    traversal->Traverse(m_hierarchy, 0, 0);
    traversal->Finish(0, 0, 0);
    graphics->GetError();
}

void KxOaPartition::Traverse(KxOcTraversal* traversal) {
    if (m_drawingBlocked) return;
    UpdateHierarchy(1, nullptr);
    // Unlike Render, this passes a null hierarchy on, so the walk still begins and finishes, and
    // neither the frame counter nor the traversal's frameNumber changes.
    traversal->Traverse(m_hierarchy, 0, 0);
    traversal->Finish(0, 0, 0);
}

void KxOaPartition::ReleaseRenderData() {
    // Goes through the leaves under each of the partition's own occurrences; leaves that are not
    // geometry are passed over.
    for (KxOaInstanceLink* own = GetFirstLink(); own; own = own->nextInstance)
        for (KxOaLeafIterator leaves(own); leaves.current; leaves.Next())
            if (const KxOaGeometryLink* occurrence = KxOaLinkAsGeometry(leaves.current))
                for (int32_t i = 0; i < occurrence->shapes.GetLength(); ++i)
                    occurrence->shapes.GetAt(i)->ReleaseRenderData();
}

void KxOaPartition::SetupLights(KxOglGraphics* graphics) {
    const KxOaPartition* source = this;
    if (IsContainer()) {
        for (int32_t i = 0; i < GetChildCount(); ++i) {
            KxOaNode* child = GetChild(i);
            // A child qualifies by having lights, even if all are switched off. With children
            // holding 0, 2 and 2 lights, the second is taken and the third ignored.
            if (child->IsPartition() && !static_cast<KxOaPartition*>(child)->m_lights.IsEmpty()) {
                source = static_cast<KxOaPartition*>(child);
                break;
            }
        }
    }
    graphics->BeginLights();
    for (int32_t i = 0; i < source->m_lights.GetLength(); ++i) {
        KxOaLight* light = source->m_lights.GetAt(i);
        if (light->on) light->Apply(graphics);
    }
    // The ambient settings come from the same partition as the lights, so a container that uses a
    // child's lights ignores its own ambient values.
    const double* settings = source->m_lightSettings;
    graphics->AddAmbientLight({settings[0], settings[1], settings[2]});
    graphics->EndLights();
}
